/*
 * Picks the file manager over the foreground application when the topmost on-screen window at the
 * touch point belongs to the file manager's first running instance and sits at layer 0 or the
 * desktop-icon level. Every other path returns the foreground unchanged.
 */
#include "interaction/TouchSurfaceTargetApplication.h"

#include "interaction/AXTouchSurfaceCollector.h"

namespace orvelo {

TouchSurfaceApplication TouchSurfaceTargetApplication::finderCandidate(Point point,
                                                                       const TouchSurfaceApplication& foreground,
                                                                       const Workspace& workspace,
                                                                       Accessibility& accessibility) {
  // Already frontmost, so no window query is made.
  if (foreground.id == kFileManagerApplicationID) return foreground;
  auto running = workspace.runningApplications(kFileManagerApplicationID);
  if (running.empty()) return foreground;
  auto& first = running.front();
  const TouchSurfaceApplication candidate{kFileManagerApplicationID, first.processIdentifier.value_or(0),
                                          std::move(first.bundleURL)};
  // A missing process identifier becomes 0 and is rejected here, so a pid that cannot match any
  // window never reaches the window query.
  if (candidate.pid <= 0) return foreground;
  const auto windows = AXTouchSurfaceCollector::windowsAt(accessibility, point);
  if (windows.empty()) return foreground;
  const auto& topmost = windows.front();
  // Only the front entry is checked: a file manager window lying beneath another application's
  // window leaves the foreground.
  if (topmost.pid == candidate.pid &&
      (topmost.layer == 0 || topmost.layer == accessibility.desktopIconWindowLevel())) {
    return candidate;
  }
  return foreground;
}

}  // namespace orvelo
