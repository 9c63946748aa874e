/*
 * Tests PointerClamp's absolute clamp and its two relative steps. When bounds are absent, null,
 * infinite, non-finite or overflowing, finite coordinates are left alone and NaN or infinity
 * becomes 0. Finite bounds are half-open: a coordinate at or past the upper edge ends at the
 * largest double below that edge, and NaN goes to the lower edge. accelerated and dragStep add the
 * step and then clamp like a point.
 */
#include "output/PointerClamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using orvelo::nonfinite::kNaN;
using orvelo::nonfinite::kInf;

// The largest double below value, e.g. just under 1920, the greatest x that is still inside a
// screen starting at 0 with width 1920.
double justBelow(double value) { return std::nextafter(value, -kInf); }

TEST(PointerClamp, KeepsPointsInsideTheHalfOpenBoundsAndAlwaysFinite) {
  const Rect screen(0, 0, 1920, 1080);
  struct Case {
    std::string name;
    Point point;
    std::optional<Rect> bounds;
    Point expected;
  };
  const Case cases[] = {
      {"no bounds keep a finite point", {12.5, -3000}, std::nullopt, {12.5, -3000}},
      {"no bounds zero NaN and infinity", {kNaN, -kInf}, std::nullopt, {0, 0}},
      {"null bounds keep a finite point", {5, 7}, Rect::null(), {5, 7}},
      {"null bounds zero NaN", {kNaN, 7}, Rect::null(), {0, 7}},
      {"infinite bounds keep a finite point", {1e12, -1e12}, Rect::infinite(), {1e12, -1e12}},
      {"infinite bounds zero infinity", {kInf, 3}, Rect::infinite(), {0, 3}},
      {"a NaN width leaves the point unclamped", {5000, 5000}, Rect(0, 0, kNaN, 1080), {5000, 5000}},
      {"an infinite height leaves the point unclamped", {-1, kNaN}, Rect(0, 0, 1920, kInf), {-1, 0}},
      {"edges that overflow leave the point unclamped", {5, 20}, Rect(1e308, 0, 1e308, 10), {5, 20}},
      {"zero width pins x to the left edge", {500, 500}, Rect(100, 0, 0, 1080), {100, 500}},
      {"zero width pins NaN too", {kNaN, kNaN}, Rect(100, 0, 0, 1080), {100, 0}},
      {"inside stays put", {10, 1079}, screen, {10, 1079}},
      {"the right edge is outside", {1920, 500}, screen, {justBelow(1920), 500}},
      {"beyond the bottom right corner", {4000, 4000}, screen, {justBelow(1920), justBelow(1080)}},
      {"before the top left corner", {-5, -0.5}, screen, {0, 0}},
      {"NaN goes to the lower edge", {kNaN, kNaN}, Rect(1920, 100, 1280, 1024), {1920, 100}},
      {"+infinity goes just below the upper edge", {kInf, kInf}, screen, {justBelow(1920), justBelow(1080)}},
      {"-infinity goes to the lower edge", {-kInf, -kInf}, Rect(-1280, -50, 1280, 1024), {-1280, -50}},
      {"a negative size means its standardised area", {1920, 500}, Rect(1920, 1080, -1920, -1080),
       {justBelow(1920), 500}},
  };
  for (const auto& c : cases) {
    const Point clamped = PointerClamp::clamp(c.point, c.bounds);
    EXPECT_EQ(clamped, c.expected) << c.name << ": got (" << clamped.x << ", " << clamped.y << ")";
  }
  // Checks the half-open rule without justBelow: the clamped point is strictly inside, and
  // Rect::contains accepts it.
  EXPECT_LT(PointerClamp::clamp({1920, 500}, screen).x, 1920);
  EXPECT_TRUE(screen.contains(PointerClamp::clamp({kInf, kInf}, screen)));
}

TEST(PointerClamp, RelativeStepsAreClampedLikeAbsolutePoints) {
  const Rect screen(0, 0, 1920, 1080);
  // 100 + 10·2 = 120 and 100 − 5·2 = 90. In the next line, 1910 + 20 = 1930 is past the right edge
  // and ends just below 1920.
  EXPECT_EQ(PointerClamp::accelerated({100, 100}, {10, -5}, 2, screen), (Point{120, 90}));
  EXPECT_EQ(PointerClamp::accelerated({1910, 500}, {10, 0}, 2, screen), (Point{justBelow(1920), 500}));
  // A NaN factor makes both coordinates NaN, and each then goes to the lower edge, 0.
  EXPECT_EQ(PointerClamp::accelerated({100, 100}, {10, 0}, kNaN, screen), (Point{0, 0}));
  EXPECT_EQ(PointerClamp::accelerated({100, 100}, {10, 0}, 1.5, std::nullopt), (Point{115, 100}));
  // 100 − 200 = −100 clamps to 0, and y is 100 + 5 = 105. Without bounds, the infinite x that
  // follows becomes 0.
  EXPECT_EQ(PointerClamp::dragStep({100, 100}, {-200, 5}, screen), (Point{0, 105}));
  EXPECT_EQ(PointerClamp::dragStep({100, 100}, {kInf, 0}, std::nullopt), (Point{0, 100}));
}

}  // namespace
}  // namespace orvelo
