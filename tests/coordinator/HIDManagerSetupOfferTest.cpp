// Whether the coordinator offers a setup check, for which touchscreen, and when the application
// should open the setup window by itself; over sim touchscreens and sim screens with a real
// routing coordinator.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "connection/DiscoveredTouchscreen.h"
#include "coordinator/RoutedCoordinator.h"
#include "support/DisplayFixtures.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using Access = HIDManagerTestAccess;
using testing::displayIdentity;
using testsupport::RoutedCoordinator;
using testsupport::modelScreen;
using testsupport::screen;
using testsupport::SimScreen;

// A screen whose EDID names a model of the display model fixture.
// The attachment record the device layer keeps for a discovered touchscreen (the coordinator's
// sim layer starts no HID manager, so none is made by plugging).
std::shared_ptr<DiscoveredTouchscreen> discover(RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) {
  auto record = std::make_shared<DiscoveredTouchscreen>(device, r.c.sim.clock->uptime());
  DeviceConnectionTestAccess::addAttachment(r.layer(), record);
  return record;
}

// One captured touchscreen whose capture has lost its display route and waits for the user to
// choose its display, with single-finger input proven: what a freshly attached touchscreen on a
// desk of two displays looks like before anyone bound it.
struct WaitingForDisplay {
  RoutedCoordinator r;
  std::shared_ptr<SimHidDevice> device;
  std::shared_ptr<DiscoveredTouchscreen> record;

  explicit WaitingForDisplay(std::vector<SimScreen> screens = {screen(1, 0, 1), screen(2, 1920, 2)},
                             bool proveInput = true)
      : r(std::move(screens)) {
    device = r.connect();
    record = discover(r, device);
    const double now = r.c.sim.clock->uptime();
    record->captureLease = TouchCaptureLease::capturedAt(now);
    record->captureLease->routeLossDeadline = now + TouchCaptureLease::kRouteLossGrace;
    // One finger swept across the panel and lifted proves single-touch tracking.
    if (proveInput) {
      for (std::uint16_t x = 1000; x <= 9000; x += 1000) frame({TouchPoint(true, 1, x, 1000)});
      frame({});
    }
    mirror();
  }
  void frame(const TouchFrame& points) {
    DeviceConnectionTestAccess::onTouchFrame(r.layer(), points, device->key(),
                                             ObservedFrameOrigins::Origin::elementInterpreter);
    r.c.sim.mainQueue->runUntilIdle();
  }
  // The coordinator mirrors the device layer's rows, as after any change of its capture state.
  void mirror() {
    r.manager->deviceConnectionCaptureStateDidChange(r.layer());
    r.c.sim.mainQueue->runUntilIdle();
  }
  Uuid attachment() const { return record->attachmentID; }
  std::optional<Uuid> offer() { return r.manager->setupCheck().automaticDisplaySetupAttachment(); }
};

TEST(HIDManagerSetupOffer, TheSetupWindowOpensByItselfOnlyForAGuidedModeDecisionOrAMissingDisplay) {
  struct Case {
    const char* name;
    std::vector<SimScreen> screens;
    std::function<void(WaitingForDisplay&)> change;
    bool offered;
    bool proveInput = true;
  };
  const std::vector<SimScreen> desk{screen(1, 0, 1), screen(2, 1920, 2)};
  const Case cases[] = {
      {"waiting for its display", desk, [](WaitingForDisplay&) {}, true},
      {"a second touchscreen", desk,
       [](WaitingForDisplay& w) {
         discover(w.r, w.r.connect());
         w.mirror();
       },
       false},
      {"diagnostics", desk, [](WaitingForDisplay& w) { w.r.manager->setConnectionMode(ConnectionMode::diagnostics); },
       false},
      {"calibrating", desk, [](WaitingForDisplay& w) { w.r.manager->setCalibrating(true); }, false},
      {"a check runs", desk, [](WaitingForDisplay& w) { w.r.manager->setupCheck().wizardActive().set(true); }, false},
      {"Accessibility missing", desk, [](WaitingForDisplay& w) { Access::publishAccessibilityTrust(*w.r.manager, false); },
       false},
      {"its restored mode awaits the user's decision, display bound or not", desk,
       [](WaitingForDisplay& w) {
         ASSERT_TRUE(w.r.manager->setScreenBinding(w.r.token(w.device), displayIdentity(1), 0));
         Access::setModeQuestions(*w.r.manager, w.attachment(), w.attachment());
       },
       true},
      {"its mode retry was deferred after a failure", desk,
       [](WaitingForDisplay& w) { Access::setModeQuestions(*w.r.manager, std::nullopt, w.attachment()); }, false},
      {"another attachment's mode questions", desk,
       [](WaitingForDisplay& w) { Access::setModeQuestions(*w.r.manager, Uuid::random(), Uuid::random()); }, true},
      {"its input not yet proven", desk, [](WaitingForDisplay&) {}, false, false},
      {"bound to a display", desk,
       [](WaitingForDisplay& w) { ASSERT_TRUE(w.r.manager->setScreenBinding(w.r.token(w.device), displayIdentity(2), 0)); },
       false},
      // Two screens that share their UUID and display number: the user could be asked, but there
      // is nothing to tell apart.
      {"no display to offer", {screen(1, 0, 1), screen(1, 1920, 1)},
       [](WaitingForDisplay& w) {
         ASSERT_TRUE(w.r.topology().canPromptForUnboundTouchDisplay());
         ASSERT_TRUE(w.r.manager->setupCheck().wizardDisplayOptions(w.r.topology()).empty());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingForDisplay w(c.screens, c.proveInput);
    ASSERT_EQ(w.r.manager->status().connection.rows.front().readyForDisplaySelection, c.proveInput);
    c.change(w);
    EXPECT_EQ(w.offer(), c.offered ? std::optional(w.attachment()) : std::nullopt);
  }
}

TEST(HIDManagerSetupOffer, OnlyASingleConnectedTouchscreenCanBeSetUp) {
  RoutedCoordinator r({screen(1, 0, 1)});
  EXPECT_FALSE(r.manager->setupCheck().canSetUpTouchscreen());
  EXPECT_FALSE(r.manager->setupCheck().canOfferTouchSetup());
  EXPECT_EQ(r.manager->setupCheck().primaryDeviceID(), std::nullopt);

  const auto a = r.connect();
  EXPECT_TRUE(r.manager->setupCheck().canSetUpTouchscreen());
  EXPECT_TRUE(r.manager->setupCheck().canOfferTouchSetup());
  EXPECT_EQ(r.manager->setupCheck().primaryDeviceID(), (RawDeviceIdentity{0x1A2B, 0x00C4}));

  r.connect();
  EXPECT_FALSE(r.manager->setupCheck().canSetUpTouchscreen());
  EXPECT_FALSE(r.manager->setupCheck().canOfferTouchSetup());
  EXPECT_EQ(r.manager->setupCheck().primaryDeviceID(), std::nullopt);
}

TEST(HIDManagerSetupOffer, AReleasedTouchscreenQualifiesOnlyAsTheEndpointACaptureRequestWouldTake) {
  RoutedCoordinator r({screen(1, 0, 1)});
  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
  const auto released = discover(r, r.c.sim.hid->plug(std::move(script)));
  ASSERT_EQ(r.layer().requestableEndpoint(), released);
  const Uuid other = Uuid::random();
  struct Case {
    const char* name;
    std::optional<Uuid> pendingGuided;
    std::optional<Uuid> deferredRetry;
    bool offered;
  };
  const Case cases[] = {
      {"no mode question", std::nullopt, std::nullopt, false},
      {"its restored mode awaits a decision", released->attachmentID, std::nullopt, true},
      {"its retry was deferred", std::nullopt, released->attachmentID, true},
      // The pending decision is the candidate, even when the deferred retry would match.
      {"another attachment's decision is pending", other, released->attachmentID, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Access::setModeQuestions(*r.manager, c.pendingGuided, c.deferredRetry);
    EXPECT_EQ(r.manager->setupCheck().canOfferTouchSetup(), c.offered);
  }
  // While the user chooses among touchscreens by touch, no endpoint is requestable.
  Access::setModeQuestions(*r.manager, released->attachmentID, std::nullopt);
  DeviceConnectionTestAccess::captureSelection(r.layer()).emplace();
  EXPECT_FALSE(r.manager->setupCheck().canOfferTouchSetup());
}

TEST(HIDManagerSetupOffer, TheOnlyDisplayIsNonTouchOnlyWhenItIsAloneAndTheChosenCatalogSaysSo) {
  struct Case {
    const char* name;
    std::vector<SimScreen> screens;
    bool ownCatalog;  // the touchscreen carries the fixture catalog
    bool nonTouch;
  };
  const Case cases[] = {
      {"a documented non-touch model", {modelScreen(1, 0, 1, "ZZZ0019")}, true, true},
      {"a documented touchscreen model", {modelScreen(1, 0, 1, "ZZZ0021")}, true, false},
      {"two non-touch displays", {modelScreen(1, 0, 1, "ZZZ0019"), modelScreen(2, 1920, 2, "ZZZ0019")}, true, false},
      {"the built-in catalog does not know the model", {modelScreen(1, 0, 1, "ZZZ0019")}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutedCoordinator r(c.screens);
    const auto device = r.connect();
    if (c.ownCatalog) r.giveFixtureCatalog(device);
    EXPECT_EQ(r.manager->setupCheck().onlyDisplayIsDocumentedNonTouch(r.topology()), c.nonTouch);
  }
}

}  // namespace
}  // namespace orvelo
