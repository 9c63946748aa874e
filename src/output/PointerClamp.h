#pragma once
// Keeps pointer positions on the display that pointer output targets. The bounds are half-open:
// a clamped point lies in [minX, maxX) x [minY, maxY), so the cursor stays on the target display
// even at its right and bottom edges (the edge itself belongs to the display beyond). Without
// usable bounds (none, null, infinite or with a non-finite component) points are only made finite.
// Pure functions; never yield a non-finite coordinate.

#include <optional>

#include "foundation/Geometry.h"

namespace orvelo::PointerClamp {

// NaN goes to the lower edge, +infinity to the largest value below the upper edge, -infinity to
// the lower edge; on an axis of zero extent every coordinate becomes the lower edge. Without
// usable bounds a non-finite coordinate becomes 0.
Point clamp(Point point, const std::optional<Rect>& bounds);

// `prev` + `delta` x `multiplier` on each axis, clamped.
Point accelerated(Point prev, Point delta, double multiplier, const std::optional<Rect>& bounds);

// `anchor` + `delta` on each axis, clamped.
Point dragStep(Point anchor, Point delta, const std::optional<Rect>& bounds);

}  // namespace orvelo::PointerClamp
