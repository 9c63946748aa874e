/*
 * Checks how Device Mode write plans are chosen for a ten-finger touch screen whose Device
 * Configuration feature report can be changed. PlanHarness plugs the device under a USB tree and
 * calls planDeviceModes through the test access with the discovered record, descriptor hash,
 * parsed feature layouts and current feature report values. The tests look at the chosen plan's
 * wire bytes, its copy on the discovered record, and the activation log lines. They also check
 * which history status and keys follow from whether a fingerprint was given and whether its
 * identity is unique.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "foundation/Crypto.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;
using Access = DeviceConnectionTestAccess;
using Status = ModePreferenceEvidence::Status;
using Lines = std::vector<std::string>;

// Log lines are compared whole and in order, so any change to these texts breaks the expectations
// below.
constexpr const char* kCandidateLine = "Reversible Device Mode candidate: descriptorField";
constexpr const char* kNoCandidateLine = "No verified pre-write Device Mode snapshot and eligible change";
constexpr const char* kNoHintLine =
    "Mode ordering hint unavailable: incomplete or ambiguous identity/scope, or local history unavailable";

// A ten-finger touch screen with a Device Configuration report (feature report 3, Device Mode in
// its first payload byte) that reads back in mouse mode, plugged into a USB port whose tree gives
// it a scope, with a serial number and a firmware version.
struct PlanHarness : DeviceConnectionHarness {
  std::vector<std::uint8_t> descriptor = fixtures::touchScreenWithDeviceConfiguration();
  // Members initialise in declaration order, so each registry entry can name the one before it as
  // parent: device, then interface, then HID device. The layer is made only after the tree exists.
  std::uint64_t usbDevice = registry->add(UsbRegistryKind::usbDevice, 0);
  std::uint64_t usbInterface =
      registry->add(UsbRegistryKind::usbInterface, usbDevice, {{"bInterfaceNumber", HidProperty{std::int64_t{0}}}});
  std::uint64_t hidEntry = registry->add(UsbRegistryKind::hidDevice, usbInterface);
  std::shared_ptr<DeviceConnection> layer = make();
  std::vector<FeatureReportProbe::ReportInfo> featureReports{{.reportID = 3, .currentValue = {0x03, 0x00, 0x00}}};

  // matched() registers the attachment, which is what lets Access::discovered find a record for
  // the device's key. Plugging twice with the same serial gives two attachments with one identity.
  std::shared_ptr<SimHidDevice> plug(const std::string& serial = "TS-1") {
    auto device = this->device({.descriptor = descriptor,
                                .properties = {{"VendorID", HidProperty{std::int64_t{0x1234}}},
                                               {"ProductID", HidProperty{std::int64_t{0x5678}}},
                                               {"VersionNumber", HidProperty{std::int64_t{0x0102}}},
                                               {"SerialNumber", HidProperty{serial}}},
                                .registryEntry = hidEntry});
    touchscreenManager().matched(device);
    return device;
  }

  // Collapses the parse result into an optional; a failed parse gives nullopt, just as passing no
  // layouts does.
  std::optional<std::vector<HIDFeatureLayout::Report>> layouts() const {
    auto parsed = HIDFeatureLayout::parse(descriptor, 11);
    return parsed ? std::optional(*parsed) : std::nullopt;
  }

  // Uses the device's own X and Y ranges, 10 slots and the descriptor's SHA-256 hex. Its result
  // may be nullopt, which plan() then passes through.
  std::optional<TouchscreenFingerprint> fingerprintOf(const HidDevice& device) const {
    const auto axes = DeviceConnection::readDeviceMetadata(device).axes;
    return DeviceConnection::fingerprint(device, axes.x, axes.y, 10, sha256Hex(descriptor));
  }

  // Without a fingerprint the planner computes no history keys, which is why the default call
  // reports identityUnavailable.
  DeviceModePlanning plan(const std::shared_ptr<SimHidDevice>& device, bool withFingerprint = false,
                          bool withLayouts = true) {
    return Access::planDeviceModes(*layer, Access::discovered(*layer, device->key()), *device, sha256Hex(descriptor),
                                   withLayouts ? layouts() : std::nullopt, featureReports, std::nullopt, std::nullopt,
                                   withFingerprint ? fingerprintOf(*device) : std::nullopt, std::nullopt);
  }
};

// One plan exists, it is selected, and it is stored on the discovered record. Without a
// fingerprint the hint line follows the candidate line.
TEST(DeviceModePlans, TheDescriptorFieldPlanIsSelectedAndLogged) {
  PlanHarness h;
  const auto device = h.plug();
  const auto planning = h.plan(device);
  ASSERT_EQ(planning.plans.size(), 1u);
  ASSERT_TRUE(planning.selectedPlan.has_value());
  EXPECT_EQ(planning.selectedPlan->candidate.source, ActivationCandidate::Source::descriptorField);
  EXPECT_EQ(planning.selectedPlan->originalWireReport, (std::vector<std::uint8_t>{0x03, 0x00, 0x00}));
  EXPECT_EQ(planning.selectedPlan->updatedWireReport, (std::vector<std::uint8_t>{0x03, 0x02, 0x00}));
  EXPECT_EQ(Access::discovered(*h.layer, device->key())->modePlan, planning.selectedPlan);
  // Without a fingerprint no history keys are computed.
  EXPECT_EQ(planning.historyStatus, Status::identityUnavailable);
  EXPECT_FALSE(planning.prioritized || planning.previouslyVerified);
  EXPECT_EQ(planning.activationLog, (Lines{kCandidateLine, kNoHintLine}));
}

// A plan is offered only with a record, feature layouts, no earlier write on this attachment, and
// no pending interrupted write. A confirmed restoration still allows a plan, and its recovery line
// is logged last.
TEST(DeviceModePlans, NoPlanIsOfferedWhereAWriteWasTriedOrIsPendingOrNothingIsKnown) {
  struct Case {
    const char* name;
    bool record;
    bool writeAttempted;
    std::optional<ModeWriteJournal::Recovery> recovery;
    bool layouts;
    Lines log;
  };
  const std::vector<Case> cases{
      {"write already attempted", true, true, std::nullopt, true,
       {"Device Mode trial already attempted on this HID attachment"}},
      {"interrupted write pending", true, false, ModeWriteJournal::Recovery::recordUnavailable, true,
       {kNoCandidateLine, "Interrupted Device Mode recovery: recordUnavailable"}},
      {"interrupted write confirmed restored", true, false, ModeWriteJournal::Recovery::originalModeConfirmed, true,
       {kCandidateLine, kNoHintLine, "Interrupted Device Mode recovery: originalModeConfirmed"}},
      {"no feature layouts", true, false, std::nullopt, false, {kNoCandidateLine}},
      {"no attachment record", false, false, std::nullopt, true, {kNoCandidateLine}},
  };
  for (const auto& c : cases) {
    PlanHarness h;
    const auto device = h.plug();
    auto record = Access::discovered(*h.layer, device->key());
    record->recovery.modeWriteAttempted = c.writeAttempted;
    record->interruptedModeRecovery = c.recovery;
    // Setting a non-empty plan first shows that planning overwrites the record's plan, with
    // nullopt when nothing is offered.
    record->modePlan = FeatureModePlan{};  // a stale plan is replaced
    // A pending recovery holds only while its journal record exists: here another writer holds it.
    std::optional<ModeWriteJournal::Lease> held;
    // Only pending recoveries reserve a journal entry. It uses the same vendor, product, report
    // and current bytes, so the interrupted write still appears to be outstanding.
    if (c.recovery && isPending(*c.recovery)) {
      held = Access::modeWriteJournal(*h.layer).reserve(
          0x1234, 0x5678, 3, h.featureReports.front().currentValue, std::nullopt,
          ModeWriteJournal::Attachment{Uuid::random(), 1, sha256Hex(h.descriptor)}, std::nullopt);
      ASSERT_TRUE(held.has_value()) << c.name;
    }
    const auto planning = Access::planDeviceModes(
        *h.layer, c.record ? record : nullptr, *device, sha256Hex(h.descriptor), c.layouts ? h.layouts() : std::nullopt,
        h.featureReports, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // A case offers a plan exactly when its log starts with the candidate line.
    const bool offered = c.log.front() == std::string(kCandidateLine);
    EXPECT_EQ(planning.plans.empty(), !offered) << c.name;
    EXPECT_EQ(planning.selectedPlan.has_value(), offered) << c.name;
    EXPECT_EQ(planning.activationLog, c.log) << c.name;
    if (c.record) {
      EXPECT_EQ(record->modePlan, planning.selectedPlan) << c.name;
    }
  }
}

// With one attachment and no history, the first plan stays and the record gains one candidate key,
// preference and verification keys, and an attachment tied to the record's ID and the USB device
// entry. No hint line is logged.
TEST(DeviceModePlans, HistoryKeysNeedOneUnambiguousIdentity) {
  {
    PlanHarness h;
    const auto device = h.plug();
    const auto planning = h.plan(device, /*withFingerprint=*/true);
    const auto record = Access::discovered(*h.layer, device->key());
    // The store has no history: the first plan stays, and its keys are known from now on.
    EXPECT_EQ(planning.historyStatus, Status::noMatchingHistory);
    EXPECT_EQ(record->modeCandidateKeys.size(), 1u);
    EXPECT_TRUE(record->modePreferenceKey.has_value());
    EXPECT_TRUE(record->modeVerificationKey.has_value());
    ASSERT_TRUE(record->modeAttachment.has_value());
    EXPECT_EQ(record->modeAttachment->id, record->attachmentID);
    EXPECT_EQ(record->modeAttachment->usbParentID, h.usbDevice);
    EXPECT_EQ(planning.activationLog, (Lines{kCandidateLine}));
  }
  {
    PlanHarness h;
    const auto first = h.plug("TS-1");
    // Two attachments with the same serial make the identity ambiguous, so no keys or attachment
    // are stored. The first plan is still selected and the hint line is logged.
    const auto second = h.plug("TS-1");  // the same identity on a second attachment
    const auto planning = h.plan(second, /*withFingerprint=*/true);
    const auto record = Access::discovered(*h.layer, second->key());
    EXPECT_EQ(planning.historyStatus, Status::ambiguousIdentity);
    EXPECT_TRUE(record->modeCandidateKeys.empty());
    EXPECT_FALSE(record->modeAttachment.has_value());
    EXPECT_EQ(planning.selectedPlan, planning.plans.front());
    EXPECT_EQ(planning.activationLog, (Lines{kCandidateLine, kNoHintLine}));
    (void)first;
  }
}

}  // namespace
}  // namespace orvelo
