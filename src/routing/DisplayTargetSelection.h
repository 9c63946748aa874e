#pragma once
// A chosen output display, as stored and passed around: the display's identity when it has one
// and its 0-based position in the topology when it was chosen. For a display without identity
// the position is the only reference; for one with identity it follows the display's current
// position. Negative positions are kept and simply never resolve.
//
// JSON: {"identity": "<UUID>", "compatibilityIndex": 0}; "identity" is left out when absent,
// "compatibilityIndex" is required.

#include <cstdint>
#include <optional>
#include <variant>

#include "foundation/Json.h"
#include "routing/DisplayIdentity.h"

namespace orvelo {

struct DisplayTargetSelection {
  std::optional<DisplayIdentity> identity;
  std::int64_t compatibilityIndex = 0;

  friend bool operator==(const DisplayTargetSelection&, const DisplayTargetSelection&) = default;
};

void to_json(nlohmann::json& json, const DisplayTargetSelection& selection);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<DisplayTargetSelection> {
  static Expected<DisplayTargetSelection, JsonError> decode(const Json& value);
};
}  // namespace json

// How a selection was found in a topology.
class DisplayTargetResolution {
 public:
  // The selection's identity is carried by exactly this display.
  struct MatchedIdentity {
    std::int64_t index;
    friend bool operator==(const MatchedIdentity&, const MatchedIdentity&) = default;
  };
  // A selection without identity points at this index; `migrateTo` is that display's identity.
  struct LegacyIndex {
    std::int64_t index;
    std::optional<DisplayIdentity> migrateTo;
    friend bool operator==(const LegacyIndex&, const LegacyIndex&) = default;
  };
  // The selection's display was not found (or its index is out of range); the index is the
  // primary display's (0).
  struct IdentityAbsentPrimaryFallback {
    std::int64_t index;
    friend bool operator==(const IdentityAbsentPrimaryFallback&, const IdentityAbsentPrimaryFallback&) = default;
  };
  // Several displays carry the selection's identity; the index is the first carrier's.
  struct AmbiguousIdentity {
    std::int64_t index;
    std::int64_t matchCount;
    friend bool operator==(const AmbiguousIdentity&, const AmbiguousIdentity&) = default;
  };
  // The topology has no displays.
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  using Value = std::variant<MatchedIdentity, LegacyIndex, IdentityAbsentPrimaryFallback, AmbiguousIdentity, None>;

  explicit DisplayTargetResolution(Value value) : value_(std::move(value)) {}

  static DisplayTargetResolution matchedIdentity(std::int64_t index) {
    return DisplayTargetResolution(MatchedIdentity{index});
  }
  static DisplayTargetResolution legacyIndex(std::int64_t index, std::optional<DisplayIdentity> migrateTo) {
    return DisplayTargetResolution(LegacyIndex{index, std::move(migrateTo)});
  }
  static DisplayTargetResolution identityAbsentPrimaryFallback(std::int64_t index) {
    return DisplayTargetResolution(IdentityAbsentPrimaryFallback{index});
  }
  static DisplayTargetResolution ambiguousIdentity(std::int64_t index, std::int64_t matchCount) {
    return DisplayTargetResolution(AmbiguousIdentity{index, matchCount});
  }
  static DisplayTargetResolution none() { return DisplayTargetResolution(None{}); }

  const Value& value() const { return value_; }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }
  // The display index every case but `none` carries.
  std::optional<std::int64_t> index() const;

  friend bool operator==(const DisplayTargetResolution&, const DisplayTargetResolution&) = default;

 private:
  Value value_;
};

}  // namespace orvelo
