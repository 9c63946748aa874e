#include "connection/InputReportBuffer.h"

#include <algorithm>

namespace orvelo {

std::int64_t InputReportBuffer::capacityFor(const HidDevice& device, std::int64_t fallback, std::int64_t limit) {
  std::int64_t requested = fallback;
  if (const auto property = device.property("MaxInputReportSize")) {
    if (const auto size = property->integer()) requested = *size;
  }
  // A limit below the minimum would make the clamp ill-formed; the minimum then wins.
  return std::min(std::max(requested, kMinimumCapacity), std::max(limit, kMinimumCapacity));
}

InputReportBuffer::InputReportBuffer(const HidDevice& device, std::int64_t fallback, std::int64_t limit)
    : bytes_(static_cast<std::size_t>(capacityFor(device, fallback, limit)), 0) {}

}  // namespace orvelo
