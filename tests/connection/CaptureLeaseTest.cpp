// Exclusive capture on its probation lease: expiry by route state, the verified lease and its
// route-loss grace, a moved deadline, the display a released capture waits for, and a refused
// seize. Time is virtual: the lease timer runs on the manual main queue.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connection/CaptureRig.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using testsupport::CaptureRig;
using testsupport::touchscreenScript;
using testsupport::twoFingerScreen;
using Access = DeviceConnectionTestAccess;
using Idle = TouchAttachmentRecovery::IdleRecovery;

std::shared_ptr<SimHidDevice> captureByTouch(CaptureRig& rig) {
  auto device = rig.plug(touchscreenScript(twoFingerScreen().descriptor()));
  rig.tap(*device);
  EXPECT_TRUE(rig.connected(*device));
  return device;
}

TEST(CaptureLease, AnUnverifiedCaptureExpiresAtItsDeadlineWithTheReasonOfItsRoute) {
  struct Case {
    const char* name;
    std::optional<std::set<DeviceConnectionToken>> routes;  // none: no route report yet
    CaptureReleaseReason reason;
  };
  const std::vector<Case> cases{
      {"route present", std::nullopt, CaptureReleaseReason::noUsableInput},
      {"route missing at capture", std::set<DeviceConnectionToken>{}, CaptureReleaseReason::targetUnavailable},
  };
  for (const auto& c : cases) {
    CaptureRig rig;
    Access::setOutputRoutes(*rig.layer, c.routes);
    const auto device = captureByTouch(rig);
    const auto record = rig.record(*device);
    const double capturedAt = rig.now();
    ASSERT_TRUE(record->captureLease.has_value());
    if (c.routes) {
      EXPECT_EQ(record->captureLease->routeLossDeadline, capturedAt + 20) << c.name;  // the grace starts at once
    } else {
      EXPECT_FALSE(record->captureLease->routeLossDeadline.has_value()) << c.name;
    }

    rig.advance(19.9);
    EXPECT_TRUE(rig.connected(*device)) << c.name;
    CaptureLogSink logs;
    rig.advance(0.1);
    EXPECT_FALSE(rig.connected(*device)) << c.name;
    EXPECT_FALSE(device->isSeized()) << c.name;
    EXPECT_TRUE(record->captureReleased) << c.name;
    EXPECT_EQ(record->lastReleaseReason, c.reason) << c.name;
    EXPECT_TRUE(logs.contains("Touch capture ending: " + std::string(toString(c.reason)))) << c.name;
    // The one idle return to listening.
    EXPECT_EQ(record->recovery.idle, Idle::observing) << c.name;
    EXPECT_TRUE(rig.listening(*device)) << c.name;

    // Captured again by a touch, the return is spent, and the next expiry leaves it released.
    rig.tap(*device);
    ASSERT_TRUE(rig.connected(*device)) << c.name;
    EXPECT_EQ(record->recovery.idle, Idle::spent) << c.name;
    EXPECT_FALSE(record->captureReleased) << c.name;
    rig.advance(20);
    EXPECT_FALSE(rig.connected(*device)) << c.name;
    EXPECT_FALSE(device->isOpen()) << c.name;
  }
}

TEST(CaptureLease, AVerifiedCaptureExpiresOnlyAfterItsRouteStaysLostForTheGrace) {
  CaptureRig rig;
  const auto device = captureByTouch(rig);
  const auto record = rig.record(*device);
  const auto before = record->captureLease->effectiveDeadline();
  record->captureLease->verified = true;  // as touch input does
  Access::rearmLease(*rig.layer, record, before);
  rig.advance(100);
  EXPECT_TRUE(rig.connected(*device));

  Access::setOutputRoutes(*rig.layer, std::set<DeviceConnectionToken>{});
  Access::refreshRoute(*rig.layer, record);
  EXPECT_EQ(record->captureLease->routeLossDeadline, rig.now() + 20);
  rig.advance(10);
  Access::refreshRoute(*rig.layer, record);  // still lost: the grace is not restarted
  EXPECT_EQ(record->captureLease->routeLossDeadline, rig.now() + 10);
  Access::setOutputRoutes(*rig.layer, std::nullopt);
  Access::refreshRoute(*rig.layer, record);
  EXPECT_FALSE(record->captureLease->routeLossDeadline.has_value());
  rig.advance(30);
  EXPECT_TRUE(rig.connected(*device));

  Access::setOutputRoutes(*rig.layer, std::set<DeviceConnectionToken>{});
  Access::refreshRoute(*rig.layer, record);
  rig.advance(20);
  EXPECT_FALSE(rig.connected(*device));
  EXPECT_EQ(record->lastReleaseReason, CaptureReleaseReason::targetUnavailable);
}

TEST(CaptureLease, AMovedDeadlineLeavesTheEarlierTimerIdle) {
  CaptureRig rig;
  const auto device = captureByTouch(rig);
  const auto record = rig.record(*device);
  const auto before = record->captureLease->effectiveDeadline();
  record->captureLease->deadline = rig.now() + 30;  // the first-touch rule moves it
  Access::rearmLease(*rig.layer, record, before);
  // Re-arming for an unchanged deadline keeps the one timer.
  Access::rearmLease(*rig.layer, record, record->captureLease->effectiveDeadline());
  rig.advance(29.9);
  EXPECT_TRUE(rig.connected(*device));
  rig.advance(0.1);
  EXPECT_FALSE(rig.connected(*device));
  EXPECT_EQ(record->lastReleaseReason, CaptureReleaseReason::noUsableInput);
}

// The first touch of a capture whose display route is lost buys the user 20 s from then to pick
// a display: once per capture, and never shortening a later deadline.
TEST(CaptureLease, TheFirstTouchWhileTheRouteIsLostMovesTheDeadlineOnce) {
  struct Case {
    const char* name;
    std::optional<double> deadline;  // after capture, when moved there beforehand
    bool touchAgainInANewEpoch;
    double releasedAfter;  // seconds after capture
  };
  const std::vector<Case> cases{
      {"20 s after the first touch", std::nullopt, false, 30},
      {"not again for the first touch of a new epoch", std::nullopt, true, 30},
      {"a later deadline stays", 50.0, false, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    Access::setOutputRoutes(*rig.layer, std::set<DeviceConnectionToken>{});
    const auto device = captureByTouch(rig);
    const auto record = rig.record(*device);
    const double capturedAt = rig.now();
    if (c.deadline) {
      const auto before = record->captureLease->effectiveDeadline();
      record->captureLease->deadline = capturedAt + *c.deadline;
      Access::rearmLease(*rig.layer, record, before);
    }
    const auto touch = [&] {
      for (const bool tip : {true, false}) {
        Access::onTouchFrame(*rig.layer, {TouchPoint(tip, 1, 100, 100)}, device->key(),
                             ObservedFrameOrigins::Origin::elementInterpreter);
      }
    };
    rig.advance(10);
    touch();
    if (c.touchAgainInANewEpoch) {
      rig.advance(5);
      Access::resetDeviceInput(*rig.layer, device->key());
      touch();
    }
    rig.advance(capturedAt + c.releasedAfter - 0.1 - rig.now());
    EXPECT_TRUE(rig.connected(*device));
    rig.advance(0.1);
    EXPECT_FALSE(rig.connected(*device));
    EXPECT_EQ(record->lastReleaseReason, CaptureReleaseReason::targetUnavailable);
  }
}

TEST(CaptureLease, AnExpiryForALostRouteRemembersTheDisplayAndListensOnlyWhileItIsVisibleAndUnattempted) {
  CaptureRig rig;
  const auto display = testing::displayIdentity(4);
  rig.delegate->confirmedDisplay = display;
  Access::setOutputRoutes(*rig.layer, std::set<DeviceConnectionToken>{});
  const auto device = captureByTouch(rig);
  const auto record = rig.record(*device);

  rig.advance(20);
  ASSERT_EQ(record->lastReleaseReason, CaptureReleaseReason::targetUnavailable);
  EXPECT_EQ(record->displayReturnRecovery, (DisplayReturnRecovery{.target = display, .attempted = false}));
  EXPECT_FALSE(device->isOpen());  // its display is not there
  Access::prepare(*rig.layer, record);
  EXPECT_FALSE(device->isOpen());

  Access::setVisibleDisplays(*rig.layer, {display});
  Access::prepare(*rig.layer, record);
  EXPECT_TRUE(rig.listening(*device));
  rig.tap(*device);
  ASSERT_TRUE(rig.connected(*device));
  EXPECT_TRUE(record->displayReturnRecovery->attempted);

  rig.advance(20);  // the route never came back
  EXPECT_FALSE(rig.connected(*device));
  Access::prepare(*rig.layer, record);
  EXPECT_FALSE(device->isOpen());  // visible, but its one return was spent
}

TEST(CaptureLease, ARefusedSeizeMarksTheAttachmentReleasedAndLogsTheStatus) {
  CaptureRig rig;
  const auto device = rig.plug(touchscreenScript(twoFingerScreen().descriptor()));
  device->setOpenResults({HidStatus::exclusiveAccess});
  CaptureLogSink logs;
  rig.tap(*device);
  const auto record = rig.record(*device);
  EXPECT_FALSE(rig.connected(*device));
  EXPECT_FALSE(device->isOpen());
  EXPECT_TRUE(record->captureReleased);
  EXPECT_FALSE(record->lastReleaseReason.has_value());
  EXPECT_EQ(record->openStatus, statusCode(HidStatus::exclusiveAccess));
  EXPECT_TRUE(logs.contains("Touchscreen capture failed: " +
                            DeviceConnection::ioReturnDescription(HidStatus::exclusiveAccess)));

  // Released now, preparation takes the released rules: nothing brings it back by itself.
  rig.layer->setCaptureAllowed(false);
  rig.layer->setCaptureAllowed(true);
  EXPECT_FALSE(device->isOpen());
  EXPECT_TRUE(record->captureReleased);
}

}  // namespace
}  // namespace orvelo
