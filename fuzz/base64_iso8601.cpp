// Base64 and date texts arrive in downloaded catalogs, configuration and stored files. Base64
// decoding accepts one canonical form only, so whatever it accepts must encode back to the very
// same text; a date must read back to the instant it names; nothing fed to either may crash it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

  // A date with a numeric offset is accepted but written back in UTC with "Z", so the text
  // round trips only in the "Z" form; the instant always does.
  if (const auto time = orvelo::parseIso8601(text)) {
    const std::string written = orvelo::formatIso8601(*time);
    const auto reread = orvelo::parseIso8601(written);
    if (!reread || *reread != *time) __builtin_trap();
    if (text.ends_with('Z') && written != text) __builtin_trap();
  }
  return 0;
}
