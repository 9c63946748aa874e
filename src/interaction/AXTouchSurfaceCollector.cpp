#include "interaction/AXTouchSurfaceCollector.h"

namespace orvelo {

std::vector<Accessibility::Window> AXTouchSurfaceCollector::visibleWindows(Accessibility& accessibility) {
  auto windows = accessibility.onScreenWindows();
  return windows ? std::move(*windows) : std::vector<Accessibility::Window>{};
}

std::expected<std::optional<Rect>, AXTouchSurfaceCollector::BoundsError> AXTouchSurfaceCollector::elementBounds(
    Accessibility& accessibility, const AccessibilityElementRef& element, double deadline, const Clock& clock) {
  if (clock.uptime() >= deadline) return std::unexpected(BoundsError::deadlinePassed);
  if (!element || !accessibility.setMessagingTimeout(element, kElementTimeout)) {
    return std::unexpected(BoundsError::failed);
  }
  std::optional<Point> position;
  std::optional<Size> size;
  for (const char* name : {"AXPosition", "AXSize"}) {
    if (clock.uptime() >= deadline) return std::unexpected(BoundsError::deadlinePassed);
    const auto read = accessibility.attribute(element, name);
    if (read.outcome == Accessibility::Read::Outcome::error) return std::unexpected(BoundsError::failed);
    if (read.outcome != Accessibility::Read::Outcome::value || !read.value) continue;
    if (const auto* p = std::get_if<Point>(&*read.value)) position = *p;
    if (const auto* s = std::get_if<Size>(&*read.value)) size = *s;
  }
  if (!position || !size) return std::optional<Rect>{};
  return std::optional<Rect>{Rect(*position, *size)};
}

}  // namespace orvelo
