/*
 * Tests what happens to the write journal records that an interrupted mode write leaves behind.
 * reconcileInterruptedMode compares a record with the controller's read-back report and stores a
 * recovery answer on the touchscreen record. A changed answer is logged once, and the record is
 * removed once the original mode is confirmed. A reviewed profile's baseline can retire a record
 * from an earlier boot, but only when a single controller of the model is present. The last test
 * fixes which journal parts (unit, attachment, USB attachment) can be formed from an attachment's
 * facts. The helpers count recovery log lines, list retired record files, and reserve a record the
 * way a write does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "connection/ModeHistoryHarness.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using testsupport::ModeHistoryHarness;
using Access = DeviceConnectionTestAccess;
using Recovery = ModeWriteJournal::Recovery;
namespace fs = std::filesystem;

constexpr std::string_view kRecoveryLine = "Interrupted touch mode recovery: ";

// Counts only DeviceConnection records that start with the recovery prefix, so each changed answer
// adds exactly one.
std::size_t recoveryLines(const CaptureLogSink& log) {
  const auto records = log.records();
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const LogRecord& r) {
    return r.category == "DeviceConnection" && r.message.starts_with(kRecoveryLine);
  }));
}

// Retired records stay in the journal folder under a prefixed name. With an error_code, a missing
// folder gives an empty list rather than an exception.
std::vector<fs::path> retiredRecords(const ModeWriteJournal& journal) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(journal.folder(), ec)) {
    if (entry.path().filename().string().starts_with(ModeWriteJournal::kRetiredPrefix)) out.push_back(entry.path());
  }
  return out;
}

// The record a write leaves behind when the process dies before the restore: reserved over the
// original report with the attachment's own parts, its lease dropped.
void leaveRecordOf(ModeHistoryHarness& h, const DiscoveredTouchscreen& record) {
  auto& layer = h.layer();
  // The lease is discarded when the function returns, so the reserved record remains, as one would
  // after a crash.
  const auto lease = Access::modeWriteJournal(layer).reserve(
      ModeHistoryHarness::kVendor, ModeHistoryHarness::kProduct, ModeHistoryHarness::kModeReport,
      ModeHistoryHarness::kOriginal, Access::modeJournalUnit(layer, record, h.descriptorHash),
      Access::modeJournalAttachment(layer, record, h.descriptorHash),
      Access::modeJournalUSBAttachment(layer, record, h.descriptorHash));
  ASSERT_TRUE(lease.has_value());
}

TEST(ModeReconciliation, AnswersFollowTheRecordAndAreLoggedOncePerChange) {
  ModeHistoryHarness h;
  CaptureLogSink log;
  const auto device = h.plug();
  auto& record = *h.record(device);
  auto& layer = h.layer();
  const auto reconcile = [&] { Access::reconcileInterruptedMode(layer, record, h.descriptorHash); };

  reconcile();
  EXPECT_EQ(record.interruptedModeRecovery, std::nullopt) << "no record, nothing stored";
  EXPECT_EQ(recoveryLines(log), 0u);

  // A crash left a record while the controller still runs the written mode.
  leaveRecordOf(h, record);
  // The controller reads back the written report, not its original one, so the record cannot be
  // confirmed and stays.
  device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = ModeHistoryHarness::kUpdated});
  reconcile();
  // Reconciling twice gives the same answer, which must not be logged a second time.
  reconcile();
  EXPECT_EQ(record.interruptedModeRecovery, Recovery::originalModeOrConnectionUnverified);
  EXPECT_EQ(recoveryLines(log), 1u) << "the same answer twice is logged once";
  EXPECT_TRUE(log.contains("Interrupted touch mode recovery: originalModeOrConnectionUnverified"));

  // Another holder cleared the record: the pending answer no longer holds, and that says nothing.
  const auto recordPath =
      *Access::modeWriteJournal(layer).recordURL(ModeHistoryHarness::kVendor, ModeHistoryHarness::kProduct);
  // With the record file gone, the pending answer is cleared without a new log line.
  ASSERT_TRUE(fs::remove(recordPath));
  reconcile();
  EXPECT_EQ(record.interruptedModeRecovery, std::nullopt);
  EXPECT_EQ(recoveryLines(log), 1u);

  // The controller is back in its original mode: the unit digest confirms it and the record goes;
  // that confirmation stays once there is no record any more.
  leaveRecordOf(h, record);
  // The original report read back matches the unit digest, which confirms the original mode and
  // removes the record.
  device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = ModeHistoryHarness::kOriginal});
  reconcile();
  EXPECT_EQ(record.interruptedModeRecovery, Recovery::originalModeConfirmed);
  EXPECT_FALSE(fs::exists(recordPath));
  // The confirmation outlives the record's removal, and no new line is logged because the answer
  // did not change.
  reconcile();
  EXPECT_EQ(record.interruptedModeRecovery, Recovery::originalModeConfirmed);
  EXPECT_EQ(recoveryLines(log), 2u);
}

TEST(ModeReconciliation, AControllerWithoutIdentityIsNotReconciled) {
  ModeHistoryHarness h;
  h.layer();
  // Without vendor and product IDs there is no record key to look up, so reconciliation must leave
  // the preset answer untouched.
  const auto device = h.sim.plug({.descriptor = h.descriptor});  // no VendorID or ProductID
  h.mainQueue->runUntilIdle();
  h.touchscreenManager().matched(device);
  auto& record = *h.record(device);
  record.interruptedModeRecovery = Recovery::recordUnavailable;
  Access::reconcileInterruptedMode(h.layer(), record, h.descriptorHash);
  EXPECT_EQ(record.interruptedModeRecovery, Recovery::recordUnavailable);
}

// A reviewed profile declares 03 00 00 as the controller's pre-switch report.
std::shared_ptr<DeviceProfileStore> profilesWithBaseline(const fs::path& folder, const std::string& descriptorHash) {
  // The profile matches the harness's vendor and product IDs, and descriptorHash binds its
  // activation quirk to this descriptor.
  fs::create_directories(folder);
  std::ofstream(folder / "reviewed.json")
      << R"({"schemaVersion": 2, "id": "reviewed", "name": "Reviewed touchscreen",)"
      << R"( "matchers": [{"vid": "0x1234", "pid": "0x5678"}],)"
      << R"( "quirks": {"featureReportActivation": [{"reportID": 3, "bytes": "02 00", "reportType": "feature",)"
      << R"( "descriptorHash": ")" << descriptorHash << R"(", "recoveryBaselineBytes": "00 00"}]}})";
  return std::make_shared<DeviceProfileStore>(folder, std::nullopt);
}

TEST(ModeReconciliation, AProfileBaselineRetiresAnEarlierBootsRecordOnlyForTheSoleControllerOfItsModel) {
  struct Case {
    std::string name;
    bool secondController;
    Recovery expected;
    bool retired;
  };
  // The baseline may stand for the missing unit only when one controller of the model is present.
  // With two, the record is kept and the answer stays unverified.
  const std::vector<Case> cases{
      {"one controller of the model", false, Recovery::profileBaselineConfirmed, true},
      {"two controllers of the model", true, Recovery::originalModeOrConnectionUnverified, false},
  };
  for (const auto& c : cases) {
    ModeHistoryHarness h;
    h.profiles = profilesWithBaseline(h.folder.path() / "profiles", h.descriptorHash);
    // Without a serial number no unit can be formed, now or when the record was written.
    const ModeHistoryHarness::Unit anonymous{.serial = std::nullopt};
    // No capture: an automatic mode trial would hold the model's record itself.
    Access::setCaptureAllowed(h.layer(), false);
    // The port is kept so the earlier boot's attachment can name its HID entry.
    const auto port = h.addPort();
    const auto device = h.plug(anonymous, port);
    if (c.secondController) h.plug(anonymous);
    auto& layer = h.layer();
    auto& record = *h.record(device);
    // Without a unit part, only the profile baseline can confirm the original mode.
    ASSERT_EQ(Access::modeJournalUnit(layer, record, h.descriptorHash), std::nullopt) << c.name;

    // Written in an earlier boot: only an attachment digest, which can no longer match.
    const auto earlierBoot = *Uuid::parse("11111111-2222-3333-4444-555555555555");
    // The boot identifier differs from the current session's, so this attachment can never match
    // the live device.
    ASSERT_TRUE(Access::modeWriteJournal(layer)
                    .reserve(ModeHistoryHarness::kVendor, ModeHistoryHarness::kProduct, ModeHistoryHarness::kModeReport,
                             ModeHistoryHarness::kOriginal, std::nullopt,
                             ModeWriteJournal::Attachment{earlierBoot, port.hidEntry, h.descriptorHash}, std::nullopt)
                    .has_value())
        << c.name;

    Access::reconcileInterruptedMode(layer, record, h.descriptorHash);
    EXPECT_EQ(record.interruptedModeRecovery, c.expected) << c.name;
    const auto recordPath =
        *Access::modeWriteJournal(layer).recordURL(ModeHistoryHarness::kVendor, ModeHistoryHarness::kProduct);
    // Retiring moves the record out of its path into exactly one prefixed file in the journal
    // folder.
    EXPECT_EQ(fs::exists(recordPath), !c.retired) << c.name;
    EXPECT_EQ(retiredRecords(Access::modeWriteJournal(layer)).size(), c.retired ? 1u : 0u) << c.name;
  }
}

TEST(ModeReconciliation, JournalPartsNeedEveryFactTheyBind) {
  struct Case {
    std::string name;
    ModeHistoryHarness::Unit unit;
    bool shareSerial = false;      // a second controller with the same serial number
    bool noBootSession = false;
    bool noDescriptor = false;
    bool hidEntryless = false;     // the device's registry entry is unknown
    bool hasUnit, hasAttachment, hasUSB;  // which parts exist
  };
  // A unit needs a serial that no other controller shares and a version that fits 32 bits. A boot
  // identifier is needed for the attachment and USB parts. A missing descriptor hash or registry
  // entry leaves no part at all.
  const std::vector<Case> cases{
      {"every fact", {}, false, false, false, false, true, true, true},
      {"no serial number", {.serial = std::nullopt}, false, false, false, false, false, true, true},
      {"a serial number two controllers share", {}, true, false, false, false, false, true, true},
      {"a version beyond 32 bits", {.version = HidProperty{std::int64_t{1} << 33}}, false, false, false, false, false,
       true, true},
      {"no boot identifier", {}, false, true, false, false, true, false, false},
      {"no descriptor hash", {}, false, false, true, false, false, false, false},
      {"no registry entry", {}, false, false, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    ModeHistoryHarness h;
    // A boot session lookup that returns nothing removes the facts that the attachment and USB
    // parts bind.
    if (c.noBootSession) h.bootSession = [] { return std::optional<Uuid>(); };
    // Interface 2 is later checked in both the unit and USB parts.
    const auto port = h.addPort(2);
    auto at = port;
    // A HID entry of 0 stands for an unknown registry entry.
    if (c.hidEntryless) at.hidEntry = 0;
    const auto device = h.plug(c.unit, at);
    if (c.shareSerial) h.plug(c.unit);
    const auto& record = *h.record(device);
    const std::optional<std::string> hash = c.noDescriptor ? std::nullopt : std::optional(h.descriptorHash);

    const auto unit = Access::modeJournalUnit(h.layer(), record, hash);
    const auto attachment = Access::modeJournalAttachment(h.layer(), record, hash);
    const auto usb = Access::modeJournalUSBAttachment(h.layer(), record, hash);
    EXPECT_EQ(unit.has_value(), c.hasUnit) << c.name;
    EXPECT_EQ(attachment.has_value(), c.hasAttachment) << c.name;
    EXPECT_EQ(usb.has_value(), c.hasUSB) << c.name;
    if (unit) {
      // The unit's firmware is the harness's default VersionNumber, and its identity is the
      // record's own unit key.
      EXPECT_EQ(unit->firmware, 0x0102u) << c.name;
      EXPECT_EQ(unit->interface, 2) << c.name;
      EXPECT_EQ(unit->identity, record.modeUnitKey) << c.name;
    }
    if (usb) {
      // The USB part names the port's USB device as its parent, and the attachment part names the
      // port's HID entry.
      EXPECT_EQ(usb->parentID, port.usbDevice) << c.name;
      EXPECT_EQ(usb->interface, 2) << c.name;
    }
    if (attachment) {
      EXPECT_EQ(attachment->serviceID, port.hidEntry) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvelo
