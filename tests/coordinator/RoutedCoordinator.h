#pragma once
// A coordinator allowed to capture, over sim screens the test lays out and sim touchscreens
// connected in its own device layer, with a real routing coordinator on a mapping file in the
// test's folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "platform/sim/SimDisplayServices.h"
#include "support/DisplayModelFixtures.h"
#include "support/HidFixtures.h"

namespace orvelo::testsupport {

using SimScreen = SimDisplayServices::SimScreen;

// "00000000-0000-4000-8000-0000000000NN", the identity testing::displayIdentity(n) names.
inline std::string screenUUID(unsigned number) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012X", number);
  return text;
}

// A 1920×1080 screen with runtime ID `number`, placed `x` points right of the origin; `uuid`
// 0 gives none.
inline SimScreen screen(std::uint32_t number, double x, unsigned uuid, double rotation = 0) {
  SimScreen result;
  result.frame = Rect{x, 0, 1920, 1080};
  result.name = "Display " + std::to_string(number);
  result.displayID = number;
  result.vendorNumber = 0x10AC;
  result.modelNumber = 0x4000 + number;
  result.rotation = rotation;
  if (uuid != 0) result.uuid = screenUUID(uuid);
  return result;
}

// The same screen reporting the maker and model of the EDID ID `edidID` (as the display model
// fixture catalog names them); `uuid` 0 gives none.
inline SimScreen modelScreen(std::uint32_t number, double x, unsigned uuid, std::string_view edidID) {
  SimScreen result = screen(number, x, uuid);
  const auto key = testing::modelKey(edidID);
  result.vendorNumber = key.manufacturer;
  result.modelNumber = key.product;
  return result;
}

inline TouchFrame touchAt(std::uint16_t x, std::uint16_t y) { return {TouchPoint(true, 1, x, y)}; }

struct RoutedCoordinator {
  Coordinator c;
  std::shared_ptr<HIDManager> manager;

  // `routingStore`: the pairings routing uses in place of the mapping file in the test's folder;
  // `usbRegistry`: the USB tree the device layer reads (none by default: no USB facts).
  explicit RoutedCoordinator(std::vector<SimScreen> screens, std::shared_ptr<MappingStore> routingStore = nullptr,
                             std::shared_ptr<const UsbRegistryTree> usbRegistry = nullptr) {
    c.sim.services.usbRegistry = std::move(usbRegistry);
    c.sim.displays->setScreens(std::move(screens));
    c.sim.permissions->setAccessibilityTrusted(true);
    auto parameters = c.parameters(true);
    if (routingStore) parameters.routingStore = std::move(routingStore);
    manager = HIDManager::make(std::move(parameters), c.sim.services);
    c.sim.mainQueue->runUntilIdle();
  }
  DeviceConnection& layer() { return *manager->deviceConnection(); }

  // A captured touchscreen; with a serial number its identity can be stored.
  std::shared_ptr<SimHidDevice> connect(std::optional<std::string> serial = std::nullopt) {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                         {"ProductID", HidProperty{std::int64_t{0x00C4}}}};
    if (serial) script.properties.emplace("SerialNumber", HidProperty{*serial});
    auto device = c.sim.hid->plug(std::move(script));
    c.sim.mainQueue->runUntilIdle();
    EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    DeviceConnectionTestAccess::connect(layer(), device);
    c.sim.mainQueue->runUntilIdle();
    return device;
  }
  // The touchscreen's connection reads display models from the fixture catalog rather than the
  // bundled one.
  void giveFixtureCatalog(const std::shared_ptr<SimHidDevice>& device) {
    DeviceConnectionTestAccess::connection(layer(), device->key())->displayModelCatalog = testing::displayModelFixture();
  }
  void disconnect(const std::shared_ptr<SimHidDevice>& device) {
    DeviceConnectionTestAccess::disconnect(layer(), device);
    c.sim.mainQueue->runUntilIdle();
  }
  DeviceConnectionToken token(const std::shared_ptr<SimHidDevice>& device) {
    const auto token = layer().routingToken(device->key());
    EXPECT_TRUE(token.has_value());
    return token.value_or(DeviceConnectionToken{0});
  }
  // The window system reports new screens, and the coordinator hears of it.
  void changeScreens(std::vector<SimScreen> screens) {
    c.sim.displays->setScreens(std::move(screens));
    c.sim.displays->notifyScreensChanged();
    c.sim.mainQueue->runUntilIdle();
  }
  DisplayTopology topology() { return manager->currentTopology(); }
  void frame(const std::shared_ptr<SimHidDevice>& device, const TouchFrame& points) {
    manager->deviceConnectionDidReceivePoints(layer(), points, device->key());
  }
  // Stores the shared display choice as the settings would have committed it.
  void storeSharedChoice(const DisplayTargetSelection& selection, SelectionProvenance provenance) {
    std::optional<InstanceKey> owner;
    if (provenance == SelectionProvenance::autoConfirmed || provenance == SelectionProvenance::autoHighConfidence) {
      owner = InstanceKey{InstanceKeyTier::serialNumber, 0x1A2B, 0x00C4, "TS-1"};
    }
    const TargetState next{selection, provenance, owner};
    if (next == c.settings->committedTargetState()) return;
    ASSERT_TRUE(c.settings->applyResolvedState(next, c.settings->committedTargetState()));
  }
  const std::optional<std::set<DeviceConnectionToken>>& outputRoutes() {
    return DeviceConnectionTestAccess::outputRoutes(layer());
  }
};

}  // namespace orvelo::testsupport
