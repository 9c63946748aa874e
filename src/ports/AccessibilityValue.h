#pragma once
// An attribute value of another application's accessibility tree: text (roles, titles), a
// Boolean (focused), an integer (counts, indexes), a number, an element (parent, window), a
// point, size or rectangle (event coordinates), a text range, an error placeholder (what a
// multiple-attribute read puts in the slot of an attribute it could not read), or an array of
// values (children, DOM class lists, the answer of a multiple-attribute read).
//
// Values are immutable once made and safe to share between threads. Two values are equal when
// they hold the same kind and equal contents; elements compare as the same element (the port's
// equality), not as the same handle.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Geometry.h"
#include "ports/AXError.h"
#include "ports/AccessibilityElement.h"

namespace orvelo {

// A range of characters (UTF-16 units, as the platform counts them) in a text.
struct AccessibilityRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const AccessibilityRange&, const AccessibilityRange&) = default;
};

struct AccessibilityValue;
using AccessibilityArray = std::vector<AccessibilityValue>;

using AccessibilityValueKinds = std::variant<std::string, bool, std::int64_t, double, AccessibilityElementRef, Point,
                                             Size, Rect, AccessibilityRange, AXError, AccessibilityArray>;

struct AccessibilityValue : AccessibilityValueKinds {
  using AccessibilityValueKinds::AccessibilityValueKinds;
  // A C string is text, never a Boolean.
  AccessibilityValue(const char* text) : AccessibilityValueKinds(std::string(text)) {}

  const AccessibilityValueKinds& kinds() const { return *this; }

  // The value as one kind; null when it holds another.
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&kinds());
  }
  const std::string* text() const { return as<std::string>(); }
  const AccessibilityArray* array() const { return as<AccessibilityArray>(); }
  // The element held, or null.
  AccessibilityElementRef element() const {
    const auto* element = as<AccessibilityElementRef>();
    return element ? *element : nullptr;
  }

  friend bool operator==(const AccessibilityValue& a, const AccessibilityValue& b);
};

}  // namespace orvelo
