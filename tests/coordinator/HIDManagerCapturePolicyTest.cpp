// The capture policy, the pause control, the capture request and its cancellation, and the mirror
// of the device layer's capture state, over the coordinator's own device layer with sim devices.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "foundation/Logger.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::Coordinator;
using Access = HIDManagerTestAccess;
using LayerAccess = DeviceConnectionTestAccess;
using Reason = CaptureReleaseReason;
using Recovery = ModeWriteJournal::Recovery;

// Prefix shared by every policy log line; policyLines counts lines with it, so one logged line
// stands for one policy run.
constexpr const char* kPolicyLine = "Touch capture policy:";

// Counts the captured lines that contain kPolicyLine using the shared test helper; the tests
// compare this count before and after a control change to see whether the policy ran again.
std::size_t policyLines(const CaptureLogSink& logs) { return testsupport::countLogLines(logs, kPolicyLine); }

// A coordinator with system input over the sim services, and touchscreens its device layer knows
// without having captured them.
struct Policy {
  // Declared before manager, so the sim services exist before the manager is made and outlive it
  // when the struct is destroyed.
  Coordinator c;
  std::shared_ptr<HIDManager> manager;

  // The sim Accessibility permission is set before the manager is made, so the first policy run
  // already sees it. Draining the main queue afterwards lets start-up work finish before a test
  // acts.
  explicit Policy(bool trusted = true) {
    c.sim.permissions->setAccessibilityTrusted(trusted);
    manager = c.make(true);
    c.sim.mainQueue->runUntilIdle();
  }
  // Dereferenced without a check: every test here expects the manager to own a device layer.
  DeviceConnection& layer() { return *manager->deviceConnection(); }

  // A discovered touchscreen with no connection.
  std::shared_ptr<DiscoveredTouchscreen> discover() {
    // Plugs a sim device with the multi-finger descriptor and drains the queue so the plug is
    // delivered. The record is then registered with the layer through test access only, never
    // opened or connected. Tests set its fields by hand and call mirror().
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    auto device = c.sim.hid->plug(std::move(script));
    c.sim.mainQueue->runUntilIdle();
    auto record = std::make_shared<DiscoveredTouchscreen>(device, 0.0);
    LayerAccess::addAttachment(layer(), record);
    return record;
  }
  // Calls the manager's delegate callback directly, as the device layer would after a
  // capture-state change, so the record fields set by a test are copied into status().
  void mirror() { manager->deviceConnectionCaptureStateDidChange(layer()); }
};

// A second identical pause must be a no-op: the policy runs and logs once and touch points are
// written once. A resume restores capture only when the other inputs allow it.
TEST(HIDManagerCapturePolicy, PausingTwiceRunsThePolicyOnceAndResumingWithoutTrustStaysWithdrawn) {
  Policy p;
  CaptureLogSink logs(LogLevel::info);
  std::size_t touchPointWrites = 0;
  // The subscription handle is kept in `counting` so the callback stays registered for the whole
  // test.
  const auto counting = p.manager->touchPoints().subscribe([&](const TouchFrame&) { ++touchPointWrites; });
  touchPointWrites = 0;  // the subscription replays the current value

  p.manager->setTouchCapturePaused(true);
  p.manager->setTouchCapturePaused(true);
  EXPECT_EQ(policyLines(logs), 1u);
  // The single write is the clearing of touch points when capture is withdrawn.
  EXPECT_EQ(touchPointWrites, 1u);
  EXPECT_TRUE(p.manager->status().capture.paused);
  EXPECT_FALSE(p.layer().captureAllowed());
  EXPECT_TRUE(logs.contains(
      "Touch capture policy: allowed=false, accessibility=true, gestures=true, paused=true, inputBlocked=false"));

  p.manager->setTouchCapturePaused(false);
  EXPECT_TRUE(p.layer().captureAllowed());

  // Without Accessibility trust a resume is logged and still refused.
  Policy untrusted(/*trusted=*/false);
  // This second coordinator logs into the same sink, so its policy line is found next to the first
  // one's. Pausing first ensures the resume is a real change that gets logged.
  untrusted.manager->setTouchCapturePaused(true);
  untrusted.manager->setTouchCapturePaused(false);
  EXPECT_TRUE(logs.contains(
      "Touch capture policy: allowed=false, accessibility=false, gestures=true, paused=false, inputBlocked=false"));
  EXPECT_FALSE(untrusted.layer().captureAllowed());
}

// Withdrawing capture through the gestures switch must tear down every touch-dependent state, even
// though no device is connected and so no device release could do it.
TEST(HIDManagerCapturePolicy, WithdrawingCaptureEndsEverythingThatNeedsTouchEvenWithNothingCaptured) {
  Policy p;
  auto& manager = *p.manager;
  // Each line below sets one touch-dependent piece of state: the setup wizard, both calibration
  // sessions, contacts and the gesture source on an arbitrary key, and the published touch, raw
  // report and gesture values.
  manager.setupCheck().wizardActive().set(true);
  manager.setCalibrating(true);
  Access::openBothCalibrationSessions(manager);
  Access::setActiveContacts(manager, HIDDeviceKey{7}, 2);
  Access::setActiveGestureSource(manager, HIDDeviceKey{7});
  manager.touchPoints().set({TouchPoint(true, 1, 10, 10)});
  manager.rawReportData().set("[1 pts]");
  manager.gestureStatus().set("Scrolling");
  // Guards the premise: any reset seen below comes from the policy change and not from a device
  // disconnect.
  ASSERT_EQ(p.layer().connectedDeviceCount(), 0);

  manager.setGesturesEnabled(false);
  EXPECT_FALSE(manager.setupCheck().wizardActive().get());
  EXPECT_FALSE(manager.status().calibration.active);
  EXPECT_FALSE(Access::hasSharedCalibration(manager) || Access::hasDeviceCalibration(manager));
  EXPECT_FALSE(Access::hasActiveTouchContacts(manager));
  EXPECT_EQ(Access::activeGestureSource(manager), std::nullopt);
  EXPECT_TRUE(manager.touchPoints().get().empty());
  EXPECT_EQ(manager.rawReportData().get(), std::nullopt);
  // The gesture status goes back to "Idle" instead of becoming empty.
  EXPECT_EQ(manager.gestureStatus().get(), "Idle");
  EXPECT_FALSE(p.layer().captureAllowed());
}

// The touch check and calibration are not part of the capture answer. A permission change that
// turns the answer from no to yes leaves both running.
TEST(HIDManagerCapturePolicy, ACheckOrCalibrationGoesOnWhileThePolicyAllowsCapture) {
  Policy p(/*trusted=*/false);
  auto& manager = *p.manager;
  manager.setupCheck().wizardActive().set(true);
  manager.setCalibrating(true);

  // Trust arrives: the answer becomes yes, and neither is ended.
  EXPECT_TRUE(manager.refreshPermissions(true, std::nullopt));
  EXPECT_TRUE(p.layer().captureAllowed());
  EXPECT_TRUE(manager.setupCheck().wizardActive().get());
  EXPECT_TRUE(manager.status().calibration.active);

  // The support report sees them, though they never enter the answer.
  const auto policy = manager.supportOutputPolicy();
  EXPECT_TRUE(policy.calibrationActive && policy.touchCheckActive && policy.captureAllowedByPolicy);
  // The encoded keys show the full set of policy inputs that reach the support report, with the
  // two activity flags reported next to the resulting answer.
  json::Json encoded = policy;
  EXPECT_EQ(encoded, json::Json::parse(R"({"runtimeAccessibilityTrusted": true, "gesturesEnabled": true,
      "paused": false, "inputMonitoringBlocked": false, "calibrationActive": true, "touchCheckActive": true,
      "captureAllowedByPolicy": true})"));
}

// Each row sets one release reason and optional mode-write recovery on a released but unconnected
// record, then checks which release flags the mirror reports.
TEST(HIDManagerCaptureMirror, ReleaseReasonsFollowTheLastReleaseOfUncapturedTouchscreens) {
  using enum CaptureRelease;
  struct Case {
    const char* name;
    Reason reason;
    std::optional<Recovery> recovery;
    CaptureReleases expected;
  };
  // A recovery that confirmed the original mode or the profile baseline leaves only the plain
  // release flag. An unverified recovery, or none, also keeps the unconfirmed-write flag.
  const std::vector<Case> cases = {
      {"inconclusive trial", Reason::modeTrialInconclusive, std::nullopt, {released, modeTrial}},
      {"unconfirmed write, no recovery", Reason::modeWriteUnconfirmed, std::nullopt, {released, unconfirmedModeWrite}},
      {"unconfirmed write, recovery unverified", Reason::modeWriteUnconfirmed,
       Recovery::originalModeOrConnectionUnverified, {released, unconfirmedModeWrite}},
      {"unconfirmed write, original mode confirmed", Reason::modeWriteUnconfirmed, Recovery::originalModeConfirmed,
       {released}},
      {"unconfirmed write, profile baseline confirmed", Reason::modeWriteUnconfirmed,
       Recovery::profileBaselineConfirmed, {released}},
      {"display lost", Reason::targetUnavailable, std::nullopt, {released, unavailableTarget}},
      {"other reason", Reason::noUsableInput, std::nullopt, {released}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh coordinator for each row, so flags left by one row cannot leak into the next.
    Policy p;
    const auto record = p.discover();
    record->captureReleased = true;
    record->lastReleaseReason = test.reason;
    record->interruptedModeRecovery = test.recovery;
    p.mirror();
    EXPECT_EQ(p.manager->status().capture.releases, test.expected);
    // Captured again: every reason goes with the release.
    record->captureReleased = false;
    record->lastReleaseReason = std::nullopt;
    p.mirror();
    EXPECT_TRUE(p.manager->status().capture.releases.empty());
  }
}

// The mirror builds its watch, trial, permission and row flags from the fields of each discovered
// record.
TEST(HIDManagerCaptureMirror, WatchRetryTrialAndPermissionFlagsComeFromTheRecords) {
  Policy p;
  const auto released = p.discover();
  released->captureReleased = true;
  // A passive time together with a pending open retry is what makes the mirror report watching for
  // touch while leaving `released` unreported.
  released->passiveSince = 5;
  released->openRetry = std::make_shared<WorkItem>();
  const auto trial = p.discover();
  // A running automatic mode trial on the second record is enough for checkingTouchMode.
  trial->automaticModeTrial = AdaptationTrial{};
  p.mirror();
  // A release with a reopening pending is not a release the user has to act on.
  EXPECT_FALSE(p.manager->status().capture.releases.has(CaptureRelease::released));
  EXPECT_TRUE(p.manager->status().capture.watchingForTouchAfterRelease);
  EXPECT_TRUE(p.manager->status().capture.checkingTouchMode);
  EXPECT_TRUE(p.manager->status().connection.hasDetectedTouchscreen);
  EXPECT_FALSE(p.manager->status().permissions.inputPermissionDenied);
  // One connection row per discovered record, connected or not.
  EXPECT_EQ(p.manager->status().connection.rows.size(), 2u);

  // Second phase: with no retry pending, the release must be reported. With the trial gone, a
  // pending release of the trial output still counts as checking the mode. A not-permitted open
  // status marks input monitoring as the permission that is needed.
  released->openRetry.reset();
  trial->automaticModeTrial.reset();
  trial->modeTrialOutput.releasePending = true;
  trial->openStatus = statusCode(HidStatus::notPermitted);
  p.mirror();
  EXPECT_TRUE(p.manager->status().capture.releases.has(CaptureRelease::released));
  EXPECT_TRUE(p.manager->status().capture.checkingTouchMode);
  EXPECT_TRUE(p.manager->status().permissions.inputPermissionDenied);
  EXPECT_EQ(p.manager->status().permissions.required, TouchSetupPermission::inputMonitoring);
}

TEST(HIDManagerCaptureMirror, AnOpenChoiceCannotBeRequestedAgainUntilItIsCancelled) {
  Policy p;
  // Two released records, so a released touchscreen can be chosen.
  for (int i = 0; i < 2; ++i) {
    const auto record = p.discover();
    record->captureReleased = true;
    record->lastReleaseReason = Reason::noUsableInput;
  }
  p.mirror();
  ASSERT_TRUE(p.manager->status().capture.canChooseReleasedTouchscreen);
  ASSERT_TRUE(p.manager->status().capture.canRequest);

  // Writing a selection straight into the layer simulates the user's open choice without a layer
  // callback, so the mirror is run by hand.
  LayerAccess::captureSelection(p.layer()) = TouchCaptureSelection{};
  p.mirror();
  EXPECT_TRUE(p.manager->status().capture.choosingTouchscreen);
  EXPECT_FALSE(p.manager->status().capture.canRequest);
  EXPECT_TRUE(p.manager->status().capture.canChooseReleasedTouchscreen);

  // The cancel mirrors the state itself; the device layer tells nobody.
  p.manager->cancelTouchCaptureSelection();
  EXPECT_FALSE(p.layer().captureSelection().has_value());
  EXPECT_FALSE(p.manager->status().capture.choosingTouchscreen);
  EXPECT_TRUE(p.manager->status().capture.canRequest);
}

// The mirror compares new values with the published ones and announces a change only when
// something differs.
TEST(HIDManagerCaptureMirror, ASecondRunWithoutAChangeWritesNothing) {
  Policy p;
  const auto record = p.discover();
  record->captureReleased = true;
  record->passiveSince = 5;
  record->lastReleaseReason = Reason::modeTrialInconclusive;
  record->modeTrialOutput.waitingForLift = true;
  p.mirror();
  ASSERT_TRUE(p.manager->status().capture.releases.has(CaptureRelease::modeTrial));

  std::size_t announcements = 0;
  // Subscribing only after the first mirror means the count covers the repeated run and the change
  // that follows.
  const auto counting = p.manager->subscribeWillChange([&] { ++announcements; });
  p.mirror();
  EXPECT_EQ(announcements, 0u);

  // One changed field of one row is enough to republish the rows.
  record->passiveSince.reset();
  p.mirror();
  EXPECT_GT(announcements, 0u);
}

}  // namespace
}  // namespace orvelo
