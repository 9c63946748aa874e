// Window properties are written by other X clients: the readers must take any type, format, count
// and bytes without reading past the buffer, and what they accept must be well-formed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/linux/X11WindowProperties.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  fuzzing::ByteReader in{std::span(data, size)};
  static constexpr int kFormats[] = {0, 8, 16, 32};
  // The first byte picks the format (low two bits) and the type (the rest): one of the three types
  // the window list asks for, or another.
  const std::uint8_t shape = in.byte();
  const int format = kFormats[shape % 4];
  static constexpr std::uint32_t kTypes[] = {4 /* ATOM */, 6 /* CARDINAL */, 33 /* WINDOW */, 0, 0xFFFFFFFF};
  const std::uint32_t type = kTypes[(shape >> 2) % 5];
  // Counts up to 65535, or far beyond any buffer.
  const std::uint16_t countBits = in.u16();
  const std::size_t count = (countBits & 0x8000) != 0 ? (std::size_t{countBits} << 48) : countBits;
  const X11PropertyValue value{format, count, in.rest, type};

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

  if (const auto items = decodeWindowProperty(value, 33, 64);
      items && (items->size() != value.count || items->size() * sizeof(long) > value.bytes.size())) {
    __builtin_trap();
  }
  if (const auto windows = decodeStackingList(value, 33)) {
    if (windows->size() > kMaxStackedWindows) __builtin_trap();
    for (const std::uint32_t window : *windows) {
      if (window == 0) __builtin_trap();
    }
  }
  if (const auto pid = decodeWindowPid(value, 6); pid && *pid <= 0) __builtin_trap();
  if (const auto alpha = decodeWindowOpacity(value, 6); alpha && !(*alpha >= 0 && *alpha <= 1)) __builtin_trap();
  static constexpr X11WindowTypeLevel kKnown[] = {{0x100, -2147483603}, {0x101, 101}, {0x102, 0}};
  const std::int64_t layer = decodeWindowLayer(value, 4, kKnown);
  if (layer != 0 && layer != 101 && layer != -2147483603) __builtin_trap();
  return 0;
}
