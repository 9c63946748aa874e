#pragma once
// An element of another application's accessibility tree, as the accessibility port hands it out.
// Shared, immutable and opaque to the core. Two handles name the same element when the port says
// so (the platform's own object equality), which is not the same as pointer equality: asking
// twice for the element under a point may give two handles of one element.

#include <memory>

namespace orvelo {

class AccessibilityElement {
 public:
  virtual ~AccessibilityElement() = default;
  virtual bool isSameElement(const AccessibilityElement& other) const = 0;
};

using AccessibilityElementRef = std::shared_ptr<const AccessibilityElement>;

// Both absent, or both present and the same element.
inline bool sameElement(const AccessibilityElementRef& a, const AccessibilityElementRef& b) {
  if (!a || !b) return !a && !b;
  return a == b || a->isSameElement(*b);
}

}  // namespace orvelo
