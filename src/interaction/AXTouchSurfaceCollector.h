#pragma once
// Accessibility reads shared by the touch-surface probes: the on-screen window list and the frame
// of an element, each bounded in time.

#include <expected>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Geometry.h"
#include "ports/Accessibility.h"

namespace orvelo {

struct AXTouchSurfaceCollector {
  // Messaging timeout set on every element before it is read, seconds.
  static constexpr double kElementTimeout = 0.02;

  enum class BoundsError {
    deadlinePassed,  // the deadline had passed before a read
    failed,          // the element refused its timeout or a read failed
  };

  // The on-screen windows, front to back; empty when the window list is unavailable.
  static std::vector<Accessibility::Window> visibleWindows(Accessibility& accessibility);

  // The element's frame from its position and size (event coordinates); none when either is
  // missing. `deadline` is uptime seconds on `clock`.
  static std::expected<std::optional<Rect>, BoundsError> elementBounds(Accessibility& accessibility,
                                                                       const AccessibilityElementRef& element,
                                                                       double deadline, const Clock& clock);
};

}  // namespace orvelo
