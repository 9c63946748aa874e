#pragma once
// The byte buffer a device's timestamped input reports are copied into. Its owner (a connection
// record, a passive descriptor input or a companion endpoint) keeps it for as long as the report
// callback is registered: the device writes into it on every report, so it is a reference type
// that is never copied or moved once handed out.
//
// Sized once from the device's "MaxInputReportSize" (the fallback when the property is missing or
// not an integer), raised to at least 64 bytes and lowered to at most the limit; zero-filled.
// Touchscreens use 4096 / 65536, companion endpoints 64 / 4096. Main thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "ports/HidDevice.h"

namespace orvelo {

class InputReportBuffer {
 public:
  static constexpr std::int64_t kMinimumCapacity = 64;
  static constexpr std::int64_t kTouchscreenFallback = 4096;
  static constexpr std::int64_t kTouchscreenLimit = 65536;
  static constexpr std::int64_t kCompanionFallback = 64;
  static constexpr std::int64_t kCompanionLimit = 4096;

  InputReportBuffer(const HidDevice& device, std::int64_t fallback, std::int64_t limit);
  InputReportBuffer(const InputReportBuffer&) = delete;
  InputReportBuffer& operator=(const InputReportBuffer&) = delete;

  // The capacity a device gets under the sizing rule.
  static std::int64_t capacityFor(const HidDevice& device, std::int64_t fallback, std::int64_t limit);

  std::span<std::uint8_t> bytes() { return bytes_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::int64_t capacity() const { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace orvelo
