/*
 * Tests how the device connection layer handles a WCH companion mouse: a HID device with a fixed
 * vendor, product and report layout that shares a LocationID with a captured WCH touchscreen. The
 * fixture plugs simulated devices into a SimHidSystem that runs on the harness's main queue and
 * clock. Each mouse is then announced by hand to the companion manager, which is the last HID
 * manager the layer made. The cases check which mice get an endpoint, when an endpoint opens and
 * pairs with the touchscreen, how its reports become touch frames within the touchscreen's input
 * epoch, and what removal and layer teardown undo.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation/ActivationLogText.h"
#include "connection/CapturedInputFixture.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidFixtures.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using testsupport::CapturedInput;
using Kind = UsbRegistryKind;

// The touchscreen and the mouse must report this same LocationID to be paired.
constexpr std::int64_t kLocation = 0x14200000;

// The defaults describe the one layout that is accepted; each case below changes a single field.
struct MouseLayout {
  std::int64_t yMax = 0x257F;
  bool relative = false;
  std::int64_t productID = 0x0859;
};

// registryEntry 0 leaves the mouse without a registry entry, which is how the "USB parent not
// found" case is built; a missing location leaves LocationID off altogether.
SimHidDevice::Script mouseScript(std::optional<HidProperty> location, std::uint64_t registryEntry = 0,
                                 const MouseLayout& layout = {}) {
  SimHidDevice::Script script{.descriptor = fixtures::wchCompanionMouse(layout.yMax, layout.relative)};
  script.properties.emplace("VendorID", HidProperty{std::int64_t{0x27C0}});
  script.properties.emplace("ProductID", HidProperty{layout.productID});
  if (location) script.properties.emplace("LocationID", *location);
  script.registryEntry = registryEntry;
  return script;
}

class WCHCompanionMouse : public testsupport::CapturedInputTest {
 protected:
  // A captured touchscreen at `location` whose HID device sits below `registryEntry`.
  CapturedInput captureTouchscreen(bool wch, std::optional<HidProperty> location, std::uint64_t registryEntry) {
    // The wch flag passed to capture decides whether the touchscreen has WCH raw reports, which
    // pairing requires.
    SimHidDevice::Script script{.descriptor = fixtures::touchScreen(2)};
    if (location) script.properties.emplace("LocationID", *location);
    script.registryEntry = registryEntry;
    return capture(std::move(script), wch);
  }

  // A mouse plugged in and announced to the companion manager.
  std::shared_ptr<SimHidDevice> plugMouse(SimHidDevice::Script script) {
    // The main queue is drained so the plug's queued work has run first; the manager is
    // hand-driven, so the mouse is only announced by the explicit matched call.
    auto device = system.plug(std::move(script));
    harness.mainQueue->runUntilIdle();
    companionManager().matched(device);
    return device;
  }

  // A USB device with one interface and the HID device below it; answers the HID device's entry.
  std::uint64_t hidBelowNewUsbDevice() {
    const auto usb = harness.registry->add(Kind::usbDevice, 0);
    return hidBelow(usb, 0);
  }
  std::uint64_t hidBelow(std::uint64_t usb, std::int64_t interface) {
    // Each interface gets its own number under `usb`, so a touchscreen at 0 and a mouse at 1 share
    // one USB device.
    const auto iface = harness.registry->add(Kind::usbInterface, usb, {{"bInterfaceNumber", HidProperty{interface}}});
    return harness.registry->add(Kind::hidDevice, iface);
  }

  // The companion manager of the layer made last (each layer makes its touchscreen manager first).
  testsupport::HandDrivenHidManager& companionManager() const { return *harness.hid->managers.back(); }

  // The answer is null when the layer made no endpoint for this mouse, which is how the tests tell
  // a supported mouse from one that is not.
  std::shared_ptr<WCHMouseEndpoint> endpoint(const std::shared_ptr<SimHidDevice>& mouse) const {
    return DeviceConnectionTestAccess::wchMouseEndpoint(*layer, mouse->key());
  }

  // Sharing the harness's queue and clock makes mouse reports run on mainQueue->runUntilIdle and
  // carry stamps from the same clock as the input epoch.
  SimHidSystem system{harness.mainQueue, harness.clock};
};

TEST_F(WCHCompanionMouse, ManagerLooksForTheControllersMouse) {
  const auto& matching = companionManager().matching;
  // Only the declared vendor and product, with usage pair {0x01, 0x02}, are matched; an open
  // status of 0 means the manager opened without error.
  EXPECT_EQ(matching.vendorID, 0x27C0u);
  EXPECT_EQ(matching.productID, 0x0859u);
  EXPECT_EQ(matching.usagePairs, (std::vector<HidUsagePair>{{0x01, 0x02}}));
  EXPECT_EQ(DeviceConnectionTestAccess::wchMouseManagerOpenStatus(*layer), 0);
}

TEST_F(WCHCompanionMouse, OnlyTheDeclaredReportLayoutGetsAnEndpoint) {
  struct Case {
    std::string name;
    MouseLayout layout;
    bool supported;
  };
  const std::vector<Case> cases{
      {"declared layout", {}, true},
      {"Y maximum 0x2580", {.yMax = 0x2580}, false},
      {"relative axes", {.relative = true}, false},
      {"another product", {.productID = 0x0858}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mouse = plugMouse(mouseScript(HidProperty{kLocation}, 0, c.layout));
    EXPECT_EQ(endpoint(mouse) != nullptr, c.supported);
    // The endpoint the layer makes and the static check must agree in every case.
    EXPECT_EQ(DeviceConnection::isSupportedWCHMouse(*mouse), c.supported);
  }
}

TEST_F(WCHCompanionMouse, PairsOnlyWithTheOneWCHDigitizerAtItsLocation) {
  struct Case {
    std::string name;
    std::optional<HidProperty> mouseLocation;
    bool touchscreenIsWCH;
    enum class Parent { same, other, unknown } parent;
    bool secondMouseThere;
    bool pairs;
  };
  using P = Case::Parent;
  const std::vector<Case> cases{
      {"same USB device", HidProperty{kLocation}, true, P::same, false, true},
      {"USB parent not found", HidProperty{kLocation}, true, P::unknown, false, true},
      {"location as a whole float", HidProperty{static_cast<double>(kLocation)}, true, P::same, false, true},
      {"another USB device", HidProperty{kLocation}, true, P::other, false, false},
      {"touchscreen without WCH raw reports", HidProperty{kLocation}, false, P::same, false, false},
      {"two mice at one location", HidProperty{kLocation}, true, P::same, true, false},
      {"location 0", HidProperty{std::int64_t{0}}, true, P::same, false, false},
      {"fractional location", HidProperty{kLocation + 0.5}, true, P::same, false, false},
      {"no location", std::nullopt, true, P::same, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's SetUp is run again at the start of each case instead of relying only on the
    // single call gtest makes.
    SetUp();
    const auto usb = harness.registry->add(Kind::usbDevice, 0);
    const auto screen = captureTouchscreen(c.touchscreenIsWCH, c.mouseLocation, hidBelow(usb, 0));
    // same puts the mouse at interface 1 of the touchscreen's USB device, other puts it under a
    // new USB device, and unknown leaves it with no registry entry.
    const std::uint64_t mouseEntry = c.parent == P::same    ? hidBelow(usb, 1)
                                     : c.parent == P::other ? hidBelowNewUsbDevice()
                                                            : 0;
    const auto mouse = plugMouse(mouseScript(c.mouseLocation, mouseEntry));
    if (c.secondMouseThere) plugMouse(mouseScript(c.mouseLocation, hidBelow(usb, 2)));

    // Every case gets an endpoint; only whether it opens, seizes the mouse and targets the
    // touchscreen differs.
    ASSERT_TRUE(endpoint(mouse));
    EXPECT_EQ(endpoint(mouse)->opened, c.pairs);
    EXPECT_EQ(mouse->isSeized(), c.pairs);
    EXPECT_EQ(screen.input->mousePaired(), c.pairs);
    EXPECT_EQ(endpoint(mouse)->target == std::optional<HIDDeviceKey>(screen.key), c.pairs);
  }
}

TEST_F(WCHCompanionMouse, RefusedOpenIsRecordedAndRetriedWhenAccessIsGranted) {
  const auto usb = harness.registry->add(Kind::usbDevice, 0);
  const auto screen = captureTouchscreen(true, HidProperty{kLocation}, hidBelow(usb, 0));
  auto script = mouseScript(HidProperty{kLocation}, hidBelow(usb, 1));
  // One refused open is scripted; the retry below is expected to open.
  script.openResults = {HidStatus::notPermitted};
  const auto mouse = plugMouse(std::move(script));
  EXPECT_FALSE(endpoint(mouse)->opened);
  // The refusal's status is kept on both the endpoint and the touchscreen's input, and the
  // touchscreen's copy returns to 0 once the retry opens.
  EXPECT_EQ(endpoint(mouse)->openStatus, statusCode(HidStatus::notPermitted));
  EXPECT_EQ(screen.input->mouseOpenStatus(), statusCode(HidStatus::notPermitted));

  DeviceConnectionTestAccess::pairWCHMouseEndpoints(*layer, true);
  EXPECT_TRUE(endpoint(mouse)->opened);
  EXPECT_EQ(screen.input->mouseOpenStatus(), 0);
}

TEST_F(WCHCompanionMouse, ReportsCountAgainstTheTouchscreensInputEpoch) {
  const auto usb = harness.registry->add(Kind::usbDevice, 0);
  const auto screen = captureTouchscreen(true, HidProperty{kLocation}, hidBelow(usb, 0));
  const auto mouse = plugMouse(mouseScript(HidProperty{kLocation}, hidBelow(usb, 1)));
  ASSERT_TRUE(endpoint(mouse)->opened);
  DeviceConnection::Runtime::State provisional;
  provisional.provisional = true;
  // The touchscreen is admitted with a provisional state before any mouse reports arrive.
  layer->runtime().admit(screen.key, provisional);

  // A reset that happened after the report was stamped: the report is stale.
  screen.input->beginInputEpoch(harness.clock->hostTicks() + 1, {});
  // The first argument is the button flags: 1 puts the tip switch down, while 2 is refused with
  // the error checked below.
  mouse->sendReport(fixtures::wchCompanionMouseReport(1, 0x2000, 0x1000));
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(screen.input->inputEpoch().rejected(), 1u);
  EXPECT_EQ(endpoint(mouse)->reportCount, 0u);
  EXPECT_TRUE(screen.input->reports().empty()) << "a stale report is not counted";
  EXPECT_TRUE(delegate->frames.empty());

  // Moving the clock on by 0.01 stamps the next report after the epoch start, so it is accepted.
  harness.clock->advance(0.01);
  mouse->sendReport(fixtures::wchCompanionMouseReport(1, 0x2000, 0x1000));
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(endpoint(mouse)->reportCount, 1u);
  ASSERT_EQ(delegate->frames.size(), 1u);
  ASSERT_EQ(delegate->frames[0].points.size(), 1u);
  EXPECT_TRUE(delegate->frames[0].points[0].tipSwitch);
  // The frame is attributed to the mouse report, and the activation log records single touch for
  // the touchscreen.
  EXPECT_EQ(screen.input->observedFrameOrigins()->lastFrameOrigin, ObservedFrameOrigins::Origin::wchMouseReport);
  EXPECT_TRUE(logged(screen.key, std::string(activationlog::kWCHSingleTouch)));

  mouse->sendReport(fixtures::wchCompanionMouseReport(2, 0x2000, 0x1000));
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(screen.input->lastError(), "Unsupported WCH mouse button flags");
  // A refused report sets lastError and adds no frame.
  EXPECT_EQ(delegate->frames.size(), 1u);
}

TEST_F(WCHCompanionMouse, RemovalWithTheMouseDownLiftsTheContactAfterTheSwitchNotice) {
  const auto usb = harness.registry->add(Kind::usbDevice, 0);
  const auto screen = captureTouchscreen(true, HidProperty{kLocation}, hidBelow(usb, 0));
  const auto mouse = plugMouse(mouseScript(HidProperty{kLocation}, hidBelow(usb, 1)));
  mouse->sendReport(fixtures::wchCompanionMouseReport(1, 0x2000, 0x1000));
  harness.mainQueue->runUntilIdle();
  ASSERT_TRUE(screen.record->contactDown);
  // Clearing the events leaves only what the removal causes to be compared.
  delegate->events.clear();

  companionManager().removed(mouse);
  // The switch notice comes first, then an empty points frame that lifts the contact, attributed
  // to the source transition.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"switch", "points(empty)"}));
  EXPECT_EQ(screen.input->observedFrameOrigins()->lastFrameOrigin, ObservedFrameOrigins::Origin::sourceTransition);
  EXPECT_FALSE(screen.record->contactDown);
  EXPECT_FALSE(screen.input->mousePaired());
  EXPECT_FALSE(screen.input->mouseOpenStatus());
  EXPECT_FALSE(mouse->isOpen());
  // Removal also clears the pairing and open status, closes the mouse and drops its endpoint.
  EXPECT_FALSE(endpoint(mouse));
}

TEST_F(WCHCompanionMouse, TeardownClosesPairedEndpointsWithoutTellingAnybody) {
  const auto usb = harness.registry->add(Kind::usbDevice, 0);
  const auto screen = captureTouchscreen(true, HidProperty{kLocation}, hidBelow(usb, 0));
  const auto mouse = plugMouse(mouseScript(HidProperty{kLocation}, hidBelow(usb, 1)));
  mouse->sendReport(fixtures::wchCompanionMouseReport(1, 0x2000, 0x1000));
  harness.mainQueue->runUntilIdle();
  delegate->events.clear();

  // Destroying the layer closes the paired mouse and clears the pairing without sending the
  // delegate any event.
  layer.reset();
  EXPECT_FALSE(mouse->isOpen());
  EXPECT_FALSE(screen.input->mousePaired());
  EXPECT_TRUE(delegate->events.empty());
}

}  // namespace
}  // namespace orvelo
