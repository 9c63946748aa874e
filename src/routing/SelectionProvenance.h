#pragma once
// How a display choice was made. Automatic resolution and the routing coordinator treat choices
// differently by it. Encoded as the case name; any other text fails decoding.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class SelectionProvenance {
  // The user chose the display directly (manual selection or a screen binding).
  manual,
  // The user confirmed an automatically proposed display (the Identify flow).
  autoConfirmed,
  // The system chose the display automatically without asking.
  autoHighConfidence,
  // Carried over from the older stored target values.
  legacyMigrated,
  // No decision is recorded (an unowned default).
  none,
};

// A choice the user made or confirmed, as opposed to an automatic one or none.
constexpr bool isUserBackedProvenance(SelectionProvenance provenance) {
  switch (provenance) {
    case SelectionProvenance::manual:
    case SelectionProvenance::autoConfirmed:
    case SelectionProvenance::legacyMigrated:
      return true;
    case SelectionProvenance::autoHighConfidence:
    case SelectionProvenance::none:
      return false;
  }
  return false;
}

template <>
struct EnumText<SelectionProvenance> {
  static constexpr std::array<std::pair<SelectionProvenance, std::string_view>, 5> entries{{
      {SelectionProvenance::manual, "manual"},
      {SelectionProvenance::autoConfirmed, "autoConfirmed"},
      {SelectionProvenance::autoHighConfidence, "autoHighConfidence"},
      {SelectionProvenance::legacyMigrated, "legacyMigrated"},
      {SelectionProvenance::none, "none"},
  }};
};

}  // namespace orvelo
