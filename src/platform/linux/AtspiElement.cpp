/*
 * Builds and compares AT-SPI element handles: make turns away unusable (busName, path) pairs,
 * systemWide hands out one shared instance, from downcasts a port handle, and isSameElement
 * compares by the two halves rather than by pointer.
 */
#include "platform/linux/AtspiElement.h"

#include <utility>

namespace orvelo {

std::shared_ptr<const AtspiElement> AtspiElement::make(std::string busName, std::string path) {
  // An empty half or AT-SPI's no-object path gives null, so make never yields a handle for the
  // null path.
  if (busName.empty() || path.empty() || path == atspi::kNullPath) return nullptr;
  return std::make_shared<const AtspiElement>(Private{}, std::move(busName), std::move(path), false);
}

std::shared_ptr<const AtspiElement> AtspiElement::systemWide() {
  // Made once, thread-safely; its timeout is the process's default, so every caller must see the
  // same handle.
  static const auto element = std::make_shared<const AtspiElement>(Private{}, std::string(), std::string(), true);
  return element;
}

const AtspiElement* AtspiElement::from(const AccessibilityElementRef& element) {
  return dynamic_cast<const AtspiElement*>(element.get());
}

bool AtspiElement::isSameElement(const AccessibilityElement& other) const {
  const auto* atspi = dynamic_cast<const AtspiElement*>(&other);
  if (atspi == nullptr) return false;
  // The system-wide element matches only another system-wide handle, whatever the halves hold.
  if (systemWide_ || atspi->systemWide_) return systemWide_ == atspi->systemWide_;
  return busName_ == atspi->busName_ && path_ == atspi->path_;
}

}  // namespace orvelo
