// The one conversion between desktop coordinates (y up from the primary screen's bottom) and the
// toolkit's (y down, each screen's origin kept and offsets divided by its device pixel ratio).

#include "app/ToolkitCoordinates.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvelo {
namespace {

// A 1920 x 1080 primary screen at ratio 1, and right of it a 2560 x 1440 (native) screen at
// ratio 2, its top edge 100 pixels below the primary's.
const std::vector<ToolkitScreen> kScreens = {
    {Rect(0, 0, 1920, 1080), 1},
    {Rect(1920, 100, 2560, 1440), 2},
};

TEST(ToolkitCoordinates, PointsConvertBothWaysOnEveryScreen) {
  struct Case {
    const char* name;
    Point desktop;
    Point toolkit;
  };
  const Case cases[] = {
      {"primary top-left", {0, 1080}, {0, 0}},
      {"primary bottom-left (the desktop origin)", {0, 0}, {0, 1080}},
      {"primary inside", {100, 1030}, {100, 50}},
      {"second screen's top-left stays put", {1920, 980}, {1920, 100}},
      {"second screen: offsets halved", {1920 + 200, 1080 - 300}, {1920 + 100, 100 + 100}},
      {"second screen, by its far corner", {1920 + 2558, 1080 - 1538}, {1920 + 1279, 100 + 719}},
      // Off every screen: the primary's ratio (1), so only the flip.
      {"off every screen", {-300, 2000}, {-300, -920}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktopToToolkit(c.desktop, kScreens), c.toolkit) << c.name;
    EXPECT_EQ(toolkitToDesktop(c.toolkit, kScreens), c.desktop) << c.name;
  }
}

TEST(ToolkitCoordinates, RectanglesTakeTheRatioOfTheScreenOfTheirTopLeftCorner) {
  // A 460 x 620 window on the second screen, its top-left 200 native pixels in from the corner.
  const Rect desktop(1920 + 200, 1080 - 100 - 200 - 620, 460, 620);
  const Rect toolkit = desktopRectToToolkit(desktop, kScreens);
  EXPECT_EQ(toolkit, Rect(1920 + 100, 100 + 100, 230, 310));
  EXPECT_EQ(toolkitRectToDesktop(toolkit, kScreens), desktop);

  const Rect onPrimary(10, 20, 300, 400);
  EXPECT_EQ(desktopRectToToolkit(onPrimary, kScreens), Rect(10, 1080 - 420, 300, 400));
}

TEST(ToolkitCoordinates, AnUnusableRatioReadsAsOneAndNoScreensOnlyFlips) {
  const std::vector<ToolkitScreen> odd = {{Rect(0, 0, 800, 600), 0}, {Rect(800, 0, 800, 600), -2}};
  EXPECT_EQ(desktopToToolkit({900, 500}, odd), (Point{900, 100}));
  EXPECT_EQ(toolkitToDesktop({900, 100}, odd), (Point{900, 500}));
  EXPECT_EQ(desktopToToolkit({5, 7}, {}), (Point{5, -7}));
  EXPECT_EQ(toolkitToDesktop({5, -7}, {}), (Point{5, 7}));
}

}  // namespace
}  // namespace orvelo
