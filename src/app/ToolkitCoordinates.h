#pragma once
// The one conversion between desktop coordinates and the window toolkit's.
//
// Desktop coordinates (the display services', the window port's): origin at the bottom-left of
// the primary screen, y up, one point per X pixel. The toolkit on X: origin at the top-left of
// the root window, y down, and on each screen its own logical pixels: the screen's top-left
// corner stays at its native (pixel) place, offsets from it are native pixels divided by the
// screen's device pixel ratio. A point belongs to the screen that contains it (the first such
// screen; none: the primary). The primary screen is the first. Pure; any thread.

#include <span>

#include "foundation/Geometry.h"

namespace orvelo {

struct ToolkitScreen {
  // The screen in root-window pixels (top-left origin, y down).
  Rect native;
  // Native pixels per toolkit pixel; anything not above 0 (or not finite) reads as 1.
  double devicePixelRatio = 1;
};

// Points.
Point desktopToToolkit(Point desktop, std::span<const ToolkitScreen> screens);
Point toolkitToDesktop(Point toolkit, std::span<const ToolkitScreen> screens);
// Rectangles: a desktop rectangle (origin its bottom-left corner) to a toolkit rectangle (origin
// its top-left corner), its size scaled by the ratio of the screen its top-left corner is on,
// and back.
Rect desktopRectToToolkit(Rect desktop, std::span<const ToolkitScreen> screens);
Rect toolkitRectToDesktop(Rect toolkit, std::span<const ToolkitScreen> screens);

}  // namespace orvelo
