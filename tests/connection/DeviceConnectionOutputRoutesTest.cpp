/*
 * Tests how the device layer reacts to output-route and visible-display reports.
 * updateOutputRoutes takes an optional set of connection tokens: nullopt counts every connection
 * as routed, while a set treats any absent token as unrouted and starts that capture lease's
 * route-loss grace. updateVisibleDisplays rechecks captures deferred for a display and opens or
 * closes released captures that listen for their display to return. Effects are read from
 * attachment records, the delegate's callback count, log lines caught by CaptureLogSink, and steps
 * posted to the manual main queue.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "connection/CaptureControlHarness.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using testsupport::CaptureControlHarness;
using testsupport::display;
using Tokens = std::set<DeviceConnectionToken>;

// The lease starts with no deadline, so nullopt first is an equal report. An empty set then sets
// the deadline to now plus kRouteLossGrace. Repeating it 5 s later keeps that deadline (uptime
// minus 5 plus grace), and restoring the token clears it.
TEST(OutputRoutes, AnEqualReportDoesNothingAndTheFirstReportWithoutATokenStartsTheGrace) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  const auto token = h.capture(device);
  // Held by reference, so the checks below see the lease as the layer changes it.
  const auto& lease = h.record(device)->captureLease;

  h.layer->updateOutputRoutes(std::nullopt);
  EXPECT_EQ(h.delegate->captureStateChanges, 0) << "none again";

  h.layer->updateOutputRoutes(Tokens{});
  ASSERT_TRUE(lease && lease->routeLossDeadline);
  EXPECT_EQ(*lease->routeLossDeadline, h.clock->uptime() + TouchCaptureLease::kRouteLossGrace);
  EXPECT_EQ(h.delegate->captureStateChanges, 1);

  h.clock->advance(5);
  h.layer->updateOutputRoutes(Tokens{});
  EXPECT_EQ(h.delegate->captureStateChanges, 1) << "the same set again";
  EXPECT_EQ(*lease->routeLossDeadline, h.clock->uptime() - 5 + TouchCaptureLease::kRouteLossGrace);

  h.layer->updateOutputRoutes(Tokens{token});
  EXPECT_FALSE(lease->routeLossDeadline);
  EXPECT_EQ(h.delegate->captureStateChanges, 2);

  h.layer->updateOutputRoutes(std::nullopt);
  EXPECT_FALSE(lease->routeLossDeadline) << "none: every connection counts as routed";
  EXPECT_EQ(h.delegate->captureStateChanges, 2) << "nothing changed for anyone";
}

// Runs once without a contact and once with a contact down. The returning route posts a resumption
// to the main queue instead of resuming during the update. The posted step clears
// modeTrialWaitingForDisplay and logs only when no contact is down.
TEST(OutputRoutes, AReturningRouteResumesAWaitingTrialAfterTheTurnUnlessAContactIsDown) {
  for (const bool contactDown : {false, true}) {
    CaptureControlHarness h;
    const auto device = h.plug();
    h.openGate();
    const auto token = h.capture(device);
    const auto record = h.record(device);
    // An empty set unroutes the device, so the trial can be marked as waiting for its display.
    h.layer->updateOutputRoutes(Tokens{});
    record->modeTrialWaitingForDisplay = true;
    record->contactDown = contactDown;

    CaptureLogSink logs;
    h.layer->updateOutputRoutes(Tokens{token});
    EXPECT_TRUE(record->modeTrialWaitingForDisplay) << "not within the report's own turn";
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(record->modeTrialWaitingForDisplay, contactDown) << "contact down: " << contactDown;
    EXPECT_EQ(logs.contains("Display mapping returned for a pending touch mode trial"), !contactDown);
  }
}

// The posted resumption carries the input epoch current when it was posted. A new epoch begun
// before it runs makes it stale, so it leaves the trial waiting and logs nothing.
TEST(OutputRoutes, AStaleResumptionDoesNothing) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  const auto token = h.capture(device);
  const auto record = h.record(device);
  h.layer->updateOutputRoutes(Tokens{});
  record->modeTrialWaitingForDisplay = true;

  CaptureLogSink logs;
  h.layer->updateOutputRoutes(Tokens{token});
  // A new input epoch before the posted step runs: what it carried is no longer current.
  h.observation(device)->beginInputEpoch(h.clock->hostTicks(), {});
  h.mainQueue->runUntilIdle();
  EXPECT_TRUE(record->modeTrialWaitingForDisplay);
  EXPECT_FALSE(logs.contains("Display mapping returned for a pending touch mode trial"));
}

// Losing the route resets the running trial's evidence: the verifier is disarmed and the confirmed
// idle boundary dropped, so its proof has to build up again.
TEST(OutputRoutes, ALostRouteDropsTheRunningTrialsEvidence) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  h.capture(device);
  auto& trial = h.record(device)->automaticModeTrial.emplace();
  trial.verifier.observe({});  // an all-up frame arms the proof
  trial.hasConfirmedIdleBoundary = true;
  ASSERT_TRUE(trial.verifier.armed());

  h.layer->updateOutputRoutes(Tokens{});
  EXPECT_FALSE(trial.verifier.armed());
  EXPECT_FALSE(trial.hasConfirmedIdleBoundary);
}

// Any visible-display report rechecks a capture deferred for a display, even an unchanged empty
// set. A callback follows only when the set changes, here when display 1 appears.
TEST(VisibleDisplays, TheSameSetStillRechecksDeferredCapturesButSendsNoCallback) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  h.record(device)->displayPendingBeforeCapture = display(1);

  CaptureLogSink logs;
  h.layer->updateVisibleDisplays({});
  EXPECT_TRUE(logs.contains("Rechecking deferred touch capture after display change"));
  EXPECT_EQ(h.delegate->captureStateChanges, 0);

  h.layer->updateVisibleDisplays({display(1)});
  EXPECT_EQ(h.delegate->captureStateChanges, 1);
}

// Each step first sets whether the return was already attempted, then reports the displays. The
// released device listens passively (passiveSince set) only while display 1 is present and no
// return attempt has been made. Once attempted, it stays closed even with its display back.
TEST(VisibleDisplays, AReleasedCaptureListensWhileItsDisplayIsPresentUntilItsReturnWasTried) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  h.releaseForMissingDisplay(device, display(1));

  struct Step {
    std::set<DisplayIdentity> displays;
    bool attempted;
    bool listening;
  };
  const std::vector<Step> steps{
      {{display(2)}, false, false},             // another display
      {{display(1), display(2)}, false, true},  // its display returns
      {{display(2)}, false, false},             // and goes before a touch
      {{display(1)}, false, true},
      {{display(1), display(2)}, true, false},  // after the one return attempt
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Written before each report, so the layer reads this step's flag when it decides.
    h.record(device)->displayReturnRecovery->attempted = steps[i].attempted;
    h.layer->updateVisibleDisplays(steps[i].displays);
    EXPECT_EQ(device->isOpen(), steps[i].listening) << "step " << i;
    EXPECT_EQ(h.record(device)->passiveSince.has_value(), steps[i].listening) << "step " << i;
  }
}

// first listens again once display 1 returns and second is released, so a capture request offers a
// choice between them. When display 1 goes, the choice ends and neither device is left open.
TEST(VisibleDisplays, ACandidatesDisplayGoingEndsTheChoice) {
  CaptureControlHarness h;
  const auto first = h.plug();
  const auto second = h.plug();
  h.openGate();
  h.releaseForMissingDisplay(first, display(1));
  h.layer->updateVisibleDisplays({display(1)});
  h.record(second)->captureReleased = true;
  h.layer->requestCapture();
  ASSERT_TRUE(h.layer->captureSelection());

  h.layer->updateVisibleDisplays({display(2)});
  EXPECT_FALSE(h.layer->captureSelection());
  EXPECT_FALSE(first->isOpen());
  EXPECT_FALSE(second->isOpen());
}

}  // namespace
}  // namespace orvelo
