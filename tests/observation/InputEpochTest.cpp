/*
 * Exercises how an InputStreamObservation starts a new input epoch with beginInputEpoch. The epoch
 * gate admits only arrivals at or above a minimum timestamp and counts those it refuses. Counters,
 * proofs and comparisons are cleared, while session identity, open statuses and pairing are kept.
 * EpochStart flags decide whether a lift is awaited, whether a finished descriptor verdict
 * survives, and how comparison routes are rebuilt. restartPendingParserComparisons and
 * beginGuidedParserComparison are tested alongside, because they rebuild comparison routes from
 * the stored decoders in the same way.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "observation/InputStreamObservation.h"
#include "observation/ObservationFixtures.h"

namespace orvelo {
namespace {

using Origin = ObservedFrameOrigins::Origin;
using Comparison = InputObservationSnapshot::DescriptorComparison;

// Passes wch as the WCH raw-report flag and requireLift as the third argument, with device open
// status 0.
std::shared_ptr<InputStreamObservation> observation(bool wch = false, bool requireLift = false) {
  return InputStreamObservation::create(wch, 0, requireLift);
}

TEST(InputEpoch, AdmitsFromTheMinimumOnAndCountsStaleArrivalsOnce) {
  struct Case {
    std::string name;
    std::uint64_t minimum;
    std::uint64_t arrival;
    bool admitted;
  };
  // Admission is arrival >= minimum. The last case, a 64-bit maximum against 0, shows that the
  // comparison is unsigned with no wraparound. Each refused arrival adds exactly one to
  // rejected().
  const std::vector<Case> cases{
      {"minimum 0 admits timestamp 0", 0, 0, true},
      {"one below the minimum", 1000, 999, false},
      {"exactly at the minimum", 1000, 1000, true},
      {"above the minimum", 1000, 1001, true},
      {"far below, compared unsigned", std::numeric_limits<std::uint64_t>::max(), 0, false},
  };
  for (const auto& c : cases) {
    auto o = observation();
    o->beginInputEpoch(c.minimum, {});
    auto& gate = o->inputEpoch();
    EXPECT_EQ(gate.admit(c.arrival), c.admitted) << c.name;
    EXPECT_EQ(gate.rejected(), c.admitted ? 0u : 1u) << c.name;
    // The snapshot's staleInputRejected reports the same counter the gate holds.
    EXPECT_EQ(o->snapshot(std::nullopt).staleInputRejected, gate.rejected()) << c.name;
  }
}

TEST(InputEpoch, MinimumNeverMovesBackButEveryStartIsANewEpoch) {
  auto o = observation();
  auto& gate = o->inputEpoch();
  o->beginInputEpoch(5000, {});
  // This refusal puts rejected() at 1, and the next start is expected to bring it back to 0.
  ASSERT_FALSE(gate.admit(4000));
  const auto first = gate.generation();

  // A lower minimum of 3000 keeps 5000 but still starts a new generation.
  o->beginInputEpoch(3000, {});
  EXPECT_EQ(gate.minimumTimestamp(), 5000u) << "an earlier start keeps the minimum";
  EXPECT_NE(gate.generation(), first);
  EXPECT_EQ(gate.rejected(), 0u);
  EXPECT_EQ(o->snapshot(std::nullopt).inputEpoch, gate.generation());
}

TEST(InputEpoch, StartsEveryProofAndCounterAgainButKeepsIdentity) {
  // The unusual device open status is chosen to show that it survives the epoch start unchanged.
  auto o = InputStreamObservation::create(false, -536870212, false);
  o->observeReport(1, 64);
  o->noteValueCallback();
  // Three touching contacts make maxContacts and distinctContactMaximum nonzero before the reset.
  o->observeFrame(fixtures::touching({{1, 1000, 1000}, {2, 9000, 9000}, {3, 20000, 20000}}), true,
                  Origin::descriptorReport);
  o->noteRecognizedGesture(GestureEvent::fourFingerSwipeUp());
  o->noteGestureOutput(TouchGestureOutput::scroll);
  o->setModeTrialVerified(true);
  o->setLastError("report too short");
  o->setMouseOpenStatus(0);
  o->setMousePaired(true);
  o->setSoleHybridTouchReportID(4);
  o->setElementTimestamp(77);
  const auto session = o->sessionID();

  // confirmedAllUp is what leaves the new independent verifier armed, as checked below.
  o->beginInputEpoch(100, {.confirmedAllUp = true});

  EXPECT_EQ(o->frames(), 0u);
  EXPECT_EQ(o->valueCallbacks(), 0u);
  EXPECT_TRUE(o->reports().empty());
  EXPECT_EQ(o->lastReportLength(), 0);
  EXPECT_EQ(o->maxContacts(), 0);
  EXPECT_EQ(o->distinctContactMaximum(), 0);
  EXPECT_FALSE(o->lastError());
  EXPECT_FALSE(o->modeTrialVerified());
  EXPECT_FALSE(o->observedFrameOrigins());
  EXPECT_FALSE(o->fourFingerSwipeRecognized());
  EXPECT_EQ(o->gestureOutputSubmissions(), GestureOutputSubmissions{});
  EXPECT_EQ(o->recognizedTouchActions(), RecognizedTouchActions{});
  EXPECT_TRUE(o->independentVerifier().armed()) << "confirmed all-up arms the fresh proof";

  // From here on the fields describe the device and the session rather than the input, so they
  // must survive the reset.
  EXPECT_EQ(o->sessionID(), session);
  EXPECT_EQ(o->deviceOpenStatus(), -536870212);
  EXPECT_EQ(o->mouseOpenStatus(), 0);
  EXPECT_TRUE(o->mousePaired());
  EXPECT_EQ(o->soleHybridTouchReportID(), 4u);
  EXPECT_EQ(o->elementTimestamp(), 77u);
}

TEST(InputEpoch, LiftWaits) {
  struct Case {
    std::string name;
    bool heldTip;  // a tip is pressed when the epoch starts
    InputStreamObservation::EpochStart how;
    bool gateWaits;
  };
  // A plain reset forgets pressed tips and does not wait. requireNewLift waits even with nothing
  // pressed. A wake restart keeps a held tip and waits for it, but does not wait when nothing is
  // pressed.
  const std::vector<Case> cases{
      {"plain reset, nothing pressed", false, {}, false},
      {"plain reset forgets pressed tips", true, {}, false},
      {"a new lift is required", false, {.requireNewLift = true}, true},
      {"after wake a pressed tip is kept and waited for", true, {.restartingAfterWake = true}, true},
      {"after wake with nothing pressed", false, {.restartingAfterWake = true}, false},
  };
  for (const auto& c : cases) {
    auto o = observation();
    auto& gate = o->reopenedElementGate();
    // Tip 9 goes down at 50 and, unless the case holds it, comes up at 51 before the epoch starts
    // at 60.
    gate.observe(50, ReopenedElementGate::Tip{9, true});
    if (!c.heldTip) gate.observe(51, ReopenedElementGate::Tip{9, false});
    o->beginInputEpoch(60, c.how);
    EXPECT_EQ(gate.waitingForLift, c.gateWaits) << c.name;
    // Only a wake restart with a held tip keeps it, so the expected count is 1 there and 0
    // everywhere else.
    EXPECT_EQ(gate.pressedTips.size(), c.how.restartingAfterWake && c.heldTip ? 1u : 0u) << c.name;
    EXPECT_FALSE(gate.liftTimestamp) << c.name;
    // Every kind of start clears the gate's lift and last timestamps.
    EXPECT_EQ(gate.lastTimestamp, 0u) << c.name;
  }

  // A gate that already waited keeps waiting, and so do the WCH sources only when asked.
  auto waiting = observation(false, true);
  // This observation was created with requireLift true, so even a plain start leaves the gate
  // waiting.
  waiting->beginInputEpoch(1, {});
  EXPECT_TRUE(waiting->reopenedElementGate().waitingForLift);

  auto wch = observation(true, false);
  // A touching mouse frame puts the WCH mouse contact down, so the plain start below must clear
  // it.
  wch->wchSource().mouse(fixtures::touching({{0, 100, 100}}));
  ASSERT_TRUE(wch->wchSource().mouseContactDown());
  wch->beginInputEpoch(1, {});
  EXPECT_FALSE(wch->wchSource().isWaitingForLift()) << "requireNewLift false leaves the sources not waiting";
  EXPECT_FALSE(wch->wchSource().mouseContactDown());
  // requireNewLift makes both the digitizer and mouse sources wait, and the connection status then
  // reports awaitingLift.
  wch->beginInputEpoch(2, {.requireNewLift = true});
  EXPECT_TRUE(wch->wchSource().waitingForDigitizerLift());
  EXPECT_TRUE(wch->wchSource().waitingForMouseLift());
  EXPECT_EQ(wch->connectionStatus(), TouchConnectionState::awaitingLift);
}

TEST(InputEpoch, HybridObservationsAreRenewedOnTheSameReportIDs) {
  auto o = observation();
  const HostTimebase timebase{1, 1};
  o->hybridObservations().emplace(3, HybridTouchObservation(fixtures::twoFingerDecoder(3), timebase));
  std::uint64_t release = 0;
  const auto proven = fixtures::provenHybrid(release);
  ASSERT_GT(proven.completedFrames(), 0);
  // Selecting the proven hybrid adds its report ID next to 3, hence the two entries expected after
  // the reset.
  o->selectHybridInput(proven, proven.decoder().reportID(), release);
  ASSERT_TRUE(o->independentTouchVerified());

  // The epoch start keeps the set of report IDs but rebuilds each hybrid, so frame counts, contact
  // maxima and proof all start again.
  o->beginInputEpoch(10, {});
  EXPECT_FALSE(o->activeHybridReportID());
  EXPECT_FALSE(o->independentTouchVerified());
  ASSERT_EQ(o->hybridObservations().size(), 2u);
  for (const auto& [id, hybrid] : o->hybridObservations()) {
    EXPECT_EQ(hybrid.decoder().reportID(), id);
    EXPECT_EQ(hybrid.completedFrames(), 0);
    EXPECT_EQ(hybrid.maximumActiveContacts(), 0);
    EXPECT_FALSE(hybrid.verifier().verified());
  }
}

// An observation whose descriptor comparison over reports 1 and 2 finished with report 1 proven.
std::shared_ptr<InputStreamObservation> withFinishedComparison() {
  auto o = observation();
  o->configureDescriptorComparisons({fixtures::twoFingerDecoder(1), fixtures::twoFingerDecoder(2)}, true, std::nullopt);
  fixtures::provePair(*o->descriptorComparisons().at(1));
  o->finishDescriptorComparison(false, std::nullopt);
  // A non-fatal check, so a failed precondition still returns the observation to the caller.
  EXPECT_EQ(o->descriptorComparisonResult()->state, Comparison::State::uniqueReport);
  return o;
}

TEST(InputEpoch, AFinishedDescriptorVerdictSurvivesOnlyOnRequest) {
  for (const bool retain : {false, true}) {
    auto o = withFinishedComparison();
    // retainingDescriptorComparison keeps only the verdict; decoders, routes and coverage are
    // cleared either way.
    o->beginInputEpoch(10, {.retainingDescriptorComparison = retain});
    EXPECT_EQ(o->descriptorComparisonResult().has_value(), retain);
    EXPECT_TRUE(o->descriptorComparisonDecoders().empty());
    EXPECT_TRUE(o->descriptorComparisons().empty());
    EXPECT_FALSE(o->descriptorComparisonCoversAllTouchReports());
  }
}

TEST(InputEpoch, PendingRestartRespectsAnActiveDescriptorRoute) {
  auto active = withFinishedComparison();
  // An active route for report 1 makes the descriptor reports the live input, so the pending
  // restart leaves the verdict in place and builds no routes.
  active->setDescriptorInputRoute(
      std::make_shared<DescriptorInputRoute>(fixtures::twoFingerDecoder(1), true, false, true, /*startsActive=*/true));
  active->restartPendingParserComparisons();
  EXPECT_TRUE(active->descriptorComparisonResult()) << "the descriptor reports are the input: the verdict stays";
  EXPECT_TRUE(active->descriptorComparisons().empty());

  // Without an active route the stored decoders get fresh routes and the verdict goes; a wake
  // restart does the same.
  for (const bool afterWake : {false, true}) {
    auto o = withFinishedComparison();
    if (afterWake) {
      o->beginInputEpoch(10, {.restartingAfterWake = true});
    } else {
      o->restartPendingParserComparisons();
    }
    EXPECT_FALSE(o->descriptorComparisonResult());
    ASSERT_EQ(o->descriptorComparisons().size(), 2u);
    EXPECT_EQ(o->descriptorComparisons().at(1)->state(), DescriptorRouteState::waitingForTouch);
    EXPECT_FALSE(o->descriptorComparisons().at(1)->verifier().verified());
    EXPECT_EQ(o->descriptorComparisonCoversAllTouchReports(), true);
  }
}

TEST(InputEpoch, RestartsRenewParserComparisons) {
  const AxisRange range{0, 4095};
  HIDReportParser::FlushConfig current;
  current.flushOnTipRelease = true;
  auto o = observation();
  // The last argument is a clock that always returns 0.0.
  auto first = ParserComparison::create(range, range, 2, current, true, [] { return 0.0; });
  o->setParserComparison(first);
  o->restartPendingParserComparisons();
  ASSERT_TRUE(o->parserComparison());
  // The restart installs a new object with the same strategies instead of resetting the old one.
  EXPECT_NE(o->parserComparison(), first);
  EXPECT_EQ(o->parserComparison()->strategies(), first->strategies());

  o->beginInputEpoch(1, {});
  EXPECT_FALSE(o->parserComparison()) << "a plain epoch start drops the shadow comparisons";
}

TEST(InputEpoch, GuidedComparisonWatchesTheRouteReportWhenNothingElseIsStored) {
  auto o = observation();
  auto route = std::make_shared<DescriptorInputRoute>(fixtures::twoFingerDecoder(6), true, false, false);
  // An empty frame followed by the first frame of the independent pair leaves the route observing,
  // not yet proven.
  route->observeRaw(TouchFrame{}, 1);
  route->observeRaw(fixtures::independentPair()[0], 2);
  ASSERT_EQ(route->state(), DescriptorRouteState::observing);
  o->setDescriptorInputRoute(route);

  // With nothing else stored, the guided comparison takes the route's report 6 as its only decoder
  // and comparison route. Both the route and the copy observe guided single contacts, and the
  // copy's guided single starts unarmed.
  o->beginGuidedParserComparison();
  EXPECT_TRUE(route->observesGuidedSingle());
  ASSERT_EQ(o->descriptorComparisons().size(), 1u);
  const auto& compared = *o->descriptorComparisons().at(6);
  EXPECT_TRUE(compared.observesGuidedSingle());
  EXPECT_FALSE(compared.guidedSingle().armed);
  EXPECT_EQ(o->descriptorComparisonDecoders().size(), 1u);

  // The guided epoch start restarts the route's pending observation first, and rebuilds the same.
  o->beginInputEpoch(10, {.restartingGuidedObservation = true});
  EXPECT_EQ(o->descriptorComparisons().size(), 1u);
  EXPECT_TRUE(o->descriptorComparisons().at(6)->observesGuidedSingle());
}

}  // namespace
}  // namespace orvelo
