#pragma once
// The display a touchscreen is bound to: a display by its stable identity (which may be stored),
// or a display of this display session by the system's runtime display number, valid only while
// the session's display list keeps `revision` (never stored). Equal when the case and every
// payload value are equal. A plain value; main thread only.

#include <cstdint>
#include <variant>

#include "foundation/Uuid.h"
#include "routing/DisplayIdentity.h"

namespace orvelo {

struct TouchscreenDisplayTarget {
  struct Stable {
    DisplayIdentity identity;
    friend bool operator==(const Stable&, const Stable&) = default;
  };
  struct Session {
    std::uint32_t runtimeID = 0;
    Uuid revision;
    friend bool operator==(const Session&, const Session&) = default;
  };

  std::variant<Stable, Session> value;

  bool isSessionOnly() const { return std::holds_alternative<Session>(value); }

  friend bool operator==(const TouchscreenDisplayTarget&, const TouchscreenDisplayTarget&) = default;
};

}  // namespace orvelo
