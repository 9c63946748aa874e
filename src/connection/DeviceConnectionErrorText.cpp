// The texts the device layer shows for HID results.

#include <cstdint>
#include <string>

#include "connection/DeviceConnection.h"
#include "foundation/AsciiText.h"

namespace orvelo {

std::string DeviceConnection::ioReturnDescription(std::int32_t status) {
  switch (static_cast<HidStatus>(status)) {
    case HidStatus::notPermitted:
      // Linux refuses a hidraw node through its file mode, which a udev rule grants; the layer
      // writes the rule for the device into the log when its open is refused.
      return "Permission denied — install this touchscreen's udev access rule (written to the log when its open "
             "was refused)";
    case HidStatus::exclusiveAccess:
      return "Another app holds the device exclusively";
    case HidStatus::noDevice:
      return "Device not found";
    case HidStatus::offline:
      return "Device is offline (disconnected)";
    case HidStatus::success:
    case HidStatus::error:
    case HidStatus::noResources:
    case HidStatus::badArgument:
    case HidStatus::unsupported:
    case HidStatus::busy:
    case HidStatus::timeout:
    case HidStatus::notReady:
      break;
  }
  // The unsigned 32-bit pattern, so a platform code reads as its familiar 0xE00002..
  return "IOReturn 0x" + ascii::upperHex(static_cast<std::int64_t>(static_cast<std::uint32_t>(status)));
}

}  // namespace orvelo
