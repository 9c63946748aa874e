#pragma once
// Facts about the running operating system. Callable from any thread: the interaction platform
// asks on whichever thread first needs the build.

#include <cstdint>
#include <optional>
#include <vector>

namespace orvelo {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The system's build identifier as the kernel hands it out: the raw bytes of the text including
  // its terminating zero byte. None when it cannot be read. Not validated here.
  virtual std::optional<std::vector<std::uint8_t>> systemBuild() const = 0;
};

}  // namespace orvelo
