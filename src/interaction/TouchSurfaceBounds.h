#pragma once
// The one rule for a rectangle that may bound a touch surface, a window, a display or a piece of
// selected text: the accessibility interface and the window list answer with any numbers, and the
// geometry built on them (containment, intersection) is only meaningful for proper rectangles.

#include <cmath>

#include "foundation/Geometry.h"

namespace orvelo {

// Not the null or the infinite rectangle, with finite edges and a positive width and height.
inline bool hasValidBounds(const Rect& rect) {
  if (rect.isNull() || rect.isInfinite()) return false;
  if (!std::isfinite(rect.minX()) || !std::isfinite(rect.maxX()) || !std::isfinite(rect.minY()) ||
      !std::isfinite(rect.maxY())) {
    return false;
  }
  return rect.width() > 0 && rect.height() > 0;
}

}  // namespace orvelo
