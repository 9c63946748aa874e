#pragma once
// A setup check over the coordinator's own device layer: one sim screen chosen as the shared
// output, and a captured touchscreen whose firmware answers Device Mode writes (feature report 3,
// reading 03 00 00 in mouse mode; a write takes effect), attached and captured as the device layer
// would have found it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/RoutedCoordinator.h"
#include "support/DisplayFixtures.h"
#include "support/HidFixtures.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo::testsupport {

using Kind = TouchSetupWizardStep::Kind;

struct WizardModeCheck {
  static constexpr std::uint8_t kModeReport = 3;
  inline static const std::vector<std::uint8_t> kMouseMode{0x03, 0x00, 0x00};

  RoutedCoordinator r{{screen(1, 0, 1)}};
  std::shared_ptr<SimHidDevice> device;

  WizardModeCheck() {
    r.storeSharedChoice(DisplayTargetSelection{testing::displayIdentity(1), 0}, SelectionProvenance::manual);
    device = plug();
  }

  HIDManager& manager() { return *r.manager; }
  DeviceConnection& layer() { return r.layer(); }
  void settle() { r.c.sim.mainQueue->runUntilIdle(); }

  std::shared_ptr<SimHidDevice> plug(const std::string& serial = "TS-1") {
    SimHidDevice::Script script;
    script.descriptor = fixtures::touchScreenWithDeviceConfiguration();
    script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                         {"ProductID", HidProperty{std::int64_t{0x00C4}}},
                         {"SerialNumber", HidProperty{serial}}};
    script.featureAnswers[kModeReport] = {.bytes = kMouseMode};
    auto plugged = r.c.sim.hid->plug(std::move(script));
    settle();
    EXPECT_EQ(plugged->open(HidOpenMode::seize), HidStatus::success);
    // Without the hardware started the layer matches nothing itself: the attachment is added.
    DeviceConnectionTestAccess::addAttachment(layer(), std::make_shared<DiscoveredTouchscreen>(plugged, 0.0));
    DeviceConnectionTestAccess::connect(layer(), plugged);
    settle();
    return plugged;
  }

  std::optional<Kind> step() {
    const auto& published = manager().wizardStep().get();
    return published ? std::optional(published->kind()) : std::nullopt;
  }
  const std::vector<SimHidDevice::FeatureWrite>& writes() { return device->featureWrites(); }
  std::shared_ptr<DiscoveredTouchscreen> record() { return DeviceConnectionTestAccess::discovered(layer(), device->key()); }
};

}  // namespace orvelo::testsupport
