#pragma once
// Ties the accessibility window of a touched element (or, on the file manager's desktop, its
// desktop scroll area) to exactly one entry of the window server's list, by owner, layer and an
// exact frame match. There is no tolerance: a frame one step off is another window. The results
// say why nothing matched; nothing here fails.
//
// Pure: any thread. Window lists are front to back, as AXTouchSurfaceCollector::visibleWindows
// gives them.

#include <cstdint>
#include <span>
#include <variant>

#include "foundation/Geometry.h"
#include "interaction/TouchSurfaceBounds.h"
#include "interaction/TouchSurfaceWindow.h"

namespace orvelo {

struct TouchSurfaceWindowResolver {
  struct Matched {
    TouchSurfaceWindow window;
    friend bool operator==(const Matched&, const Matched&) = default;
  };
  struct Unavailable {  // no window of the process at the point
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  struct OwnerMismatch {  // the hit element is not the expected process's, or no process expected
    friend bool operator==(const OwnerMismatch&, const OwnerMismatch&) = default;
  };
  struct GeometryMismatch {  // the frames or the point do not agree
    friend bool operator==(const GeometryMismatch&, const GeometryMismatch&) = default;
  };
  struct Ambiguous {  // more than one window fits, or one number names two frames
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
  };
  using Result = std::variant<Matched, Unavailable, OwnerMismatch, GeometryMismatch, Ambiguous>;

  // The layer-0 window of `expectedPID` at `point` whose frame is exactly `accessibilityBounds`.
  static Result resolve(Point point, std::int32_t expectedPID, std::int32_t hitPID, const Rect& accessibilityBounds,
                        std::span<const TouchSurfaceWindow> windows);

  // The desktop-icon window of `expectedPID` (layer `desktopIconLevel`) whose frame is exactly
  // the display's `targetBounds`, which must lie inside the desktop's `surfaceBounds` and contain
  // the point.
  static Result resolveDesktop(Point point, std::int32_t expectedPID, std::int32_t hitPID, const Rect& surfaceBounds,
                               const Rect& targetBounds, std::span<const TouchSurfaceWindow> windows,
                               std::int64_t desktopIconLevel);

  // Whether the process's layer-0 windows describe a frame exactly like `accessibilityBounds`
  // without contradicting themselves (each number one frame, no accessibility-only entries). The
  // point must lie in the accessibility bounds, not necessarily in that window.
  static bool hasConsistentFrame(Point point, std::int32_t expectedPID, std::int32_t hitPID,
                                 const Rect& accessibilityBounds, std::span<const TouchSurfaceWindow> windows);
};

}  // namespace orvelo
