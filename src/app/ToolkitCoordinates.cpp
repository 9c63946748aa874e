/*
 * Converts points and rectangles between desktop space and the toolkit's per-screen logical
 * pixels, passing through native root-window pixels. Desktop to native shifts by the primary
 * (first) screen's left edge and flips y against its bottom edge; native to toolkit scales offsets
 * from the containing screen's top-left corner by that screen's ratio. Screen lookups fall back to
 * the first screen, and an empty list skips scaling.
 */
#include "app/ToolkitCoordinates.h"

#include <cmath>

namespace orvelo {
namespace {

double ratioOf(const ToolkitScreen& screen) {
  const double ratio = screen.devicePixelRatio;
  // Zero, negative, NaN or infinite ratios would break the divisions, so they read as 1.
  return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
}

bool contains(const Rect& rect, Point point) {
  return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() && point.y < rect.maxY();
}

// The screen a native point is on; none when there are no screens.
const ToolkitScreen* screenOfNative(Point native, std::span<const ToolkitScreen> screens) {
  for (const auto& screen : screens) {
    if (contains(screen.native, native)) return &screen;
  }
  // A point outside every screen takes the primary's ratio; null only for an empty list.
  return screens.empty() ? nullptr : &screens.front();
}

Rect logicalRect(const ToolkitScreen& screen) {
  const double ratio = ratioOf(screen);
  // Only the size is divided: a 3840x2160 screen at (1920,0), ratio 2, spans toolkit (1920,0) to
  // (3840,1080).
  return Rect(screen.native.minX(), screen.native.minY(), screen.native.width() / ratio, screen.native.height() / ratio);
}

const ToolkitScreen* screenOfToolkit(Point toolkit, std::span<const ToolkitScreen> screens) {
  for (const auto& screen : screens) {
    if (contains(logicalRect(screen), toolkit)) return &screen;
  }
  return screens.empty() ? nullptr : &screens.front();
}

// The native y of the desktop's origin: the primary screen's bottom edge.
double primaryBottom(std::span<const ToolkitScreen> screens) {
  return screens.empty() ? 0.0 : screens.front().native.maxY();
}
double primaryLeft(std::span<const ToolkitScreen> screens) { return screens.empty() ? 0.0 : screens.front().native.minX(); }

}  // namespace

Point desktopToToolkit(Point desktop, std::span<const ToolkitScreen> screens) {
  // With the primary 1080 high at (0,0), desktop (100,1000) becomes native (100,80).
  const Point native{primaryLeft(screens) + desktop.x, primaryBottom(screens) - desktop.y};
  const auto* screen = screenOfNative(native, screens);
  if (!screen) return native;
  const Point origin{screen->native.minX(), screen->native.minY()};
  // Native (2920,500) on a ratio-2 screen at (1920,0) becomes toolkit (2420,250).
  return origin + (native - origin) * (1.0 / ratioOf(*screen));
}

Point toolkitToDesktop(Point toolkit, std::span<const ToolkitScreen> screens) {
  Point native = toolkit;
  if (const auto* screen = screenOfToolkit(toolkit, screens)) {
    const Point origin{screen->native.minX(), screen->native.minY()};
    native = origin + (toolkit - origin) * ratioOf(*screen);
  }
  return {native.x - primaryLeft(screens), primaryBottom(screens) - native.y};
}

Rect desktopRectToToolkit(Rect desktop, std::span<const ToolkitScreen> screens) {
  const Point topLeft = desktopToToolkit({desktop.minX(), desktop.maxY()}, screens);
  // The ratio comes from the screen under the top-left corner only, even when the rectangle spans
  // screens.
  const Point native{primaryLeft(screens) + desktop.minX(), primaryBottom(screens) - desktop.maxY()};
  const auto* screen = screenOfNative(native, screens);
  const double ratio = screen ? ratioOf(*screen) : 1.0;
  return Rect(topLeft, {desktop.width() / ratio, desktop.height() / ratio});
}

Rect toolkitRectToDesktop(Rect toolkit, std::span<const ToolkitScreen> screens) {
  const Point topLeft{toolkit.minX(), toolkit.minY()};
  const auto* screen = screenOfToolkit(topLeft, screens);
  const double ratio = screen ? ratioOf(*screen) : 1.0;
  const Point desktopTopLeft = toolkitToDesktop(topLeft, screens);
  const Size size{toolkit.width() * ratio, toolkit.height() * ratio};
  // Desktop rectangles start at their bottom-left, so the scaled height is subtracted from the
  // mapped top edge.
  return Rect({desktopTopLeft.x, desktopTopLeft.y - size.height}, size);
}

}  // namespace orvelo
