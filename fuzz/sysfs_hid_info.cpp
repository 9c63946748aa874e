// Sysfs text comes from the kernel but describes whatever device was plugged in: a uevent's
// HID_ID, names and port path, and a USB device's raw descriptors. The readers must accept or
// refuse any bytes without crashing, and what they accept must be in range.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/linux/SysfsHidInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvelo::SysfsHidInfo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto uevent = SysfsHidInfo::parseUevent(text);
  for (const auto& [key, value] : uevent) {
    if (key.empty() || key.find('\n') != std::string_view::npos || value.find('\n') != std::string_view::npos) {
      __builtin_trap();
    }
  }
  if (const auto it = uevent.find("HID_ID"); it != uevent.end()) (void)SysfsHidInfo::parseHidID(it->second);
  (void)SysfsHidInfo::parseHidID(text);

  const auto bus = uevent.contains("BUSNUM") ? SysfsHidInfo::parseDecimal(uevent.at("BUSNUM")) : std::nullopt;
  const std::string_view devpath = uevent.contains("DEVPATH") ? std::string_view(uevent.at("DEVPATH")) : text;
  const std::uint32_t busNumber = bus && *bus <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*bus) : 1;
  if (const auto location = SysfsHidInfo::locationID(busNumber, devpath)) {
    if ((*location >> 24) != busNumber) __builtin_trap();
  }

  if (const auto index = SysfsHidInfo::serialIndex(std::span(data, size))) {
    if (size < 18 || *index != data[16]) __builtin_trap();
  }
  return 0;
}
