#pragma once
// The running system build that selects the built-in interaction approvals. Made once per
// process by the coordinator over the system-facts port; the build is read on first use and kept
// for the life of the object. Thread-safe: concurrent first uses read the port exactly once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "ports/SystemInfo.h"

namespace orvelo {

class TouchInteractionPlatform {
 public:
  // Longest raw value accepted, terminating zero included.
  static constexpr std::size_t kMaxBuildBytes = 256;

  explicit TouchInteractionPlatform(std::shared_ptr<const SystemInfo> systemInfo)
      : systemInfo_(std::move(systemInfo)) {}

  // The build text, such as "26A428"; empty when the port has none or it is not a plain build.
  const std::string& systemBuild() const;

  // The build text from the raw value: 2 to kMaxBuildBytes bytes ending in a zero byte, the text
  // before it valid UTF-8, not empty, and made only of ASCII digits and letters. Anything else
  // gives the empty text, which no approval names.
  static std::string parseSystemBuild(std::span<const std::uint8_t> bytes);

 private:
  std::shared_ptr<const SystemInfo> systemInfo_;
  mutable std::once_flag once_;
  mutable std::string systemBuild_;
};

}  // namespace orvelo
