#pragma once
// Validation of a captured or stored calibration corner set, with the texts the calibration
// overlay shows. A result is a value: either valid (with up to two advisory warnings) or invalid
// with exactly one text saying why. Pure; safe on any thread.
//
// Corner order: top-left, top-right, bottom-left, bottom-right; each corner is
// [rawX, rawY, targetX, targetY] (the targets are carried, never examined).

#include <span>
#include <string>
#include <vector>

#include "calibration/CalibrationMath.h"
#include "foundation/Geometry.h"

namespace orvelo {

struct CalibrationQuality {
  bool isValid = false;
  // Invalid: exactly one reason. Valid: zero, one or two advisories (X first, then Y).
  std::vector<std::string> warnings;

  // Full validation of a freshly captured set: the shape checks, then invertibility.
  static CalibrationQuality check(const CalibrationCorners& corners, std::int64_t logicalMaxX,
                                  std::int64_t logicalMaxY, bool allowSwappedAxes);

  // The shape checks alone, in order; the first failing one decides.
  static CalibrationQuality checkStoredCorners(const CalibrationCorners& corners, std::int64_t logicalMaxX,
                                               std::int64_t logicalMaxY, bool allowSwappedAxes);

  // Whether the raw corners, walked round the perimeter (TL, TR, BR, BL), turn strictly the same
  // way at every corner: a strictly convex quadrilateral, so the corner inverse is well defined.
  // Needs exactly four corners of at least two values each; NaN or collinear corners fail.
  static bool hasInvertibleCorners(const CalibrationCorners& corners);

  // Half the absolute shoelace sum over the points in the given order; 0 unless exactly four.
  static double quadrilateralArea(std::span<const Point> points);

  // False when the polygon's opposite edges cross strictly (touching or collinear edges do not
  // count); false unless exactly four points.
  static bool isSimpleQuadrilateral(std::span<const Point> points);

  friend bool operator==(const CalibrationQuality&, const CalibrationQuality&) = default;
};

}  // namespace orvelo
