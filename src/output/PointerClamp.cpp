/*
 * Clamps pointer points per axis to optional display bounds. accelerated and dragStep only add the
 * motion and then share the same clamp.
 */
#include "output/PointerClamp.h"

#include <cmath>
#include <limits>

namespace orvelo::PointerClamp {

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

Point finiteOnly(Point point) { return {finiteOrZero(point.x), finiteOrZero(point.y)}; }

double clampAxis(double value, double lo, double hi) {
  // A rectangle with zero width or height gives lo == hi, and every value on that axis maps to lo.
  if (!(lo < hi)) return lo;  // zero extent
  // The largest double below hi keeps the upper edge open: for bounds from 0 to 1920, a value of
  // 1920 or more becomes a value just under 1920.
  const double largest = std::nextafter(hi, -std::numeric_limits<double>::infinity());
  if (std::isnan(value)) return lo;
  if (value < lo) return lo;  // also -infinity
  if (value > largest) return largest;  // also +infinity
  return value;
}

}  // namespace

Point clamp(Point point, const std::optional<Rect>& bounds) {
  // Without usable bounds the point is only made finite: NaN or infinity becomes 0.
  if (!bounds || bounds->isNull() || bounds->isInfinite()) return finiteOnly(point);
  const Rect& r = *bounds;
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height)) {
    return finiteOnly(point);
  }
  const double minX = r.minX(), maxX = r.maxX(), minY = r.minY(), maxY = r.maxY();
  // Finite origin and size can still overflow when summed into the edges, so the edges are checked
  // again.
  if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) {
    return finiteOnly(point);
  }
  return {clampAxis(point.x, minX, maxX), clampAxis(point.y, minY, maxY)};
}

Point accelerated(Point prev, Point delta, double multiplier, const std::optional<Rect>& bounds) {
  return clamp({prev.x + delta.x * multiplier, prev.y + delta.y * multiplier}, bounds);
}

Point dragStep(Point anchor, Point delta, const std::optional<Rect>& bounds) {
  return clamp({anchor.x + delta.x, anchor.y + delta.y}, bounds);
}

}  // namespace orvelo::PointerClamp
