// The system build arrives as raw bytes from the kernel; whatever they hold, the result is empty
// or a plain build text of the bytes before the final zero, and never names an approval by
// accident of a malformed value.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/AsciiText.h"
#include "interaction/TouchInteractionPlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string build = orvelo::TouchInteractionPlatform::parseSystemBuild(bytes);
  if (build.empty()) return 0;
  if (build.size() + 1 != size || data[size - 1] != 0) __builtin_trap();
  for (std::size_t i = 0; i < build.size(); ++i) {
    const char c = build[i];
    if (static_cast<std::uint8_t>(c) != data[i]) __builtin_trap();
    if (!orvelo::ascii::isDigit(c) && !orvelo::ascii::isAlpha(c)) __builtin_trap();
  }
  return 0;
}
