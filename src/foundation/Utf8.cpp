/*
 * Checks UTF-8 one sequence at a time. An ASCII byte passes alone, while a lead byte fixes the
 * sequence length and the smallest code point that length may encode. Continuation bytes are then
 * folded in six bits at a time, and the result is range-checked.
 */
#include "foundation/Utf8.h"

#include <cstddef>

namespace orvelo {

bool isValidUtf8(std::span<const std::uint8_t> text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = text[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input fails here, before any byte past the end is read.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (text[i + k] & 0x3F);
    }
    // C0 80 decodes to 0, which is below the minimum of 0x80, so that overlong form is refused. ED
    // A0 80 decodes to 0xD800, a surrogate.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace orvelo
