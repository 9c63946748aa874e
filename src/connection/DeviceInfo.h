#pragma once
// What the delegate learns about a connected touchscreen: its name, its vendor and product ID
// (0 and 0 when the device states none) and how many contact slots its parser maps. A
// disconnection carries the name alone, the numbers 0.

#include <cstdint>
#include <string>

namespace orvelo {

struct DeviceInfo {
  std::string name;
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;
  std::int64_t slotCount = 0;
  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

}  // namespace orvelo
