#include "platform/linux/LinuxSystemInfo.h"

#include "foundation/Files.h"

namespace orvelo {

std::optional<std::vector<std::uint8_t>> LinuxSystemInfo::systemBuild() const {
  auto bytes = files::readFileCapped(releaseFile_, kMaxReleaseBytes);
  if (!bytes) return std::nullopt;
  if (!bytes->empty() && bytes->back() == '\n') bytes->pop_back();
  bytes->push_back(0);
  return std::move(*bytes);
}

}  // namespace orvelo
