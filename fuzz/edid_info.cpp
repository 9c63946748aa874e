// EDID comes from whatever monitor is plugged in, through the window system. The parser must
// accept or refuse any bytes without crashing, and what it accepts must hold together.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/linux/EdidInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto edid = orvelo::EdidInfo::parse(std::span(data, size));
  if (!edid) {
    if (edid.error().describe().empty()) __builtin_trap();
    return 0;
  }
  if (size < orvelo::EdidInfo::kBlockSize || edid->manufacturer.size() != 3) __builtin_trap();
  for (const char letter : edid->manufacturer) {
    if (letter < 'A' || letter > 'Z') __builtin_trap();
  }
  for (const auto& text : {edid->name, edid->serialText}) {
    if (!text) continue;
    if (text->empty() || text->size() > 13) __builtin_trap();
    for (const char c : *text) {
      if (c < 0x20 || c > 0x7E) __builtin_trap();
    }
  }
  const auto uuid = edid->displayUuid();
  if ((uuid.bytes()[6] >> 4) != 8) __builtin_trap();
  return 0;
}
