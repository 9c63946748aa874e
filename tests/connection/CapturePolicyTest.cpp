// Preparation of touchscreen attachments and the capture gate, on sim touchscreens plugged
// through the layer's own manager.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connection/CaptureRig.h"
#include "foundation/Crypto.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using testsupport::CaptureRig;
using testsupport::touchscreenScript;
using testsupport::twoFingerScreen;
using Access = DeviceConnectionTestAccess;
using Progress = SupportDiagnosticPackage::PassiveTouchProgress;

// A two-finger touch screen (report 1) with an absolute mouse (report 2, Buttons 1 and 2) and a
// Device Configuration feature report 3 (Device Mode, Device Identifier).
std::vector<std::uint8_t> screenWithMouseAndModeReport() {
  // The fixture's touch screen with mouse descriptor comes first, and the Device Configuration
  // collection is built separately and appended after it, so feature report 3 sits at the end of
  // the combined descriptor.
  auto bytes = fixtures::TouchScreenWithMouse{}.descriptor();
  HidDescriptorBuilder configuration;
  fixtures::DeviceConfiguration{.reportId = 3}.appendTo(configuration);
  const auto tail = configuration.bytes();
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// Builds a throwaway sim device with no queue or clock, only to read the descriptor hash the
// layer's own profile matcher computes. Profiles bound by this hash then match exactly what a
// later plug of the same descriptor presents. The optional hash is dereferenced directly, so this
// helper expects one to be computed.
std::string descriptorHash(const std::vector<std::uint8_t>& descriptor) {
  SimHidDevice device(touchscreenScript(descriptor), nullptr, nullptr);
  return *DeviceConnection::profileMatchContext(device).descriptorHash;
}

// A profile for vendor 0x1234, product 0x5678 whose one activation writes Device Mode 2 into
// feature report 3, optionally bound to a descriptor and naming a mouse-mode button report.
std::string activationProfile(std::optional<std::string> hash, std::optional<int> buttonReport) {
  // The entry is assembled piece by piece, and each optional field brings its own leading comma,
  // so the object stays valid whichever fields are absent. Example: no hash and buttonReport 2
  // give {"reportID": 3, "bytes": "02 00", "passiveButtonReportID": 2}.
  std::string entry = R"({"reportID": 3, "bytes": "02 00")";
  if (hash) entry += R"(, "descriptorHash": ")" + *hash + "\"";
  if (buttonReport) entry += R"(, "passiveButtonReportID": )" + std::to_string(*buttonReport);
  entry += "}";
  // The raw string is split around the entry so that the single activation lands inside the
  // featureReportActivation array. The matcher's vid and pid are the ids the journal test spells
  // out in decimal as 4660-22136.
  return R"({"schemaVersion": 2, "id": "1234-5678", "name": "Test Panel",
             "matchers": [{"vid": "0x1234", "pid": "0x5678"}], "interpreter": "GenericHIDTouch",
             "quirks": {"featureReportActivation": [)" +
         entry + "]}}";
}

// One listener passes through three progress states: waitingForInput on plug, waitingForLift after
// a tip-down report, and completedContact after the lift. Only the lift seizes the device.
TEST(CapturePolicy, APluggedTouchscreenIsListenedToAndOneTouchAndLiftHandItToCapture) {
  CaptureRig rig;
  const auto device = rig.plug(touchscreenScript(twoFingerScreen().descriptor()));
  const auto record = rig.record(*device);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(rig.listening(*device));
  EXPECT_EQ(record->passiveTouchProgress, Progress::waitingForInput);
  EXPECT_FALSE(rig.connected(*device));

  const auto screen = twoFingerScreen();
  rig.send(*device, screen.report({{.tip = true, .contactId = 1, .x = 100, .y = 100}}, 1));
  EXPECT_EQ(record->passiveTouchProgress, Progress::waitingForLift);
  EXPECT_FALSE(rig.connected(*device));

  CaptureLogSink logs;
  rig.send(*device, screen.report({{.tip = false, .contactId = 1, .x = 100, .y = 100}}, 0));
  EXPECT_TRUE(logs.contains("Passive touch listener observed a completed contact"));
  EXPECT_TRUE(device->isSeized());
  EXPECT_TRUE(rig.connected(*device));
  EXPECT_FALSE(record->passiveSince.has_value());
  EXPECT_EQ(record->passiveTouchProgress, Progress::completedContact);  // kept for diagnostics
  ASSERT_TRUE(record->captureLease.has_value());
  // Capture opens a 20 s probation lease counted from the moment of capture, which is the deadline
  // the lease tests expire it at.
  EXPECT_EQ(record->captureLease->deadline, rig.now() + 20);
  EXPECT_TRUE(record->recovery.hasCaptured);
  EXPECT_FALSE(record->captureReleased);

  // Captured, the screen's next touch reaches the delegate under its key.
  ASSERT_EQ(rig.delegate->connected.size(), 1u);
  rig.advance(0.01);
  rig.send(*device, screen.report({{.tip = true, .contactId = 2, .x = 200, .y = 300}}, 1));
  ASSERT_FALSE(rig.delegate->frames.empty());
  EXPECT_EQ(rig.delegate->frames.back().key, device->key());
  // Only contact 2 is down in this frame, so the delegate sees exactly one active contact under
  // the device's key.
  EXPECT_EQ(testsupport::activeContacts(rig.delegate->frames.back().points), 1u);
}

// Three attachments are set up in three states: captured by a tap, still listening, and released
// with its idle return spent.
TEST(CapturePolicy, TheGateReleasesEverythingWhenClosedAndPreparesAnewWhenOpened) {
  CaptureRig rig;
  const auto captured = rig.plug(touchscreenScript(twoFingerScreen().descriptor()));
  const auto listening = rig.plug(touchscreenScript(twoFingerScreen().descriptor(), 0x1111, 0x2222));
  const auto released = rig.plug(touchscreenScript(twoFingerScreen().descriptor(), 0x3333, 0x4444));
  ASSERT_NE(rig.record(*captured), nullptr);
  ASSERT_NE(rig.record(*listening), nullptr);
  ASSERT_NE(rig.record(*released), nullptr);
  rig.tap(*captured);
  ASSERT_TRUE(rig.connected(*captured));
  ASSERT_TRUE(rig.listening(*listening));
  // An attachment whose capture expired and whose one return to listening is spent.
  Access::stopListening(*rig.layer, rig.record(*released));
  rig.record(*released)->captureReleased = true;
  rig.record(*released)->recovery.idle = TouchAttachmentRecovery::IdleRecovery::spent;

  // Counting from here, opening a gate that is already open fires no callback, while each real
  // change of the gate fires exactly one.
  const int before = rig.delegate->captureStateChanges;
  rig.layer->setCaptureAllowed(true);
  EXPECT_EQ(rig.delegate->captureStateChanges, before);

  // Closing the gate closes every device, whatever its state was, and fires a single capture-state
  // change.
  rig.layer->setCaptureAllowed(false);
  EXPECT_EQ(rig.delegate->captureStateChanges, before + 1);
  for (const auto& device : {captured, listening, released}) {
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(rig.connected(*device));
  }
  // A plain release records nothing: the captured one is prepared as never released.
  EXPECT_FALSE(rig.record(*captured)->captureReleased);
  EXPECT_FALSE(rig.record(*captured)->lastReleaseReason.has_value());
  EXPECT_FALSE(rig.record(*captured)->captureLease.has_value());

  // Reopening the gate prepares each attachment again. The formerly captured one and the listener
  // both go back to listening rather than capture. The released one stays closed because its flag
  // and its spent recovery survive the closed gate.
  rig.layer->setCaptureAllowed(true);
  EXPECT_TRUE(rig.listening(*captured));
  EXPECT_TRUE(rig.listening(*listening));
  EXPECT_FALSE(released->isOpen());
  EXPECT_EQ(rig.delegate->captureStateChanges, before + 2);
}

// A keyboard application collection (report 5, modifier usages E0 to E7 as eight one-bit fields)
// is added after the touch screen, which makes the whole interface keyboard capable.
TEST(CapturePolicy, AKeyboardCapableInterfaceIsNeverOpened) {
  HidDescriptorBuilder b;
  twoFingerScreen().appendTo(b);
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageKeyboard).collection(hid::kApplication);
  b.reportId(5).usagePage(hid::kPageKeyboard).usageMinimum(0xE0).usageMaximum(0xE7);
  b.logical(0, 1).bits(1, 8).input(hid::kDataVariable);
  b.endCollection();
  CaptureRig rig;
  const auto device = rig.plug(touchscreenScript(b.bytes()));
  ASSERT_NE(rig.record(*device), nullptr);
  // Toggling the gate and then calling startListening directly checks that both preparation and
  // the listener itself leave the device unopened.
  rig.layer->setCaptureAllowed(false);
  rig.layer->setCaptureAllowed(true);
  Access::startListening(*rig.layer, rig.record(*device));
  EXPECT_FALSE(device->isOpen());
  EXPECT_FALSE(rig.record(*device)->passiveSince.has_value());
}

TEST(CapturePolicy, AValidatedProfileCapturesAtOnceUnlessItsPassiveButtonReportHasAButton) {
  const auto descriptor = screenWithMouseAndModeReport();
  const auto hash = descriptorHash(descriptor);
  struct Case {
    const char* name;
    std::string profile;
    bool listens;
  };
  // Listening first happens only when the profile binds the descriptor hash and also names report
  // 2, the mouse report with buttons. Dropping either, or naming report 1, the touch report, lets
  // the profile seize the device at once.
  const std::vector<Case> cases{
      {"hash and the mouse report", activationProfile(hash, 2), true},
      {"no descriptor hash", activationProfile(std::nullopt, 2), false},
      {"no passive button report", activationProfile(hash, std::nullopt), false},
      {"a report without a button", activationProfile(hash, 1), false},
  };
  for (const auto& c : cases) {
    // The rig starts with the gate open and this one profile loaded, so preparation already runs
    // during plug.
    CaptureRig rig(true, {c.profile});
    const auto device = rig.plug(touchscreenScript(descriptor));
    const auto record = rig.record(*device);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(rig.listening(*device), c.listens) << c.name;
    EXPECT_EQ(rig.connected(*device), !c.listens) << c.name;
    EXPECT_EQ(device->isSeized(), !c.listens) << c.name;
    if (c.listens) {
      // The descriptor must hold exactly one Button 1 element, and the listening attachment keeps
      // that element's cookie.
      const auto button = testsupport::cookiesOf(*device, hid::kPageButton, 1);
      ASSERT_EQ(button.size(), 1u);
      EXPECT_EQ(record->passiveButtonCookie, button.front()) << c.name;
    }
  }
}

// The WCH raw format is captured at once, with no touch asked first; the same descriptor on
// another product is listened to like any touchscreen.
TEST(CapturePolicy, TheWCHRawFormatIsCapturedAtOnce) {
  const auto descriptor = twoFingerScreen().descriptor();
  struct Case {
    const char* name;
    std::int64_t productID;
    bool capturedAtOnce;
  };
  const std::vector<Case> cases{
      {"the WCH controller", WCHRawTouchReport::kProductID, true},
      {"another product of the vendor", WCHRawTouchReport::kProductID + 1, false},
  };
  for (const auto& c : cases) {
    CaptureRig rig;
    // Only this exact descriptor's SHA-256 digest is registered, so the two cases differ by
    // product id alone.
    Access::setWCHDescriptorDigest(*rig.layer, sha256Hex(descriptor));
    const auto device = rig.plug(touchscreenScript(descriptor, WCHRawTouchReport::kVendorID, c.productID));
    EXPECT_EQ(rig.connected(*device), c.capturedAtOnce) << c.name;
    EXPECT_EQ(device->isSeized(), c.capturedAtOnce) << c.name;
    EXPECT_EQ(rig.listening(*device), !c.capturedAtOnce) << c.name;
    if (c.capturedAtOnce) {
      // A capture made at once still builds an input observation, and this one reads WCH raw
      // reports.
      const auto observation = Access::observation(*rig.layer, device->key());
      ASSERT_NE(observation, nullptr) << c.name;
      EXPECT_TRUE(observation->usesWCHRawReports()) << c.name;
    }
  }
}

TEST(CapturePolicy, AfterAModeWriteAttemptAProfileNoLongerCaptures) {
  // The gate starts closed, so the record exists unprepared. Marking the mode write attempted
  // before opening the gate turns the profile's capture path off, and preparation falls back to
  // listening.
  CaptureRig rig(false, {activationProfile(std::nullopt, std::nullopt)});
  const auto device = rig.plug(touchscreenScript(screenWithMouseAndModeReport()));
  ASSERT_NE(rig.record(*device), nullptr);
  rig.record(*device)->recovery.modeWriteAttempted = true;
  rig.layer->setCaptureAllowed(true);
  EXPECT_TRUE(rig.listening(*device));
  EXPECT_FALSE(rig.connected(*device));
}

TEST(CapturePolicy, AJournalRecordLeadsToObservationOnlyListeningEvenForAProfiledDevice) {
  CaptureRig rig(true, {activationProfile(std::nullopt, std::nullopt)});
  // A journal file named by the decimal vendor and product marks an interrupted mode write. Only
  // its name matters to the lookup shown here, since its contents are an empty object.
  const auto journal = rig.h.store->storageDirectory() / "mode-write-journal";
  std::filesystem::create_directories(journal);
  std::ofstream(journal / "4660-22136.json") << "{}";  // vendor 0x1234, product 0x5678

  CaptureLogSink logs;
  const auto device = rig.plug(touchscreenScript(screenWithMouseAndModeReport()));
  ASSERT_NE(rig.record(*device), nullptr);
  EXPECT_TRUE(rig.listening(*device));
  EXPECT_FALSE(rig.connected(*device));
  EXPECT_EQ(rig.record(*device)->interruptedModeRecovery, ModeWriteJournal::Recovery::observationOnly);
  EXPECT_TRUE(logs.contains("Pending touch mode recovery; starting passive observation"));

  // A pending recovery is never captured, not even after a proven touch.
  rig.tap(*device);
  // The tap completes a contact, and the record notes that recovery was checked on that touch, yet
  // the attachment stays uncaptured.
  EXPECT_FALSE(rig.connected(*device));
  EXPECT_TRUE(rig.record(*device)->checkedRecoveryOnPassiveTouch);

  // Another product of the same vendor has no record of its own.
  const auto other = rig.plug(touchscreenScript(twoFingerScreen().descriptor(), 0x1234, 0x9999));
  ASSERT_NE(rig.record(*other), nullptr);
  // Journal files are keyed by vendor and product together, and no file exists for 0x1234-0x9999.
  EXPECT_FALSE(rig.record(*other)->interruptedModeRecovery.has_value());
}

TEST(CapturePolicy, ADisplayDeferralWaitsUnopenedAndLogsOncePerDisplay) {
  // The gate starts closed, so the record, including its serial-based mode preference identity,
  // exists before any deferral is asked for.
  CaptureRig rig(false);
  auto script = touchscreenScript(twoFingerScreen().descriptor());
  script.properties.emplace("SerialNumber", HidProperty{std::string("TS-1")});
  const auto device = rig.plug(script);
  ASSERT_NE(rig.record(*device), nullptr);
  ASSERT_TRUE(rig.record(*device)->modePreferenceIdentity.has_value());
  rig.delegate->deferredDisplay = testing::displayIdentity(1);

  CaptureLogSink logs;
  const auto deferralLines = [&] {
    int lines = 0;
    // Only records with this exact message are counted, so other capture logs do not disturb the
    // tally.
    for (const auto& r : logs.records()) lines += r.message == "Touch capture deferred until its confirmed display returns";
    return lines;
  };
  rig.layer->setCaptureAllowed(true);
  EXPECT_FALSE(device->isOpen());
  EXPECT_EQ(rig.record(*device)->displayPendingBeforeCapture, testing::displayIdentity(1));
  // A second preparation for the same display still leaves one line: the deferral logs once per
  // display, not once per preparation.
  Access::prepare(*rig.layer, rig.record(*device));
  EXPECT_EQ(deferralLines(), 1);

  rig.delegate->deferredDisplay = testing::displayIdentity(2);
  // Switching the deferral to another display logs again, since the pending display changed from 1
  // to 2.
  Access::prepare(*rig.layer, rig.record(*device));
  EXPECT_EQ(deferralLines(), 2);

  rig.delegate->deferredDisplay.reset();
  // With no deferral left, the pending display is cleared and preparation proceeds to listening as
  // usual.
  Access::prepare(*rig.layer, rig.record(*device));
  EXPECT_FALSE(rig.record(*device)->displayPendingBeforeCapture.has_value());
  EXPECT_TRUE(rig.listening(*device));
}

}  // namespace
}  // namespace orvelo
