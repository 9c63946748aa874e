#pragma once
// Facts about the running operating system and the machine it runs on. Callable from any thread:
// the interaction platform asks on whichever thread first needs the build.
//
// Privacy: a support report carries these facts, so the port offers nothing that names the
// machine or its user (no host name, serial number, product UUID, machine ID or user name).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvelo {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The system's build identifier as the kernel hands it out: the raw bytes of the text including
  // its terminating zero byte. None when it cannot be read. Not validated here.
  virtual std::optional<std::vector<std::uint8_t>> systemBuild() const = 0;
  // The machine's model name in the same raw form (terminating zero included, not validated);
  // none when the machine does not say.
  virtual std::optional<std::vector<std::uint8_t>> machineModel() const = 0;
  // The system's human-readable name and version ("Debian GNU/Linux 12 (bookworm)"); never empty.
  virtual std::string systemVersionText() const = 0;
  // The processor architecture the kernel runs ("x86_64", "aarch64"); empty when unknown.
  virtual std::string architecture() const = 0;
};

// The text of a raw value as the port hands it out: the bytes before the first zero byte, for a
// value of 2 to 256 bytes whose first byte is not zero and whose text is valid UTF-8; none
// otherwise. Pure; any thread.
std::optional<std::string> systemValueText(std::span<const std::uint8_t> raw);

}  // namespace orvelo
