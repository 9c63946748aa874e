/*
 * Tests SysfsHidInfo reading a hidraw node from a fake sysfs tree written by SysfsFixture, and the
 * registry lookups USBHIDRegistry makes through SysfsUsbRegistryTree over the same tree. Composite
 * builds one USB device with touch on interface 0 and pen on interface 1, so per-interface facts,
 * scopes and services can be compared. The helpers integer and text fetch one typed property by
 * name and yield nullopt when it is absent. Further tests pin down the strict text parsers and how
 * presence is judged after an unplug.
 */
#include "platform/linux/SysfsHidInfo.h"

#include <gtest/gtest.h>

#include "connection/USBHIDRegistry.h"
#include "platform/linux/SysfsFixture.h"
#include "platform/linux/SysfsUsbRegistryTree.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testing::SysfsFixture;

std::optional<std::int64_t> integer(const SysfsHidInfo& info, std::string_view name) {
  const auto it = info.properties.find(name);
  // Gives what the property's integer() gives, which is nullopt for a property that holds
  // something else.
  return it == info.properties.end() ? std::nullopt : it->second.integer();
}
std::optional<std::string> text(const SysfsHidInfo& info, std::string_view name) {
  const auto it = info.properties.find(name);
  // Also nullopt when the property exists but holds no text.
  if (it == info.properties.end() || !it->second.text()) return std::nullopt;
  return *it->second.text();
}

// A composite controller: touch screen on interface 0, pen on interface 1.
struct Composite {
  SysfsFixture sys;
  // Members initialize in declaration order, so sys must come first and usb before touch and pen,
  // which are written under it.
  std::filesystem::path usb = sys.addUsbDevice({});
  std::filesystem::path touch = sys.addHid(sys.addInterface(usb, 0),
                                           {.hidraw = "hidraw0", .sequence = "0001",
                                            .descriptor = fixtures::MultiFingerTouchScreen{}.descriptor(),
                                            .eventNodes = {"event7", "event6"}});
  std::filesystem::path pen = sys.addHid(sys.addInterface(usb, 1),
                                         {.hidraw = "hidraw1", .sequence = "0002", .phys = "usb-0000:00:14.0-1.4/input1",
                                          .descriptor = fixtures::PenAndTouchScreen{}.descriptor()});
};

TEST(SysfsHidInfo, UsbTouchscreenFactsComeFromItsHidAndUsbFolders) {
  Composite c;
  const auto info = SysfsHidInfo::read(c.sys.sysRoot(), "hidraw0");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->vendorID, 0x1234u);
  EXPECT_EQ(info->productID, 0x5678u);
  EXPECT_EQ(integer(*info, "VendorID"), 0x1234);
  EXPECT_EQ(text(*info, "Transport"), "USB");
  EXPECT_EQ(text(*info, "Product"), "Orvelo Test Panel");  // the USB string, not the HID name
  EXPECT_EQ(text(*info, "Manufacturer"), "Panel Works");
  EXPECT_EQ(integer(*info, "VersionNumber"), 0x0210);
  EXPECT_EQ(integer(*info, "LocationID"), 0x01140000);  // bus 1, ports 1 and 4
  EXPECT_EQ(text(*info, "SerialNumber"), std::nullopt);  // HID_UNIQ empty
  EXPECT_EQ(integer(*info, "PrimaryUsagePage"), 0x0D);
  EXPECT_EQ(integer(*info, "PrimaryUsage"), 0x04);
  const fixtures::MultiFingerTouchScreen screen;
  // One more than the fixture's payload length.
  EXPECT_EQ(integer(*info, "MaxInputReportSize"), screen.payloadLength() + 1);
  EXPECT_EQ(info->descriptor, screen.descriptor());
  EXPECT_EQ(info->eventNodes, (std::vector<std::string>{"event6", "event7"}));
  EXPECT_EQ(info->physicalPath, "usb-0000:00:14.0-1.4/input0");
  // Nonzero here is what lets the registry tests further down look the device up.
  EXPECT_NE(info->registryEntry, 0u);

  const auto pen = SysfsHidInfo::read(c.sys.sysRoot(), "hidraw1");
  ASSERT_TRUE(pen);
  EXPECT_EQ(integer(*pen, "PrimaryUsage"), 0x02);
  // The pen was written with no event nodes.
  EXPECT_TRUE(pen->eventNodes.empty());
}

TEST(SysfsHidInfo, BluetoothDeviceHasNoUsbFactsAndKeepsItsUniqueIDAsSerial) {
  SysfsFixture sys;
  // A host folder outside any USB device, so the walk up from the HID folder finds no USB facts.
  const auto host = sys.sysRoot() / "devices/virtual/misc/uhid";
  testing::writeFile(host / "uevent", "MAJOR=10\n");
  sys.addHid(host, {.hidraw = "hidraw4", .hidID = "0005:0000ABCD:00000102", .sequence = "00A1",
                    .name = "BT Panel", .phys = "aa:bb:cc:dd:ee:ff", .uniq = "11:22:33:44:55:66",
                    .descriptor = fixtures::MultiFingerTouchScreen{}.descriptor()});
  const auto info = SysfsHidInfo::read(sys.sysRoot(), "hidraw4");
  ASSERT_TRUE(info);
  EXPECT_EQ(text(*info, "Transport"), "Bluetooth");
  EXPECT_EQ(text(*info, "Product"), "BT Panel");
  EXPECT_EQ(text(*info, "SerialNumber"), "11:22:33:44:55:66");
  EXPECT_FALSE(info->usbDevice);
  EXPECT_EQ(integer(*info, "LocationID"), std::nullopt);
  EXPECT_EQ(integer(*info, "VersionNumber"), std::nullopt);
  // No USB interface lies above this entry, so the registry gives it no scope.
  EXPECT_EQ(USBHIDRegistry::scope(SysfsUsbRegistryTree(sys.sysRoot()), info->registryEntry), std::nullopt);
}

TEST(SysfsHidInfo, MissingOrForeignNodesGiveNothing) {
  Composite c;
  // A missing node, an empty name and names that climb out of class/hidraw all give nothing.
  for (const char* node : {"hidraw9", "", "..", "../hidraw0"}) {
    EXPECT_FALSE(SysfsHidInfo::read(c.sys.sysRoot(), node)) << node;
  }
  // A node whose device link leads out of the root is refused.
  const auto outside = c.sys.root() / "elsewhere";
  testing::writeFile(outside / "uevent", "HID_ID=0003:00001234:00005678\n");
  std::filesystem::create_directories(c.sys.sysRoot() / "class/hidraw/hidraw8");
  // The device link points outside sys, so hidraw8 is refused even though its uevent holds a valid
  // HID_ID.
  std::filesystem::create_directory_symlink(outside, c.sys.sysRoot() / "class/hidraw/hidraw8/device");
  EXPECT_FALSE(SysfsHidInfo::read(c.sys.sysRoot(), "hidraw8"));
}

TEST(SysfsHidInfo, ReadersOfSysfsTextAreStrict) {
  struct Location {
    std::uint32_t bus;
    const char* devpath;
    std::optional<std::uint32_t> expected;
  };
  // The bus fills the top byte and each port a nibble after it, e.g. bus 3, "2.15.1" gives 0x03,
  // then 2, F, 1, then zeros: 0x032F1000. Six ports fill all 24 bits; a seventh port, a port of
  // 16, a bus of 256, an empty part or a non-digit do not fit.
  for (const auto& c : std::vector<Location>{{1, "1", 0x01100000},
                                             {3, "2.15.1", 0x032F1000},
                                             {255, "1.2.3.4.5.6", 0xFF123456},
                                             {1, "1.2.3.4.5.6.7", std::nullopt},  // seven levels
                                             {1, "1.16", std::nullopt},
                                             {256, "1", std::nullopt},
                                             {1, "1..2", std::nullopt},
                                             {1, "", std::nullopt},
                                             {1, "1.x", std::nullopt}}) {
    EXPECT_EQ(SysfsHidInfo::locationID(c.bus, c.devpath), c.expected) << c.bus << " " << c.devpath;
  }

  EXPECT_EQ(SysfsHidInfo::parseHidID("0003:000004F3:00002494"), (SysfsHidInfo::HidID{3, 0x04F3, 0x2494}));
  // Rejected: an empty string, two fields, a non-hex digit, a five-digit bus field, an empty
  // field, four fields.
  for (const char* bad : {"", "0003:04F3", "0003:000004F3:0000249G", "00003:1:2", "0003::1", "0003:1:2:3"}) {
    EXPECT_EQ(SysfsHidInfo::parseHidID(bad), std::nullopt) << bad;
  }

  // Lines without '=' or with an empty key are dropped, the value is everything after the first
  // '=', and a later A overwrites the earlier one.
  const auto uevent = SysfsHidInfo::parseUevent("A=1\nno equals\n=x\nB=two=2\nA=3");
  EXPECT_EQ(uevent.size(), 2u);
  EXPECT_EQ(uevent.at("A"), "3");
  EXPECT_EQ(uevent.at("B"), "two=2");

  // A device descriptor: length 18, type 1, iSerialNumber at offset 16.
  std::vector<std::uint8_t> device(18, 0);
  device[0] = 18;
  device[1] = 1;
  device[16] = 3;
  EXPECT_EQ(SysfsHidInfo::serialIndex(device), 3);
  // Seventeen bytes cannot hold offset 16 of an 18-byte descriptor.
  EXPECT_EQ(SysfsHidInfo::serialIndex(std::span(device).first(17)), std::nullopt);
  device[1] = 2;  // a configuration descriptor, not the device's
  EXPECT_EQ(SysfsHidInfo::serialIndex(device), std::nullopt);
}

TEST(SysfsUsbRegistryTree, RegistryLookupsWorkOnTheSysfsTree) {
  Composite c;
  const SysfsUsbRegistryTree tree(c.sys.sysRoot());
  const auto touch = SysfsHidInfo::read(c.sys.sysRoot(), "hidraw0");
  const auto pen = SysfsHidInfo::read(c.sys.sysRoot(), "hidraw1");
  ASSERT_TRUE(touch && pen);

  // The scope is the USB device folder above the interface, plus the interface number.
  const auto scope = USBHIDRegistry::scope(tree, touch->registryEntry);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->interface, 0);
  EXPECT_EQ(tree.entry(scope->parent)->kind, UsbRegistryKind::usbDevice);
  EXPECT_EQ(USBHIDRegistry::scope(tree, pen->registryEntry), (USBHIDRegistry::Scope{scope->parent, 1}));

  // Both HID services under the device, in interface order.
  const auto services = USBHIDRegistry::services(tree, scope->parent);
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0], (USBHIDRegistry::Service{touch->registryEntry, {scope->parent, 0}, 0x1234, 0x5678, 0x0D, 0x04}));
  EXPECT_EQ(services[1].id, pen->registryEntry);
  EXPECT_EQ(services[1].usage, 0x02);

  EXPECT_EQ(USBHIDRegistry::serialNumber(tree, touch->registryEntry, 0x1234, 0x5678), "TS-0042");
  // A serial is given only when the vendor and product match the device; a product of 0x5679 gives
  // none.
  EXPECT_EQ(USBHIDRegistry::serialNumber(tree, touch->registryEntry, 0x1234, 0x5679), std::nullopt);
}

TEST(SysfsUsbRegistryTree, PresenceIsKnownOnlyWhileTheListingCanBeRead) {
  Composite c;
  const SysfsUsbRegistryTree tree(c.sys.sysRoot());
  const auto touch = SysfsHidInfo::read(c.sys.sysRoot(), "hidraw0");
  ASSERT_TRUE(touch);
  const auto parent = USBHIDRegistry::scope(tree, touch->registryEntry).value().parent;
  EXPECT_EQ(USBHIDRegistry::isPresent(tree, parent), true);
  EXPECT_EQ(USBHIDRegistry::isPresent(tree, touch->registryEntry), true);
  // Entry 0 is not known to the tree, so its presence is unknown rather than false.
  EXPECT_EQ(USBHIDRegistry::isPresent(tree, 0), std::nullopt);
  EXPECT_EQ(tree.contains(std::uint64_t{4} << 60 | 7), std::nullopt) << "other entries are not looked up by ID";

  // Unplugged: the kernel takes the device's folder and its link away.
  std::filesystem::remove(c.sys.sysRoot() / "bus/usb/devices/1-1.4");
  // With both the link and the folder gone, the device reads as absent.
  std::filesystem::remove_all(c.usb);
  EXPECT_EQ(USBHIDRegistry::isPresent(tree, parent), false);

  std::filesystem::remove_all(c.sys.sysRoot() / "bus/usb/devices");
  EXPECT_EQ(USBHIDRegistry::isPresent(tree, parent), std::nullopt) << "a listing that cannot be read proves nothing";
}

TEST(SysfsUsbRegistryTree, SerialIndexZeroOrNoSerialFileGivesNoSerial) {
  // Either a zero iSerialNumber or a missing serial file is enough to give no serial.
  for (const auto& device : {SysfsFixture::UsbDevice{.serial = "TS-1", .serialIndex = 0},
                             SysfsFixture::UsbDevice{.serial = "", .serialIndex = 3}}) {
    SysfsFixture sys;
    sys.addHid(sys.addInterface(sys.addUsbDevice(device), 0),
               {.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor()});
    const auto info = SysfsHidInfo::read(sys.sysRoot(), "hidraw0");
    ASSERT_TRUE(info);
    EXPECT_EQ(USBHIDRegistry::serialNumber(SysfsUsbRegistryTree(sys.sysRoot()), info->registryEntry, 0x1234, 0x5678),
              std::nullopt);
  }
}

}  // namespace
}  // namespace orvelo
