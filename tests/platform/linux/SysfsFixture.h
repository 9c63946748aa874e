#pragma once
// A sysfs tree written under a temporary root, laid out as the kernel lays out a USB touch
// controller: the USB device folder (busnum, devnum, devpath, ids, strings, descriptors), its
// interface folders, a HID device folder in each (uevent, report_descriptor), the hidraw node
// and input event folders below it, and the class and bus links that point into the tree.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"

namespace orvelo::testing {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SysfsFixture {
 public:
  struct UsbDevice {
    std::string name = "1-1.4";  // folder name: bus-ports
    int busnum = 1;
    int devnum = 5;
    std::string devpath = "1.4";
    std::string idVendor = "1234";
    std::string idProduct = "5678";
    std::string bcdDevice = "0210";
    std::string product = "Orvelo Test Panel";
    std::string manufacturer = "Panel Works";
    std::string serial = "TS-0042";  // empty: no serial file
    int serialIndex = 3;             // iSerialNumber in the device descriptor
  };

  struct HidNode {
    std::string hidraw = "hidraw0";
    std::string hidID = "0003:00001234:00005678";
    std::string sequence = "0001";
    std::string name = "Panel Works Orvelo Test Panel";
    std::string phys = "usb-0000:00:14.0-1.4/input0";
    std::string uniq = "";
    std::vector<std::uint8_t> descriptor{};
    std::vector<std::string> eventNodes{};  // "event7"
  };

  const fs::path& root() const { return folder_.path(); }
  fs::path devRoot() const { return folder_.path() / "dev"; }
  fs::path sysRoot() const { return folder_.path() / "sys"; }

  // Writes a USB device under the controller and returns its folder.
  fs::path addUsbDevice(const UsbDevice& d) {
    const fs::path folder = sysRoot() / "devices/pci0000:00/0000:00:14.0/usb1/1-1" / d.name;
    writeFile(folder / "uevent", "MAJOR=189\nMINOR=4\nDEVNAME=bus/usb/001/005\nDEVTYPE=usb_device\n");
    writeFile(folder / "busnum", std::to_string(d.busnum) + "\n");
    writeFile(folder / "devnum", std::to_string(d.devnum) + "\n");
    writeFile(folder / "devpath", d.devpath + "\n");
    writeFile(folder / "idVendor", d.idVendor + "\n");
    writeFile(folder / "idProduct", d.idProduct + "\n");
    writeFile(folder / "bcdDevice", d.bcdDevice + "\n");
    writeFile(folder / "product", d.product + "\n");
    writeFile(folder / "manufacturer", d.manufacturer + "\n");
    if (!d.serial.empty()) writeFile(folder / "serial", d.serial + "\n");
    std::vector<std::uint8_t> descriptors(18, 0);
    descriptors[0] = 18;
    descriptors[1] = 0x01;
    descriptors[16] = static_cast<std::uint8_t>(d.serialIndex);
    descriptors.insert(descriptors.end(), {9, 0x02, 0x22, 0, 2, 1, 0, 0x80, 50});  // a configuration follows
    writeBytes(folder / "descriptors", descriptors);
    // Links a walk must not follow.
    fs::create_directories(sysRoot() / "bus/usb/drivers/usb");
    fs::create_directory_symlink(sysRoot() / "bus/usb/drivers/usb", folder / "driver");
    link(sysRoot() / "bus/usb/devices" / d.name, folder);
    return folder;
  }

  fs::path addInterface(const fs::path& usbDevice, int number) {
    const std::string name = usbDevice.filename().string() + ":1." + std::to_string(number);
    const fs::path folder = usbDevice / name;
    writeFile(folder / "uevent", "DEVTYPE=usb_interface\nDRIVER=usbhid\n");
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", number);
    writeFile(folder / "bInterfaceNumber", std::string(hex) + "\n");
    // As the kernel writes it: the device's IDs and release in upper-case hex, the interface last.
    const auto upper = [](std::string text) {
      for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return text;
    };
    const auto read = [&usbDevice](const char* attribute) {
      std::ifstream file(usbDevice / attribute);
      std::string value;
      std::getline(file, value);
      return value;
    };
    char interface[8];
    std::snprintf(interface, sizeof interface, "%02X", number);
    writeFile(folder / "modalias", "usb:v" + upper(read("idVendor")) + "p" + upper(read("idProduct")) + "d" +
                                       upper(read("bcdDevice")) + "dc00dsc00dp00ic03isc00ip00in" + interface + "\n");
    fs::create_directories(folder / "ep_81");
    writeFile(folder / "ep_81/uevent", "DEVTYPE=usb_endpoint\n");
    link(sysRoot() / "bus/usb/devices" / name, folder);
    return folder;
  }

  // Writes a HID device below `parent` (an interface, or a Bluetooth host's folder) and its
  // hidraw and event nodes.
  fs::path addHid(const fs::path& parent, const HidNode& h) {
    const std::string ids = h.hidID.substr(0, 4) + ":" + h.hidID.substr(9, 4) + ":" + h.hidID.substr(18, 4);
    const fs::path folder = parent / (ids + "." + h.sequence);
    writeFile(folder / "uevent", "DRIVER=hid-multitouch\nHID_ID=" + h.hidID + "\nHID_NAME=" + h.name +
                                     "\nHID_PHYS=" + h.phys + "\nHID_UNIQ=" + h.uniq + "\nMODALIAS=hid:b0003\n");
    writeBytes(folder / "report_descriptor", h.descriptor);
    const fs::path node = folder / "hidraw" / h.hidraw;
    writeFile(node / "uevent", "MAJOR=239\nMINOR=0\nDEVNAME=" + h.hidraw + "\n");
    fs::create_directory_symlink(folder, node / "device");
    link(sysRoot() / "class/hidraw" / h.hidraw, node);
    for (std::size_t i = 0; i < h.eventNodes.size(); ++i) {
      const fs::path input = folder / "input" / ("input" + std::to_string(10 + i));
      writeFile(input / "uevent", "PRODUCT=3/1234/5678/210\n");
      writeFile(input / h.eventNodes[i] / "uevent", "DEVNAME=input/" + h.eventNodes[i] + "\n");
    }
    link(sysRoot() / "bus/hid/devices" / folder.filename(), folder);
    return folder;
  }

 private:
  void link(const fs::path& at, const fs::path& target) {
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(fs::relative(target, at.parent_path()), at);
  }

  TemporaryFolder folder_;
};

}  // namespace orvelo::testing
