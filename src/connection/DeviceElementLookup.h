#pragma once
// Finds the elements of one HID device by cookie, so walks can go from an element up through its
// enclosing collections. The port names a parent only by cookie and promises nothing about the
// list: a parent may be missing, cookies may repeat (the first one counts) and chains may loop,
// so every walk over it is bounded by the generic walks of decoding/DigitizerScope.h.
//
// Built once per question about a device; when the cookies are 1, 2, … in list order (every
// well-formed device) a lookup is an index, otherwise one hash table is built. Borrows the list.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "ports/HIDElement.h"

namespace orvelo {

class DeviceElementLookup {
 public:
  explicit DeviceElementLookup(std::span<const HIDElement> elements) : elements_(elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].cookie != i + 1) {
        dense_ = false;
        break;
      }
    }
    if (!dense_) {
      byCookie_.reserve(elements.size());
      for (const auto& element : elements) byCookie_.try_emplace(element.cookie, &element);
    }
  }

  std::span<const HIDElement> elements() const { return elements_; }

  const HIDElement* find(std::uint32_t cookie) const {
    if (dense_) return cookie >= 1 && cookie <= elements_.size() ? &elements_[cookie - 1] : nullptr;
    const auto it = byCookie_.find(cookie);
    return it == byCookie_.end() ? nullptr : it->second;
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
  bool dense_ = true;
  std::unordered_map<std::uint32_t, const HIDElement*> byCookie_;
};

}  // namespace orvelo
