#pragma once
// The kind of surface under a new contact, as the surface probe classified it. The policy groups
// the cases: unknown; scrollableContent (may act directly as navigation); editableText; the
// controls selectionHandle through menu (stay classic); and the file-browser cases (may act
// directly on the object).

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class TouchInteractionRegion {
  unknown,
  scrollableContent,
  editableText,
  selectionHandle,
  slider,
  windowChrome,
  canvas,
  draggableObject,
  menu,
  fileBrowserObject,
  fileBrowserBackground,
};

// The file-browser cases: an object in a file browser window, or the window's background.
constexpr bool isFileBrowserRegion(TouchInteractionRegion region) {
  return region == TouchInteractionRegion::fileBrowserObject || region == TouchInteractionRegion::fileBrowserBackground;
}

template <>
struct EnumText<TouchInteractionRegion> {
  using R = TouchInteractionRegion;
  static constexpr std::array<std::pair<R, std::string_view>, 11> entries{{
      {R::unknown, "unknown"},
      {R::scrollableContent, "scrollableContent"},
      {R::editableText, "editableText"},
      {R::selectionHandle, "selectionHandle"},
      {R::slider, "slider"},
      {R::windowChrome, "windowChrome"},
      {R::canvas, "canvas"},
      {R::draggableObject, "draggableObject"},
      {R::menu, "menu"},
      {R::fileBrowserObject, "fileBrowserObject"},
      {R::fileBrowserBackground, "fileBrowserBackground"},
  }};
};

}  // namespace orvelo
