#pragma once
// The kind of catalog evidence behind the display the setup check suggests for its touchscreen.
// Produced by the routing coordinator with its suggestion and written into the support package;
// kept apart from the package so that routing does not pull in the package's headers.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class DisplaySuggestionBasis {
  documentedControllerAssociation,  // the controller is documented as belonging to that display
  documentedTouchscreen,            // the display is a documented touchscreen model
  documentedDisplayName,            // the display's name matches a documented touchscreen model
  documentedManufacturerNumber,     // its maker's code and model number match one
};

template <>
struct EnumText<DisplaySuggestionBasis> {
  using B = DisplaySuggestionBasis;
  static constexpr std::array<std::pair<B, std::string_view>, 4> entries{{
      {B::documentedControllerAssociation, "documentedControllerAssociation"},
      {B::documentedTouchscreen, "documentedTouchscreen"},
      {B::documentedDisplayName, "documentedDisplayName"},
      {B::documentedManufacturerNumber, "documentedManufacturerNumber"},
  }};
};

}  // namespace orvelo
