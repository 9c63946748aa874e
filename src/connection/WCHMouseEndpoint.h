#pragma once
// One companion absolute-mouse endpoint of a WCH-based controller: its HID device, the buffer
// its reports arrive in, the touchscreen it is paired with, whether it is open and how its last
// open went, and how many reports it delivered. Owned by the device layer's endpoint table; the
// buffer lives as long as this object. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "connection/InputReportBuffer.h"
#include "ports/HidDevice.h"

namespace orvelo {

class WCHMouseEndpoint {
 public:
  explicit WCHMouseEndpoint(std::shared_ptr<HidDevice> device)
      : device(std::move(device)),
        buffer(*this->device, InputReportBuffer::kCompanionFallback, InputReportBuffer::kCompanionLimit) {}
  WCHMouseEndpoint(const WCHMouseEndpoint&) = delete;
  WCHMouseEndpoint& operator=(const WCHMouseEndpoint&) = delete;

  std::shared_ptr<HidDevice> device;
  InputReportBuffer buffer;
  std::optional<HIDDeviceKey> target;  // the touchscreen it is paired with
  bool opened = false;
  std::optional<std::int32_t> openStatus;
  std::uint64_t reportCount = 0;  // saturating
};

}  // namespace orvelo
