#pragma once
// A known application surface under a finger: a PDF document body in the document viewer, any
// other scroll area, and the file browser's icon view, list view and desktop. Optional wherever
// it is used; an absent profile is logged as "unclassified".

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class TouchInteractionSurfaceProfile {
  previewPDFBody,
  genericScrollArea,
  finderIconView,
  finderListView,
  finderDesktop,
};

template <>
struct EnumText<TouchInteractionSurfaceProfile> {
  using P = TouchInteractionSurfaceProfile;
  static constexpr std::array<std::pair<P, std::string_view>, 5> entries{{
      {P::previewPDFBody, "previewPDFBody"},
      {P::genericScrollArea, "genericScrollArea"},
      {P::finderIconView, "finderIconView"},
      {P::finderListView, "finderListView"},
      {P::finderDesktop, "finderDesktop"},
  }};
};

}  // namespace orvelo
