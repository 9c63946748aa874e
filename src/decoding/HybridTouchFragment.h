#pragma once
// One decoded report of a single-slot hybrid controller: one contact of a frame that several
// consecutive reports make up. Known to the observation that assembles frames as
// HybridTouchObservation::Fragment.

#include <cstdint>
#include <optional>

#include "decoding/TouchPoint.h"

namespace orvelo {

struct HybridTouchFragment {
  std::optional<std::int64_t> scan;      // Scan Time; absent when the layout has none
  std::int64_t count = 0;                // Contact Count: >= 1 on a frame's first report, 0 after
  std::optional<std::int64_t> capacity;  // Contact Count Maximum; absent when the layout has none
  std::uint8_t contactID = 0;
  std::optional<TouchPoint> point;       // present only while the contact touches

  // Points compare by position only (their ids are drawn afresh per report).
  friend bool operator==(const HybridTouchFragment& a, const HybridTouchFragment& b) {
    if (a.scan != b.scan || a.count != b.count || a.capacity != b.capacity || a.contactID != b.contactID) return false;
    if (a.point.has_value() != b.point.has_value()) return false;
    return !a.point || (a.point->x == b.point->x && a.point->y == b.point->y);
  }
};

}  // namespace orvelo
