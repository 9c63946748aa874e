/*
 * Exercises InputStreamObservation, which gathers what an input stream shows before any gesture
 * output: connection status, per-ID report counts, frame origins, contact peaks, recognized
 * gestures and gesture output submissions. Status is derived from several sources at once: the
 * lift gates, the independent-touch proof, the selected hybrid input and the contact peak. The
 * tests therefore change one source at a time and read connectionStatus() after each step. Other
 * tests attach a ParserComparison or a DescriptorInputRoute and check how the observation reads
 * them back, such as whether an element framing retry is allowed or whether descriptor input
 * competes.
 */
#include "observation/InputStreamObservation.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "observation/ObservationFixtures.h"

namespace orvelo {
namespace {

using Origin = ObservedFrameOrigins::Origin;
using State = TouchConnectionState;
using fixtures::touching;

// Builds an observation with the first argument false, the element path that the WCH test
// contrasts with true; requireLift makes it start in awaitingLift.
std::shared_ptr<InputStreamObservation> elementObservation(bool requireLift = false) {
  return InputStreamObservation::create(false, 0, requireLift);
}

// Status is decided in priority order: awaiting lift first, then a verified proof, then the
// contact peak, where one contact gives basicTouch and two give multipleContacts.
TEST(InputStreamObservation, StatusFollowsLiftThenProofThenContacts) {
  auto fresh = elementObservation();
  EXPECT_EQ(fresh->connectionStatus(), State::awaitingTouch);
  EXPECT_EQ(elementObservation(true)->connectionStatus(), State::awaitingLift);
  // Awaiting lift applies on the WCH path too when requireLift is set.
  EXPECT_EQ(InputStreamObservation::create(true, 0, true)->connectionStatus(), State::awaitingLift);

  fresh->observeFrame(1, Origin::elementInterpreter);
  EXPECT_EQ(fresh->connectionStatus(), State::basicTouch);
  fresh->observeFrame(2, Origin::elementInterpreter);
  EXPECT_EQ(fresh->connectionStatus(), State::multipleContacts);
  // The proof outranks the contact peak already recorded, so two contacts plus verification read
  // as independentTouch.
  fresh->setModeTrialVerified(true);
  EXPECT_EQ(fresh->connectionStatus(), State::independentTouch);

  // The element gate: a lift seen while waiting makes the connection ready, and awaiting lift
  // wins over a proof.
  auto reopened = elementObservation(true);
  reopened->setModeTrialVerified(true);
  // A touching tip seen while the gate waits keeps it waiting, even though the proof is already
  // set.
  reopened->reopenedElementGate().observe(10, ReopenedElementGate::Tip{7, true});
  EXPECT_EQ(reopened->connectionStatus(), State::awaitingLift);
  // The same tip lifting releases the gate, and the status becomes readyForTouch rather than going
  // straight to the proof.
  reopened->reopenedElementGate().observe(11, ReopenedElementGate::Tip{7, false});
  EXPECT_EQ(reopened->connectionStatus(), State::readyForTouch);
  // An observation with no tip leaves readyForTouch, and the stored proof takes over.
  reopened->reopenedElementGate().observe(12, std::nullopt);
  EXPECT_EQ(reopened->connectionStatus(), State::independentTouch);
}

TEST(InputStreamObservation, WCHInputAwaitsLiftOnlyWhileBothSourcesWait) {
  // The element gate has no say for WCH raw input.
  auto wch = InputStreamObservation::create(true, 0, false);
  // Setting the element gate's flag directly shows that it is ignored on the WCH path.
  wch->reopenedElementGate().waitingForLift = true;
  EXPECT_EQ(wch->connectionStatus(), State::awaitingTouch);

  // One source lifting is enough.
  auto lifted = InputStreamObservation::create(true, 0, true);
  // An empty digitizer report lifts only the digitizer source; awaitingLift would need both the
  // digitizer and mouse sources still waiting.
  lifted->wchSource().digitizer({});
  EXPECT_FALSE(lifted->wchSource().waitingForDigitizerLift());
  EXPECT_TRUE(lifted->wchSource().waitingForMouseLift());
  EXPECT_EQ(lifted->connectionStatus(), State::awaitingTouch);
}

TEST(InputStreamObservation, CountsReportsPerIDUpTo255) {
  auto observation = elementObservation();
  // IDs are counted only up to 255: ID 300 is left out of the map, while its length of 17 still
  // becomes lastReportLength.
  observation->observeReport(1, 64);
  observation->observeReport(1, 64);
  observation->observeReport(255, 9);
  observation->observeReport(300, 17);
  EXPECT_EQ(observation->reports(), (std::map<std::uint32_t, std::uint64_t>{{1, 2}, {255, 1}}));
  EXPECT_EQ(observation->lastReportLength(), 17) << "an uncounted ID still records its length";
}

TEST(InputStreamObservation, FramesCountActiveContactsAndFeedTheProofOnlyWhenAsked) {
  auto observation = elementObservation();
  // Arming from confirmed idle lets the next verified frame begin the proof's pair.
  observation->armIndependentTouchFromConfirmedIdle();
  ASSERT_TRUE(observation->independentVerifier().armed());
  TouchFrame frame = touching({{1, 1000, 1000}, {2, 9000, 9000}, {3, 20000, 20000}});
  // The third contact is not touching, so the active count is 2, not 3.
  frame[2].tipSwitch = false;
  observation->observeFrame(frame, true, Origin::elementInterpreter);
  EXPECT_EQ(observation->frames(), 1u);
  EXPECT_EQ(observation->maxContacts(), 2);
  EXPECT_EQ(observation->independentVerifier().frames(), 1) << "the armed proof began a pair";

  // Without verification the proof is untouched.
  auto unverified = elementObservation();
  unverified->armIndependentTouchFromConfirmedIdle();
  // With verified false and no origin, the proof stays at zero frames and observedFrameOrigins()
  // stays empty.
  unverified->observeFrame(frame, false, std::nullopt);
  EXPECT_EQ(unverified->independentVerifier().frames(), 0);
  EXPECT_FALSE(unverified->observedFrameOrigins()) << "a frame without an origin creates no record";

  // Three distinct active contacts raise the distinct peak; only with verification.
  auto distinct = elementObservation();
  // Three touching contacts with distinct IDs reach a distinct peak of 3 because the frame is
  // passed as verified.
  distinct->observeFrame(touching({{1, 1000, 1000}, {2, 9000, 9000}, {3, 20000, 20000}}), true, std::nullopt);
  EXPECT_EQ(distinct->distinctContactMaximum(), 3);
}

TEST(InputStreamObservation, FrameOriginsKeepTheLastActiveSource) {
  auto observation = elementObservation();
  // Each frame increments its origin's counter and lastFrameOrigin follows every frame, but the
  // frame with 0 contacts and the transition frame with 2 both leave lastActiveContactOrigin on
  // the WCH mouse.
  observation->observeFrame(1, Origin::wchMouseReport);
  observation->observeFrame(0, Origin::elementInterpreter);
  observation->observeFrame(2, Origin::sourceTransition);
  const auto& origins = *observation->observedFrameOrigins();
  EXPECT_EQ(origins.wchMouseFrames, 1u);
  EXPECT_EQ(origins.elementFrames, 1u);
  EXPECT_EQ(origins.transitionFrames, 1u);
  EXPECT_EQ(origins.lastFrameOrigin, Origin::sourceTransition);
  EXPECT_EQ(origins.lastActiveContactOrigin, Origin::wchMouseReport)
      << "neither an empty frame nor a transition with contacts takes over";
  EXPECT_EQ(origins.summary(),
            "Observed frame origins before gesture output: elements=1, descriptor=0, hybrid=0, WCH digitizer=0, "
            "WCH mouse=1, transitions=1; last frame=sourceTransition, last active contact=wchMouseReport");
  // A default record reports zero counts, an unknown last frame and an unobserved last active
  // contact.
  EXPECT_EQ(ObservedFrameOrigins().summary(),
            "Observed frame origins before gesture output: elements=0, descriptor=0, hybrid=0, WCH digitizer=0, "
            "WCH mouse=0, transitions=0; last frame=unknown, last active contact=unobserved");

  ObservedFrameOrigins full;
  // Starting a counter at the uint64 maximum shows that note() holds it there instead of wrapping
  // to 0.
  full.elementFrames = std::numeric_limits<std::uint64_t>::max();
  full.note(Origin::elementInterpreter, true);
  EXPECT_EQ(full.elementFrames, std::numeric_limits<std::uint64_t>::max()) << "counters saturate";
}

TEST(InputStreamObservation, CountsRecognizedGestures) {
  struct Case {
    GestureEvent event;
    RecognizedTouchActions expected;
  };
  const Point at{10, 20};
  // Each case uses a fresh observation, and none of these events is announced. The expected fields
  // read as taps, double taps, context menus, two-finger taps and drags. Object clicks count by
  // click count: 1 as a tap, 2 as a double tap, 3 as neither. Every drag-began kind counts as a
  // drag, while drag end and scroll begin count nothing.
  const std::vector<Case> cases{
      {GestureEvent::tap(at), {1, 0, 0, 0, 0}},
      {GestureEvent::objectClick(at, 1), {1, 0, 0, 0, 0}},
      {GestureEvent::doubleTap(at), {0, 1, 0, 0, 0}},
      {GestureEvent::objectClick(at, 2), {0, 1, 0, 0, 0}},
      {GestureEvent::objectClick(at, 3), {0, 0, 0, 0, 0}},
      {GestureEvent::contextMenu(at), {0, 0, 1, 0, 0}},
      {GestureEvent::twoFingerTap(at), {0, 0, 0, 1, 0}},
      {GestureEvent::dragBegan(at), {0, 0, 0, 0, 1}},
      {GestureEvent::selectionDragBegan(at), {0, 0, 0, 0, 1}},
      {GestureEvent::threeFingerDragBegan(at), {0, 0, 0, 0, 1}},
      {GestureEvent::dragEnded(at), {0, 0, 0, 0, 0}},
      {GestureEvent::scrollBegan(at), {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto observation = elementObservation();
    EXPECT_FALSE(observation->noteRecognizedGesture(c.event)) << c.event.description();
    EXPECT_EQ(observation->recognizedTouchActions(), c.expected) << c.event.description();
  }

  // Only the first four-finger swipe of an epoch is announced.
  auto observation = elementObservation();
  // Only the first four-finger swipe returns true, whatever its direction; later swipes return
  // false while fourFingerSwipeRecognized() stays true, until beginInputEpoch starts a new epoch.
  EXPECT_TRUE(observation->noteRecognizedGesture(GestureEvent::fourFingerSwipeLeft()));
  EXPECT_FALSE(observation->noteRecognizedGesture(GestureEvent::fourFingerSwipeUp()));
  EXPECT_TRUE(observation->fourFingerSwipeRecognized());
  observation->beginInputEpoch(0, {});
  EXPECT_TRUE(observation->noteRecognizedGesture(GestureEvent::fourFingerSwipeDown()));
}

TEST(InputStreamObservation, AnnouncesTheFirstSubmissionOfEachKind) {
  auto observation = elementObservation();
  // Each output kind is announced once, returning true on its first submission, but every
  // submission is counted, so two of each give {2, 2}.
  EXPECT_TRUE(observation->noteGestureOutput(TouchGestureOutput::zoom));
  EXPECT_TRUE(observation->noteGestureOutput(TouchGestureOutput::scroll));
  EXPECT_FALSE(observation->noteGestureOutput(TouchGestureOutput::zoom));
  EXPECT_FALSE(observation->noteGestureOutput(TouchGestureOutput::scroll));
  EXPECT_EQ(observation->gestureOutputSubmissions(), (GestureOutputSubmissions{2, 2}));
}

TEST(InputStreamObservation, HybridSelectionCarriesItsProof) {
  std::uint64_t release = 0;
  // The fixture sets release to the timestamp of the all-lifted report that completed the proof;
  // the cases select the hybrid at that moment or one tick later.
  const auto proven = fixtures::provenHybrid(release);
  ASSERT_TRUE(proven.verifier().verified());

  struct Case {
    std::string name;
    std::uint64_t after;
    std::int64_t distinctPeak;
  };
  const std::vector<Case> cases{
      {"selected at the proof's release", release, 2},
      {"selected after another moment", release + 1, 0},
  };
  for (const auto& c : cases) {
    auto observation = elementObservation();
    // Selecting at the release carries the proof's distinct peak of 2 into the observation, while
    // one tick later the peak is 0. In both cases the proof still yields independentTouch, and the
    // selection counts as competing descriptor input.
    observation->selectHybridInput(proven, 4, c.after);
    EXPECT_EQ(observation->activeHybridReportID(), 4u) << c.name;
    EXPECT_TRUE(observation->independentTouchVerified()) << c.name;
    EXPECT_EQ(observation->connectionStatus(), State::independentTouch) << c.name;
    EXPECT_EQ(observation->distinctContactMaximum(), c.distinctPeak) << c.name;
    EXPECT_TRUE(observation->hasCompetingDescriptorInput()) << c.name << ": a selected hybrid report competes";
  }

  // The proof belongs to the selected report, and only while its observation is stored.
  auto observation = elementObservation();
  // The proof counts only when the stored observation belongs to the selected report ID. Storing
  // report 4 without selecting it, selecting report 5 whose observation proved nothing, and
  // erasing report 5 after selecting it each leave independentTouchVerified() false.
  observation->hybridObservations().emplace(4, proven);
  EXPECT_FALSE(observation->independentTouchVerified()) << "stored but not selected";
  observation->selectHybridInput(HybridTouchObservation(fixtures::twoFingerDecoder(5), HostTimebase{1, 1}), 5, 0);
  EXPECT_FALSE(observation->independentTouchVerified()) << "the selected report proved nothing";
  observation->hybridObservations().erase(5);
  EXPECT_FALSE(observation->independentTouchVerified()) << "the selected report has no stored observation";
}

TEST(InputStreamObservation, ElementFramingRetryNeedsElementContactsAndConfirmedIdle) {
  const AxisRange range{0, 4095};
  HIDReportParser::FlushConfig current;
  current.flushOnTipRelease = true;
  current.flushOnScanTime = true;

  // Each call builds a fresh observation with a two-slot comparison in which both tips and the
  // contact count have reported 0, which confirms idle.
  const auto withIdleComparison = [&] {
    auto observation = elementObservation();
    auto comparison = ParserComparison::create(range, range, 2, current, false, [] { return 0.0; });
    comparison->observe(ParserComparison::Field::tip(0), 0);
    comparison->observe(ParserComparison::Field::tip(1), 0);
    comparison->observe(ParserComparison::Field::contactCount(), 0);
    EXPECT_TRUE(comparison->hasConfirmedIdle());
    observation->setParserComparison(comparison);
    return observation;
  };

  auto elements = withIdleComparison();
  // A retry also needs a frame with contacts. The cases below add further conditions: the last
  // active contact must come from the element interpreter, there must be fewer than three
  // contacts, and no lift may be pending.
  EXPECT_FALSE(elements->canRetryReportedElementFraming()) << "no frame with contacts yet";
  elements->observeFrame(1, Origin::elementInterpreter);
  EXPECT_TRUE(elements->canRetryReportedElementFraming());

  auto descriptor = withIdleComparison();
  descriptor->observeFrame(1, Origin::descriptorReport);
  EXPECT_FALSE(descriptor->canRetryReportedElementFraming()) << "the last contact came from descriptor reports";

  auto crowded = withIdleComparison();
  crowded->observeFrame(3, Origin::elementInterpreter);
  EXPECT_FALSE(crowded->canRetryReportedElementFraming()) << "three contacts: framing works";

  auto lifting = InputStreamObservation::create(false, 0, true);
  // Reuses another observation's confirmed-idle comparison, so that only awaiting lift differs.
  lifting->setParserComparison(withIdleComparison()->parserComparison());
  lifting->observeFrame(1, Origin::elementInterpreter);
  EXPECT_FALSE(lifting->canRetryReportedElementFraming()) << "still awaiting lift";

  // The pending view of a comparison that has not armed.
  const auto pending = elements->parserComparisonSnapshot();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->state, ParserComparisonSnapshot::State::waitingForTouch);
  EXPECT_EQ(pending->strategies.size(), elements->parserComparison()->strategies().size());
  EXPECT_FALSE(elementObservation()->parserComparisonSnapshot());
}

TEST(InputStreamObservation, DescriptorRouteCompetesWhileItCanReplaceElements) {
  auto observation = elementObservation();
  EXPECT_FALSE(observation->hasCompetingDescriptorInput());
  auto route = std::make_shared<DescriptorInputRoute>(fixtures::twoFingerDecoder(1), true, false, false);
  observation->setDescriptorInputRoute(route);
  // Attaching a route that is still waiting for touch does not make it compete.
  EXPECT_FALSE(observation->hasCompetingDescriptorInput()) << "waiting for touch is no competition yet";
  // An empty frame followed by the first frame of the independent pair moves the route to
  // observing, and only then does it compete with element input.
  route->observeRaw(TouchFrame{}, 1);
  route->observeRaw(fixtures::independentPair()[0], 2);
  ASSERT_EQ(route->state(), DescriptorRouteState::observing);
  EXPECT_TRUE(observation->hasCompetingDescriptorInput());
}

}  // namespace
}  // namespace orvelo
