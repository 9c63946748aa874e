#pragma once
// Which application a touch at a point belongs to. Touches on the file manager's desktop go to
// the file manager even while another application is in front; everything else goes to the
// foreground application. Any thread (one window-list query per call).

#include "foundation/Geometry.h"
#include "interaction/TouchSurfaceApplication.h"
#include "ports/Accessibility.h"
#include "ports/Workspace.h"

namespace orvelo {

struct TouchSurfaceTargetApplication {
  static constexpr const char* kFileManagerApplicationID = "com.apple.finder";

  // The file manager when the topmost window at `point` is one of its own (an ordinary window or
  // its desktop), else `foreground` unchanged.
  static TouchSurfaceApplication finderCandidate(Point point, const TouchSurfaceApplication& foreground,
                                                 const Workspace& workspace, Accessibility& accessibility);
};

}  // namespace orvelo
