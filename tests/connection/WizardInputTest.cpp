/*
 * Exercises how the setup check drives guided wizard input on a captured touchscreen: starting and
 * ending the guided comparison, arming and confirming a mouse-mode button watch, refreshing the
 * input listener, choosing hybrid or descriptor routes, and putting element-parser framing on
 * trial and back. The WizardInput fixture captures a two-finger touchscreen, installs its own
 * element parser and report buffer, and makes it the wizard target. Tests then act through
 * layer->setupCheck() and check the connection record, the input epoch, the log and delegate
 * events. Table-driven tests either call SetUp() again or build a new WizardTarget for each case,
 * so no case sees another's state. Work handed to the main queue shows only after runUntilIdle(),
 * so several tests check state on both sides of that turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/CapturedInputFixture.h"
#include "connection/DeviceSetupCheck.h"
#include "connection/GuidedFramingFixture.h"
#include "connection/HybridFeedFixture.h"
#include "connection/WizardTargetFixture.h"
#include "foundation/Crypto.h"
#include "foundation/Logger.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using testsupport::CapturedInput;
using testsupport::guidedFraming;
using testsupport::liftBothContacts;
using testsupport::observeFields;
using testsupport::HybridFeed;
using testsupport::kHybridReport;
using Access = DeviceConnectionTestAccess;
using Origin = ObservedFrameOrigins::Origin;
using Field = ParserComparison::Field;
using FlushConfig = HIDReportParser::FlushConfig;
using Status = HIDReportParser::GuidedFramingStatus;

// Axis range for both axes of every parser and comparison here; 0 to 4095 spans the 4096 values of
// a twelve-bit axis.
constexpr AxisRange kTwelveBitRange{0, 4095};
// Logged only when observation actually opens guided input on the capture lease, so its presence
// tells the ready case from the waiting ones.
constexpr const char* kObservationStarted = "Guided touch input observation started";

// The controller sends no usable Scan Time: only Contact Count frames its reports.
const FlushConfig kScanTimeFraming = guidedFraming(true, false);
// The framing selectWizardElementFraming moves the parser to once a comparison has proved Contact
// Count framing.
const FlushConfig kContactCountFraming = guidedFraming(false, true);
// The framing the parser must hold after retryDefaultFramingAfterReportedNoResponse has retried.
const FlushConfig kDefaultFraming = guidedFraming(true, true);

// Builds a frame from {id, x, y} triples, each contact flagged true; ids narrow to uint8 and
// coordinates to uint16, so {2, 20000, 20000} fits unchanged, and an empty list gives an empty
// frame.
TouchFrame frameOf(std::vector<std::array<int, 3>> contacts) {
  TouchFrame frame;
  for (const auto& [id, x, y] : contacts) {
    frame.emplace_back(true, static_cast<std::uint8_t>(id), static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
  }
  return frame;
}

// Fixture whose target() prepares the wizard's touchscreen and whose parser member lets tests
// inspect the framing the layer leaves on it.
class WizardInput : public testsupport::CapturedInputTest {
 protected:
  // A captured two-finger touchscreen, read by an element parser with `config`, that the wizard
  // works on.
  CapturedInput target(const FlushConfig& config = kScanTimeFraming) {
    // Two contacts, matching the two-contact comparison built in compare().
    auto screen = capture({.descriptor = fixtures::touchScreen(2)});
    auto* connection = Access::connection(*layer, screen.key);
    // Kept in the fixture so tests can read config() and previousGuidedConfig() after the setup
    // check changes framing.
    parser = HIDReportParser::create(kTwelveBitRange, kTwelveBitRange, config);
    connection->parser = parser;
    connection->allowsGuidedElementFraming = true;
    // A fresh report buffer bound to this capture's device.
    connection->capture = std::make_shared<InputReportBuffer>(*screen.device, 64, 4096);
    // Made the wizard target only after parser and buffer are in place, so setup-check calls act
    // on the configured connection.
    layer->runtime().setWizardTarget(screen.key);
    return screen;
  }

  // A shadow comparison of the target's element values against the framing in force.
  std::shared_ptr<ParserComparison> compare(const CapturedInput& screen, const FlushConfig& current) {
    // Same axis ranges and two contacts as the target; timestamps come from the harness clock's
    // uptime, and the harness main queue is handed over, whose turns the tests run with
    // runUntilIdle().
    auto comparison = ParserComparison::create(
        kTwelveBitRange, kTwelveBitRange, 2, current, false, [clock = harness.clock] { return clock->uptime(); }, harness.mainQueue);
    // Installed on the captured input so the setup check reads this comparison's results.
    screen.input->setParserComparison(comparison);
    return comparison;
  }
  // Drives the comparison until it has proved Contact Count framing, using the harness main queue.
  void proveContactCountFraming(ParserComparison& comparison) {
    testsupport::proveContactCountFraming(comparison, *harness.mainQueue);
  }

  // Counts "alternateTouch" delegate events, one per idle alternative the layer reported.
  int alternateTouches() const {
    return static_cast<int>(std::count(delegate->events.begin(), delegate->events.end(), "alternateTouch"));
  }

  std::shared_ptr<HIDReportParser> parser;
};

// In every case the descriptor route starts its guided comparison; only the ready capture logs the
// start and marks its lease guided, while captures awaiting a display or a journal reconciliation
// keep their lease as it was.
TEST_F(WizardInput, ObservationStartsTheGuidedComparisonButLeavesAWaitingCaptureAlone) {
  struct Case {
    std::string name;
    std::function<void(DiscoveredTouchscreen&)> arrange;
    bool guided;
  };
  const std::vector<Case> cases{
      {"ready", [](DiscoveredTouchscreen&) {}, true},
      {"waiting for its display to return",
       [](DiscoveredTouchscreen& r) { r.displayReturnRecovery = DisplayReturnRecovery{DisplayIdentity(Uuid::random()), false}; },
       false},
      {"an interrupted write waits for reconciliation",
       [](DiscoveredTouchscreen& r) { r.interruptedModeRecovery = ModeWriteJournal::Recovery::observationOnly; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the fixture so each case has its own layer and capture.
    SetUp();
    CaptureLogSink logs;
    const auto screen = target();
    // A descriptor route for the same touchscreen, so observesGuidedSingle() can show the guided
    // comparison starting and stopping.
    const auto decoder = DescriptorTouchReport::fromDescriptor(fixtures::touchScreen(2), 1);
    const auto route = std::make_shared<DescriptorInputRoute>(*decoder, true, false, false);
    screen.input->setDescriptorInputRoute(route);
    // Applied after target() so the recovery state sits on the record that capture created.
    c.arrange(*screen.record);
    // Lease copied beforehand so the waiting cases can prove it was left untouched.
    const auto leaseBefore = screen.record->captureLease;

    layer->setupCheck().beginWizardInputObservation();
    EXPECT_TRUE(route->observesGuidedSingle()) << "the guided comparison runs in every case";
    EXPECT_EQ(logs.contains(kObservationStarted), c.guided);
    EXPECT_EQ(screen.record->captureLease->guidedInputActive, c.guided);
    if (!c.guided) {
      EXPECT_EQ(screen.record->captureLease, leaseBefore);
    }

    // Ending the guided single observation must stop the route's comparison in every case.
    layer->setupCheck().endWizardGuidedSingleObservation();
    EXPECT_FALSE(route->observesGuidedSingle());
  }
}

// The watch is armed only while no contact has been observed; once armed it holds the button
// cookie of report 7, the current epoch's generation and cleared press state.
TEST(WizardInputButton, AReviewedProfileArmsTheMouseModeButtonWatchOnlyBeforeAnyTouch) {
  // The controller's Device Mode report beside a mouse application on report 7.
  auto descriptor = fixtures::touchScreenWithDeviceConfiguration();
  const auto mouse = fixtures::wchCompanionMouse();
  // Appends the mouse application after the touchscreen's collections, giving one combined
  // descriptor.
  descriptor.insert(descriptor.end(), mouse.begin(), mouse.end());
  for (const bool touched : {false, true}) {
    SCOPED_TRACE(touched ? "a contact was seen" : "untouched");
    testsupport::WizardTarget w(testsupport::WizardProfile::bound, 1, descriptor, 7);
    // A contact observed on the element path before observation begins, which must keep the watch
    // disarmed.
    if (touched) w.observation->observeFrame(frameOf({{1, 500, 500}}), true, Origin::elementInterpreter);
    CaptureLogSink logs;
    w.layer().setupCheck().beginWizardInputObservation();

    const auto& watch = Access::wizardMouseButton(w.layer());
    EXPECT_EQ(logs.contains("Guided mouse-mode press and release observation armed"), !touched);
    ASSERT_EQ(watch.has_value(), !touched);
    // Nothing more to compare once the watch is correctly absent.
    if (!watch) continue;
    // The cookie the watch should hold, derived from the same device and report 7.
    const auto cookie = DeviceConnection::passiveMouseButtonCookie(*w.device, 7);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(*watch, (WizardMouseContact{*cookie, w.observation->inputEpoch().generation(), false, 0, std::nullopt, false}));
  }
}

// The release of the watched mouse-mode button is confirmed one turn later, and only while it is
// the latest release, of the current input epoch, the check may still go ahead without a display,
// and nothing holds the element gate shut.
TEST(WizardInputButton, AMouseButtonReleaseIsConfirmedOnlyWhileItStillStands) {
  // Same combined touchscreen and mouse descriptor as the arming test, so the watch arms on report
  // 7.
  auto descriptor = fixtures::touchScreenWithDeviceConfiguration();
  const auto mouse = fixtures::wchCompanionMouse();
  descriptor.insert(descriptor.end(), mouse.begin(), mouse.end());
  struct Case {
    std::string name;
    std::function<void(testsupport::WizardTarget&, const std::function<void()>&)> beforeTheTurn;
    int confirmed;
    bool gateWaiting = false;
  };
  // Returns the gate by reference so cases can set its fields in place.
  const auto gate = [](testsupport::WizardTarget& w) -> ReopenedElementGate& { return w.observation->reopenedElementGate(); };
  const std::vector<Case> cases{
      {"the release", [](auto&, auto&) {}, 1},
      {"a gate waiting for a lift it has seen", [&](auto& w, auto&) { gate(w).waitingForLift = true; }, 1},
      {"a tip still pressed",
       [&](auto& w, auto&) {
         // A tip still pressed keeps the gate shut, so the release is not confirmed and the gate
         // stays waiting.
         gate(w).waitingForLift = true;
         gate(w).pressedTips.insert(1);
       },
       0, true},
      {"the gate heard later input",
       [&](auto& w, auto&) {
         gate(w).waitingForLift = true;
         // Input heard 100 ticks after the release makes the release no longer the latest, so it
         // is not confirmed.
         gate(w).lastTimestamp = w.h.clock->hostTicks() + 100;
       },
       0, true},
      {"another press and release", [](auto&, const auto& pressAndRelease) { pressAndRelease(); }, 1},
      {"a new input epoch", [](auto& w, auto&) { Access::resetDeviceInput(w.layer(), w.key()); }, 0},
      {"a contact seen meanwhile",
       [](auto& w, auto&) { w.observation->observeFrame(frameOf({{1, 500, 500}}), true, Origin::elementInterpreter); },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new target per case, so gate, epoch and delegate counts start clean.
    testsupport::WizardTarget w(testsupport::WizardProfile::bound, 1, descriptor, 7);
    // Replaces the connection's parser with a scan-time parser.
    Access::connection(w.layer(), w.key())->parser =
        HIDReportParser::create(AxisRange(0, 4095), AxisRange(0, 4095), kScanTimeFraming);
    // Untouched input, so this arms the watch the release is checked against.
    w.layer().setupCheck().beginWizardInputObservation();
    const auto cookie = DeviceConnection::passiveMouseButtonCookie(*w.device, 7);
    ASSERT_TRUE(cookie);
    const auto elements = w.device->elements();
    // Locates the element carrying the watched cookie so values can be fed to it directly.
    const auto button = std::find_if(elements.begin(), elements.end(), [&](const HIDElement& e) { return e.cookie == *cookie; });
    ASSERT_NE(button, elements.end());
    // Ticks start at the clock's host ticks; each value takes the next tick, so a press lands at
    // t+1 and its release at t+2, and a second call continues at t+3 and t+4.
    std::uint64_t ticks = w.h.clock->hostTicks();
    const auto pressAndRelease = [&] {
      for (const std::int64_t value : {1, 0}) Access::onInputValue(w.layer(), w.key(), HidInputValue{&*button, value, ++ticks});
    };
    pressAndRelease();
    // The delegate sees press and release at once; only the confirmation waits for the turn.
    ASSERT_EQ(w.delegate->mouseButtons, (std::vector<bool>{true, false}));
    // Created after the first press so the log check covers only what follows, including the
    // case's own step.
    CaptureLogSink logs;
    c.beforeTheTurn(w, pressAndRelease);
    // Confirmation happens on this turn, after the case has had its chance to invalidate the
    // release.
    w.h.mainQueue->runUntilIdle();
    EXPECT_EQ(w.delegate->mouseReleases, c.confirmed);
    EXPECT_EQ(logs.contains("Guided mouse-mode release confirmed for the current input session"), c.confirmed > 0);
    // A confirmed release with nothing pressed or newer lets the gate stop waiting; a pressed tip
    // or later input leaves it waiting.
    EXPECT_EQ(gate(w).waitingForLift, c.gateWaiting);
  }
}

// An alternative is reported on the turn after it appears, and a report still waiting for its turn
// is dropped once the session is cancelled.
TEST_F(WizardInput, AnIdleAlternativeIsReportedOnTheNextTurnWhileTheSessionLasts) {
  const auto screen = target();
  const auto comparison = compare(screen, kScanTimeFraming);
  layer->setupCheck().beginWizardInputObservation();

  // One proof and one turn give exactly one alternate touch.
  proveContactCountFraming(*comparison);
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(alternateTouches(), 1);

  // Touched and lifted again: the alternative is announced anew, but the session ends before the
  // report's turn comes.
  observeFields(*comparison, {{Field::tip(0), 1}});
  // Tip down, then tip up with a zero contact count, makes the comparison idle again and announce
  // the alternative anew.
  observeFields(*comparison, {{Field::tip(0), 0}, {Field::contactCount(), 0}});
  ASSERT_TRUE(comparison->idleAlternative());
  // Cancelling returns nothing, and the queued report must not fire on the following turn, so the
  // count stays at one.
  EXPECT_EQ(layer->setupCheck().cancelWizardSession(), std::nullopt);
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(alternateTouches(), 1);
}

// A refresh happens only when no descriptor report competes and no finger is down; a refresh
// starts a new input epoch, schedules the device and marks the lease guided, and a refused one
// does none of these.
TEST_F(WizardInput, TheListenerIsRefreshedOnlyWhileNothingCompetesAndNothingIsDown) {
  struct Case {
    std::string name;
    std::function<void(CapturedInput&)> arrange;
    bool refreshed;
  };
  const std::vector<Case> cases{
      {"idle", [](CapturedInput&) {}, true},
      {"descriptor reports compete with the element parser",
       [](CapturedInput& s) {
         // A verified descriptor report ID counts as input competing with the element parser.
         InputObservationSnapshot::DescriptorComparison comparison;
         comparison.verifiedReportIDs = {1};
         s.input->setDescriptorComparisonResult(comparison);
       },
       false},
      {"a finger is down", [](CapturedInput& s) { s.record->contactDown = true; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto screen = target();
    c.arrange(screen);
    // Generation taken before the refresh so a new epoch can be detected.
    const Uuid epoch = screen.input->inputEpoch().generation();

    EXPECT_EQ(layer->setupCheck().refreshWizardInputListener(), c.refreshed);
    EXPECT_EQ(screen.input->inputEpoch().generation() != epoch, c.refreshed);
    EXPECT_EQ(screen.device->isScheduled(), c.refreshed);
    EXPECT_EQ(screen.record->captureLease->guidedInputActive, c.refreshed);
  }
}

// A single swept finger is accepted only when multi-touch is not required and is then reported as
// not multi-touch; an independently moving pair is accepted as multi-touch.
TEST_F(WizardInput, AVerifiedHybridReportIsSelectedOnlyWithTheProofAsked) {
  struct Case {
    std::string name;
    bool pair;  // two fingers proved independent; otherwise one finger swept
    bool requireMultitouch;
    std::optional<bool> multitouch;  // none: refused
  };
  const std::vector<Case> cases{
      {"single swipe, multi-touch required", false, true, std::nullopt},
      {"single swipe", false, false, false},
      {"independent pair, multi-touch required", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Hybrid descriptor captured without target(), so no element parser is installed here.
    auto screen = capture({.descriptor = testsupport::hybridDescriptor()});
    layer->runtime().setWizardTarget(screen.key);
    HybridFeed feed;
    // The feed's verified release timestamp, against which the new epoch's start is checked.
    const std::uint64_t released = c.pair ? feed.verifiedPairRelease() : feed.verifiedSingleRelease();
    screen.input->setSoleHybridTouchReportID(kHybridReport);
    // The feed's observation recorded under the sole hybrid report ID, as the selection reads it.
    screen.input->hybridObservations().insert_or_assign(kHybridReport, feed.observation);

    const auto selected = layer->setupCheck().selectVerifiedHybridInputForWizard(c.requireMultitouch);
    ASSERT_EQ(selected.has_value(), c.multitouch.has_value());
    if (!selected) {
      // A refusal leaves no hybrid report active.
      EXPECT_EQ(screen.input->activeHybridReportID(), std::nullopt);
      continue;
    }
    EXPECT_EQ(selected->multitouch, *c.multitouch);
    EXPECT_EQ(selected->epoch, screen.input->inputEpoch().generation());
    EXPECT_EQ(screen.input->activeHybridReportID(), kHybridReport);
    // The new epoch starts one tick after the release: a release at tick N gives a minimum
    // timestamp of N+1.
    EXPECT_EQ(screen.input->inputEpoch().minimumTimestamp(), released + 1);
    EXPECT_TRUE(logged(screen.key, "Selected hybrid input after verified touch and complete release"));
  }
}

// The framing a comparison proved may be put on trial once; a Device Mode plan blocks it, and
// restoring returns the parser to the framing it had and forgets it.
TEST_F(WizardInput, TheComparisonsFramingGoesOnTrialAndBackAgain) {
  const auto screen = target();
  const auto comparison = compare(screen, kScanTimeFraming);
  proveContactCountFraming(*comparison);

  // Any Device Mode plan on the record is enough to refuse the trial.
  screen.record->modePlan = FeatureModePlan{};
  EXPECT_FALSE(layer->setupCheck().selectWizardElementFraming())
      << "a controller with a Device Mode plan keeps its framing";
  // Plan removed so the trial can go ahead.
  screen.record->modePlan.reset();

  // Switches to Contact Count framing and keeps the scan-time framing to go back to.
  ASSERT_TRUE(layer->setupCheck().selectWizardElementFraming());
  EXPECT_EQ(parser->config(), kContactCountFraming);
  EXPECT_EQ(parser->previousGuidedConfig(), kScanTimeFraming);
  EXPECT_FALSE(layer->setupCheck().selectWizardElementFraming()) << "one trial at a time";

  // Puts the remembered framing back and clears it, leaving no trial open.
  layer->setupCheck().restoreWizardElementFraming();
  EXPECT_EQ(parser->config(), kScanTimeFraming);
  EXPECT_EQ(parser->previousGuidedConfig(), std::nullopt);
}

// A retry of the default framing happens only over a framing restored from memory that the parser
// will leave; a retry forgets the remembered preference, starts a new epoch and awaits
// verification, and a refusal changes neither framing, epoch nor memory.
TEST_F(WizardInput, TheDefaultFramingIsRetriedOnlyOverARememberedOneThatTheParserMayLeave) {
  struct Case {
    std::string name;
    FlushConfig inForce;
    bool chosenThisSession;  // the framing in force was put on trial and confirmed in this session
    bool retried;
  };
  const std::vector<Case> cases{
      {"remembered framing", kScanTimeFraming, false, true},
      {"framing chosen in this session", kScanTimeFraming, true, false},
      // The parser refuses to leave a framing with a watchdog: the memory must survive that.
      {"remembered boundaryless framing", guidedFraming(false, false, 12), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Created under Contact Count framing; each case then puts its own framing in force.
    auto screen = target(kContactCountFraming);
    // The store's file outlives each case's layer: every case remembers a framing of its own.
    const ModeVerificationStore::PreferenceKey remembered{sha256Hex(c.name), std::nullopt};
    if (c.chosenThisSession) {
      // A framing chosen in this session goes through a confirmed guided trial rather than a
      // restore.
      ASSERT_TRUE(parser->beginGuidedFraming(c.inForce));
      parser->confirmGuidedFraming();
    } else {
      parser->applyRestoredFraming(c.inForce);
    }
    // Ties the framing in force to its remembered key, so a retry can find and forget it.
    Access::connection(*layer, screen.key)->framingPreferences = {{c.inForce, remembered}};
    // Stored as recommended; preferredKey() later shows whether the retry dropped it.
    ASSERT_TRUE(layer->modeVerification().recommend(remembered));
    // The record needs a preference identity for remembered framing to apply; the values just give
    // it one.
    screen.record->modePreferenceIdentity = InstanceKey{InstanceKeyTier::serialNumber, 0x1A2B, 0x00C4, "ts-1"};
    // The user touched with one finger on the element path and lifted it.
    screen.input->observeFrame(frameOf({{1, 500, 500}}), true, Origin::elementInterpreter);
    // A comparison with both contacts lifted, after one touch seen on the element path.
    liftBothContacts(*compare(screen, kScanTimeFraming));
    const Uuid epoch = screen.input->inputEpoch().generation();

    // Returns the new epoch's generation when it retries, nothing otherwise.
    const auto answer = layer->setupCheck().retryDefaultFramingAfterReportedNoResponse();
    EXPECT_EQ(answer.has_value(), c.retried);
    const std::vector<ModeVerificationStore::PreferenceKey> keys{remembered};
    EXPECT_EQ(layer->modeVerification().preferredKey(keys).has_value(), !c.retried);
    if (c.retried) {
      EXPECT_EQ(parser->config(), kDefaultFraming);
      EXPECT_EQ(parser->guidedFramingStatus(), Status::awaitingVerification);
      EXPECT_NE(*answer, epoch);
      EXPECT_EQ(answer, screen.input->inputEpoch().generation());
    } else {
      EXPECT_EQ(parser->config(), c.inForce);
      EXPECT_EQ(screen.input->inputEpoch().generation(), epoch);
    }
  }
}

// The connection's own descriptor route, proved by two independent raw contacts (with the element
// path reporting one contact in the same reports when `elementSingles`).
class WizardDescriptorCandidate : public WizardInput {
 protected:
  // Rebuilds capture and route each time it runs, which happens again for every case since tests
  // call SetUp() in their loops.
  void SetUp() override {
    WizardInput::SetUp();
    screen = target();
    const auto decoder = DescriptorTouchReport::fromDescriptor(fixtures::touchScreen(2), 1);
    route = std::make_shared<DescriptorInputRoute>(*decoder, true, false, false);
    screen.input->setDescriptorInputRoute(route);
  }
  void report(std::optional<TouchFrame> points, std::uint64_t timestamp) {
    Access::observeDescriptorInput(*layer, route, std::move(points), timestamp, screen.key);
  }
  // Empty frame at t=1, then t=2..5: contact 1 moves from x 1000 to 2000 at t=3 while contact 2
  // holds, contact 2 moves from 20000 to 21000 at t=4 while contact 1 holds, the last frame
  // repeats at t=5, and an empty frame at t=6 lifts both.
  void runVerifiedPair(bool elementSingles) {
    report(TouchFrame{}, 1);
    std::uint64_t t = 2;
    for (const auto& frame : {frameOf({{1, 1000, 1000}, {2, 20000, 20000}}), frameOf({{1, 2000, 1000}, {2, 20000, 20000}}),
                              frameOf({{1, 2000, 1000}, {2, 21000, 20000}}), frameOf({{1, 2000, 1000}, {2, 21000, 20000}})}) {
      // With elementSingles, the element path reports one contact at the same timestamp as each
      // descriptor frame.
      if (elementSingles) route->observeElements(1, t);
      report(frame, t++);
    }
    report(TouchFrame{}, t);
    ASSERT_TRUE(route->verifier().verified());
  }

  CapturedInput screen;
  std::shared_ptr<DescriptorInputRoute> route;
};

// The route takes over only when its evidence matches what the element path showed: silent-parser
// evidence needs a silent parser, replacement evidence serves after one contact, and a lost
// display route or independent touch proved on the element path refuses it.
TEST_F(WizardDescriptorCandidate, TheRouteReplacesTheElementParserOnlyOnEvidenceThatFits) {
  struct Case {
    std::string name;
    bool elementSingles;   // the route holds replacement evidence, not only silent-parser evidence
    bool oneContactSeen;   // the element parser reported a contact
    bool routeLost;        // the capture lost its display route
    bool independentTouch;  // the element path proved independent contacts itself
    std::optional<bool> replacedSilent;  // none: refused
  };
  const std::vector<Case> cases{
      {"silent parser, silent evidence", false, false, false, false, true},
      {"silent flag but one contact seen, silent evidence only", false, true, false, false, std::nullopt},
      {"one contact seen, replacement evidence, route lost", true, true, true, false, std::nullopt},
      {"one contact seen, replacement evidence", true, true, false, false, false},
      {"independent touch proven on the element path", true, false, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    runVerifiedPair(c.elementSingles);
    if (c.oneContactSeen) screen.input->observeFrame(frameOf({{1, 500, 500}}), true, Origin::elementInterpreter);
    // A route-loss deadline in the future marks the capture as having lost its display route.
    if (c.routeLost) screen.record->captureLease->routeLossDeadline = harness.clock->uptime() + 10;
    if (c.independentTouch) screen.input->setModeTrialVerified(true);

    const auto epoch = layer->setupCheck().selectWizardDescriptorCandidate(true, false);
    ASSERT_EQ(epoch.has_value(), c.replacedSilent.has_value());
    EXPECT_EQ(screen.record->wizardOwnsDescriptorRoute, epoch.has_value());
    if (!epoch) {
      // A refused candidate must not leave the descriptor route active.
      EXPECT_NE(route->state(), DescriptorRouteState::descriptorActive);
      continue;
    }
    EXPECT_EQ(route->state(), DescriptorRouteState::descriptorActive);
    // True only when the element parser had reported nothing.
    EXPECT_EQ(screen.record->wizardDescriptorReplacedSilentInput, *c.replacedSilent);
    EXPECT_EQ(epoch, screen.input->inputEpoch().generation());
  }
}

// Once the element path has proved independent touch, neither argument combination lets the
// descriptor route take over.
TEST_F(WizardDescriptorCandidate, ACompletedComparisonDoesNotOverruleProvenElementInput) {
  screen.input->setModeTrialVerified(true);
  EXPECT_EQ(layer->setupCheck().selectWizardDescriptorCandidate(false, true), std::nullopt);
  EXPECT_EQ(layer->setupCheck().selectWizardDescriptorCandidate(true, true), std::nullopt);
  EXPECT_FALSE(screen.record->wizardOwnsDescriptorRoute);
}

TEST_F(WizardInput, CatalogDisplayHintsComeFromTheConnectionsDiagnosticRecord) {
  const auto screen = target();
  Access::connection(*layer, screen.key)->routingToken = DeviceConnectionToken{4};
  // Token 4 is routed to the target, yet without a diagnostic record there are no hints.
  EXPECT_EQ(layer->catalogDisplayHints(DeviceConnectionToken{4}), std::nullopt) << "no diagnostic record";

  // Admits the target with a diagnostic record holding the given hints and keeps it the wizard
  // target.
  const auto admitWith = [&](std::optional<std::vector<CompatibilityHint>> hints) {
    DeviceConnection::Runtime::State state;
    state.diagnostic = DiagnosticSnapshot{};
    state.diagnostic->compatibilityHints = std::move(hints);
    layer->runtime().admit(screen.key, std::move(state));
    layer->runtime().setWizardTarget(screen.key);
  };
  admitWith(std::nullopt);
  // A diagnostic record without hints gives an empty list rather than none.
  EXPECT_EQ(layer->catalogDisplayHints(DeviceConnectionToken{4}), std::vector<CompatibilityHint::Display>{});

  const auto makeDisplay = [](std::string brand, std::string model) {
    return CompatibilityHint::Display{std::move(brand), std::move(model), {}, {}};
  };
  CompatibilityHint first;
  first.possibleDisplays = {makeDisplay("Acme", "A1"), makeDisplay("Acme", "A2")};
  CompatibilityHint second;
  second.possibleDisplays = {makeDisplay("Other", "B")};
  admitWith(std::vector{first, second});
  // Displays from all hints flattened in order: both of the first hint's, then the second's.
  const std::vector<std::string> expected{"A1", "A2", "B"};
  for (const auto& hints :
       {layer->catalogDisplayHints(DeviceConnectionToken{4}), layer->setupCheck().wizardCatalogDisplayHints()}) {
    ASSERT_TRUE(hints);
    std::vector<std::string> models;
    for (const auto& display : *hints) models.push_back(display.model);
    EXPECT_EQ(models, expected);
  }
  // A token routed to no connection gives no hints.
  EXPECT_EQ(layer->catalogDisplayHints(DeviceConnectionToken{5}), std::nullopt);
}

}  // namespace
}  // namespace orvelo
