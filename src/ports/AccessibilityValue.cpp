/*
 * Compares two attribute values by kind first; elements use the port's sameness rather than handle
 * identity.
 */
#include "ports/AccessibilityValue.h"

namespace orvelo {

bool operator==(const AccessibilityValue& a, const AccessibilityValue& b) {
  if (a.index() != b.index()) return false;
  if (const auto* element = a.as<AccessibilityElementRef>()) {
    return sameElement(*element, *b.as<AccessibilityElementRef>());
  }
  // Vector equality calls this operator for each item, so elements nested in arrays also compare
  // by sameness.
  if (const auto* array = a.array()) return *array == *b.array();
  return a.kinds() == b.kinds();
}

}  // namespace orvelo
