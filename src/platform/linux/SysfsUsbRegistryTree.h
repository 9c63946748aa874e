#pragma once
// The registry tree over sysfs: USB devices (folders whose uevent says DEVTYPE=usb_device),
// their interfaces (DEVTYPE=usb_interface) and HID devices (a HID_ID in the uevent); any other
// folder with a uevent is an "other" entry. IDs are stable while the device stays plugged:
//   USB device     1 << 60 | bus << 16 | device number
//   interface      2 << 60 | bus << 32 | device number << 16 | configuration << 8 | interface
//   HID device     3 << 60 | the kernel's HID sequence number (the hex after the '.')
//   other          4 << 60 | a hash of its path below the root (found by parent walks only)
// Properties: "idVendor", "idProduct" (hex files), "USB Serial Number" (serial),
// "iSerialNumber" (from `descriptors`) on USB devices; "bInterfaceNumber" (hex) on interfaces;
// "VendorID", "ProductID", "PrimaryUsagePage", "PrimaryUsage" on HID devices.
//
// Symbolic links inside device folders (driver, subsystem, port) are never followed, and a
// folder outside the root is not an entry. Main thread only; reads sysfs on every call.

#include <filesystem>
#include <optional>

#include "ports/UsbRegistryTree.h"

namespace orvelo {

class SysfsUsbRegistryTree final : public UsbRegistryTree {
 public:
  explicit SysfsUsbRegistryTree(std::filesystem::path sysfsRoot = "/sys");

  std::optional<UsbRegistryEntry> entry(std::uint64_t id) const override;
  std::vector<std::uint64_t> children(std::uint64_t id) const override;
  std::optional<HidProperty> property(std::uint64_t id, std::string_view name) const override;
  // Device, interface and HID entries only; none when their listing cannot be read to the end.
  std::optional<bool> contains(std::uint64_t id) const override;

  // The entry of one device folder (a real path below the root); none when it is not an entry.
  std::optional<UsbRegistryEntry> entryAt(const std::filesystem::path& folder) const;

 private:
  // The folder of an entry, and whether the search looked at every candidate (so that no folder
  // means there is none).
  struct Lookup {
    std::optional<std::filesystem::path> folder;
    bool complete = false;
  };
  Lookup lookup(std::uint64_t id) const;
  std::optional<std::filesystem::path> folderOf(std::uint64_t id) const { return lookup(id).folder; }
  std::optional<std::pair<UsbRegistryKind, std::uint64_t>> identify(const std::filesystem::path& folder) const;

  std::filesystem::path root_;  // canonical
};

}  // namespace orvelo
