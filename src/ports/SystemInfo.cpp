#include "ports/SystemInfo.h"

#include <algorithm>

#include "foundation/Utf8.h"

namespace orvelo {

std::optional<std::string> systemValueText(std::span<const std::uint8_t> raw) {
  // A kernel value is a C string in a buffer the size it declared: one byte is only the zero, and
  // anything larger than 256 bytes is not a name.
  if (raw.size() < 2 || raw.size() > 256) return std::nullopt;
  const auto zero = std::find(raw.begin(), raw.end(), std::uint8_t{0});
  if (zero == raw.end() || zero == raw.begin()) return std::nullopt;
  const auto text = raw.first(static_cast<std::size_t>(zero - raw.begin()));
  if (!isValidUtf8(text)) return std::nullopt;
  return std::string(text.begin(), text.end());
}

}  // namespace orvelo
