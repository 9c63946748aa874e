// The device part of a support package: which interfaces are listed, in what order, in which
// state, and how they are tied together by USB device within one package.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "diagnostics/DiagnosticFixtures.h"
#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;
using Access = DeviceConnectionTestAccess;
using Interface = SupportDiagnosticPackage::Interface;
using Role = Interface::Role;
using State = Interface::State;
using Kind = UsbRegistryKind;
using Props = SimUsbRegistryTree::Properties;
using DeviceProps = std::map<std::string, HidProperty, std::less<>>;

// Wraps an integer in the HidProperty type that both device properties and registry nodes hold.
HidProperty num(std::int64_t v) { return HidProperty{v}; }

// Only vendor and product, the minimum for an entry to report both IDs.
DeviceProps identity(std::int64_t vendor, std::int64_t product) {
  return {{"VendorID", num(vendor)}, {"ProductID", num(product)}};
}

// Each rig holds its own harness, a layer built from it and a reference to its simulated registry
// tree. The layer and the tree reference are initialised from h, so they must stay declared after
// it.
struct SupportRig {
  DeviceConnectionHarness h;
  std::shared_ptr<DeviceConnection> layer = h.make(false);
  SimUsbRegistryTree& tree = *h.registry;

  // A scripted simulated HID device with the given properties, tied to registry node entry; the
  // tests pass entry 0 for a device with no registry node.
  std::shared_ptr<SimHidDevice> device(std::uint64_t entry, DeviceProps properties) {
    SimHidDevice::Script script;
    script.properties = std::move(properties);
    script.registryEntry = entry;
    return h.device(std::move(script));
  }
  // Registers a DiscoveredTouchscreen as an attachment of the layer. discoveredAt decides its
  // place in the package, and the default identity matches the HID nodes that usbDevice creates.
  std::shared_ptr<DiscoveredTouchscreen> touchscreen(std::uint64_t entry, double discoveredAt = 1,
                                                     DeviceProps properties = identity(0x1A2B, 0x00C4)) {
    auto record = std::make_shared<DiscoveredTouchscreen>(device(entry, std::move(properties)), discoveredAt);
    Access::addAttachment(*layer, record);
    return record;
  }
  // A WCH mouse endpoint with its own identity; target is the key of the touchscreen it serves, or
  // empty for none.
  std::shared_ptr<WCHMouseEndpoint> companion(std::uint64_t entry, std::optional<HIDDeviceKey> target) {
    auto endpoint = std::make_shared<WCHMouseEndpoint>(device(entry, identity(0x27C0, 0x0859)));
    endpoint->target = target;
    Access::addWCHMouseEndpoint(*layer, endpoint);
    return endpoint;
  }
  // A USB device with one interface per usage page given; returns the device and its HID entries.
  std::pair<std::uint64_t, std::vector<std::uint64_t>> usbDevice(std::vector<std::int64_t> usagePages) {
    const auto usb = tree.add(Kind::usbDevice, 0);
    std::vector<std::uint64_t> hids;
    for (std::size_t i = 0; i < usagePages.size(); ++i) {
      const auto interface = tree.add(Kind::usbInterface, usb, Props{{"bInterfaceNumber", num(std::int64_t(i))}});
      hids.push_back(tree.add(Kind::hidDevice, interface,
                              Props{{"VendorID", num(0x1A2B)}, {"ProductID", num(0x00C4)},
                                    {"PrimaryUsagePage", num(usagePages[i])}, {"PrimaryUsage", num(4)}}));
    }
    return {usb, hids};
  }
  // Each call builds a new package, so identifiers differ from one call to the next.
  SupportDiagnosticPackage package() const { return layer->supportPackage(true, false); }
};

TEST(DeviceConnectionSupport, WithoutAttachmentsOnlyTheHeaderIsFilled) {
  SupportRig rig;
  auto package = rig.package();
  EXPECT_TRUE(package.interfaces.empty());
  // No manager open has been attempted yet, so the status is absent rather than 0.
  EXPECT_EQ(package.managerOpenStatus(), std::nullopt);  // never opened
  EXPECT_EQ(package.appVersion(), "1.4 (27)");
  EXPECT_TRUE(package.accessibilityGranted());
  EXPECT_FALSE(package.inputMonitoringGranted());
  EXPECT_EQ(package.environment, std::nullopt);

  Access::setManagerOpenStatus(*rig.layer, statusCode(HidStatus::notPermitted));
  EXPECT_EQ(rig.package().managerOpenStatus(), statusCode(HidStatus::notPermitted));
  // Setting a status is reflected in the next package, and each package carries its own packageID.
  EXPECT_NE(rig.package().packageID(), package.packageID());
}

TEST(DeviceConnectionSupport, OneTouchscreenEntryFollowsItsAttachmentRecord) {
  struct Case {
    const char* name;
    DeviceProps properties;
    std::function<void(SupportRig&, DiscoveredTouchscreen&)> setup;
    State state;
    std::optional<std::int64_t> vendorID;
    std::optional<std::int64_t> productID;
    std::optional<std::uint32_t> firmware;
    bool modeWriteAttempted;
    // Only the last case, which keeps a released diagnostic, expects touch data.
    bool hasTouch = false;
  };
  const auto noSetup = [](SupportRig&, DiscoveredTouchscreen&) {};
  // 0x0102 fits the uint32_t firmware field; 1 << 32 does not, so that case expects no firmware
  // while keeping vendor and product.
  DeviceProps withFirmware = identity(0x1A2B, 0x00C4);
  withFirmware.emplace("VersionNumber", num(0x0102));
  DeviceProps firmwareTooWide = identity(0x1A2B, 0x00C4);
  firmwareTooWide.emplace("VersionNumber", num(std::int64_t{1} << 32));
  // Vendor and product are reported only as a pair of integers; a missing or textual ProductID
  // drops both. A live connection reports captured even when the record says released.
  // passiveSince reports observing despite a failed open. A notPermitted open is unavailable, and
  // modeWriteAttempted is true only for outcomes where the write was sent.
  const std::vector<Case> cases = {
      {"fresh attachment", withFirmware, noSetup, State::discovered, 0x1A2B, 0x00C4, 0x0102, false},
      {"vendor without product", {{"VendorID", num(0x1A2B)}}, noSetup, State::discovered, std::nullopt, std::nullopt,
       std::nullopt, false},
      {"product as text", {{"VendorID", num(0x1A2B)}, {"ProductID", HidProperty{std::string("C4")}}}, noSetup,
       State::discovered, std::nullopt, std::nullopt, std::nullopt, false},
      {"firmware beyond 32 bits", firmwareTooWide, noSetup, State::discovered, 0x1A2B, 0x00C4, std::nullopt, false},
      {"captured although marked released",
       identity(0x1A2B, 0x00C4),
       [](SupportRig& rig, DiscoveredTouchscreen& record) {
         record.captureReleased = true;
         // The connection entry is what makes this case captured; captureReleased alone would give
         // released.
         Access::addConnection(*rig.layer, record.device->key(), ConnectedDevice{.device = record.device});
       },
       State::captured, 0x1A2B, 0x00C4, std::nullopt, false},
      {"listening after a failed open",
       identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) {
         // Passive listening takes precedence over the exclusiveAccess failure when the state is
         // chosen.
         record.passiveSince = 10;
         record.openStatus = statusCode(HidStatus::exclusiveAccess);
       },
       State::observing, 0x1A2B, 0x00C4, std::nullopt, false},
      {"released", identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) { record.captureReleased = true; }, State::released, 0x1A2B,
       0x00C4, std::nullopt, false},
      {"open refused", identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) { record.openStatus = statusCode(HidStatus::notPermitted); },
       State::unavailable, 0x1A2B, 0x00C4, std::nullopt, false},
      {"opened once", identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) { record.openStatus = 0; }, State::discovered, 0x1A2B, 0x00C4,
       std::nullopt, false},
      {"write refused before it was sent", identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) { record.modeWriteOutcome = ModeWriteOutcome::releasePending; },
       State::discovered, 0x1A2B, 0x00C4, std::nullopt, false},
      {"write failed yet read back", identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) {
         // The transport failed, yet the read-back matched, so the write still counts as
         // attempted.
         record.modeWriteOutcome = ModeWriteOutcome::transportFailedWithMatchingReadback;
       },
       State::discovered, 0x1A2B, 0x00C4, std::nullopt, true},
      {"write confirmed", identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) { record.modeWriteOutcome = ModeWriteOutcome::readbackConfirmed; },
       State::discovered, 0x1A2B, 0x00C4, std::nullopt, true},
      {"record kept from the last release", identity(0x1A2B, 0x00C4),
       [](SupportRig&, DiscoveredTouchscreen& record) {
         record.captureReleased = true;
         record.lastReleaseReason = CaptureReleaseReason::noUsableInput;
         // The kept diagnostic is what gives the entry its touch section.
         record.lastReleasedDiagnostic = testing::freshSnapshot();
       },
       State::released, 0x1A2B, 0x00C4, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    // Labels any failure below with the case name.
    SCOPED_TRACE(c.name);
    SupportRig rig;
    // Registry entry 0 gives a touchscreen with no USB facts, as checked at the end of the loop.
    const auto record = rig.touchscreen(0, 1, c.properties);
    c.setup(rig, *record);
    const auto package = rig.package();
    ASSERT_EQ(package.interfaces.size(), 1u);
    const auto& entry = package.interfaces[0];
    EXPECT_EQ(entry.role, Role::touchscreen);
    EXPECT_EQ(entry.state, c.state);
    EXPECT_EQ(entry.vendorID, c.vendorID);
    EXPECT_EQ(entry.productID, c.productID);
    EXPECT_EQ(entry.firmwareVersion, c.firmware);
    EXPECT_EQ(entry.openStatus, record->openStatus);
    // Touchscreen entries always carry this flag; related HID entries leave it empty.
    EXPECT_EQ(entry.modeWriteAttempted, std::optional(c.modeWriteAttempted));  // always present
    EXPECT_EQ(entry.modeWriteOutcome, record->modeWriteOutcome);
    EXPECT_EQ(entry.touch.has_value(), c.hasTouch);
    EXPECT_EQ(entry.releaseReason, record->lastReleaseReason);
    // Empty because displayPendingBeforeCapture was never set; compare the deferred touchscreen in
    // the next test.
    EXPECT_EQ(entry.captureDeferredForDisplay, std::nullopt);
    // Without a registry entry the touchscreen is still listed, without USB facts.
    EXPECT_EQ(entry.usbGroupID, std::nullopt);
    EXPECT_EQ(entry.usbInterfaceNumber, std::nullopt);
    EXPECT_EQ(entry.primaryUsagePage, std::nullopt);
  }
}

TEST(DeviceConnectionSupport, InterfacesOfOneUSBDeviceShareAGroupAndOnlyTouchscreenDevicesAreWalked) {
  SupportRig rig;
  // USB device A: two touchscreen interfaces and a third HID interface neither uses.
  const auto [usbA, hidsA] = rig.usbDevice({0x0D, 0x0D, 0x01});
  // USB device B: only a companion and another interface.
  const auto [usbB, hidsB] = rig.usbDevice({0x01, 0xFF00});
  // Equal discovery times, so these two keep their table order.
  const auto first = rig.touchscreen(hidsA[0], 5);
  const auto second = rig.touchscreen(hidsA[1], 5);
  first->displayPendingBeforeCapture = testing::displayIdentity(1);
  // The paired companion sits on device B, which has no touchscreen, and targets the first
  // touchscreen.
  const auto paired = rig.companion(hidsB[0], first->device->key());
  paired->opened = true;
  paired->reportCount = 42;
  // A companion whose touchscreen is gone, and one without a touchscreen at all.
  rig.companion(0, HIDDeviceKey::next());
  rig.companion(0, std::nullopt)->openStatus = statusCode(HidStatus::notPermitted);

  const auto package = rig.package();
  // Two touchscreens, three companions and device A's third interface; device B's second interface
  // is not listed.
  ASSERT_EQ(package.interfaces.size(), 6u);
  const auto& a0 = package.interfaces[0];
  const auto& a1 = package.interfaces[1];
  EXPECT_EQ(a0.role, Role::touchscreen);
  EXPECT_EQ(a1.role, Role::touchscreen);
  ASSERT_TRUE(a0.usbGroupID.has_value());
  EXPECT_EQ(a0.usbGroupID, a1.usbGroupID);
  EXPECT_EQ(a0.usbInterfaceNumber, std::optional<std::uint8_t>(0));
  EXPECT_EQ(a1.usbInterfaceNumber, std::optional<std::uint8_t>(1));
  EXPECT_EQ(a0.primaryUsagePage, std::optional<std::uint16_t>(0x0D));
  EXPECT_EQ(a0.primaryUsage, std::optional<std::uint16_t>(4));
  // displayPendingBeforeCapture on the first touchscreen shows up as a deferred capture.
  EXPECT_EQ(a0.captureDeferredForDisplay, std::optional(true));
  EXPECT_NE(a0.id, a1.id);

  // Companions, in the endpoint table's order.
  std::vector<const Interface*> companions;
  for (const auto& entry : package.interfaces) {
    if (entry.role == Role::companion) companions.push_back(&entry);
  }
  ASSERT_EQ(companions.size(), 3u);
  const Interface* withTarget = nullptr;
  // The paired companion is found by its report count, not by its position.
  for (const auto* entry : companions) {
    if (entry->companionReports == std::optional<std::uint64_t>(42)) withTarget = entry;
  }
  ASSERT_NE(withTarget, nullptr);
  EXPECT_EQ(withTarget->relatedTouchscreenID, std::optional(a0.id));
  // An opened companion with a live target reports captured and points at that touchscreen's entry
  // ID.
  EXPECT_EQ(withTarget->state, State::captured);
  EXPECT_EQ(withTarget->vendorID, std::optional<std::int64_t>(0x27C0));
  // Its USB device carries no touchscreen: an interface number, but no group.
  EXPECT_EQ(withTarget->usbGroupID, std::nullopt);
  EXPECT_EQ(withTarget->usbInterfaceNumber, std::optional<std::uint8_t>(0));
  std::multiset<State> otherStates;
  for (const auto* entry : companions) {
    if (entry == withTarget) continue;
    EXPECT_EQ(entry->relatedTouchscreenID, std::nullopt);
    otherStates.insert(entry->state);
  }
  // A multiset, because the order of these two is not checked: the notPermitted one is
  // unavailable, the other discovered.
  EXPECT_EQ(otherStates, (std::multiset<State>{State::discovered, State::unavailable}));

  // Device A's third interface, once, last; nothing of device B.
  const auto& related = package.interfaces[5];
  EXPECT_EQ(related.role, Role::relatedHID);
  EXPECT_EQ(related.state, State::discovered);
  EXPECT_EQ(related.usbGroupID, a0.usbGroupID);
  EXPECT_EQ(related.usbInterfaceNumber, std::optional<std::uint8_t>(2));
  EXPECT_EQ(related.primaryUsagePage, std::optional<std::uint16_t>(0x01));
  EXPECT_EQ(related.vendorID, std::optional<std::int64_t>(0x1A2B));
  EXPECT_EQ(related.openStatus, std::nullopt);
  // Related interfaces are never opened or written to, so both fields stay empty.
  EXPECT_EQ(related.modeWriteAttempted, std::nullopt);

  // Identifiers relate entries within one package only.
  EXPECT_NE(rig.package().interfaces[0].usbGroupID, a0.usbGroupID);
}

// Times 5, 3 and 5 list vendors 2, 1, 3: ascending by time, with the two fives in insertion order.
TEST(DeviceConnectionSupport, TouchscreensAreListedByDiscoveryTimeEqualTimesKeepingTableOrder) {
  SupportRig rig;
  rig.touchscreen(0, 5, identity(1, 1));
  rig.touchscreen(0, 3, identity(2, 2));
  rig.touchscreen(0, 5, identity(3, 3));
  std::vector<std::optional<std::int64_t>> vendors;
  for (const auto& entry : rig.package().interfaces) vendors.push_back(entry.vendorID);
  EXPECT_EQ(vendors, (std::vector<std::optional<std::int64_t>>{2, 1, 3}));
}

TEST(DeviceConnectionSupport, OnlyTheFirst32USBDevicesAreWalkedForRelatedInterfaces) {
  SupportRig rig;
  std::set<std::uint64_t> lowest;
  // Forty USB devices, each with a touchscreen interface and a related one; touchscreen i is
  // discovered at time i, so the first 32 are the oldest.
  for (int i = 0; i < 40; ++i) {
    const auto [usb, hids] = rig.usbDevice({0x0D, 0x01});
    if (i < 32) lowest.insert(usb);
    rig.touchscreen(hids[0], i);
  }
  const auto package = rig.package();
  std::size_t touchscreens = 0;
  std::vector<std::uint8_t> relatedInterfaces;
  std::set<Uuid> relatedGroups;
  for (const auto& entry : package.interfaces) {
    if (entry.role == Role::touchscreen) ++touchscreens;
    if (entry.role != Role::relatedHID) continue;
    // A missing interface number shows as 99 and fails the comparison below.
    relatedInterfaces.push_back(entry.usbInterfaceNumber.value_or(99));
    relatedGroups.insert(entry.usbGroupID.value());
  }
  EXPECT_EQ(touchscreens, 40u);
  EXPECT_EQ(relatedInterfaces, std::vector<std::uint8_t>(32, 1));
  // The groups of the listed related interfaces are those of the 32 oldest touchscreens.
  std::set<Uuid> lowestGroups;
  // Touchscreens are listed by discovery time, so the first 32 entries are the 32 oldest.
  for (std::size_t i = 0; i < 32; ++i) lowestGroups.insert(package.interfaces[i].usbGroupID.value());
  EXPECT_EQ(relatedGroups, lowestGroups);
}

}  // namespace
}  // namespace orvelo
