#pragma once
// Whether bytes from outside (a property another client wrote, a kernel value, a stored text)
// are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence. Pure; any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace orvelo {

bool isValidUtf8(std::span<const std::uint8_t> text);
inline bool isValidUtf8(std::string_view text) {
  return isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace orvelo
