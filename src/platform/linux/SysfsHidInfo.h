#pragma once
// The facts of one hidraw node read from sysfs, so that a device can be matched, named and
// placed on USB without opening it: the HID device's uevent (bus, vendor and product IDs, name,
// physical path, unique ID) and report descriptor, and, when it sits on USB, the USB device's
// product and manufacturer texts, release number and port path. The properties carry the HID
// port's customary names ("VendorID", "Product", "LocationID", "Transport", …).
//
// The sysfs root is a parameter so tests can lay out a tree of their own. Every file read is
// capped and every number parsed strictly; a node whose HID device cannot be found gives
// nothing. The readers below are pure and take untrusted text (sysfs files of any device the
// kernel accepted). Safe on any thread; reads the file system on each call.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ports/HidDevice.h"

namespace orvelo {

struct SysfsHidInfo {
  using Properties = std::map<std::string, HidProperty, std::less<>>;

  // HID bus types (the first field of HID_ID) this driver names.
  static constexpr std::uint16_t kBusUsb = 0x03;
  static constexpr std::uint16_t kBusBluetooth = 0x05;
  static constexpr std::uint16_t kBusI2C = 0x18;
  static constexpr std::size_t kMaxDescriptorBytes = 65536;

  std::string node;                       // "hidraw0"
  std::filesystem::path hidDevice;        // the HID device's folder
  std::optional<std::filesystem::path> usbDevice{};
  std::uint16_t busType = 0;
  std::uint32_t vendorID = 0;
  std::uint32_t productID = 0;
  Properties properties{};
  std::vector<std::uint8_t> descriptor{};
  // Names of the input event nodes the kernel made for the same HID device ("event7"), sorted.
  std::vector<std::string> eventNodes{};
  // HID_PHYS: the host-side path (controller, ports, interface). Kept for logs, not as
  // "PhysicalDeviceUniqueID": it names the port, not the device.
  std::string physicalPath{};
  std::uint64_t registryEntry = 0;  // ID of the HID device in the sysfs registry tree

  // Reads `<sysfsRoot>/class/hidraw/<node>` and what lies above it.
  static std::optional<SysfsHidInfo> read(const std::filesystem::path& sysfsRoot, std::string_view node);

  // KEY=value lines; lines without '=' are skipped, a later key replaces an earlier one.
  static std::map<std::string, std::string, std::less<>> parseUevent(std::string_view text);
  struct HidID {
    std::uint16_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    friend bool operator==(const HidID&, const HidID&) = default;
  };
  // "0003:000004F3:00002494" (hex fields of up to 4, 8 and 8 digits).
  static std::optional<HidID> parseHidID(std::string_view text);
  // The iSerialNumber string index: byte 16 of the device descriptor at the start of a USB
  // device's `descriptors` file, when that descriptor is whole.
  static std::optional<std::uint8_t> serialIndex(std::span<const std::uint8_t> descriptors);
  // Bus number in bits 24–31, then one nibble per port of `devpath` ("1.4.2") from bit 20 down;
  // none for a bus above 255, a port above 15 or more than six levels.
  static std::optional<std::uint32_t> locationID(std::uint32_t bus, std::string_view devpath);
  // Whole-text unsigned numbers (surrounding white space allowed): hex without prefix, decimal.
  static std::optional<std::uint64_t> parseHex(std::string_view text, std::size_t maxDigits = 16);
  static std::optional<std::uint64_t> parseDecimal(std::string_view text);
};

// A small sysfs text file (uevent, idVendor, product…), trailing newline removed; none when it
// cannot be read or is larger than 4 KiB.
std::optional<std::string> readSysfsText(const std::filesystem::path& file);

}  // namespace orvelo
