// Identifiers arrive in stored files and downloaded catalogs; parsing must never misbehave.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto id = orvelo::Uuid::parse(text)) {
    const auto again = orvelo::Uuid::parse(id->toString());
    if (!again || *again != *id) __builtin_trap();
  }
  return 0;
}
