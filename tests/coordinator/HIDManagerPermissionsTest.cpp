// The permission poll, the Input Monitoring bookkeeping, sleep, wake, display changes and the end
// of the coordinator's life, over the sim permissions, workspace and displays and the manual main
// queue's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
using InputAccess = Permissions::InputAccess;

// Every policy run logs a line starting with this prefix, so counting it counts policy runs.
constexpr const char* kCapturePolicyLine = "Touch capture policy:";
// The layer reports its open status as an integer, so the refusal is converted once for
// comparison.
constexpr std::int32_t kNotPermitted = statusCode(HidStatus::notPermitted);

std::size_t capturePolicyLines(const CaptureLogSink& logs) { return testsupport::countLogLines(logs, kCapturePolicyLine); }

// One poll interval: the tick, then its reading on the next turn.
void tick(Coordinator& c) {
  c.sim.mainQueue->advance(1.0);
  c.sim.mainQueue->runUntilIdle();
}

std::shared_ptr<SimHidDevice> connectTouchscreen(Coordinator& c, DeviceConnection& layer) {
  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
  // Plugging is announced through the main queue, so it is drained before the device is opened.
  auto device = c.sim.hid->plug(std::move(script));
  c.sim.mainQueue->runUntilIdle();
  // The device is opened in seize mode before the layer is given the attachment and the
  // connection.
  EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
  // The attachment is registered before connect, so the device connects as a discovered
  // touchscreen.
  LayerAccess::addAttachment(layer, std::make_shared<DiscoveredTouchscreen>(device, 0.0));
  LayerAccess::connect(layer, device);
  // The connection's effects arrive on the main queue, so they are drained before the device is
  // returned.
  c.sim.mainQueue->runUntilIdle();
  return device;
}

TEST(HIDManagerPermissions, ThePollRunsThePolicyOnlyWhenTrustChanges) {
  Coordinator c;
  c.sim.permissions->setAccessibilityTrusted(false);
  const auto manager = c.make(true);
  c.sim.mainQueue->runUntilIdle();
  // The sink is created after startup, so only lines from the ticks below are counted.
  CaptureLogSink logs(LogLevel::info);

  tick(c);
  tick(c);
  // With trust still refused, two ticks change nothing, and no policy line appears.
  EXPECT_EQ(capturePolicyLines(logs), 0u);
  EXPECT_FALSE(manager->deviceConnection()->captureAllowed());

  // Granted while running: seen at the next tick, and the policy runs once.
  c.sim.permissions->setAccessibilityTrusted(true);
  tick(c);
  EXPECT_TRUE(manager->status().permissions.accessibilityTrusted);
  // The policy's effect, capture being allowed, is visible after the one tick that saw the grant.
  EXPECT_TRUE(manager->deviceConnection()->captureAllowed());
  // A further tick with unchanged trust must not run the policy again: the count stays at 1.
  tick(c);
  EXPECT_EQ(capturePolicyLines(logs), 1u);
}

TEST(HIDManagerPermissions, InputMonitoringWithdrawnAfterAGrantBlocksAndEachNewGrantRetriesOnce) {
  Coordinator c;
  // The touchscreen manager's first two opens are refused for the permission (the companion
  // mouse manager opens second, at start).
  c.sim.hid->setManagerOpenResults({HidStatus::notPermitted, HidStatus::success, HidStatus::notPermitted});
  const auto manager = c.makeWithHardware();
  const auto& layer = *manager->deviceConnection();
  c.sim.mainQueue->runUntilIdle();
  // At start the touchscreen manager's open ends refused, and the coordinator records the input
  // permission as denied.
  ASSERT_EQ(layer.managerOpenStatus(), kNotPermitted);
  EXPECT_TRUE(manager->status().permissions.inputPermissionDenied);
  CaptureLogSink logs(LogLevel::info);

  // A grant reopens what was refused, once: the second open is refused too, and later ticks
  // with the same grant ask for nothing more.
  tick(c);
  tick(c);
  tick(c);
  // Still refused: the retry used the third scripted result, and later ticks asked for no more
  // opens.
  EXPECT_EQ(layer.managerOpenStatus(), kNotPermitted);
  // No trust change, so no policy line during these ticks.
  EXPECT_EQ(capturePolicyLines(logs), 0u);

  // Withdrawn after the grant: capture is refused and the user is asked for it.
  c.sim.permissions->setInputMonitoringAccess(InputAccess::denied);
  tick(c);
  EXPECT_TRUE(logs.contains(
      "Touch capture policy: allowed=false, accessibility=true, gestures=true, paused=false, inputBlocked=true"));
  EXPECT_FALSE(layer.captureAllowed());
  EXPECT_TRUE(manager->status().permissions.inputPermissionDenied);
  // The support output policy sees the same block as capture.
  EXPECT_TRUE(manager->supportOutputPolicy().inputMonitoringBlocked);

  // Granted again: capture returns and the third open succeeds.
  c.sim.permissions->setInputMonitoringAccess(InputAccess::granted);
  tick(c);
  EXPECT_TRUE(layer.captureAllowed());
  // The third scripted result, success, is now the open status (0).
  EXPECT_EQ(layer.managerOpenStatus(), 0);
  EXPECT_FALSE(manager->status().permissions.inputPermissionDenied);
  // Two policy runs: one for the withdrawal and one for the new grant.
  EXPECT_EQ(capturePolicyLines(logs), 2u);
}

TEST(HIDManagerPermissions, ADenialWithoutAnEarlierGrantOrWithoutCheckingNeverBlocks) {
  for (const bool checks : {true, false}) {
    SCOPED_TRACE(checks ? "Input Monitoring checked" : "not checked");
    Coordinator c;
    c.sim.permissions->setInputMonitoringAccess(InputAccess::denied);
    // Only makeWithHardware checks Input Monitoring; make(true) is the unchecked variant.
    const auto manager = checks ? c.makeWithHardware() : c.make(true);
    c.sim.mainQueue->runUntilIdle();
    tick(c);
    // The first denial had no earlier grant, so it does not block capture.
    EXPECT_FALSE(Access::inputPermissionRetry(*manager).blocksCapture);
    EXPECT_TRUE(manager->deviceConnection()->captureAllowed());
    c.sim.permissions->setInputMonitoringAccess(InputAccess::granted);
    tick(c);
    c.sim.permissions->setInputMonitoringAccess(InputAccess::denied);
    tick(c);
    // Checked: the grant in between makes the second denial a withdrawal.
    EXPECT_EQ(Access::inputPermissionRetry(*manager).blocksCapture, checks);
    EXPECT_EQ(manager->deviceConnection()->captureAllowed(), !checks);
    if (!checks) {
      // Without checking, the recorded access stays unknown whatever the sim reports.
      EXPECT_EQ(Access::inputPermissionRetry(*manager).access, InputAccess::unknown);
    }
  }
}

TEST(HIDManagerPermissions, AWakeReactivatesTheTouchscreensOnlyWhenNoPermissionChanged) {
  for (const bool trustLost : {false, true}) {
    SCOPED_TRACE(trustLost ? "trust lost during sleep" : "permissions unchanged");
    Coordinator c;
    const auto manager = c.make(true);
    const auto key = connectTouchscreen(c, *manager->deviceConnection())->key();
    CaptureLogSink logs(LogLevel::info);

    // Trust is set before the wake, so the wake's own poll sees either no change or a loss.
    c.sim.permissions->setAccessibilityTrusted(!trustLost);
    c.sim.workspace->announceDidWake();
    c.sim.mainQueue->runUntilIdle();
    EXPECT_TRUE(logs.contains("System wake — refreshing touchscreen capture", "HIDManager"));
    // The policy runs only when trust changed, so an unchanged wake logs no policy line.
    EXPECT_EQ(capturePolicyLines(logs), trustLost ? 1u : 0u);

    if (trustLost) {
      // Losing trust disconnects the touchscreen instead of reactivating it.
      EXPECT_FALSE(manager->deviceConnection()->isConnected(key));
    } else {
      const auto snapshot = manager->deviceConnection()->liveDiagnosticSnapshot(key);
      ASSERT_TRUE(snapshot.has_value());
      const auto& log = snapshot->activationLog;
      // The reactivated device must wait for fresh touch input before it counts as active again.
      EXPECT_NE(std::find(log.begin(), log.end(), "Wake: fresh touch input evidence required"), log.end());
    }
  }
}

TEST(HIDManagerPermissions, SleepEndsTheCheckAndCalibrationBeforeTheDeviceLayerPrepares) {
  Coordinator c;
  const auto manager = c.make(true);
  auto& layer = *manager->deviceConnection();
  // An open choice among touchscreens, which the device layer ends when it prepares for sleep.
  LayerAccess::captureSelection(layer) = TouchCaptureSelection{};
  manager->deviceConnectionCaptureStateDidChange(layer);
  manager->setupCheck().wizardActive().set(true);
  manager->setCalibrating(true);
  // A gesture source is set so the test can check that sleep clears it too.
  Access::setActiveGestureSource(*manager, HIDDeviceKey{3});

  std::vector<std::string> order;
  const auto wizard = manager->setupCheck().wizardActive().subscribe([&](bool active) {
    if (!active) order.push_back("check ended");
  });
  const auto status = manager->subscribeStatus([&](const CoordinatorStatus& before, const CoordinatorStatus& after) {
    if (before.calibration.active && !after.calibration.active) order.push_back("calibration ended");
    if (before.capture.choosingTouchscreen && !after.capture.choosingTouchscreen) {
      order.push_back("device layer prepared");
    }
  });
  // Cleared after both subscriptions, so order holds only what the sleep announcement causes.
  order.clear();

  c.sim.workspace->announceWillSleep();
  c.sim.mainQueue->runUntilIdle();
  // The check and calibration end before the device layer prepares for sleep.
  EXPECT_EQ(order, (std::vector<std::string>{"check ended", "calibration ended", "device layer prepared"}));
  EXPECT_EQ(Access::activeGestureSource(*manager), std::nullopt);
}

TEST(HIDManagerPermissions, AScreenChangeRetargetsPointerOutputAndRepublishesIdentify) {
  Coordinator c;
  const auto manager = c.make(true);
  c.sim.mainQueue->runUntilIdle();
  // The identify revision before the change, to show it is republished.
  const auto revision = manager->status().routing.identify.revision;
  CaptureLogSink logs(LogLevel::info);

  c.sim.displays->setScreens({SimDisplayServices::SimScreen{.frame = Rect{0, 0, 2560, 1440}, .displayID = 1}});
  c.sim.displays->notifyScreensChanged();
  c.sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(logs.contains("Screen configuration changed", "HIDManager"));
  ASSERT_TRUE(manager->eventInjector()->interactionPointerTarget().has_value());
  // The pointer target takes the bounds of the new screen.
  EXPECT_EQ(manager->eventInjector()->interactionPointerTarget()->bounds, (Rect{0, 0, 2560, 1440}));
  EXPECT_NE(manager->status().routing.identify.revision, revision);

  c.sim.displays->setScreens({});
  c.sim.displays->notifyScreensChanged();
  c.sim.mainQueue->runUntilIdle();
  // With no screens left, routing reports the target display unavailable.
  EXPECT_TRUE(manager->status().routing.targetDisplayUnavailable);
}

TEST(HIDManagerPermissions, TearDownStopsThePollAndEveryAnnouncementReachesNothing) {
  Coordinator c;
  auto manager = c.make(true);
  c.sim.mainQueue->runUntilIdle();
  ASSERT_GT(c.sim.workspace->activationSubscriberCount(), 0u);
  // Exactly one screen-change subscription exists while the manager lives.
  ASSERT_EQ(c.sim.displays->screenChangeSubscriberCount(), 1u);
  const std::weak_ptr<HIDManager> weak = manager;
  manager.reset();
  // The manager is gone after the last strong reference is dropped.
  ASSERT_TRUE(weak.expired());  // no handler or poll kept it alive

  // Every subscription is removed when the manager is destroyed.
  EXPECT_EQ(c.sim.workspace->activationSubscriberCount(), 0u);
  EXPECT_EQ(c.sim.displays->screenChangeSubscriberCount(), 0u);
  CaptureLogSink logs(LogLevel::info);
  c.sim.workspace->announceWillSleep();
  c.sim.workspace->announceDidWake();
  // Three seconds cover several poll intervals, so a surviving poll would have run.
  c.sim.mainQueue->advance(3.0);
  EXPECT_FALSE(logs.contains("System wake"));
  // Nothing is scheduled, so no poll is left armed.
  EXPECT_EQ(c.sim.mainQueue->pendingCount(), 0u);  // the poll does not re-arm
}

TEST(InitialTouchSetup, APauseWaitsAndInputMonitoringIsAskedBeforeAnythingElse) {
  using Setup = InitialTouchSetup;
  struct Case {
    // The fields follow decide's argument order: paused, detected, inputDenied, trusted.
    bool paused, detected, inputDenied, trusted;
    Setup expected;
  };
  const std::vector<Case> cases = {
      {true, true, true, false, Setup::wait()},
      {false, false, true, false, Setup::request(TouchSetupPermission::inputMonitoring)},
      {false, false, false, false, Setup::wait()},
      {false, true, false, false, Setup::request(TouchSetupPermission::accessibility)},
      {false, true, false, true, Setup::ready()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.paused << test.detected << test.inputDenied << test.trusted);
    EXPECT_EQ(Setup::decide(test.paused, test.detected, test.inputDenied, test.trusted), test.expected);
  }
}

}  // namespace
}  // namespace orvelo
