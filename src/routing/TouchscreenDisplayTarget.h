#pragma once
// The display a touchscreen is bound to: a display by its stable identity (which may be stored),
// or a display of this display session by the system's runtime display number, valid only while
// the routing coordinator's display session keeps `revision` (never stored). Equal when the case
// and every payload value are equal. A plain value; main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

  static TouchscreenDisplayTarget stable(DisplayIdentity identity) {
    return TouchscreenDisplayTarget{Stable{std::move(identity)}};
  }
  static TouchscreenDisplayTarget session(std::uint32_t runtimeID, const Uuid& revision) {
    return TouchscreenDisplayTarget{Session{runtimeID, revision}};
  }

  bool isSessionOnly() const { return std::holds_alternative<Session>(value); }
  // The payload of the target's own case, or null.
  const Stable* asStable() const { return std::get_if<Stable>(&value); }
  const Session* asSession() const { return std::get_if<Session>(&value); }

  friend bool operator==(const TouchscreenDisplayTarget&, const TouchscreenDisplayTarget&) = default;
};

}  // namespace orvelo

// Feeds the case number (0 stable, 1 session), then the identity's UUID text, or the runtime ID
// followed by the revision's UUID text.
template <>
struct std::hash<orvelo::TouchscreenDisplayTarget> {
  std::size_t operator()(const orvelo::TouchscreenDisplayTarget& target) const noexcept {
    auto mix = [](std::size_t seed, std::size_t value) {
      return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
    };
    std::size_t h = std::hash<std::size_t>{}(target.value.index());
    if (const auto* stable = target.asStable()) return mix(h, std::hash<orvelo::DisplayIdentity>{}(stable->identity));
    const auto& session = std::get<orvelo::TouchscreenDisplayTarget::Session>(target.value);
    h = mix(h, std::hash<std::uint32_t>{}(session.runtimeID));
    const auto revision = session.revision.text();
    return mix(h, std::hash<std::string_view>{}(std::string_view(revision.data(), revision.size())));
  }
};
