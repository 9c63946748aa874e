#include "calibration/CalibrationMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calibration/CalibrationQuality.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using orvelo::nonfinite::kNaN;
using orvelo::nonfinite::kInf;

const CalibrationCorners kFullRange{{0, 0, 0, 0}, {32767, 0, 0, 0}, {0, 32767, 0, 0}, {32767, 32767, 0, 0}};

// A tilted, non-parallel quadrilateral, as a slightly rotated and keystoned panel gives.
const CalibrationCorners kSkewed{{2100, 1500, 0, 0}, {30500, 2600, 0, 0}, {1200, 29800, 0, 0}, {31800, 31100, 0, 0}};

Point mapThrough(const CalibrationCorners& c, double rawX, double rawY, const Rect& screen) {
  const auto mapped = CalibrationMath::apply(rawX, rawY, c[0], c[1], c[2], c[3], screen);
  EXPECT_TRUE(mapped);
  return mapped.value_or(Point{kNaN, kNaN});
}

TEST(CalibrationMath, TargetsAreInsetInCornerOrder) {
  const auto targets = calibrationTargets(Rect(100, 50, 1000, 800), CalibrationMath::cornerMargin);
  EXPECT_EQ(targets[0], (Point{180, 130}));
  EXPECT_EQ(targets[1], (Point{1020, 130}));
  EXPECT_EQ(targets[2], (Point{180, 770}));
  EXPECT_EQ(targets[3], (Point{1020, 770}));
}

TEST(CalibrationMath, FullRangeCornersMapOntoTargetsAndCentre) {
  const Rect screen(0, 0, 1920, 1080);
  EXPECT_EQ(mapThrough(kFullRange, 0, 0, screen), (Point{80, 80}));
  EXPECT_EQ(mapThrough(kFullRange, 32767, 32767, screen), (Point{1840, 1000}));
  const Point centre = mapThrough(kFullRange, 16383.5, 16383.5, screen);
  EXPECT_NEAR(centre.x, 960, 1e-9);
  EXPECT_NEAR(centre.y, 540, 1e-9);
}

// The four captured taps must land exactly on the four targets they were captured for, on any
// display (including one left of and above the primary display), for a skewed quadrilateral.
TEST(CalibrationMath, CapturedTapsLandOnTheirTargets) {
  for (const Rect& screen : {Rect(0, 0, 1920, 1080), Rect(-1280, -200, 1280, 1024), Rect(1920, 0, 2560, 1440)}) {
    const auto targets = calibrationTargets(screen, CalibrationMath::cornerMargin);
    for (std::size_t i = 0; i < 4; ++i) {
      const Point mapped = mapThrough(kSkewed, kSkewed[i][0], kSkewed[i][1], screen);
      EXPECT_NEAR(mapped.x, targets[i].x, 1e-6) << "corner " << i;
      EXPECT_NEAR(mapped.y, targets[i].y, 1e-6) << "corner " << i;
    }
  }
}

// A touchscreen mounted turned on its display gives its raw corners in a rotated order; the
// inverse must still put each captured tap on its own target.
TEST(CalibrationMath, RotatedGlassStillMapsCornersOntoTargets) {
  const double m = 32767;
  struct Case {
    const char* name;
    CalibrationCorners corners;
  } cases[] = {
      {"90", {{m, 0, 0, 0}, {m, m, 0, 0}, {0, 0, 0, 0}, {0, m, 0, 0}}},
      {"180", {{m, m, 0, 0}, {0, m, 0, 0}, {m, 0, 0, 0}, {0, 0, 0, 0}}},
      {"270", {{0, m, 0, 0}, {0, 0, 0, 0}, {m, m, 0, 0}, {m, 0, 0, 0}}},
  };
  const Rect screen(0, 0, 1920, 1080);
  const auto targets = calibrationTargets(screen, CalibrationMath::cornerMargin);
  for (const auto& c : cases) {
    EXPECT_TRUE(CalibrationQuality::hasInvertibleCorners(c.corners)) << c.name;
    for (std::size_t i = 0; i < 4; ++i) {
      const Point mapped = mapThrough(c.corners, c.corners[i][0], c.corners[i][1], screen);
      EXPECT_NEAR(mapped.x, targets[i].x, 1e-6) << c.name << " corner " << i;
      EXPECT_NEAR(mapped.y, targets[i].y, 1e-6) << c.name << " corner " << i;
    }
  }
}

// Outside the quadrilateral the mapping extrapolates at most half a span beyond the targets
// and never leaves the rectangle; NaN goes to the upper limits, infinities to their side.
TEST(CalibrationMath, OutOfRangeAndNonFiniteInputStayOnTheRectangle) {
  struct Case {
    const char* name;
    double rawX, rawY;
    Rect screen;
    Point expected;
  } cases[] = {
      // 200-point display: half a span (20 points) beyond the 80-point targets.
      {"far outside, small display, low", -1e9, -1e9, Rect(0, 0, 200, 200), {60, 60}},
      {"far outside, small display, high", 1e9, 1e9, Rect(0, 0, 200, 200), {140, 140}},
      // Large display: half a span would leave the display, so the edge holds.
      {"far outside, large display", -1e9, 1e9, Rect(100, 100, 1920, 1080), {100, 1180}},
      {"NaN", kNaN, kNaN, Rect(0, 0, 1920, 1080), {1920, 1080}},
      {"+infinity", kInf, kInf, Rect(0, 0, 1920, 1080), {1920, 1080}},
      {"-infinity", -kInf, -kInf, Rect(0, 0, 1920, 1080), {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapThrough(kFullRange, c.rawX, c.rawY, c.screen), c.expected) << c.name;
    const Point skewed = mapThrough(kSkewed, c.rawX, c.rawY, c.screen);
    EXPECT_TRUE(skewed.x >= c.screen.minX() && skewed.x <= c.screen.maxX()) << c.name;
    EXPECT_TRUE(skewed.y >= c.screen.minY() && skewed.y <= c.screen.maxY()) << c.name;
  }
}

TEST(CalibrationMath, DegenerateCornersStopAtTheStartValueInsteadOfDiverging) {
  const CalibrationCorners collapsed{{500, 500}, {500, 500}, {500, 500}, {500, 500}};
  EXPECT_EQ(mapThrough(collapsed, 30000, 100, Rect(0, 0, 1000, 600)), (Point{500, 300}));
  const CalibrationCorners line{{0, 0}, {32767, 0}, {0, 0}, {32767, 0}};  // no height at all
  const Point p = mapThrough(line, 16383.5, 9000, Rect(0, 0, 1000, 600));
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(CalibrationMath, MalformedCornersAreRefusedNotMapped) {
  const std::vector<double> good{0, 0}, shortCorner{0};
  const Rect screen(0, 0, 800, 600);
  EXPECT_FALSE(CalibrationMath::apply(1, 1, shortCorner, good, good, good, screen));
  EXPECT_FALSE(CalibrationMath::apply(1, 1, good, good, good, {}, screen));
  EXPECT_FALSE(CalibrationMath::quad({{0, 0}, {1, 0}, {0, 1}}));
  EXPECT_FALSE(CalibrationMath::quad({{0, 0}, {1, 0}, {0, 1}, {1}}));
}

TEST(CalibrationMath, LinearAppliesTheClockwiseRotation) {
  const Rect screen(100, 200, 1000, 500);
  struct Case {
    std::int64_t rotation;
    Point expected;  // for raw (32767, 0): the right end of the glass's top edge
  } cases[] = {
      {0, {1100, 200}}, {90, {1100, 700}},  {180, {100, 700}},  {270, {100, 200}},
      {-90, {100, 200}}, {450, {1100, 700}}, {45, {1100, 200}}, {-360, {1100, 200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalibrationMath::linear(32767, 0, screen, c.rotation), c.expected) << c.rotation;
  }
}

TEST(CalibrationMath, LinearLimitsFractionsAndUsesTheStandardisedSize) {
  const Rect screen(0, 0, 1000, 500);
  EXPECT_EQ(CalibrationMath::linear(-5, 99999, screen, 0), (Point{0, 500}));
  EXPECT_EQ(CalibrationMath::linear(kNaN, kNaN, screen, 0), (Point{1000, 500}));
  EXPECT_EQ(CalibrationMath::linear(-kInf, kInf, screen, 0), (Point{0, 500}));
  // A rectangle given with a negative width keeps its stored origin and scales by the magnitude.
  EXPECT_EQ(CalibrationMath::linear(32767, 0, Rect(100, 0, -1000, 500), 0), (Point{1100, 0}));
}

TEST(CalibrationMath, CentreCheckAcceptsTapsWithin25Points) {
  const Rect screen(0, 0, 1920, 1080);
  // One raw unit is 1760/32767 points horizontally; 400 units is about 21.5 points, 500 about 26.9.
  EXPECT_TRUE(CalibrationMath::verifiesCenter(16384, 16384, kFullRange, screen));
  EXPECT_TRUE(CalibrationMath::verifiesCenter(16384 + 400, 16384, kFullRange, screen));
  EXPECT_FALSE(CalibrationMath::verifiesCenter(16384 + 500, 16384, kFullRange, screen));
  EXPECT_FALSE(CalibrationMath::verifiesCenter(0, 0, kFullRange, screen));
}

TEST(CalibrationMath, CentreCheckRefusesUnusableInput) {
  const CalibrationCorners concave{{0, 0, 0, 0}, {30000, 0, 0, 0}, {0, 30000, 0, 0}, {9000, 9000, 0, 0}};
  EXPECT_FALSE(CalibrationMath::verifiesCenter(16384, 16384, concave, Rect(0, 0, 1920, 1080)));
  for (const Rect& screen : {Rect(0, 0, 160, 1080), Rect(0, 0, 1920, 160), Rect(0, 0, kNaN, 1080),
                             Rect(0, 0, 1920, kInf)}) {
    EXPECT_FALSE(CalibrationMath::verifiesCenter(16384, 16384, kFullRange, screen));
  }
  EXPECT_TRUE(CalibrationMath::verifiesCenter(16384, 16384, kFullRange, Rect(0, 0, 161, 161)));
}

}  // namespace
}  // namespace orvelo
