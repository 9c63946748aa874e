#pragma once
// Names the display pointer output currently targets. Whenever the token (or the output frame)
// changes, pointer and gesture state are reset so a touch sequence never continues on another
// display. Every case carries the target's runtime display ID, so the token also changes when the
// same display comes back under a new system display ID.

#include <cstdint>
#include <optional>
#include <variant>

#include "foundation/Geometry.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class PointerTargetToken {
 public:
  struct UniqueIdentity {
    DisplayIdentity identity;
    std::optional<std::uint32_t> runtimeID;
    friend bool operator==(const UniqueIdentity&, const UniqueIdentity&) = default;
  };
  struct IdentityAtIndex {
    DisplayIdentity identity;
    std::int64_t index;
    std::int64_t matchCount;
    std::optional<std::uint32_t> runtimeID;
    friend bool operator==(const IdentityAtIndex&, const IdentityAtIndex&) = default;
  };
  struct LegacyIndex {
    std::int64_t index;
    std::optional<std::uint32_t> runtimeID;
    friend bool operator==(const LegacyIndex&, const LegacyIndex&) = default;
  };
  struct PrimaryFallback {
    std::optional<DisplayIdentity> primaryIdentity;
    std::int64_t index;
    std::optional<std::uint32_t> runtimeID;
    friend bool operator==(const PrimaryFallback&, const PrimaryFallback&) = default;
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  using Value = std::variant<UniqueIdentity, IdentityAtIndex, LegacyIndex, PrimaryFallback, Empty>;

  explicit PointerTargetToken(Value value) : value_(std::move(value)) {}
  // The token of the display a selection resolved to in a topology.
  PointerTargetToken(const DisplayTopology& topology, const DisplayTargetResolution& resolution,
                     const DisplayTargetSelection& selection);

  static PointerTargetToken empty() { return PointerTargetToken(Empty{}); }

  const Value& value() const { return value_; }

  // Whether pointer output must drop an ongoing sequence when its target moves from
  // (old, oldBounds) to (new, newBounds): a different token, or bounds that appear, disappear or
  // differ.
  static bool shouldReset(const PointerTargetToken& oldToken, const PointerTargetToken& newToken,
                          const std::optional<Rect>& oldBounds, const std::optional<Rect>& newBounds);

  friend bool operator==(const PointerTargetToken&, const PointerTargetToken&) = default;

 private:
  Value value_;
};

}  // namespace orvelo
