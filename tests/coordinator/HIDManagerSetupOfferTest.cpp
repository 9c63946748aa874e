// Whether the coordinator offers a setup check, for which touchscreen, and when the application
// should open the setup window by itself; over sim touchscreens and sim screens with a real
// routing coordinator.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "coordinator/RoutedCoordinator.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using testsupport::RoutedCoordinator;
using testsupport::screen;
using testsupport::SimScreen;

// A screen whose EDID names a model of the display model fixture.
SimScreen modelScreen(std::uint32_t number, double x, std::string_view edidID) {
  SimScreen result = screen(number, x, number);
  const auto key = testing::modelKey(edidID);
  result.vendorNumber = key.manufacturer;
  result.modelNumber = key.product;
  return result;
}

void giveFixtureCatalog(RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) {
  DeviceConnectionTestAccess::connection(r.layer(), device->key())->displayModelCatalog = testing::displayModelFixture();
}

TEST(HIDManagerSetupOffer, OnlyASingleConnectedTouchscreenCanBeSetUp) {
  RoutedCoordinator r({screen(1, 0, 1)});
  EXPECT_FALSE(r.manager->canSetUpTouchscreen());
  EXPECT_FALSE(r.manager->canOfferTouchSetup());
  EXPECT_EQ(r.manager->primaryDeviceID(), std::nullopt);

  const auto a = r.connect();
  EXPECT_TRUE(r.manager->canSetUpTouchscreen());
  EXPECT_TRUE(r.manager->canOfferTouchSetup());
  EXPECT_EQ(r.manager->primaryDeviceID(), (RawDeviceIdentity{0x1A2B, 0x00C4}));

  r.connect();
  EXPECT_FALSE(r.manager->canSetUpTouchscreen());
  EXPECT_FALSE(r.manager->canOfferTouchSetup());
  EXPECT_EQ(r.manager->primaryDeviceID(), std::nullopt);
  EXPECT_EQ(r.manager->automaticDisplaySetupAttachment(), std::nullopt);
}

TEST(HIDManagerSetupOffer, TheOnlyDisplayIsNonTouchOnlyWhenItIsAloneAndTheChosenCatalogSaysSo) {
  struct Case {
    const char* name;
    std::vector<SimScreen> screens;
    bool ownCatalog;  // the touchscreen carries the fixture catalog
    bool nonTouch;
  };
  const Case cases[] = {
      {"a documented non-touch model", {modelScreen(1, 0, "ZZZ0019")}, true, true},
      {"a documented touchscreen model", {modelScreen(1, 0, "ZZZ0021")}, true, false},
      {"two non-touch displays", {modelScreen(1, 0, "ZZZ0019"), modelScreen(2, 1920, "ZZZ0019")}, true, false},
      {"the built-in catalog does not know the model", {modelScreen(1, 0, "ZZZ0019")}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutedCoordinator r(c.screens);
    const auto device = r.connect();
    if (c.ownCatalog) giveFixtureCatalog(r, device);
    EXPECT_EQ(r.manager->onlyDisplayIsDocumentedNonTouch(r.topology()), c.nonTouch);
  }
}

}  // namespace
}  // namespace orvelo
