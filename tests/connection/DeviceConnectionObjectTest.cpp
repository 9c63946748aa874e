/*
 * Tests DeviceConnection as an object: manager setup, the device discovery records, identity and
 * mode keys, naming, the catalog refresh and delegate handling. DeviceConnectionHarness supplies
 * simulated HID managers, a USB registry, HTTP and queues. Matched and removed device events go
 * through the touchscreen manager, and the tests read state back through
 * DeviceConnectionTestAccess. RequiredOnlyDelegate overrides just the required callbacks, so the
 * base class defaults for the optional ones can be checked directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "foundation/Base64.h"
#include "foundation/Logger.h"
#include "support/TestSigning.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;
using Access = DeviceConnectionTestAccess;
using Properties = std::map<std::string, HidProperty, std::less<>>;

HidProperty num(std::int64_t value) { return HidProperty{value}; }
HidProperty text(std::string value) { return HidProperty{std::move(value)}; }

// Implements only the five required callbacks and counts what arrives.
class RequiredOnlyDelegate final : public DeviceConnectionDelegate {
 public:
  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                  const std::optional<TouchscreenFingerprint>&) override {}
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                     std::optional<DeviceConnectionToken>) override {}
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override {}
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame&, HIDDeviceKey) override {}
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}
};

TEST(DeviceConnectionObject, TheManagerLooksForTouchScreensAndAFailedOpenIsLogged) {
  DeviceConnectionHarness h;
  // Without hardware start, no HID manager is created.
  const auto idle = h.make(/*startHardware=*/false);
  EXPECT_TRUE(h.hid->managers.empty());

  const auto layer = h.make();
  ASSERT_EQ(h.hid->managers.size(), 2u) << "the touchscreen manager, then the companion mouse manager";
  // The touchscreen manager matches on exactly one usage pair and is opened once.
  EXPECT_EQ(h.touchscreenManager().matching.usagePairs, (std::vector<HidUsagePair>{{0x0D, 0x04}}));
  EXPECT_EQ(h.touchscreenManager().opens, 1);
  EXPECT_EQ(Access::managerOpenStatus(*layer), 0);

  CaptureLogSink logs;
  // The next manager open fails with exclusive access; the status is kept as a code and also
  // logged with its description.
  h.hid->nextOpenResult = HidStatus::exclusiveAccess;
  const auto refused = h.make();
  EXPECT_EQ(Access::managerOpenStatus(*refused), statusCode(HidStatus::exclusiveAccess));
  EXPECT_TRUE(logs.contains("IOHIDManagerOpen failed: -536870203 — Another app holds the device exclusively",
                            "DeviceConnection"));
}

TEST(DeviceConnectionObject, ARepeatedMatchChangesNothingAndAnUnknownRemovalDoesNothing) {
  DeviceConnectionHarness h;
  const auto layer = h.make();
  const auto delegate = std::make_shared<testsupport::CaptureStateCountingDelegate>();
  layer->setDelegate(delegate);
  const auto device = h.device({.properties = {{"VendorID", num(0x1234)}, {"ProductID", num(0x5678)}}});

  // The first match creates a discovery record and reports one capture state change.
  h.touchscreenManager().matched(device);
  ASSERT_TRUE(layer->hasDetectedTouchscreen());
  const auto first = Access::discovered(*layer, device->key());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(delegate->captureStateChanges, 1);

  h.touchscreenManager().matched(device);
  // A second match of the same device reuses the record and does not notify again.
  EXPECT_EQ(Access::discovered(*layer, device->key()), first);  // the same record, not a new attachment
  EXPECT_EQ(Access::discoveredCount(*layer), 1u);
  EXPECT_EQ(delegate->captureStateChanges, 1);

  // Removing a device that was never matched leaves both the records and the notifications as they
  // were.
  h.touchscreenManager().removed(h.device({}));
  EXPECT_EQ(Access::discoveredCount(*layer), 1u);
  EXPECT_EQ(delegate->captureStateChanges, 1);

  h.touchscreenManager().removed(device);
  EXPECT_FALSE(layer->hasDetectedTouchscreen());
  EXPECT_EQ(delegate->captureStateChanges, 2);

  // Plugged in again, it is a new attachment.
  h.touchscreenManager().matched(device);
  const auto again = Access::discovered(*layer, device->key());
  ASSERT_NE(again, nullptr);
  // The new attachment gets a fresh attachment ID, so it cannot be taken for the earlier one.
  EXPECT_NE(again->attachmentID, first->attachmentID);
}

TEST(DeviceConnectionObject, TheModeUnitKeyComesFromADeviceOrUSBSerialNumberOnly) {
  struct Case {
    const char* name;
    Properties properties;
    std::optional<std::string> usbSerial;  // of the USB device above the HID device
    std::optional<InstanceKeyTier> unitTier;
    InstanceKeyTier preferenceTier;
  };
  const Properties located{{"VendorID", num(0x1234)}, {"ProductID", num(0x5678)},
                           {"LocationID", num(0x14100000)}, {"Transport", text("USB")}};
  auto withSerial = located;
  withSerial.emplace("SerialNumber", text("TS-7"));
  // The unit key tier comes from a device serial or, failing that, from the USB serial. The
  // preference identity stays at the location-and-transport tier unless the HID device itself has
  // a serial.
  const std::vector<Case> cases{
      {"the device's own serial", withSerial, std::nullopt, InstanceKeyTier::serialNumber,
       InstanceKeyTier::serialNumber},
      {"location only, USB serial", located, "TS-0042", InstanceKeyTier::serialNumber,
       InstanceKeyTier::locationTransport},
      {"location only, no USB serial", located, std::nullopt, std::nullopt, InstanceKeyTier::locationTransport},
  };
  for (const auto& c : cases) {
    DeviceConnectionHarness h;
    Properties usb{{"idVendor", num(0x1234)}, {"idProduct", num(0x5678)}};
    // The USB serial is exposed both as a string-descriptor index and as the string itself.
    if (c.usbSerial) {
      usb.emplace("iSerialNumber", num(3));
      usb.emplace("USB Serial Number", text(*c.usbSerial));
    }
    // Builds the registry chain USB device, then interface, then HID entry; the HID device points
    // at the last one, so the serial is found by walking up.
    const auto usbDevice = h.registry->add(UsbRegistryKind::usbDevice, 0, usb);
    const auto interface = h.registry->add(UsbRegistryKind::usbInterface, usbDevice, {{"bInterfaceNumber", num(0)}});
    const auto hidEntry = h.registry->add(UsbRegistryKind::hidDevice, interface);
    const auto layer = h.make();
    const auto device = h.device({.properties = c.properties, .registryEntry = hidEntry});
    h.touchscreenManager().matched(device);

    const auto record = Access::discovered(*layer, device->key());
    ASSERT_NE(record, nullptr) << c.name;
    ASSERT_TRUE(record->modePreferenceIdentity.has_value()) << c.name;
    EXPECT_EQ(record->modePreferenceIdentity->tier, c.preferenceTier) << c.name;
    // With no serial from either source there is no unit key at all, rather than one built from
    // the location.
    EXPECT_EQ(record->modeUnitKey.has_value(), c.unitTier.has_value()) << c.name;
    if (record->modeUnitKey && c.unitTier) {
      EXPECT_EQ(record->modeUnitKey->tier, *c.unitTier) << c.name;
    }
  }
}

TEST(DeviceConnectionObject, TwoAttachmentsWithOneIdentityMakeItAmbiguous) {
  DeviceConnectionHarness h;
  const auto layer = h.make();
  const Properties same{{"VendorID", num(0x1234)}, {"ProductID", num(0x5678)}, {"SerialNumber", text("TS-7")}};
  const auto first = h.device({.properties = same});
  const auto second = h.device({.properties = same});
  h.touchscreenManager().matched(first);
  // One attachment per identity is not ambiguous.
  EXPECT_TRUE(Access::ambiguousModeUnits(*layer).empty());
  h.touchscreenManager().matched(second);
  const auto identity = Access::discovered(*layer, second->key())->modePreferenceIdentity;
  ASSERT_TRUE(identity.has_value());
  // The second device has the same vendor, product and serial, which marks that identity
  // ambiguous.
  EXPECT_TRUE(Access::ambiguousModeUnits(*layer).contains(*identity));
}

TEST(DeviceConnectionObject, DisplayNameAndPrimaryIdentityFollowTheConnections) {
  DeviceConnectionHarness h;
  const auto layer = h.make(false);
  EXPECT_EQ(layer->displayName(), std::nullopt);
  EXPECT_EQ(layer->primaryDeviceID(), std::nullopt);

  const auto device = h.device({.properties = {{"VendorID", num(0x1234)}, {"ProductID", num(0x5678)}}});
  // Added directly, skipping discovery; name and IDs come from the ConnectedDevice.
  Access::addConnection(*layer, device->key(), ConnectedDevice{.device = device, .name = "Panel"});
  EXPECT_EQ(layer->connectedDeviceCount(), 1);
  EXPECT_EQ(layer->displayName(), "Panel");
  EXPECT_EQ(layer->primaryDeviceID(), (RawDeviceIdentity{0x1234, 0x5678}));

  for (int i = 0; i < 2; ++i) {
    const auto other = h.device({});
    Access::addConnection(*layer, other->key(), ConnectedDevice{.device = other, .name = "Other"});
  }
  // With three connections the name becomes a count and no single primary identity is given.
  EXPECT_EQ(layer->displayName(), "3 touchscreens");
  EXPECT_EQ(layer->primaryDeviceID(), std::nullopt);
}

TEST(DeviceConnectionObject, ACatalogRefreshRunsOnceAtATime) {
  DeviceConnectionHarness unconfigured;
  // A harness with no catalog updater factory cannot start a refresh.
  EXPECT_EQ(unconfigured.make(false)->refreshCompatibilityCatalog(), CompatibilityCatalogRefresh::Start::notConfigured);

  DeviceConnectionHarness h;
  int updaterMade = 0;
  const auto key = testsupport::TestSigningKey::generate();
  // The factory counts how often it is called, so the test can show a refresh already running
  // builds no second updater.
  h.catalogUpdater = [&h, &updaterMade, publicKey = base64Encode(key.publicKeyBytes())] {
    ++updaterMade;
    return CompatibilityCatalogUpdater::make(
        h.folder.path(),
        AppInfo(AppInfo::Values{{std::string(AppInfo::kCatalogURLKey), "https://catalog.example.com/catalog.json"},
                 {std::string(AppInfo::kCatalogPublicKeyKey), publicKey},
                                 {std::string(AppInfo::kBuildVersionKey), "3"}}),
        h.http);
  };
  const auto layer = h.make(false);
  EXPECT_EQ(layer->refreshCompatibilityCatalog(), CompatibilityCatalogRefresh::Start::started);
  EXPECT_EQ(layer->refreshCompatibilityCatalog(), CompatibilityCatalogRefresh::Start::alreadyRunning);
  // One pending download and one updater show the second call started nothing.
  EXPECT_EQ(h.downloads->pendingCount(), 1u);
  EXPECT_EQ(updaterMade, 1);
  // The download fails; the refresh ends quietly and a later one may start.
  h.http->fail(HttpClient::Error{HttpClient::ErrorKind::cannotConnect, "unreachable"});
  h.downloads->runAll();
  // Both the download queue and the main queue must drain before the failed refresh counts as
  // finished.
  h.mainQueue->runUntilIdle();
  EXPECT_EQ(layer->refreshCompatibilityCatalog(), CompatibilityCatalogRefresh::Start::started);
}

TEST(DeviceConnectionObject, DelegatesAreOptionalAndHeldWeakly) {
  DeviceConnectionHarness h;
  const auto layer = h.make();
  const auto device = h.device({});
  // Matching goes on as usual with no delegate set.
  h.touchscreenManager().matched(device);  // no delegate: matching runs as usual
  EXPECT_TRUE(layer->hasDetectedTouchscreen());

  auto minimal = std::make_shared<RequiredOnlyDelegate>();
  DeviceConnectionDelegate& asDelegate = *minimal;
  const auto point = TouchPoint(true, 1, 10, 10);
  // The optional callbacks' defaults: input source selection is allowed, unpublished motion is not
  // handled, and there is no confirmed display.
  EXPECT_TRUE(asDelegate.deviceConnectionCanSelectInputSource(*layer));
  EXPECT_FALSE(asDelegate.deviceConnectionDidObserveUnpublishedMotion(*layer, point, point, device->key()));
  EXPECT_EQ(asDelegate.deviceConnectionConfirmedDisplay(*layer, DeviceConnectionToken{0}), std::nullopt);

  layer->setDelegate(minimal);
  EXPECT_EQ(layer->delegate(), minimal);
  h.touchscreenManager().removed(device);
  // Dropping the test's only strong reference empties the layer's delegate, which shows the layer
  // holds it weakly.
  minimal.reset();
  EXPECT_EQ(layer->delegate(), nullptr);
  // With the delegate gone, matching still works.
  h.touchscreenManager().matched(device);
  EXPECT_TRUE(layer->hasDetectedTouchscreen());
}

}  // namespace
}  // namespace orvelo
