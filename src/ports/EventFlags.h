#pragma once
// Modifier flags of synthesized events and stored key bindings.

#include <cstdint>

namespace orvelo {

// Modifier flags of an event as bit masks, with the values the event services use.
using EventFlags = std::uint64_t;

struct EventFlag {
  static constexpr EventFlags shift = 0x20000;
  static constexpr EventFlags control = 0x40000;
  static constexpr EventFlags option = 0x80000;
  static constexpr EventFlags command = 0x100000;
  // The secondary-function (Fn) key.
  static constexpr EventFlags fn = 0x800000;
};

}  // namespace orvelo
