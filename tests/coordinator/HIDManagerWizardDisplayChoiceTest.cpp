// The setup check's display choice: which displays it offers and suggests, when it asks, and how
// the user's answer is committed or refused; over sim touchscreens and sim screens with a real
// routing coordinator.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "coordinator/RoutedCoordinator.h"
#include "support/DisplayFixtures.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using Access = HIDManagerTestAccess;
using testing::displayIdentity;
using testsupport::RoutedCoordinator;
using testsupport::screen;
using testsupport::SimScreen;

// A screen whose EDID names a model of the display model fixture; `uuid` 0 gives none.
SimScreen modelScreen(std::uint32_t number, double x, unsigned uuid, std::string_view edidID) {
  SimScreen result = screen(number, x, uuid);
  const auto key = testing::modelKey(edidID);
  result.vendorNumber = key.manufacturer;
  result.modelNumber = key.product;
  return result;
}

void giveFixtureCatalog(RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) {
  DeviceConnectionTestAccess::connection(r.layer(), device->key())->displayModelCatalog = testing::displayModelFixture();
}

TEST(HIDManagerWizardDisplayChoice, ADisplayKnownOnlyForThisSessionIsOfferedAndSuggestedOnlyPerTouchscreen) {
  for (const bool perTouchscreen : {false, true}) {
    SCOPED_TRACE(perTouchscreen);
    // Display 2 has no UUID, and the catalog documents its model as a touchscreen.
    RoutedCoordinator r({screen(1, 0, 1), modelScreen(2, 1920, 0, "ZZZ0021")});
    EXPECT_EQ(r.manager->wizardDisplaySuggestion(DeviceConnectionToken{1}, r.topology(), 10), std::nullopt);
    EXPECT_FALSE(Access::hasRouting(*r.manager));

    // One shared output follows the user's choice of display 1.
    if (!perTouchscreen) r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
    const auto device = r.connect();
    if (perTouchscreen) r.disconnect(r.connect());  // two were connected together once
    giveFixtureCatalog(r, device);
    (void)r.manager->refreshPointerTarget(r.topology());
    ASSERT_EQ(r.manager->sourceRoutingEnabled(), perTouchscreen);

    const auto topology = r.topology();
    const auto options = r.manager->wizardDisplayOptions(topology);
    const auto suggestion = r.manager->wizardDisplaySuggestion(r.token(device), topology, 10);
    if (perTouchscreen) {
      ASSERT_EQ(options.size(), 2u);
      EXPECT_TRUE(options[1].id.isSessionOnly());
      ASSERT_TRUE(suggestion);
      EXPECT_EQ(suggestion->option.id, options[1].id);
      EXPECT_EQ(suggestion->basis, DisplaySuggestionBasis::documentedTouchscreen);
    } else {
      ASSERT_EQ(options.size(), 1u);
      EXPECT_EQ(options[0].id, TouchscreenDisplayTarget::stable(displayIdentity(1)));
      EXPECT_EQ(suggestion, std::nullopt);
    }

    // A first display with no usable frame offers nothing at all.
    const DisplayTopology unusable({testing::display(Rect{0, 0, 0, 0}, displayIdentity(1), 1),
                                    topology.displays()[1]});
    EXPECT_TRUE(r.manager->wizardDisplayOptions(unusable).empty());
  }
}

}  // namespace
}  // namespace orvelo
