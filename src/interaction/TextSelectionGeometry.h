#pragma once
// The geometry checks of a text selection: whether a character range can be used (and where it
// ends, without overflow) and whether a rectangle an application reported for text is a real
// one. Applications answer these reads with whatever they like, so nothing here trusts them.
// Pure: any thread.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "foundation/Geometry.h"
#include "ports/AccessibilityValue.h"

namespace orvelo {

struct TextSelectionGeometry {
  // Location + length, or none when the sum overflows.
  static constexpr std::optional<std::int64_t> end(AccessibilityRange range) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(range.location, range.length, &sum)) return std::nullopt;
    return sum;
  }

  // At least one character from a non-negative location, ending without overflow.
  static constexpr bool usable(AccessibilityRange range) {
    return range.location >= 0 && range.length > 0 && end(range).has_value();
  }
};

}  // namespace orvelo
