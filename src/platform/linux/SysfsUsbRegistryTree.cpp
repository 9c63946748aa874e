/*
 * Serves the registry tree from sysfs by turning device folders into tagged 64-bit IDs and back.
 * identify() reads a folder's uevent and number files to build an ID, with the kind in the top
 * four bits. lookup() goes the other way: it lists the USB or HID bus folder and identifies each
 * candidate until one matches, so entry, children, contains and property each cost one listing
 * scan per call. entryAt() adds the parent's ID by identifying the folder above. The only state is
 * the canonical root, and every answer is read fresh.
 */
#include "platform/linux/SysfsUsbRegistryTree.h"

#include <algorithm>

#include "decoding/HIDElementTree.h"
#include "foundation/Files.h"
#include "platform/linux/SysfsHidInfo.h"

namespace orvelo {
namespace fs = std::filesystem;
namespace {

// The kind tag sits in bits 60–63 and the value in the 60 bits below; lookup() and property() read
// the tag back with id >> kTagShift.
constexpr std::uint64_t kTagShift = 60;
constexpr std::uint64_t kDeviceTag = 1;
constexpr std::uint64_t kInterfaceTag = 2;
constexpr std::uint64_t kHidTag = 3;
constexpr std::uint64_t kOtherTag = 4;
// Bits 0–59; pathHash() masks with this so an other-entry's hash never reaches into its tag.
constexpr std::uint64_t kValueMask = (std::uint64_t{1} << kTagShift) - 1;
// Folders looked at by one lookup or listing: sysfs has a few hundred USB and HID entries on a
// busy machine, never thousands.
constexpr std::size_t kMaxFolders = 4096;

// True only when `path` is strictly below `root`, compared component by component. The root itself
// gives false because p reaches path.end(). A sibling such as /sys2 against /sys also gives false,
// because the second components differ.
bool liesUnder(const fs::path& path, const fs::path& root) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end() && p != path.end();
}

// A file that cannot be read is parsed as empty text, so an unreadable file and unparsable
// contents reach the caller the same way.
std::optional<std::uint64_t> decimalFile(const fs::path& file) {
  return SysfsHidInfo::parseDecimal(readSysfsText(file).value_or(""));
}

// Hashes the path text byte by byte and keeps only the low 60 bits, so the same relative path
// gives the same other-entry ID on every call.
std::uint64_t pathHash(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash & kValueMask;
}

// "1-1.4:1.0" → configuration 1; the interface number is read from its own file.
std::optional<std::uint64_t> configurationOf(const fs::path& interface) {
  // For "1-1.4:1.0" the last ':' is at index 5 and the last '.' at 7, so the one character
  // between, "1", is the configuration. A name without ':' or '.', or whose last '.' comes before
  // its last ':', gives none.
  const std::string name = interface.filename().string();
  const std::size_t colon = name.rfind(':');
  const std::size_t dot = name.rfind('.');
  if (colon == std::string::npos || dot == std::string::npos || dot < colon) return std::nullopt;
  return SysfsHidInfo::parseDecimal(std::string_view(name).substr(colon + 1, dot - colon - 1));
}

}  // namespace

// Resolving links in the root lets liesUnder() compare it against the real paths that lookup()
// gets from canonical(). A root that cannot be resolved is kept as given.
SysfsUsbRegistryTree::SysfsUsbRegistryTree(fs::path sysfsRoot) {
  std::error_code ec;
  root_ = fs::canonical(sysfsRoot, ec);
  if (ec) root_ = std::move(sysfsRoot);
}

// The kind is chosen by DEVTYPE first, then by the presence of HID_ID, and otherwise the folder is
// other. A folder without a readable uevent is no entry at all.
std::optional<std::pair<UsbRegistryKind, std::uint64_t>> SysfsUsbRegistryTree::identify(const fs::path& folder) const {
  const auto text = readSysfsText(folder / "uevent");
  if (!text) return std::nullopt;
  const auto uevent = SysfsHidInfo::parseUevent(*text);
  const auto devtype = uevent.find("DEVTYPE");
  const std::string_view type = devtype == uevent.end() ? std::string_view{} : std::string_view{devtype->second};
  if (type == "usb_device") {
    const auto bus = decimalFile(folder / "busnum");
    const auto device = decimalFile(folder / "devnum");
    // The device number takes bits 0–15 and the bus bits 16–31, so each must fit 16 bits. For
    // example, bus 1 and device 5 give 1<<60 | 0x10005.
    if (!bus || !device || *bus > 0xFFFF || *device > 0xFFFF) return std::nullopt;
    return std::pair{UsbRegistryKind::usbDevice, kDeviceTag << kTagShift | *bus << 16 | *device};
  }
  if (type == "usb_interface") {
    // An interface folder sits directly inside its USB device's folder, so bus and device number
    // are read from the parent.
    const fs::path device = folder.parent_path();
    const auto bus = decimalFile(device / "busnum");
    const auto number = decimalFile(device / "devnum");
    const auto configuration = configurationOf(folder);
    const auto interface = SysfsHidInfo::parseHex(readSysfsText(folder / "bInterfaceNumber").value_or(""), 2);
    if (!bus || !number || !configuration || !interface || *bus > 0xFFFF || *number > 0xFFFF || *configuration > 0xFF) {
      return std::nullopt;
    }
    // Bus 1, device 5, configuration 1 and interface 0 give 2<<60 | 1<<32 | 5<<16 | 1<<8. The
    // interface is at most two hex digits, so it stays in bits 0–7.
    return std::pair{UsbRegistryKind::usbInterface,
                     kInterfaceTag << kTagShift | *bus << 32 | *number << 16 | *configuration << 8 | *interface};
  }
  if (uevent.contains("HID_ID")) {
    // "0003:1234:5678.000A": the kernel numbers HID devices once per boot.
    const std::string name = folder.filename().string();
    const std::size_t dot = name.rfind('.');
    // At most eight hex digits keeps the sequence within 32 bits, clear of the tag;
    // "0003:1234:5678.000A" gives 3<<60 | 0xA.
    const auto sequence = dot == std::string::npos ? std::nullopt : SysfsHidInfo::parseHex(std::string_view(name).substr(dot + 1), 8);
    if (!sequence) return std::nullopt;
    return std::pair{UsbRegistryKind::hidDevice, kHidTag << kTagShift | *sequence};
  }
  // The hash is taken of the path below the canonical root, not the full path.
  const std::string relative = folder.lexically_relative(root_).string();
  return std::pair{UsbRegistryKind::other, kOtherTag << kTagShift | pathHash(relative)};
}

// Returns the folder's ID and kind plus its parent's ID. The parent is 0 when the folder above is
// the root itself, lies outside it, or is not an entry.
std::optional<UsbRegistryEntry> SysfsUsbRegistryTree::entryAt(const fs::path& folder) const {
  if (!liesUnder(folder, root_)) return std::nullopt;
  const auto identity = identify(folder);
  if (!identity) return std::nullopt;
  std::uint64_t parent = 0;
  const fs::path above = folder.parent_path();
  if (liesUnder(above, root_)) {
    if (const auto up = identify(above)) parent = up->second;
  }
  return UsbRegistryEntry{identity->second, identity->first, parent};
}

// Only device, interface and HID IDs can be found. The tag picks bus/usb/devices or
// bus/hid/devices, and each entry there is resolved with canonical() before it is identified and
// compared.
SysfsUsbRegistryTree::Lookup SysfsUsbRegistryTree::lookup(std::uint64_t id) const {
  const std::uint64_t tag = id >> kTagShift;
  fs::path listing;
  if (tag == kDeviceTag || tag == kInterfaceTag) {
    listing = root_ / "bus" / "usb" / "devices";
  } else if (tag == kHidTag) {
    listing = root_ / "bus" / "hid" / "devices";
  } else {
    return {};  // other entries are reached from their children only
  }
  std::error_code ec;
  std::size_t looked = 0;
  fs::directory_iterator it(listing, ec);
  // Stops at the first match, at a listing error, or after kMaxFolders entries.
  for (const fs::directory_iterator end; !ec && it != end && looked < kMaxFolders; it.increment(ec), ++looked) {
    std::error_code inner;
    const fs::path folder = fs::canonical(it->path(), inner);
    // A link that cannot be resolved, or that leads outside the root, is skipped rather than
    // ending the scan.
    if (inner || !liesUnder(folder, root_)) continue;
    const auto identity = identify(folder);
    if (identity && identity->second == id) return {folder, true};
  }
  // complete is true only when iteration reached the end without error. A scan cut short by an
  // error or by the cap leaves it false.
  return {std::nullopt, !ec && it == fs::directory_iterator()};
}

// Gives true when the ID is found and false only after a complete scan. It gives none for ID 0,
// for other-entry IDs (lookup returns an incomplete empty result) and for a listing cut short.
std::optional<bool> SysfsUsbRegistryTree::contains(std::uint64_t id) const {
  if (id == 0) return std::nullopt;
  const auto found = lookup(id);
  if (found.folder) return true;
  if (!found.complete) return std::nullopt;
  return false;
}

std::optional<UsbRegistryEntry> SysfsUsbRegistryTree::entry(std::uint64_t id) const {
  if (id == 0) return std::nullopt;
  const auto folder = folderOf(id);
  if (!folder) return std::nullopt;
  return entryAt(*folder);
}

// Children are the real subfolders of the entry's folder that identify() accepts. They are listed
// in sorted path order, so repeated calls give the same order; an entry that cannot be found has
// none.
std::vector<std::uint64_t> SysfsUsbRegistryTree::children(std::uint64_t id) const {
  std::vector<std::uint64_t> out;
  const auto folder = folderOf(id);
  if (!folder) return out;
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end && folders.size() < kMaxFolders; it.increment(ec)) {
    std::error_code inner;
    // Device links (driver, subsystem, port) point elsewhere in the tree; only real folders
    // are children.
    if (it->is_symlink(inner) || !it->is_directory(inner)) continue;
    folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());
  for (const auto& child : folders) {
    if (const auto identity = identify(child)) out.push_back(identity->second);
  }
  return out;
}

// Each property is read from the entry's folder at call time. A name not served for the entry's
// tag, or a file that is missing or does not parse, gives none.
std::optional<HidProperty> SysfsUsbRegistryTree::property(std::uint64_t id, std::string_view name) const {
  const auto folder = folderOf(id);
  if (!folder) return std::nullopt;
  const auto hexFile = [&](const char* file, std::size_t digits) -> std::optional<HidProperty> {
    const auto value = SysfsHidInfo::parseHex(readSysfsText(*folder / file).value_or(""), digits);
    if (!value) return std::nullopt;
    return HidProperty{static_cast<std::int64_t>(*value)};
  };
  switch (id >> kTagShift) {
    case kDeviceTag:
      if (name == "idVendor") return hexFile("idVendor", 4);
      if (name == "idProduct") return hexFile("idProduct", 4);
      if (name == "USB Serial Number") {
        if (const auto serial = readSysfsText(*folder / "serial")) return HidProperty{*serial};
        return std::nullopt;
      }
      if (name == "iSerialNumber") {
        // serialIndex() needs the whole device descriptor at the start of this file. With fewer
        // bytes it gives none, and the case falls through to none.
        const auto bytes = files::readFileCapped(*folder / "descriptors", 65536);
        if (!bytes) return std::nullopt;
        if (const auto index = SysfsHidInfo::serialIndex(*bytes)) return HidProperty{std::int64_t{*index}};
      }
      return std::nullopt;
    case kInterfaceTag:
      if (name == "bInterfaceNumber") return hexFile("bInterfaceNumber", 2);
      return std::nullopt;
    case kHidTag: {
      const auto uevent = SysfsHidInfo::parseUevent(readSysfsText(*folder / "uevent").value_or(""));
      // A missing or malformed HID_ID leaves both VendorID and ProductID as none.
      const auto hidID = uevent.contains("HID_ID") ? SysfsHidInfo::parseHidID(uevent.at("HID_ID")) : std::nullopt;
      if (name == "VendorID") return hidID ? std::optional(HidProperty{std::int64_t{hidID->vendor}}) : std::nullopt;
      if (name == "ProductID") return hidID ? std::optional(HidProperty{std::int64_t{hidID->product}}) : std::nullopt;
      // Both usage properties parse the whole report descriptor and take the first application's
      // usage page or usage. A descriptor that does not parse or has no application gives none.
      if (name == "PrimaryUsagePage" || name == "PrimaryUsage") {
        const auto descriptor = files::readFileCapped(*folder / "report_descriptor", SysfsHidInfo::kMaxDescriptorBytes);
        if (!descriptor) return std::nullopt;
        const auto tree = HIDElementTree::fromDescriptor(*descriptor);
        if (!tree) return std::nullopt;
        const auto applications = HIDElementTree::applicationUsages(tree->elements());
        if (applications.empty()) return std::nullopt;
        return HidProperty{std::int64_t{name == "PrimaryUsagePage" ? applications.front().usagePage : applications.front().usage}};
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace orvelo
