#pragma once
// The state of a descriptor input route: whether a touchscreen's raw reports or its element values
// are the input. Defined here beside the route that moves between these states; input observation
// snapshots carry it as InputObservationSnapshot::DescriptorRouteState. Text values are the case
// names (JSON encodes and decodes them through EnumText).

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class DescriptorRouteState {
  waitingForTouch,   // collecting until a first two-contact report with an armed proof
  observing,         // collecting evidence from both paths
  elementsRetained,  // observation ended; element values stay the input (final)
  descriptorActive,  // raw reports are the input
  recovering,        // a raw report was rejected; output stopped until a valid all-up report
  elementsRestored,  // after a rejection the element values became the input again (final)
};

template <>
struct EnumText<DescriptorRouteState> {
  using E = DescriptorRouteState;
  static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
      {E::waitingForTouch, "waitingForTouch"},
      {E::observing, "observing"},
      {E::elementsRetained, "elementsRetained"},
      {E::descriptorActive, "descriptorActive"},
      {E::recovering, "recovering"},
      {E::elementsRestored, "elementsRestored"},
  }};
};

}  // namespace orvelo
