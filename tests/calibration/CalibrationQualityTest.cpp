/*
 * Tests CalibrationQuality, which judges captured corners of the form [rawX, rawY, targetX,
 * targetY]. check runs its steps in a fixed order. The first failing step gives a false result
 * with that step's single message. Corners that pass can still carry narrow-range warnings
 * alongside a true result. The file also covers checkStoredCorners, which leaves out the
 * invertibility step, hasInvertibleCorners on two-value and four-value corners, and the polygon
 * helpers quadrilateralArea and isSimpleQuadrilateral.
 */
#include "calibration/CalibrationQuality.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using orvelo::nonfinite::kNaN;
// The largest raw coordinate; a square from 0 to M spans the whole glass.
constexpr double M = 32767;

// EXPECT_EQ compares the whole CalibrationQuality, so these texts must match the checker's
// messages character for character, dashes included.
const std::string kTooClose = "Two corners are too close — re-tap each corner distinctly";
const std::string kAreaTooSmall = "Calibration area too small — tap more precisely at the corners";
const std::string kCrossed =
    "Corners appear crossed — re-tap in order: top-left, top-right, bottom-left, bottom-right";
const std::string kNotInvertible = "Corner positions overlap or fold inward. Tap each corner marker again.";
const std::string kNarrowX = "Raw X range is narrow — calibration may be inaccurate horizontally";
const std::string kNarrowY = "Raw Y range is narrow — calibration may be inaccurate vertically";

// Captured corners [rawX, rawY, targetX, targetY] from raw positions in corner order.
CalibrationCorners captured(std::initializer_list<std::pair<double, double>> raw) {
  // The targets are zero because only the raw positions vary between cases.
  CalibrationCorners out;
  for (const auto& [x, y] : raw) out.push_back({x, y, 0, 0});
  return out;
}

struct QualityCase {
  const char* name;
  CalibrationCorners corners;
  // Used as both the X and the Y maximum when check is called.
  std::int64_t logicalMax;
  bool allowSwappedAxes;
  CalibrationQuality expected;
};

TEST(CalibrationQuality, CheckDecidesByTheFirstFailingStep) {
  const QualityCase cases[] = {
      {"full square", captured({{0, 0}, {M, 0}, {0, M}, {M, M}}), 32767, false, {true, {}}},
      {"three corners", captured({{0, 0}, {M, 0}, {0, M}}), 32767, false, {false, {"Expected 4 corners, got 3"}}},
      {"no corners", {}, 32767, false, {false, {"Expected 4 corners, got 0"}}},
      {"corner without targets",
       {{0, 0, 0, 0}, {M, 0}, {0, M, 0, 0}, {M, M, 0, 0}},
       32767,
       false,
       {false, {"Each corner must have 4 values [rawX, rawY, targetX, targetY]"}}},
      {"two identical corners", captured({{0, 0}, {0, 0}, {0, M}, {M, M}}), 32767, false, {false, {kTooClose}}},
      // TL and TR exchanged: the crossed polygon's signed areas cancel before any crossing check.
      {"TL and TR exchanged", captured({{M, 0}, {0, 0}, {0, M}, {M, M}}), 32767, false, {false, {kAreaTooSmall}}},
      {"bottom corners 1000 apart", captured({{0, 0}, {M, 0}, {0, M}, {1000, M}}), 32767, false, {false, {kTooClose}}},
      {"BL and BR reversed",
       captured({{12288, 4096}, {28672, 0}, {24576, 24576}, {0, 28672}}),
       32767,
       false,
       {false, {kCrossed}}},
      {"quarter turn, swap not allowed", captured({{M, 0}, {M, M}, {0, 0}, {0, M}}), 32767, false, {false, {kCrossed}}},
      {"quarter turn, swap allowed", captured({{M, 0}, {M, M}, {0, 0}, {0, M}}), 32767, true, {true, {}}},
      {"concave", captured({{0, 0}, {30000, 0}, {0, 30000}, {9000, 9000}}), 32767, false, {false, {kNotInvertible}}},
      {"40% by 80%", captured({{0, 0}, {13107, 0}, {0, 26214}, {13107, 26214}}), 32767, false, {true, {kNarrowX}}},
      {"narrow both ways", captured({{0, 0}, {13107, 0}, {0, 13107}, {13107, 13107}}), 32767, false,
       {true, {kNarrowX, kNarrowY}}},
      {"NaN corner", captured({{kNaN, 0}, {M, 0}, {0, M}, {M, M}}), 32767, true, {false, {kCrossed}}},
      // Boundaries on a 100-unit range: midpoint separation exactly 10 % passes, just under fails.
      {"separation exactly 10%", captured({{0, 0}, {10, 0}, {0, 10}, {10, 10}}), 100, false,
       {true, {"Raw X range is narrow — calibration may be inaccurate horizontally",
               "Raw Y range is narrow — calibration may be inaccurate vertically"}}},
      {"separation 9.9%", captured({{0, 0}, {9.9, 0}, {0, 9.9}, {9.9, 9.9}}), 100, false, {false, {kCrossed}}},
      // On a 10-unit range a distance of exactly 1 passes the absolute minimum, 0.99 does not.
      {"distance exactly 1", captured({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 10, false, {true, {kNarrowX, kNarrowY}}},
      {"distance 0.99", captured({{0, 0}, {0.99, 0}, {0, 0.99}, {0.99, 0.99}}), 10, false, {false, {kTooClose}}},
  };
  for (const auto& c : cases) {
    // The same logicalMax goes to both axes; allowSwappedAxes is what lets the quarter-turned
    // corners pass.
    EXPECT_EQ(CalibrationQuality::check(c.corners, c.logicalMax, c.logicalMax, c.allowSwappedAxes), c.expected)
        << c.name;
  }
}

// The same concave corners that check refuses as not invertible pass checkStoredCorners, which
// shows the stored check skips that step.
TEST(CalibrationQuality, StoredCheckSkipsInvertibility) {
  const auto concave = captured({{0, 0}, {30000, 0}, {0, 30000}, {9000, 9000}});
  EXPECT_EQ(CalibrationQuality::checkStoredCorners(concave, 32767, 32767, false), (CalibrationQuality{true, {}}));
  EXPECT_FALSE(CalibrationQuality::hasInvertibleCorners(concave));
}

// Both corner forms are read by their first two values. Any orientation is accepted, mirrored or
// quarter-turned, but a concave shape, three collinear corners, a crossed order, a NaN or a wrong
// count or length makes it false.
TEST(CalibrationQuality, InvertibleMeansStrictlyConvexRoundThePerimeter) {
  const struct {
    const char* name;
    CalibrationCorners corners;
    bool expected;
  } cases[] = {
      {"square, stored form", {{0, 0}, {M, 0}, {0, M}, {M, M}}, true},
      {"square, captured form", captured({{0, 0}, {M, 0}, {0, M}, {M, M}}), true},
      {"mirror image", {{M, 0}, {0, 0}, {M, M}, {0, M}}, true},
      {"quarter turn", {{M, 0}, {M, M}, {0, 0}, {0, M}}, true},
      {"concave", {{0, 0}, {30000, 0}, {0, 30000}, {9000, 9000}}, false},
      {"three collinear", {{0, 0}, {16000, 0}, {0, M}, {M, 0}}, false},
      {"crossed", {{M, 0}, {0, 0}, {0, M}, {M, M}}, false},
      {"NaN", {{0, kNaN}, {M, 0}, {0, M}, {M, M}}, false},
      {"three corners", {{0, 0}, {M, 0}, {0, M}}, false},
      {"short corner", {{0, 0}, {M, 0}, {0, M}, {M}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CalibrationQuality::hasInvertibleCorners(c.corners), c.expected) << c.name;
}

TEST(CalibrationQuality, AreaAndSimplicityOfAPolygon) {
  const std::vector<Point> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const std::vector<Point> bowTie{{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  const std::vector<Point> touching{{0, 0}, {2, 0}, {1, 0}, {0, 2}};  // an end point lies on an edge
  EXPECT_EQ(CalibrationQuality::quadrilateralArea(square), 4);
  // The bow tie's two triangles have opposite signs and cancel to zero.
  EXPECT_EQ(CalibrationQuality::quadrilateralArea(bowTie), 0);
  // Fewer than four points give zero area instead of failing.
  EXPECT_EQ(CalibrationQuality::quadrilateralArea(std::vector<Point>(square.begin(), square.begin() + 3)), 0);
  EXPECT_TRUE(CalibrationQuality::isSimpleQuadrilateral(square));
  EXPECT_FALSE(CalibrationQuality::isSimpleQuadrilateral(bowTie));
  // A corner that only touches another edge is not taken as a crossing, so the polygon still
  // counts as simple.
  EXPECT_TRUE(CalibrationQuality::isSimpleQuadrilateral(touching));
  EXPECT_FALSE(CalibrationQuality::isSimpleQuadrilateral(std::vector<Point>(square.begin(), square.begin() + 3)));
}

}  // namespace
}  // namespace orvelo
