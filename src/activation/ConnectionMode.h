#pragma once
// How a touch controller is being driven: as a full multi-touch digitizer, as a single pointer
// (a mouse-mode or single-contact controller), or only observed for diagnostics. The descriptor
// facts give a first verdict at connection; touch-mode activation owns the mode from there on,
// and its runtime folds the modes of all connections into the one the user interface shows.
//
// The text of each case is the one users read and the one stored records and JSON carry; reading
// an unknown text gives nothing (enumFromString) or an error (JSON decoding).

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class ConnectionMode {
  fullDigitizer,     // every contact is reported; gestures of several fingers work
  singlePointMouse,  // one contact at most, delivered as a pointer
  diagnostics,       // input is observed and counted, never delivered
};

template <>
struct EnumText<ConnectionMode> {
  static constexpr std::array<std::pair<ConnectionMode, std::string_view>, 3> entries{{
      {ConnectionMode::fullDigitizer, "Full Multi-touch"},
      {ConnectionMode::singlePointMouse, "Single Point"},
      {ConnectionMode::diagnostics, "Diagnostics"},
  }};
};

// The text users see: "Full Multi-touch", "Single Point", "Diagnostics".
constexpr std::string_view description(ConnectionMode mode) { return toString(mode); }

}  // namespace orvelo
