// Base64 and date texts arrive in downloaded catalogs, configuration and stored files. Both
// decoders accept one canonical form only, so whatever they accept must encode back to the very
// same text, and nothing they are fed may crash them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/Base64.h"
#include "foundation/Iso8601.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto decoded = orvelo::base64Decode(text)) {
    if (orvelo::base64Encode(*decoded) != text) __builtin_trap();
  }
  // Any bytes encode to text that decodes back to them.
  const auto again = orvelo::base64Decode(orvelo::base64Encode(std::span(data, size)));
  if (!again || !std::equal(again->begin(), again->end(), data, data + size) || again->size() != size) {
    __builtin_trap();
  }

  if (const auto time = orvelo::parseIso8601(text)) {
    if (orvelo::formatIso8601(*time) != text) __builtin_trap();
  }
  return 0;
}
