// Property lists arrive from the defaults file and from records stored inside a default; the
// decoder must reject anything malformed without crashing, and whatever it accepts must encode
// and decode back to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/KeyValueStore.h"
#include "foundation/PropertyList.h"

namespace {

// Value equality in which NaN equals NaN.
bool same(const orvelo::PlistValue& a, const orvelo::PlistValue& b) {
  using orvelo::PlistValue;
  if (a.kind() != b.kind()) return false;
  if (const auto* x = a.getIf<double>()) {
    const double y = *b.getIf<double>();
    return (std::isnan(*x) && std::isnan(y)) || *x == y;
  }
  if (const auto* items = a.getIf<orvelo::PlistArray>()) {
    const auto& others = *b.getIf<orvelo::PlistArray>();
    if (items->size() != others.size()) return false;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (!same((*items)[i], others[i])) return false;
    }
    return true;
  }
  if (const auto* entries = a.getIf<orvelo::PlistDictionary>()) {
    const auto& others = *b.getIf<orvelo::PlistDictionary>();
    if (entries->size() != others.size()) return false;
    for (auto i = entries->begin(), j = others.begin(); i != entries->end(); ++i, ++j) {
      if (i->first != j->first || !same(i->second, j->second)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = orvelo::decodePropertyList(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;

  auto binary = orvelo::encodePropertyList(*decoded, orvelo::PlistFormat::binary);
  if (!binary) __builtin_trap();
  auto again = orvelo::decodePropertyList(*binary);
  if (!again || !same(*again, *decoded)) __builtin_trap();

  // XML refuses some strings (control characters); whatever it accepts must read back.
  if (auto xml = orvelo::encodePropertyList(*decoded, orvelo::PlistFormat::xml)) {
    if (!orvelo::decodePropertyList(*xml)) __builtin_trap();
  }

  // The typed reads of the defaults run over every decoded value.
  if (const auto* entries = decoded->getIf<orvelo::PlistDictionary>()) {
    for (const auto& [key, value] : *entries) {
      (void)orvelo::KeyValueStore::boolValue(value);
      (void)orvelo::KeyValueStore::integerValue(value);
      (void)orvelo::KeyValueStore::doubleValue(value);
      (void)orvelo::KeyValueStore::stringValue(value);
    }
  }
  return 0;
}
