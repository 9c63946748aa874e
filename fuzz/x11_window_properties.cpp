// Window properties are written by other X clients: the readers must take any format, count and
// bytes without reading past the buffer, and what they accept must be well-formed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/linux/X11WindowProperties.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  fuzzing::ByteReader in{std::span(data, size)};
  static constexpr int kFormats[] = {0, 8, 16, 32};
  const int format = kFormats[in.byte() % 4];
  const std::size_t count = in.u16();
  const X11PropertyValue value{format, count, in.rest};

  if (const auto wmClass = parseWmClass(value)) {
    if (wmClass->className.empty() || !isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(wmClass->className.data()),
                                                             wmClass->className.size()))) {
      __builtin_trap();
    }
  }
  if (const auto name = parseNetWmName(value)) {
    if (name->empty() || name->size() > kMaxWindowNameBytes ||
        !isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(name->data()), name->size()))) {
      __builtin_trap();
    }
  }
  if (const auto window = parseActiveWindow(value); window && *window == 0) __builtin_trap();
  if (const auto pid = parseWmPid(value); pid && *pid <= 0) __builtin_trap();
  return 0;
}
