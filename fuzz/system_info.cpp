// System values come from files any package or firmware may have written: a DMI product name,
// a device-tree model, an os-release file. Whatever their bytes, the texts made of them are
// valid UTF-8 of a bounded size without control characters where the readers promise it, and
// nothing crashes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/Utf8.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "ports/SystemInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto text = orvelo::systemValueText(bytes)) {
    if (text->empty() || text->size() >= size || size > 256 || !orvelo::isValidUtf8(*text)) __builtin_trap();
    if (text->find('\0') != std::string::npos || data[text->size()] != 0) __builtin_trap();
  }
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  if (const auto name = orvelo::LinuxSystemInfo::parseOsRelease(file)) {
    if (name->empty() || name->size() > size || !orvelo::isValidUtf8(*name)) __builtin_trap();
    for (const char c : *name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    }
  }
  return 0;
}
