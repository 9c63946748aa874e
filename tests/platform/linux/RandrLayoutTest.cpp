#include "platform/linux/RandrLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "platform/linux/EdidFixtures.h"

namespace orvelo {
namespace {

RandrOutput output(std::string name, std::uint32_t id, int x, int y, unsigned width, unsigned height,
                   bool primary = false, std::uint16_t rotation = 1) {
  RandrOutput o;
  o.name = std::move(name);
  o.id = id;
  o.x = x;
  o.y = y;
  o.width = width;
  o.height = height;
  o.primary = primary;
  o.rotation = rotation;
  return o;
}

TEST(RandrLayout, PutsThePrimaryFirstAtTheOriginWithYUp) {
  // Root window: a 1920x1080 panel at the left, the primary 2560x1440 monitor to its right and
  // lower down, and a 1080x1920 portrait monitor above the primary's right half.
  const std::vector<RandrOutput> outputs{
      output("eDP-1", 0x41, 0, 600, 1920, 1080),
      output("DP-2", 0x42, 1920, 1920, 2560, 1440, true),
      output("HDMI-1", 0x43, 3200, 0, 1080, 1920, false, 2),
  };
  const auto displays = layoutDisplays(outputs);
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0].screen, (DisplayServices::Screen{Rect(0, 0, 2560, 1440), "DP-2", 0x42}));
  // The panel's bottom edge (root y 1680) sits 1680 px above the primary's bottom edge (3360).
  EXPECT_EQ(displays[1].screen, (DisplayServices::Screen{Rect(-1920, 1680, 1920, 1080), "eDP-1", 0x41}));
  EXPECT_EQ(displays[2].screen, (DisplayServices::Screen{Rect(1280, 1440, 1080, 1920), "HDMI-1", 0x43}));
  EXPECT_TRUE(displays[1].builtin);
  EXPECT_FALSE(displays[0].builtin);
  EXPECT_EQ(displays[2].rotation, 270);  // X's 90° is counter-clockwise

  // Without a primary the first output stands in for it.
  const auto unmarked = layoutDisplays({output("DP-1", 1, 100, 50, 800, 600), output("DP-2", 2, 900, 50, 800, 600)});
  ASSERT_EQ(unmarked.size(), 2u);
  EXPECT_EQ(unmarked[0].screen.frame, Rect(0, 0, 800, 600));
  EXPECT_EQ(unmarked[1].screen.frame, Rect(800, 0, 800, 600));
  EXPECT_TRUE(layoutDisplays({}).empty());
}

TEST(RandrLayout, TakesIdentityFromEdidAndNothingWithoutIt) {
  auto withEdid = output("DP-1", 7, 0, 0, 800, 600, true);
  withEdid.edid = *EdidInfo::parse(testing::makeEdid({.product = 0x0102}));
  const auto displays = layoutDisplays({withEdid, output("DP-2", 8, 800, 0, 800, 600)});
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].vendorNumber, withEdid.edid->manufacturerID);
  EXPECT_EQ(displays[0].modelNumber, 0x0102u);
  EXPECT_EQ(displays[0].uuid, withEdid.edid->displayUuid().toString());
  EXPECT_EQ(displays[1].vendorNumber, 0u);
  EXPECT_EQ(displays[1].modelNumber, 0u);
  EXPECT_EQ(displays[1].uuid, std::nullopt);
}

TEST(RandrLayout, TellsMonitorsOfOneIdentityApartByTheirConnectorOnly) {
  // Two monitors of one model that do not number themselves, and a third that does.
  const auto twin = *EdidInfo::parse(testing::makeEdid({.serial = 0}));
  const auto other = *EdidInfo::parse(testing::makeEdid({.serial = 7}));
  const auto at = [](std::string name, std::uint32_t id, int x, const EdidInfo& edid) {
    auto o = output(std::move(name), id, x, 0, 800, 600);
    o.edid = edid;
    return o;
  };
  const auto uuidOf = [](const std::vector<RandrDisplay>& displays, std::string_view name) {
    const auto found = std::ranges::find(displays, name, [](const RandrDisplay& d) { return d.screen.localizedName; });
    return found == displays.end() ? std::nullopt : found->uuid;
  };

  const auto desk = layoutDisplays({at("HDMI-1", 1, 0, twin), at("HDMI-2", 2, 800, twin), at("DP-1", 3, 1600, other)});
  const auto left = uuidOf(desk, "HDMI-1");
  const auto right = uuidOf(desk, "HDMI-2");
  ASSERT_TRUE(left && right);
  EXPECT_NE(left, right);
  EXPECT_EQ(left, twin.displayUuid("HDMI-1").toString());
  EXPECT_NE(left, twin.displayUuid().toString());
  EXPECT_EQ(uuidOf(desk, "DP-1"), other.displayUuid().toString()) << "a monitor without a twin keeps its identity";

  // The monitors swap ports (and the outputs come in another order): each port keeps its identity.
  const auto swapped = layoutDisplays({at("HDMI-2", 4, 0, twin), at("DP-1", 3, 1600, other), at("HDMI-1", 5, 800, twin)});
  EXPECT_EQ(uuidOf(swapped, "HDMI-1"), left);
  EXPECT_EQ(uuidOf(swapped, "HDMI-2"), right);

  // One twin left connected has no twin: the plain identity, as before the second came.
  const auto alone = layoutDisplays({at("HDMI-2", 2, 0, twin)});
  EXPECT_EQ(uuidOf(alone, "HDMI-2"), twin.displayUuid().toString());
}

TEST(RandrLayout, TurnsRotationsClockwiseAndKnowsBuiltinConnectors) {
  const std::vector<std::pair<std::uint16_t, double>> rotations{
      {1, 0}, {2, 270}, {4, 180}, {8, 90}, {2 | 16, 270}, {0, 0}, {16, 0}};
  for (const auto& [bits, degrees] : rotations) EXPECT_EQ(clockwiseDegrees(bits), degrees) << bits;

  for (const char* name : {"eDP-1", "eDP1", "LVDS-1", "lvds1", "DSI-1"}) EXPECT_TRUE(isBuiltinOutputName(name)) << name;
  for (const char* name : {"DP-1", "HDMI-1", "VGA-1", "screen", "", "eD"}) EXPECT_FALSE(isBuiltinOutputName(name)) << name;
}

}  // namespace
}  // namespace orvelo
