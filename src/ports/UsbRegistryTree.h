#pragma once
// The system's tree of devices as far as USB lookups need it: USB devices, their interfaces and
// the HID devices below them, each entry with a non-zero ID, a kind, its parent, its children and
// a few number and text properties ("idVendor", "idProduct", "iSerialNumber", "USB Serial Number"
// on a USB device; "bInterfaceNumber" on an interface; "VendorID", "ProductID",
// "PrimaryUsagePage", "PrimaryUsage" on a HID device).
//
// Every call reads the tree as it is at that moment: entries may vanish between two calls, and
// callers bound their walks, never trusting the tree to be finite or acyclic.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ports/HidDevice.h"

namespace orvelo {

enum class UsbRegistryKind { usbDevice, usbInterface, hidDevice, other };

struct UsbRegistryEntry {
  std::uint64_t id = 0;
  UsbRegistryKind kind = UsbRegistryKind::other;
  std::uint64_t parent = 0;  // 0: the entry has no parent
  friend bool operator==(const UsbRegistryEntry&, const UsbRegistryEntry&) = default;
};

class UsbRegistryTree {
 public:
  virtual ~UsbRegistryTree() = default;

  // The entry with this ID; none when there is no such entry now (or for ID 0).
  virtual std::optional<UsbRegistryEntry> entry(std::uint64_t id) const = 0;
  // IDs of the entry's direct children in the tree's order; empty for an unknown entry.
  virtual std::vector<std::uint64_t> children(std::uint64_t id) const = 0;
  // A property of the entry; none when the entry or the property is missing.
  virtual std::optional<HidProperty> property(std::uint64_t id, std::string_view name) const = 0;
  // Whether an entry with this ID exists now. None when that cannot be told: the tree could not
  // be read in full, the ID is 0, or entries of its kind cannot be looked up by ID.
  virtual std::optional<bool> contains(std::uint64_t id) const = 0;
};

}  // namespace orvelo
