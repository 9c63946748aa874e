// The sysfs tree describes whatever is plugged in: device folders named by the kernel after the
// device, uevent files, attribute files with any content, and links between folders (the bus
// listings, "driver", "port") that may point anywhere. A fuzzed tree of folders, files and links
// is built in memory-backed scratch space for every input and walked as the device layer walks
// it: every entry, its children, properties and presence. Nothing may crash, follow a link out
// of the tree, or hand out an entry whose ID finds another.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/linux/SysfsUsbRegistryTree.h"
#include "support/FuzzInput.h"

namespace {

namespace fs = std::filesystem;
using orvelo::fuzzing::ByteReader;

const fs::path& scratch() {
  static const fs::path path = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("orvelo-fuzz-sysfs-" + std::to_string(::getpid()));
  }();
  return path;
}

// A folder or file name the kernel could give: digits, hex letters and the separators of USB
// ports, interfaces and HID devices ("1-2.3", "1-2:1.0", "0003:1A2B:00C4.000A").
std::string name(ByteReader& in) {
  static constexpr std::string_view kAlphabet = "0123456789abcdefABCDEF-:.";
  static constexpr std::string_view kKnown[] = {"1-2", "1-2:1.0", "0003:1A2B:00C4.000A", "usb1", "2-1.4", "1-2:2.1"};
  const std::uint8_t pick = in.byte();
  if (pick < 128) return std::string(kKnown[pick % std::size(kKnown)]);
  std::string text;
  for (std::size_t i = 1 + in.byte() % 20; i > 0; --i) text += kAlphabet[in.byte() % kAlphabet.size()];
  if (text == "." || text == "..") text += "0";
  return text;
}

void write(const fs::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kDevtypes[] = {"usb_device", "usb_interface", "", "usb_device\nHID_ID=0003:00001A2B:000000C4"};
  static constexpr const char* kFiles[] = {"busnum", "devnum", "bInterfaceNumber", "bConfigurationValue", "idVendor",
                                           "idProduct", "serial", "descriptors", "report_descriptor"};
  ByteReader in{{data, size}};
  std::error_code ec;
  const fs::path root = scratch();
  fs::remove_all(root, ec);
  fs::create_directories(root / "devices", ec);
  fs::create_directories(root / "bus" / "usb" / "devices", ec);
  fs::create_directories(root / "bus" / "hid" / "devices", ec);
  if (ec) return 0;

  std::vector<fs::path> folders{root / "devices"};
  for (std::size_t count = in.byte() % 10; count > 0 && !in.rest.empty(); --count) {
    const fs::path folder = folders[in.byte() % folders.size()] / name(in);
    if (!fs::create_directory(folder, ec) || ec) continue;
    folders.push_back(folder);
    const std::uint8_t flags = in.byte();
    if (flags & 1) {
      std::string uevent = "DEVTYPE=" + std::string(kDevtypes[in.byte() % std::size(kDevtypes)]) + "\n";
      const auto extra = in.bytes(in.byte() % 64);
      uevent.append(extra.begin(), extra.end());
      std::ofstream(folder / "uevent", std::ios::binary) << uevent;
    }
    for (const char* file : kFiles) {
      if (in.byte() & 1) write(folder / file, in.bytes(in.byte() % 48));
    }
    // Links: the bus listings, and links inside the folder to anywhere, the outside included.
    const fs::path targets[] = {folder, folders[in.byte() % folders.size()], "/", root / "absent", folder / ".."};
    const auto link = [&](const fs::path& listing, bool wanted) {
      if (!wanted) return;
      const fs::path target = targets[in.byte() % std::size(targets)];
      fs::create_directory_symlink(target, listing / name(in), ec);
    };
    link(root / "bus" / "usb" / "devices", flags & 2);
    link(root / "bus" / "hid" / "devices", flags & 4);
    if (flags & 8) fs::create_directory_symlink(targets[in.byte() % std::size(targets)], folder / "driver", ec);
  }

  const orvelo::SysfsUsbRegistryTree tree(root);
  static constexpr std::string_view kProperties[] = {"idVendor", "idProduct", "USB Serial Number", "iSerialNumber",
                                                     "bInterfaceNumber", "VendorID", "ProductID", "PrimaryUsagePage",
                                                     "PrimaryUsage"};
  for (const fs::path& folder : folders) {
    const auto entry = tree.entryAt(fs::canonical(folder, ec));
    if (!entry) continue;
    if (entry->id == 0) __builtin_trap();
    if (const auto again = tree.entry(entry->id); again && again->id != entry->id) __builtin_trap();
    (void)tree.contains(entry->id);
    (void)tree.children(entry->id);
    // Each property lookup walks a bus listing again: two chosen names an entry keep a run short.
    (void)tree.property(entry->id, kProperties[in.byte() % std::size(kProperties)]);
    (void)tree.property(entry->id, kProperties[in.byte() % std::size(kProperties)]);
  }
  (void)tree.entryAt("/");
  (void)tree.children(0);
  fs::remove_all(root, ec);
  return 0;
}
