// A desktop entry in the user's autostart folder can hold anything another program or the user
// wrote there. The parser must accept or refuse any bytes without crashing, and every program
// path an entry can be written for must read back as exactly that path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/XdgAutostartLoginItem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto entry = orvelo::parseAutostartEntry(text); entry && entry->exec && entry->exec->empty()) {
    __builtin_trap();
  }

  const std::string program = "/" + std::string(text);
  if (const auto written = orvelo::makeAutostartEntry(program)) {
    const auto read = orvelo::parseAutostartEntry(*written);
    if (!read || !read->exec || *read->exec != std::vector<std::string>{program} || read->hidden ||
        read->type != "Application") {
      __builtin_trap();
    }
  }
  return 0;
}
