#pragma once
// What one recognised gesture submitted to the system: a scroll update or a zoom update. A gesture
// that submitted neither has no value at all (std::optional<TouchGestureOutput> is empty).

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class TouchGestureOutput {
  scroll,
  zoom,
};

template <>
struct EnumText<TouchGestureOutput> {
  static constexpr std::array<std::pair<TouchGestureOutput, std::string_view>, 2> entries{{
      {TouchGestureOutput::scroll, "scroll"},
      {TouchGestureOutput::zoom, "zoom"},
  }};
};

}  // namespace orvelo
