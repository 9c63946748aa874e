#pragma once
// What the device layer needs per element cookie on every element value: the contact slot the
// element feeds and the field a shadow framing comparison reads from it. Looked up dozens of
// times a report, so held flat and built once per connection: indexed by cookie when the
// cookies are dense (as ports number elements), else sorted by cookie. Immutable once built.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "observation/ParserComparison.h"

namespace orvelo {

class ElementCookieIndex {
 public:
  struct Entry {
    std::optional<std::uint8_t> slot{};
    std::optional<ParserComparison::Field> comparisonField{};
  };

  ElementCookieIndex() = default;
  ElementCookieIndex(const std::unordered_map<std::uint32_t, std::uint8_t>& slots,
                     const std::unordered_map<std::uint32_t, ParserComparison::Field>& comparisonFields);

  // The cookie's entry; null when neither map named it.
  const Entry* find(std::uint32_t cookie) const;
  // True when some cookie has a contact slot.
  bool hasSlots() const { return hasSlots_; }

 private:
  std::vector<Entry> dense_{};  // by cookie; entries with neither part stand for absent
  std::vector<std::pair<std::uint32_t, Entry>> sparse_{};  // sorted by cookie
  bool hasSlots_ = false;
};

}  // namespace orvelo
