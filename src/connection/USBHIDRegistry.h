#pragma once
// Where a HID device sits on USB, read from the registry tree: the USB device above it (by entry
// ID) and the interface number between them, the other HID devices below the same USB device
// (companion endpoints of one controller), and the USB serial number.
//
// Stateless: every call reads the tree afresh. Walks are bounded (the device and 15 ancestors
// up, 256 entries down), and every failure (no entry, no property, a wrong type, a value out of
// range, a tree too deep) gives nothing; nothing is logged. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/UsbRegistryTree.h"

namespace orvelo {

class USBHIDRegistry {
 public:
  static constexpr std::size_t kMaxUpwardEntries = 16;
  static constexpr std::size_t kMaxDownwardEntries = 256;

  struct Scope {
    std::uint64_t parent = 0;    // entry ID of the USB device
    std::uint8_t interface = 0;  // "bInterfaceNumber" of the interface between
    friend bool operator==(const Scope&, const Scope&) = default;
  };

  struct Service {
    std::uint64_t id = 0;  // entry ID of the HID device
    Scope scope{};
    // Each none when missing, not a number or outside 16 bits.
    std::optional<std::uint16_t> vendorID{};
    std::optional<std::uint16_t> productID{};
    std::optional<std::uint16_t> usagePage{};
    std::optional<std::uint16_t> usage{};
    friend bool operator==(const Service&, const Service&) = default;
  };

  USBHIDRegistry() = delete;

  // The scope of a HID device entry; none for ID 0.
  static std::optional<Scope> scope(const UsbRegistryTree& tree, std::uint64_t service);
  // The HID devices below one USB device, in the tree's depth-first order.
  static std::vector<Service> services(const UsbRegistryTree& tree, std::uint64_t usbDevice);
  // The USB serial number of the device above `service`, when that device has the expected
  // vendor and product IDs and declares a serial number string.
  static std::optional<std::string> serialNumber(const UsbRegistryTree& tree, std::uint64_t service,
                                                 std::int64_t vendorID, std::int64_t productID);

  // Whether the entry (an earlier attachment's USB device, say) is still in the tree: true or
  // false only when the lookup worked; none when it failed or the ID is 0. Callers that act on an
  // absence must treat none as present.
  static std::optional<bool> isPresent(const UsbRegistryTree& tree, std::uint64_t entry);

  // A number property (never a text), as an integer when it is one exactly.
  static std::optional<std::int64_t> number(const UsbRegistryTree& tree, std::string_view key, std::uint64_t entry);
};

}  // namespace orvelo
