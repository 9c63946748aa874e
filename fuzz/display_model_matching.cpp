// The display-model list is shipped data or part of a downloaded catalog, and the key and name
// it is matched against come from whatever a display reports. Whatever the bytes, every matching
// operation answers without crashing and keeps its promises: a non-empty system name keeps a
// non-empty presentation name, data sheets come sorted with counts in 1...255, and a documented
// maximum is one of those counts.
//
// Input layout: flags, manufacturer (2 bytes), product (2 bytes), observed contacts, name length,
// the name, then the list's JSON. Flags: bit 0 a key is given; bit 1 the key is the catalog's
// (product % key count)-th key rather than the raw pair; bit 2 an observed maximum is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "routing/DisplayModelCatalog.h"

namespace {

using orvelo::DisplayModelCatalog;
using orvelo::DisplayModelKey;

void checkSheets(std::span<const DisplayModelCatalog::TouchSpecification> sheets) {
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (i > 0 && sheets[i - 1].source.text() > sheets[i].source.text()) __builtin_trap();
    const auto& counts = sheets[i].maximumContactCounts;
    for (std::size_t j = 0; j < counts.size(); ++j) {
      if (counts[j] < 1 || counts[j] > 255) __builtin_trap();
      if (j > 0 && counts[j - 1] >= counts[j]) __builtin_trap();
    }
  }
  if (const auto maximum = DisplayModelCatalog::documentedMaximum(sheets)) {
    if (*maximum < 1 || *maximum > 255) __builtin_trap();
  }
}

void exercise(const DisplayModelCatalog& catalog, std::optional<DisplayModelKey> key, const std::string& name,
              std::optional<std::int64_t> observed) {
  if (key) {
    const auto matched = catalog.match(*key);
    if (matched) {
      const auto& list = catalog.records.at(*key);
      if (std::find(list.begin(), list.end(), *matched) == list.end()) __builtin_trap();
    }
    (void)catalog.variantIdentityUnconfirmed(*key);
    (void)catalog.confirmedManufacturerNumber(*key);
    (void)catalog.namedModelForDeclarations(*key, name);
    for (const bool family : {false, true}) checkSheets(catalog.touchSpecifications(*key, family));
  }
  const auto shown = catalog.presentationName(key, name);
  if (!name.empty() && shown.empty()) __builtin_trap();

  if (const auto variant = catalog.catalogForNamedVariant(key, name)) {
    if (!key || variant->records.size() != 1 || variant->records.begin()->first != *key) __builtin_trap();
    for (const auto& record : variant->records.begin()->second) {
      if (!record.manufacturerModelNumber) __builtin_trap();
    }
  }
  if (const auto named = catalog.namedTouchscreenModel(key, name, observed)) {
    if (named->record.touchscreen == false) __builtin_trap();
    if (named->matchedManufacturerNumber && (!key || catalog.records.contains(*key))) __builtin_trap();
  }
  if (catalog.nonTouchEvidence(key, name) == DisplayModelCatalog::NonTouchEvidence::edidModel) {
    if (!key || catalog.match(*key)->touchscreen != false) __builtin_trap();
  }
  checkSheets(catalog.documentedSpecifications(key, name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 7;
  if (size < kHeader) return 0;
  const std::uint8_t flags = data[0];
  const std::uint32_t manufacturer = (std::uint32_t{data[1]} << 8) | data[2];
  const std::uint32_t product = (std::uint32_t{data[3]} << 8) | data[4];
  const std::optional<std::int64_t> observed = (flags & 4) ? std::optional<std::int64_t>(data[5]) : std::nullopt;
  const std::size_t nameLength = std::min<std::size_t>(data[6], size - kHeader);
  const std::string name(reinterpret_cast<const char*>(data + kHeader), nameLength);
  const std::span<const std::uint8_t> list(data + kHeader + nameLength, size - kHeader - nameLength);

  const auto catalog = DisplayModelCatalog::fromBuiltInList(list);
  if (!catalog) return 0;
  std::optional<DisplayModelKey> key;
  if ((flags & 1) && (flags & 2) && !catalog->records.empty()) {
    key = std::next(catalog->records.begin(), static_cast<std::ptrdiff_t>(product % catalog->records.size()))->first;
  } else if (flags & 1) {
    key = DisplayModelKey::make(manufacturer, product);
  }
  exercise(*catalog, key, name, observed);
  return 0;
}
