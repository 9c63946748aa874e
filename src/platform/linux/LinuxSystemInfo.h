#pragma once
// System facts from the kernel's own files. The build is the kernel release
// (/proc/sys/kernel/osrelease): a Linux release such as "6.1.0-18-amd64" holds dots and dashes,
// so it never names a built-in approval and every touch stays classic, as on any system build
// no approval was verified on. Thread-safe: each call reads the file afresh and shares nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "ports/SystemInfo.h"

namespace orvelo {

class LinuxSystemInfo final : public SystemInfo {
 public:
  // Longest release text read; a longer file is unreadable.
  static constexpr std::size_t kMaxReleaseBytes = 256;

  explicit LinuxSystemInfo(std::filesystem::path releaseFile = "/proc/sys/kernel/osrelease")
      : releaseFile_(std::move(releaseFile)) {}

  // The file's text without its final line feed, with a zero byte appended; none when the file
  // cannot be read or is longer than kMaxReleaseBytes.
  std::optional<std::vector<std::uint8_t>> systemBuild() const override;

 private:
  std::filesystem::path releaseFile_;
};

}  // namespace orvelo
