/*
 * Reads where a HID device sits on USB from the registry tree. scope walks up from a HID entry to
 * the nearest interface and the USB device above it. services walks down from a USB device and
 * keeps the HID entries whose own scope leads back to that device. serialNumber reuses scope to
 * reach the device and checks its IDs before reading the serial text. Integer properties pass
 * through number, and narrower fields also through fitting, so an absent, non-integer or
 * out-of-range value becomes none.
 */
#include "connection/USBHIDRegistry.h"

#include <limits>

namespace orvelo {
namespace {

// Narrows an integer to T, giving none when it is absent, negative or above T's maximum: 300 for
// std::uint8_t gives none, 5 gives 5.
template <class T>
std::optional<T> fitting(std::optional<std::int64_t> value) {
  if (!value || *value < 0 || *value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(*value);
}

}  // namespace

// None when the entry lacks the key; otherwise whatever the property's integer() answers.
std::optional<std::int64_t> USBHIDRegistry::number(const UsbRegistryTree& tree, std::string_view key, std::uint64_t entry) {
  const auto property = tree.property(entry, key);
  if (!property) return std::nullopt;
  return property->integer();
}

std::optional<bool> USBHIDRegistry::isPresent(const UsbRegistryTree& tree, std::uint64_t entry) {
  // ID 0 names no entry, so it answers none instead of asking the tree.
  if (entry == 0) return std::nullopt;
  return tree.contains(entry);
}

std::optional<USBHIDRegistry::Scope> USBHIDRegistry::scope(const UsbRegistryTree& tree, std::uint64_t service) {
  if (service == 0) return std::nullopt;
  std::optional<std::uint8_t> interface;
  std::uint64_t current = service;
  // The service itself counts as the first of the 16 entries looked at, so at most 15 ancestors
  // are read.
  for (std::size_t looked = 0; looked < kMaxUpwardEntries; ++looked) {
    const auto entry = tree.entry(current);
    if (!entry) return std::nullopt;
    switch (entry->kind) {
      case UsbRegistryKind::usbInterface:
        // The interface nearest the service counts; a number that does not fit a byte is missing.
        if (!interface) interface = fitting<std::uint8_t>(number(tree, "bInterfaceNumber", current));
        break;
      case UsbRegistryKind::usbDevice:
        // Meeting the USB device ends the walk either way: without an interface below it, or with
        // ID 0, the answer is none rather than a device further up.
        if (!interface || entry->id == 0) return std::nullopt;
        return Scope{entry->id, *interface};
      case UsbRegistryKind::hidDevice:
      case UsbRegistryKind::other:
        break;
    }
    // Parent 0 marks the top of the tree, reached without finding a USB device.
    if (entry->parent == 0) return std::nullopt;
    current = entry->parent;
  }
  return std::nullopt;
}

std::vector<USBHIDRegistry::Service> USBHIDRegistry::services(const UsbRegistryTree& tree, std::uint64_t usbDevice) {
  std::vector<Service> out;
  if (usbDevice == 0 || !tree.entry(usbDevice)) return out;
  // Depth-first, children in the tree's order, the device itself excluded.
  std::vector<std::uint64_t> stack;
  const auto pushChildren = [&](std::uint64_t id) {
    const auto children = tree.children(id);
    // Pushed in reverse so the first child is popped first: children a, b, c are stacked c, b, a
    // and visited a, b, c.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  };
  pushChildren(usbDevice);
  // Every popped entry counts toward the bound, HID or not, so a larger subtree returns only the
  // services found within the first 256 entries.
  for (std::size_t looked = 0; looked < kMaxDownwardEntries && !stack.empty(); ++looked) {
    const std::uint64_t id = stack.back();
    stack.pop_back();
    const auto entry = tree.entry(id);
    if (!entry) continue;
    if (entry->kind == UsbRegistryKind::hidDevice && id != 0) {
      const auto own = scope(tree, id);
      // A HID entry whose nearest USB device is another one below this device (behind a hub, say)
      // is left out.
      if (own && own->parent == usbDevice) {
        out.push_back(Service{id, *own, fitting<std::uint16_t>(number(tree, "VendorID", id)),
                              fitting<std::uint16_t>(number(tree, "ProductID", id)),
                              fitting<std::uint16_t>(number(tree, "PrimaryUsagePage", id)),
                              fitting<std::uint16_t>(number(tree, "PrimaryUsage", id))});
      }
    }
    // HID entries are descended into as well, so HID devices nested below them are found too.
    if (id != 0) pushChildren(id);
  }
  return out;
}

std::optional<std::string> USBHIDRegistry::serialNumber(const UsbRegistryTree& tree, std::uint64_t service,
                                                        std::int64_t vendorID, std::int64_t productID) {
  const auto own = scope(tree, service);
  if (!own || !tree.entry(own->parent)) return std::nullopt;
  // Comparing the optional with the expected ID also refuses a missing or non-integer idVendor.
  if (number(tree, "idVendor", own->parent) != vendorID) return std::nullopt;
  if (number(tree, "idProduct", own->parent) != productID) return std::nullopt;
  const auto index = number(tree, "iSerialNumber", own->parent);
  // Index 0 or below means the device declares no serial number string, so any stored text is
  // ignored.
  if (!index || *index <= 0) return std::nullopt;
  const auto serial = tree.property(own->parent, "USB Serial Number");
  if (!serial || !serial->text()) return std::nullopt;
  return *serial->text();
}

}  // namespace orvelo
