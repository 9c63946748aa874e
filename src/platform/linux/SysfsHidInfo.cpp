/*
 * Gathers what is known about one hidraw node from sysfs into a SysfsHidInfo. That covers the
 * HID_ID and names from the HID device's uevent, the report descriptor with the usages and sizes
 * it declares, and the USB device's own strings, version and port location when the device sits on
 * USB. It also records the node's input event nodes and its registry entry. read resolves the node
 * to its device folder and drives the rest, while the static parsers hold the text rules. A
 * missing optional file only leaves its property out; only a bad node, an unresolvable path or an
 * unusable HID_ID make read fail.
 */
#include "platform/linux/SysfsHidInfo.h"

#include <algorithm>
#include <charconv>

#include "decoding/HIDElementTree.h"
#include "foundation/Files.h"
#include "platform/linux/SysfsUsbRegistryTree.h"

namespace orvelo {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxTextBytes = 4096;

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Accepts only the whole trimmed text as digits in the given base: "0003" in base 16 gives 3. Text
// such as "3x", an empty string, a sign, more than maxDigits digits or an overflowing value gives
// nothing.
std::optional<std::uint64_t> parseBase(std::string_view text, int base, std::size_t maxDigits) {
  text = trimmed(text);
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Compares path components rather than characters, so root must match path component by component
// from the start.
bool isBelow(const fs::path& path, const fs::path& root) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

void putText(SysfsHidInfo::Properties& properties, const char* name, const std::optional<std::string>& value) {
  // Empty values are skipped, and a later call with the same name replaces an earlier one; this
  // lets the USB strings replace the HID name.
  if (value && !value->empty()) properties[name] = HidProperty{*value};
}

// The USB device folder above a HID device: its parent is the interface, the interface's
// parent the device. Both are checked by their uevent, so a Bluetooth or I²C device has none.
std::optional<fs::path> usbDeviceAbove(const fs::path& hidDevice) {
  const fs::path interface = hidDevice.parent_path();
  const auto interfaceEvent = SysfsHidInfo::parseUevent(readSysfsText(interface / "uevent").value_or(""));
  if (const auto it = interfaceEvent.find("DEVTYPE"); it == interfaceEvent.end() || it->second != "usb_interface") {
    return std::nullopt;
  }
  const fs::path device = interface.parent_path();
  const auto deviceEvent = SysfsHidInfo::parseUevent(readSysfsText(device / "uevent").value_or(""));
  if (const auto it = deviceEvent.find("DEVTYPE"); it == deviceEvent.end() || it->second != "usb_device") {
    return std::nullopt;
  }
  return device;
}

std::vector<std::string> eventNodesOf(const fs::path& hidDevice) {
  std::vector<std::string> nodes;
  std::error_code ec;
  // Looks for input/inputN/eventM under the HID device. Symlinked or non-folder entries are
  // skipped, and an iteration error quietly ends that level, keeping what was found.
  for (fs::directory_iterator input(hidDevice / "input", ec), end; !ec && input != end; input.increment(ec)) {
    if (!input->is_directory(ec) || input->is_symlink(ec)) continue;
    std::error_code inner;
    for (fs::directory_iterator event(input->path(), inner); !inner && event != end; event.increment(inner)) {
      const std::string name = event->path().filename().string();
      if (name.starts_with("event") && name.size() > 5 && SysfsHidInfo::parseDecimal(name.substr(5))) {
        nodes.push_back(name);
      }
    }
  }
  // Sorted as text, so event10 comes before event2.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace

std::optional<std::string> readSysfsText(const fs::path& file) {
  auto bytes = files::readFileCapped(file, kMaxTextBytes);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::map<std::string, std::string, std::less<>> SysfsHidInfo::parseUevent(std::string_view text) {
  std::map<std::string, std::string, std::less<>> out;
  while (!text.empty()) {
    // Each KEY=VALUE line sets one entry. Lines without '=' or with an empty key are skipped, the
    // value keeps any further '=', and a repeated key keeps its last value.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    out[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  return out;
}

// Example: "0003:00001234:00005678" gives bus 3, vendor 0x1234 and product 0x5678. The bus may
// have at most 4 hex digits and the other two at most 8, and everything after the second colon is
// the product.
std::optional<SysfsHidInfo::HidID> SysfsHidInfo::parseHidID(std::string_view text) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto bus = parseHex(text.substr(0, first), 4);
  const auto vendor = parseHex(text.substr(first + 1, second - first - 1), 8);
  const auto product = parseHex(text.substr(second + 1), 8);
  if (!bus || !vendor || !product) return std::nullopt;
  return HidID{static_cast<std::uint16_t>(*bus), static_cast<std::uint32_t>(*vendor), static_cast<std::uint32_t>(*product)};
}

std::optional<std::uint8_t> SysfsHidInfo::serialIndex(std::span<const std::uint8_t> descriptors) {
  // The device descriptor: bLength 18, bDescriptorType 1, …, iSerialNumber at offset 16.
  if (descriptors.size() < 18 || descriptors[0] < 18 || descriptors[1] != 0x01) return std::nullopt;
  return descriptors[16];
}

std::optional<std::uint32_t> SysfsHidInfo::locationID(std::uint32_t bus, std::string_view devpath) {
  if (bus > 0xFF || devpath.empty()) return std::nullopt;
  // The bus fills the top byte and each port of devpath one nibble from bit 20 down, so at most
  // six levels fit and each port must be 0–15. Example: bus 3 with devpath "1.4" gives 0x03000000
  // | 1<<20 | 4<<16 = 0x03140000.
  std::uint32_t location = bus << 24;
  int shift = 20;
  while (true) {
    const std::size_t dot = std::min(devpath.find('.'), devpath.size());
    const auto port = parseDecimal(devpath.substr(0, dot));
    // The length check rejects a port padded with spaces, which parseDecimal alone would trim and
    // accept; an empty segment, as in "1..2", fails parsing.
    if (!port || *port > 15 || shift < 0 || devpath.substr(0, dot).size() != trimmed(devpath.substr(0, dot)).size()) {
      return std::nullopt;
    }
    location |= static_cast<std::uint32_t>(*port) << shift;
    shift -= 4;
    if (dot == devpath.size()) break;
    devpath.remove_prefix(dot + 1);
  }
  return location;
}

std::optional<std::uint64_t> SysfsHidInfo::parseHex(std::string_view text, std::size_t maxDigits) {
  return parseBase(text, 16, maxDigits);
}

std::optional<std::uint64_t> SysfsHidInfo::parseDecimal(std::string_view text) { return parseBase(text, 10, 19); }

std::optional<SysfsHidInfo> SysfsHidInfo::read(const fs::path& sysfsRoot, std::string_view node) {
  // node must be a single path component, so it cannot climb out of class/hidraw.
  if (node.empty() || node.find('/') != std::string_view::npos || node == "." || node == "..") return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(sysfsRoot, ec);
  if (ec) return std::nullopt;
  // canonical follows the device link to the real device folder, which must still lie under the
  // canonical sysfs root.
  const fs::path hid = fs::canonical(root / "class" / "hidraw" / std::string(node) / "device", ec);
  if (ec || !isBelow(hid, root)) return std::nullopt;

  const auto uevent = parseUevent(readSysfsText(hid / "uevent").value_or(""));
  const auto id = uevent.find("HID_ID");
  // HID_ID is the one required field; without a parseable one there is no info.
  if (id == uevent.end()) return std::nullopt;
  const auto hidID = parseHidID(id->second);
  if (!hidID) return std::nullopt;

  SysfsHidInfo info;
  info.node = std::string(node);
  info.hidDevice = hid;
  info.busType = hidID->bus;
  info.vendorID = hidID->vendor;
  info.productID = hidID->product;
  info.properties["VendorID"] = HidProperty{std::int64_t{hidID->vendor}};
  info.properties["ProductID"] = HidProperty{std::int64_t{hidID->product}};
  switch (hidID->bus) {
    case kBusUsb: info.properties["Transport"] = HidProperty{std::string("USB")}; break;
    case kBusBluetooth: info.properties["Transport"] = HidProperty{std::string("Bluetooth")}; break;
    case kBusI2C: info.properties["Transport"] = HidProperty{std::string("I2C")}; break;
    default: break;
  }
  const auto field = [&](const char* key) -> std::optional<std::string> {
    const auto it = uevent.find(key);
    return it == uevent.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  putText(info.properties, "Product", field("HID_NAME"));
  putText(info.properties, "SerialNumber", field("HID_UNIQ"));
  info.physicalPath = field("HID_PHYS").value_or("");

  // The descriptor is read up to kMaxDescriptorBytes. The primary usage is the first application
  // collection the parsed tree lists, and a report size of zero is left out.
  if (auto descriptor = files::readFileCapped(hid / "report_descriptor", kMaxDescriptorBytes); descriptor && !descriptor->empty()) {
    info.descriptor = std::move(*descriptor);
    info.properties["ReportDescriptor"] = HidProperty{info.descriptor};
    if (auto tree = HIDElementTree::fromDescriptor(info.descriptor)) {
      const auto applications = HIDElementTree::applicationUsages(tree->elements());
      if (!applications.empty()) {
        info.properties["PrimaryUsagePage"] = HidProperty{std::int64_t{applications.front().usagePage}};
        info.properties["PrimaryUsage"] = HidProperty{std::int64_t{applications.front().usage}};
      }
      const auto putSize = [&](const char* name, HidReportType type) {
        if (const std::size_t length = tree->maxReportLength(type)) {
          info.properties[name] = HidProperty{static_cast<std::int64_t>(length)};
        }
      };
      putSize("MaxInputReportSize", HidReportType::input);
      putSize("MaxOutputReportSize", HidReportType::output);
      putSize("MaxFeatureReportSize", HidReportType::feature);
    }
  }

  // Only a USB bus type looks for a USB device above, and even then usbDeviceAbove may find none.
  if (hidID->bus == kBusUsb) info.usbDevice = usbDeviceAbove(hid);
  if (info.usbDevice) {
    const fs::path& usb = *info.usbDevice;
    // The USB device's own strings are what the user sees on the box; the HID name is the
    // kernel's composition of them.
    putText(info.properties, "Product", readSysfsText(usb / "product"));
    putText(info.properties, "Manufacturer", readSysfsText(usb / "manufacturer"));
    // bcdDevice holds up to four hex digits; for example "0100" gives 256.
    if (const auto release = parseHex(readSysfsText(usb / "bcdDevice").value_or(""), 4)) {
      info.properties["VersionNumber"] = HidProperty{static_cast<std::int64_t>(*release)};
    }
    const auto bus = parseDecimal(readSysfsText(usb / "busnum").value_or(""));
    const auto devpath = readSysfsText(usb / "devpath");
    // A busnum above 255 would not fit the location's top byte, so no LocationID is set.
    if (bus && devpath && *bus <= 0xFF) {
      if (const auto location = locationID(static_cast<std::uint32_t>(*bus), *devpath)) {
        info.properties["LocationID"] = HidProperty{std::int64_t{*location}};
      }
    }
  }
  info.eventNodes = eventNodesOf(hid);
  // When the registry tree knows the device folder, its id is recorded; otherwise no entry is set
  // here.
  if (const auto entry = SysfsUsbRegistryTree(root).entryAt(hid)) info.registryEntry = entry->id;
  return info;
}

}  // namespace orvelo
