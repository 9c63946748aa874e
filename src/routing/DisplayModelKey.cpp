/*
 * Turns raw EDID manufacturer and product values into a key, refusing any that exceed 16 bits or
 * do not hold three letter codes.
 */
#include "routing/DisplayModelKey.h"

namespace orvelo {

std::optional<DisplayModelKey> DisplayModelKey::make(std::uint32_t manufacturer, std::uint32_t product) {
  if (manufacturer >= 0x10000 || product > 0xFFFF || (manufacturer & 0x8000) != 0) return std::nullopt;
  // Reads bits 14-10, 9-5 and 4-0 in turn; for example 0x0421 gives the codes 1, 1 and 1, so it
  // passes.
  for (const int shift : {10, 5, 0}) {
    const std::uint32_t letter = (manufacturer >> shift) & 0x1F;
    if (letter < 1 || letter > 26) return std::nullopt;
  }
  return DisplayModelKey{static_cast<std::uint16_t>(manufacturer), static_cast<std::uint16_t>(product)};
}

}  // namespace orvelo
