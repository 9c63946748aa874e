#pragma once
// System facts from the kernel's and the distribution's own files, all below one root ("/"
// normally; a folder a test writes otherwise):
//   - build: the kernel release (proc/sys/kernel/osrelease). A Linux release such as
//     "6.1.0-18-amd64" holds dots and dashes, so it never names a built-in approval and every
//     touch stays classic, as on any system build no approval was verified on;
//   - machine model: the firmware's product name (sys/class/dmi/id/product_name) on PCs, else the
//     device tree's model (proc/device-tree/model) on boards without DMI;
//   - version text: PRETTY_NAME of etc/os-release, else of usr/lib/os-release, else "Linux " and
//     the kernel release;
//   - architecture: the kernel's machine name (uname), whatever the root.
// Nothing else about the machine is read: not its host name, serial number, product UUID or
// machine ID. Every file read is capped; a larger file counts as unreadable.
//
// Thread-safe: each call reads afresh and shares nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/SystemInfo.h"

namespace orvelo {

class LinuxSystemInfo final : public SystemInfo {
 public:
  // Longest release or model text read; a longer file is unreadable.
  static constexpr std::size_t kMaxReleaseBytes = 256;
  static constexpr std::size_t kMaxModelBytes = 256;
  // os-release files are a few hundred bytes; anything this large is not one.
  static constexpr std::size_t kMaxOsReleaseBytes = 16 * 1024;

  explicit LinuxSystemInfo(std::filesystem::path root = "/") : root_(std::move(root)) {}

  // The release without its final line feed, with a zero byte appended; none when the file cannot
  // be read or is longer than kMaxReleaseBytes.
  std::optional<std::vector<std::uint8_t>> systemBuild() const override;
  // The DMI product name without its final line feed and with a zero appended, when it says
  // something; else the device tree's model as it stands (it carries its own zero; one is
  // appended when it does not).
  std::optional<std::vector<std::uint8_t>> machineModel() const override;
  std::string systemVersionText() const override;
  std::string architecture() const override;

  // The PRETTY_NAME value of an os-release file: KEY=VALUE lines, "#" comments, values plain or
  // in double quotes (with backslash escapes of \ " $ and `) or in single quotes (literal). The
  // last assignment counts. None when there is none, it is empty, malformed (an unclosed quote,
  // text after the closing quote), holds a control character or is not valid UTF-8.
  static std::optional<std::string> parseOsRelease(std::string_view text);

 private:
  std::optional<std::string> prettyName(const std::filesystem::path& file) const;

  std::filesystem::path root_;
};

}  // namespace orvelo
