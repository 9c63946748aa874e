#pragma once
// One entry of the window server's on-screen window list, optionally tied to the accessibility
// window element it was identified through.

#include <cstdint>
#include <optional>
#include <span>

#include "foundation/Geometry.h"
#include "ports/AccessibilityElement.h"

namespace orvelo {

// The accessibility window element of a surface. Equal when the elements are the same element.
struct TouchSurfaceNativeWindowIdentity {
  AccessibilityElementRef element;

  friend bool operator==(const TouchSurfaceNativeWindowIdentity& a, const TouchSurfaceNativeWindowIdentity& b) {
    return sameElement(a.element, b.element);
  }
};

struct TouchSurfaceWindow {
  std::uint32_t id = 0;  // window number; 0 when the window is known only through accessibility
  std::int32_t pid = 0;  // owner process
  Rect bounds;           // global display coordinates, points, y down
  std::int64_t layer = 0;
  std::optional<TouchSurfaceNativeWindowIdentity> nativeIdentity;

  // Whether this window is still on screen in `windows` (a fresh window list): a plain list entry
  // must appear again unchanged; a window known through its accessibility element must still
  // have a consistent frame there (TouchSurfaceWindowResolver::hasConsistentFrame).
  bool isPresent(std::span<const TouchSurfaceWindow> windows) const;

  friend bool operator==(const TouchSurfaceWindow&, const TouchSurfaceWindow&) = default;
};

}  // namespace orvelo
