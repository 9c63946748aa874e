#include "decoding/TouchPoint.h"

#include <algorithm>
#include <utility>

namespace orvelo {

void TouchPoint::updateCatalogPeak(std::int64_t& peak, std::span<const TouchPoint> active) {
  const auto n = static_cast<std::int64_t>(active.size());
  if (n <= std::max<std::int64_t>(peak, 2)) return;
  // Frames are small (at most a few dozen contacts): quadratic checks beat building sets.
  for (std::size_t i = 0; i < active.size(); ++i) {
    const auto& a = active[i];
    if (a.x > kMaxCoordinate || a.y > kMaxCoordinate) return;
    for (std::size_t j = i + 1; j < active.size(); ++j) {
      const auto& b = active[j];
      if (a.contactID == b.contactID) return;
      if (a.x == b.x && a.y == b.y) return;
    }
  }
  peak = n;
}

}  // namespace orvelo
