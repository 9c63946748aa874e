/*
 * Checks a calibration corner set in a fixed order and returns either the first failure's message
 * or a valid result with advisories. `checkStoredCorners` tests count, separation, area,
 * orientation and crossing against the device's logical raw range. `check` then adds the strict
 * convexity test of `hasInvertibleCorners`, which `CalibrationMath::verifiesCenter` and
 * `DeviceTouchCalibration` also call. The area and crossing helpers expect perimeter order (TL,
 * TR, BR, BL), so the storage order (TL, TR, BL, BR) is reordered first.
 */
#include "calibration/CalibrationQuality.h"

#include <array>
#include <cmath>

namespace orvelo {
namespace {

constexpr const char* kTooClose = "Two corners are too close — re-tap each corner distinctly";
constexpr const char* kAreaTooSmall = "Calibration area too small — tap more precisely at the corners";
constexpr const char* kCrossed =
    "Corners appear crossed — re-tap in order: top-left, top-right, bottom-left, bottom-right";
constexpr const char* kBadCornerShape = "Each corner must have 4 values [rawX, rawY, targetX, targetY]";
constexpr const char* kNotInvertible = "Corner positions overlap or fold inward. Tap each corner marker again.";
constexpr const char* kNarrowX = "Raw X range is narrow — calibration may be inaccurate horizontally";
constexpr const char* kNarrowY = "Raw Y range is narrow — calibration may be inaccurate vertically";

// Minimum separation of two corners in raw units, before any scale is considered.
constexpr double kMinimumCornerDistance = 1;
// Fractions of the logical range.
constexpr double kMinimumAreaFraction = 1e-4;
// A fraction of the smaller logical axis: 1638.35 raw units for 32767.
constexpr double kMinimumDistanceFraction = 0.05;
// A tenth of an axis, which is 3276.7 for 32767.
constexpr double kOrientationFraction = 0.1;
constexpr double kNarrowSpanFraction = 0.5;

// An invalid result carries its one reason in `warnings`.
CalibrationQuality invalid(std::string reason) { return {false, {std::move(reason)}}; }

double cross(Point origin, Point a, Point b) {
  return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Largest minus smallest of four values; NaN when any value is NaN, whatever its position.
double span(const std::array<double, 4>& values) {
  double lo = values[0], hi = values[0];
  for (double value : values) {
    if (std::isnan(value)) return value;
    if (value < lo) lo = value;
    if (value > hi) hi = value;
  }
  return hi - lo;
}

// The turn at b when walking a -> b -> c.
double turn(Point a, Point b, Point c) { return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x); }

}  // namespace

CalibrationQuality CalibrationQuality::checkStoredCorners(const CalibrationCorners& corners, std::int64_t logicalMaxX,
                                                          std::int64_t logicalMaxY, bool allowSwappedAxes) {
  if (corners.size() != 4) return invalid("Expected 4 corners, got " + std::to_string(corners.size()));
  for (const auto& corner : corners) {
    if (corner.size() != 4) return invalid(kBadCornerShape);
  }
  // Only rawX and rawY are read; the targets only need to be present.
  const std::array<Point, 4> p{Point{corners[0][0], corners[0][1]}, Point{corners[1][0], corners[1][1]},
                               Point{corners[2][0], corners[2][1]}, Point{corners[3][0], corners[3][1]}};
  const double maxX = static_cast<double>(logicalMaxX);
  const double maxY = static_cast<double>(logicalMaxY);

  // The six pairwise distances: (0,1), (0,2), (0,3), (1,2), (1,3), (2,3).
  std::array<double, 6> distances{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = i + 1; j < 4; ++j) distances[n++] = std::hypot(p[i].x - p[j].x, p[i].y - p[j].y);
  }
  // This one-unit test runs before the area test, so coincident corners report "too close" rather
  // than a small area.
  for (double distance : distances) {
    if (distance < kMinimumCornerDistance) return invalid(kTooClose);
  }

  // Swaps BL and BR, which turns storage order into the perimeter walk.
  const std::array<Point, 4> perimeter{p[0], p[1], p[3], p[2]};
  // For 32767 × 32767 the threshold is about 107,368 square raw units.
  if (quadrilateralArea(perimeter) < maxX * maxY * kMinimumAreaFraction) return invalid(kAreaTooSmall);

  const double minimumDistance =
      static_cast<double>(logicalMaxX < logicalMaxY ? logicalMaxX : logicalMaxY) * kMinimumDistanceFraction;
  for (double distance : distances) {
    if (distance < minimumDistance) return invalid(kTooClose);
  }

  // Upright means the top and bottom midpoints differ in y and the left and right midpoints differ
  // in x. Swapped means the same gaps appear on the opposite axes.
  const Point top = midpoint(p[0], p[1]), bottom = midpoint(p[2], p[3]);
  const Point left = midpoint(p[0], p[2]), right = midpoint(p[1], p[3]);
  const bool upright = std::fabs(top.y - bottom.y) >= kOrientationFraction * maxY &&
                       std::fabs(left.x - right.x) >= kOrientationFraction * maxX;
  const bool swapped = std::fabs(top.x - bottom.x) >= kOrientationFraction * maxX &&
                       std::fabs(left.y - right.y) >= kOrientationFraction * maxY;
  if (!upright && !(swapped && allowSwappedAxes)) return invalid(kCrossed);

  // Passing the orientation test does not rule out a bow-tie, which this strict crossing test
  // catches.
  if (!isSimpleQuadrilateral(perimeter)) return invalid(kCrossed);

  CalibrationQuality result{true, {}};
  if (span({p[0].x, p[1].x, p[2].x, p[3].x}) < kNarrowSpanFraction * maxX) result.warnings.emplace_back(kNarrowX);
  if (span({p[0].y, p[1].y, p[2].y, p[3].y}) < kNarrowSpanFraction * maxY) result.warnings.emplace_back(kNarrowY);
  return result;
}

CalibrationQuality CalibrationQuality::check(const CalibrationCorners& corners, std::int64_t logicalMaxX,
                                             std::int64_t logicalMaxY, bool allowSwappedAxes) {
  CalibrationQuality result = checkStoredCorners(corners, logicalMaxX, logicalMaxY, allowSwappedAxes);
  if (!result.isValid) return result;
  // Runs only after the shape checks pass, so their messages take precedence.
  if (!hasInvertibleCorners(corners)) return invalid(kNotInvertible);
  return result;
}

bool CalibrationQuality::hasInvertibleCorners(const CalibrationCorners& corners) {
  const auto q = CalibrationMath::quad(corners);
  if (!q) return false;
  // These are the turns at TR, BR, BL and TL; the quadrilateral is strictly convex exactly when
  // all four share a sign.
  const std::array<double, 4> turns{turn(q->tl, q->tr, q->br), turn(q->tr, q->br, q->bl), turn(q->br, q->bl, q->tl),
                                    turn(q->bl, q->tl, q->tr)};
  bool allPositive = true, allNegative = true;
  for (double t : turns) {
    // A zero or NaN turn fails both comparisons.
    allPositive = allPositive && t > 0;
    allNegative = allNegative && t < 0;
  }
  return allPositive || allNegative;
}

double CalibrationQuality::quadrilateralArea(std::span<const Point> q) {
  if (q.size() != 4) return 0;
  const double sum = q[0].x * q[1].y - q[1].x * q[0].y + q[1].x * q[2].y - q[2].x * q[1].y + q[2].x * q[3].y -
                     q[3].x * q[2].y + q[3].x * q[0].y - q[0].x * q[3].y;
  return std::fabs(sum) / 2;
}

bool CalibrationQuality::isSimpleQuadrilateral(std::span<const Point> q) {
  if (q.size() != 4) return false;
  const auto crosses = [](Point a, Point b, Point c, Point d) {
    // Segments ab and cd cross only when each straddles the other's line. A zero product, from a
    // touching or collinear endpoint, does not count.
    return cross(a, b, c) * cross(a, b, d) < 0 && cross(c, d, a) * cross(c, d, b) < 0;
  };
  // Edges 0–1 against 2–3 and 1–2 against 3–0: the two pairs of opposite edges.
  return !crosses(q[0], q[1], q[2], q[3]) && !crosses(q[1], q[2], q[3], q[0]);
}

}  // namespace orvelo
