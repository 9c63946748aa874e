#pragma once
// The text interfaces an element under a finger advertises: whether its selection can be read
// (one range or several), whether a position can be turned into a character range and a range
// into screen bounds, whether it offers the action that shows its menu, and whether its value is
// settable. Advertised only: nothing here proves the element behaves that way. A plain value;
// the support report embeds it with all seven keys always present.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"

namespace orvelo {

struct TouchTextCapabilities {
  enum class ValueAccess {
    unknown,      // the settable query failed
    settable,
    notSettable,
  };

  static constexpr std::string_view kAdvertisedInterfaces = "advertisedInterfaces";

  std::string evidenceKind{kAdvertisedInterfaces};  // where the facts come from
  bool selectedRange = false;           // "AXSelectedTextRange" is advertised
  bool multipleSelectedRanges = false;  // "AXSelectedTextRanges" is advertised
  bool rangeAtPosition = false;         // "AXRangeForPosition" is advertised
  bool boundsForRange = false;          // "AXBoundsForRange" is advertised
  bool showMenu = false;                // the action "AXShowMenu" is advertised
  ValueAccess valueAccess = ValueAccess::unknown;

  // Enough to place a selection anchor: bounds of a range, a readable selection and the range
  // under a point.
  bool hasSelectionGeometryInterface() const {
    return boundsForRange && (selectedRange || multipleSelectedRanges) && rangeAtPosition;
  }

  friend bool operator==(const TouchTextCapabilities&, const TouchTextCapabilities&) = default;
};

template <>
struct EnumText<TouchTextCapabilities::ValueAccess> {
  using V = TouchTextCapabilities::ValueAccess;
  static constexpr std::array<std::pair<V, std::string_view>, 3> entries{{
      {V::unknown, "unknown"},
      {V::settable, "settable"},
      {V::notSettable, "notSettable"},
  }};
};

void to_json(nlohmann::json& json, const TouchTextCapabilities& capabilities);

}  // namespace orvelo
