/*
 * Checks USBHIDRegistry's three lookups against a simulated registry tree that each test builds
 * entry by entry. scope walks up from a HID service to the nearest interface and then to the
 * nearest USB device, and answers that device with the interface's number, or nothing when the
 * walk breaks a rule. services lists the HID services whose scope names a given USB device, with
 * their IDs and usage values read as 16-bit numbers. serialNumber gives the device's serial string
 * only when the caller's vendor and product IDs match the service and the device declares a serial
 * string.
 */
#include "connection/USBHIDRegistry.h"

#include <gtest/gtest.h>

#include "platform/sim/SimUsbRegistryTree.h"

namespace orvelo {
namespace {

using Kind = UsbRegistryKind;
using Props = SimUsbRegistryTree::Properties;

// These wrap an integer or a string as a HidProperty, so the fixture's property maps read like
// registry values and a test can swap one type for the other.
HidProperty num(std::int64_t v) { return HidProperty{v}; }
HidProperty text(std::string v) { return HidProperty{std::move(v)}; }

// A touch controller on a hub: a composite USB device with a digitizer interface (0) and a
// mouse interface (1), each with its HID device.
struct CompositeController {
  // The tree must be declared before the IDs below: members are initialised in declaration order,
  // and each later initialiser calls tree.add and keeps the ID it returns.
  SimUsbRegistryTree tree;
  // The hub is itself a USB device above the controller, so the tests also show that a scope names
  // the nearest USB device, not the outermost.
  std::uint64_t hub = tree.add(Kind::usbDevice, 0);
  // A non-zero iSerialNumber is what lets serialNumber hand back "USB Serial Number"; the
  // serial-number cases set it to 0 or to text to take that away.
  std::uint64_t device = tree.add(Kind::usbDevice, hub,
                                  Props{{"idVendor", num(0x1234)}, {"idProduct", num(0x5678)},
                                        {"iSerialNumber", num(3)}, {"USB Serial Number", text("TS-0042")}});
  // The interface numbers 0 and 1 reappear as the second half of each Scope.
  std::uint64_t touchInterface = tree.add(Kind::usbInterface, device, Props{{"bInterfaceNumber", num(0)}});
  std::uint64_t touch = tree.add(Kind::hidDevice, touchInterface,
                                 Props{{"VendorID", num(0x1234)}, {"ProductID", num(0x5678)},
                                       {"PrimaryUsagePage", num(0x0D)}, {"PrimaryUsage", num(0x04)}});
  std::uint64_t mouseInterface = tree.add(Kind::usbInterface, device, Props{{"bInterfaceNumber", num(1)}});
  std::uint64_t mouse = tree.add(Kind::hidDevice, mouseInterface,
                                 Props{{"VendorID", num(0x1234)}, {"ProductID", num(0x5678)},
                                       {"PrimaryUsagePage", num(0x01)}, {"PrimaryUsage", num(0x02)}});
};

TEST(USBHIDRegistry, CompositeDeviceGivesOneServicePerInterfaceUnderTheSameParent) {
  CompositeController c;
  EXPECT_EQ(USBHIDRegistry::scope(c.tree, c.touch), (USBHIDRegistry::Scope{c.device, 0}));
  EXPECT_EQ(USBHIDRegistry::scope(c.tree, c.mouse), (USBHIDRegistry::Scope{c.device, 1}));

  // Services come back in the order their interfaces were added: touch first, then mouse.
  const auto services = USBHIDRegistry::services(c.tree, c.device);
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0], (USBHIDRegistry::Service{c.touch, {c.device, 0}, 0x1234, 0x5678, 0x0D, 0x04}));
  EXPECT_EQ(services[1], (USBHIDRegistry::Service{c.mouse, {c.device, 1}, 0x1234, 0x5678, 0x01, 0x02}));
  // The hub above sees none of them as its own: their scope names the nearest USB device.
  EXPECT_TRUE(USBHIDRegistry::services(c.tree, c.hub).empty());
  // An ID that is not in the tree gives an empty list rather than an error.
  EXPECT_TRUE(USBHIDRegistry::services(c.tree, 999).empty());
}

TEST(USBHIDRegistry, ServicePropertiesOutside16BitsOrOfTheWrongTypeAreMissing) {
  CompositeController c;
  // 0x10000 is 65536, one past the largest 16-bit value, so vendorID reads as missing.
  c.tree.setProperty(c.touch, "VendorID", num(0x10000));
  c.tree.setProperty(c.touch, "ProductID", text("5678"));
  // A double holding exactly 13.0 is accepted as 13.
  c.tree.setProperty(c.touch, "PrimaryUsagePage", HidProperty{13.0});  // an exact integer counts
  // A negative value is out of range, the same as one that is too large.
  c.tree.setProperty(c.touch, "PrimaryUsage", num(-1));
  const auto services = USBHIDRegistry::services(c.tree, c.device);
  ASSERT_FALSE(services.empty());
  EXPECT_EQ(services[0].vendorID, std::nullopt);
  EXPECT_EQ(services[0].productID, std::nullopt);
  EXPECT_EQ(services[0].usagePage, std::optional<std::uint16_t>{13});
  EXPECT_EQ(services[0].usage, std::nullopt);
}

TEST(USBHIDRegistry, ScopeNeedsAnInterfaceNumberThatFitsAByteBelowAUsbDeviceWithinSixteenEntries) {
  struct Case {
    const char* name;
    std::optional<USBHIDRegistry::Scope> expected;
    std::function<std::uint64_t(SimUsbRegistryTree&)> build;  // returns the service
  };
  // Each builder returns the HID service's ID; the expected Scope is compared with what scope
  // finds from it.
  const std::vector<Case> cases{
      {"USB device reached before any interface", std::nullopt,
       [](SimUsbRegistryTree& t) { return t.add(Kind::hidDevice, t.add(Kind::usbDevice, 0)); }},
      {"interface number 300", std::nullopt,
       [](SimUsbRegistryTree& t) {
         const auto dev = t.add(Kind::usbDevice, 0);
         // 300 does not fit in a byte (0 to 255), so the interface gives no scope.
         return t.add(Kind::hidDevice, t.add(Kind::usbInterface, dev, Props{{"bInterfaceNumber", num(300)}}));
       }},
      {"interface number as text", std::nullopt,
       [](SimUsbRegistryTree& t) {
         const auto dev = t.add(Kind::usbDevice, 0);
         // Text holding a digit is not an integer, so the interface number counts as missing.
         return t.add(Kind::hidDevice, t.add(Kind::usbInterface, dev, Props{{"bInterfaceNumber", text("2")}}));
       }},
      {"not on USB: the chain ends without a USB device", std::nullopt,
       [](SimUsbRegistryTree& t) { return t.add(Kind::hidDevice, t.add(Kind::other, 0)); }},
      {"parent missing from the tree", std::nullopt, [](SimUsbRegistryTree& t) { return t.add(Kind::hidDevice, 777); }},
      {"nearest interface wins", USBHIDRegistry::Scope{1, 4},
       [](SimUsbRegistryTree& t) {
         // In a fresh tree this first add gets ID 1, which is the device ID the expected Scope{1,
         // 4} holds.
         const auto dev = t.add(Kind::usbDevice, 0);
         const auto outer = t.add(Kind::usbInterface, dev, Props{{"bInterfaceNumber", num(9)}});
         // The walk takes the nearest interface's 4 and ignores the outer 9, but still goes on
         // past the outer interface to reach the device.
         return t.add(Kind::hidDevice, t.add(Kind::usbInterface, outer, Props{{"bInterfaceNumber", num(4)}}));
       }},
  };
  for (const auto& c : cases) {
    SimUsbRegistryTree tree;
    const auto service = c.build(tree);
    EXPECT_EQ(USBHIDRegistry::scope(tree, service), c.expected) << c.name;
  }
  // An empty tree and ID 0 give no scope.
  SimUsbRegistryTree empty;
  EXPECT_EQ(USBHIDRegistry::scope(empty, 0), std::nullopt);
}

TEST(USBHIDRegistry, UpwardWalkLooksAtSixteenEntriesAndSurvivesALoop) {
  // device ← interface ← `depth` other entries ← HID service: the service, the others and the
  // interface must fit in 15 entries for the device to be the 16th.
  const auto scopeAtDepth = [](int depth) {
    SimUsbRegistryTree tree;
    const auto dev = tree.add(Kind::usbDevice, 0);
    auto parent = tree.add(Kind::usbInterface, dev, Props{{"bInterfaceNumber", num(0)}});
    // The chain has depth + 2 entries below the device (service, others and interface). At depth
    // 13 that is 15, so the device is the 16th entry looked at; at depth 14 it would be the 17th,
    // which is past the limit.
    for (int i = 0; i < depth; ++i) parent = tree.add(Kind::other, parent);
    return USBHIDRegistry::scope(tree, tree.add(Kind::hidDevice, parent));
  };
  EXPECT_TRUE(scopeAtDepth(13).has_value());
  EXPECT_FALSE(scopeAtDepth(14).has_value());

  SimUsbRegistryTree loop;
  // Entries 1 and 2 are each other's parent; the walk from 3 ends on the entry limit and gives no
  // scope instead of looping forever.
  loop.addWithID(1, Kind::other, 2);
  loop.addWithID(2, Kind::other, 1);
  loop.addWithID(3, Kind::hidDevice, 1);
  EXPECT_EQ(USBHIDRegistry::scope(loop, 3), std::nullopt);
}

TEST(USBHIDRegistry, DownwardIterationStopsAfter256EntriesAndSkipsUnreadableIDs) {
  SimUsbRegistryTree tree;
  const auto dev = tree.add(Kind::usbDevice, 0);
  const auto iface = tree.add(Kind::usbInterface, dev, Props{{"bInterfaceNumber", num(0)}});
  tree.addWithID(0, Kind::hidDevice, iface);  // an entry whose ID cannot be read
  // Counting from the device's children: the interface is entry 1, the unreadable HID entry is
  // entry 2, these others are entries 3 to 255, so `last` is entry 256 and `beyond` is 257.
  for (int i = 0; i < 253; ++i) tree.add(Kind::other, iface);
  const auto last = tree.add(Kind::hidDevice, iface);  // the 256th entry looked at
  const auto beyond = tree.add(Kind::hidDevice, iface);
  const auto services = USBHIDRegistry::services(tree, dev);
  // The unreadable entry is skipped and `beyond` is never reached, so `last` is the only service.
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].id, last);
  EXPECT_NE(services[0].id, beyond);

}

TEST(USBHIDRegistry, SerialNumberNeedsMatchingIDsAndADeclaredSerialString) {
  struct Case {
    const char* name;
    std::function<void(CompositeController&)> change;
    std::int64_t vendor = 0x1234;
    std::int64_t product = 0x5678;
    std::optional<std::string> expected;
  };
  // Each case changes one thing on a fresh controller and asks for the touch service's serial with
  // the given vendor and product IDs.
  const std::vector<Case> cases{
      {"declared and present", [](CompositeController&) {}, 0x1234, 0x5678, "TS-0042"},
      {"iSerialNumber 0 with the property present",
       [](CompositeController& c) { c.tree.setProperty(c.device, "iSerialNumber", num(0)); }, 0x1234, 0x5678, std::nullopt},
      {"iSerialNumber missing", [](CompositeController& c) { c.tree.setProperty(c.device, "iSerialNumber", text("3")); },
       0x1234, 0x5678, std::nullopt},
      {"other vendor", [](CompositeController&) {}, 0x1235, 0x5678, std::nullopt},
      {"other product", [](CompositeController&) {}, 0x1234, 0x5679, std::nullopt},
      {"serial not text", [](CompositeController& c) { c.tree.setProperty(c.device, "USB Serial Number", num(42)); },
       0x1234, 0x5678, std::nullopt},
      {"service without scope",
       [](CompositeController& c) { c.tree.setProperty(c.touchInterface, "bInterfaceNumber", num(256)); }, 0x1234,
       0x5678, std::nullopt},
  };
  for (const auto& c : cases) {
    CompositeController controller;
    c.change(controller);
    EXPECT_EQ(USBHIDRegistry::serialNumber(controller.tree, controller.touch, c.vendor, c.product), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
