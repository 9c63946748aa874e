#pragma once
// How a touch controller is being driven: as a full multi-touch digitizer, as a single pointer
// (a mouse-mode or single-contact controller), or only observed for diagnostics. The descriptor
// facts give a first verdict at connection; touch-mode activation owns the mode from there on.
//
// Defined here rather than with activation because the device layer's capability verdict, which
// sits below activation in the layer order, already speaks of it.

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
      {ConnectionMode::fullDigitizer, "fullDigitizer"},
      {ConnectionMode::singlePointMouse, "singlePointMouse"},
      {ConnectionMode::diagnostics, "diagnostics"},
  }};
};

// The text users see: "Full Multi-touch", "Single Point", "Diagnostics".
constexpr std::string_view description(ConnectionMode mode) {
  switch (mode) {
    case ConnectionMode::fullDigitizer:
      return "Full Multi-touch";
    case ConnectionMode::singlePointMouse:
      return "Single Point";
    case ConnectionMode::diagnostics:
      return "Diagnostics";
  }
  return "Diagnostics";
}

}  // namespace orvelo
