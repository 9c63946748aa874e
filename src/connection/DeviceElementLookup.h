#pragma once
// Finds the elements of one HID device by cookie, so walks can go from an element up through its
// enclosing collections. The port names a parent only by cookie and promises nothing about the
// list: a parent may be missing, cookies may repeat and chains may loop, so every walk over it is
// bounded by the generic walks of decoding/DigitizerScope.h.
//
// Made for each question about a device, so making one costs nothing: a well-formed list (cookies
// 1, 2, … in list order) is looked up by position, checked per cookie, and only a cookie that is
// not at its position builds one hash table. A repeated cookie therefore names the element at its
// position when one sits there, else the first. So a report's tip values cost the depth of their
// collections, not the size of a hostile descriptor. Borrows the list.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "ports/HIDElement.h"

namespace orvelo {

class DeviceElementLookup {
 public:
  explicit DeviceElementLookup(std::span<const HIDElement> elements) : elements_(elements) {}

  std::span<const HIDElement> elements() const { return elements_; }

  const HIDElement* find(std::uint32_t cookie) const {
    if (cookie >= 1 && cookie <= elements_.size() && elements_[cookie - 1].cookie == cookie) {
      return &elements_[cookie - 1];
    }
    if (!byCookie_) {
      byCookie_.emplace();
      byCookie_->reserve(elements_.size());
      for (const auto& element : elements_) byCookie_->try_emplace(element.cookie, &element);
    }
    const auto it = byCookie_->find(cookie);
    return it == byCookie_->end() ? nullptr : it->second;
  }

  // The enclosing element, or nothing at the top or where the list lacks it.
  std::optional<const HIDElement*> parent(const HIDElement* element) const {
    if (element->parentCookie == 0) return std::nullopt;
    if (const HIDElement* found = find(element->parentCookie)) return found;
    return std::nullopt;
  }

  // Callables for the generic walks, over element pointers.
  auto identity() const {
    return [](const HIDElement* element) { return element; };
  }
  auto parentFunction() const {
    return [this](const HIDElement* element) { return parent(element); };
  }

 private:
  std::span<const HIDElement> elements_;
  mutable std::optional<std::unordered_map<std::uint32_t, const HIDElement*>> byCookie_;  // built on first need
};

}  // namespace orvelo
