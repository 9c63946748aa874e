// Property lists arrive from the defaults file and from records stored inside a default; the
// decoder must reject anything malformed without crashing, and whatever it accepts must encode
// and decode back to the same value.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/KeyValueStore.h"
#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = orvelo::decodePropertyList(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;

  auto binary = orvelo::encodePropertyList(*decoded, orvelo::PlistFormat::binary);
  if (!binary) __builtin_trap();
  auto again = orvelo::decodePropertyList(*binary);
  // NaN never equals itself, so compare the re-encoded bytes instead of the values.
  if (!again) __builtin_trap();
  auto rebinary = orvelo::encodePropertyList(*again, orvelo::PlistFormat::binary);
  if (!rebinary || *rebinary != *binary) __builtin_trap();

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
