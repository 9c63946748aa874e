/*
 * Decides whether a remembered window is still on screen, by an unchanged list entry or, for
 * accessibility-known windows, by a consistent frame.
 */
#include "interaction/TouchSurfaceWindow.h"

#include "interaction/TouchSurfaceWindowResolver.h"

namespace orvelo {

bool TouchSurfaceWindow::isPresent(std::span<const TouchSurfaceWindow> windows) const {
  if (nativeIdentity) {
    // An accessibility-known window must carry number 0 and layer 0; any other combination counts
    // as gone.
    if (id != 0 || layer != 0) return false;
    const Point middle{bounds.midX(), bounds.midY()};
    // The frame's centre serves as the point, and the window's own pid stands for both the
    // expected and the hit owner.
    return TouchSurfaceWindowResolver::hasConsistentFrame(middle, pid, pid, bounds, windows);
  }
  if (id == 0) return false;
  for (const auto& window : windows) {
    if (window.id == id && window.pid == pid && window.bounds == bounds && window.layer == layer &&
        !window.nativeIdentity) {
      return true;
    }
  }
  return false;
}

}  // namespace orvelo
