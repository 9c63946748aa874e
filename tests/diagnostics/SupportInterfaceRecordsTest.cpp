/*
 * Checks the per-interface records embedded in the support package: Touch built from a diagnostic
 * snapshot, Input built from an input observation, and Interface itself. The records must carry
 * counts, identifiers of report layouts and outcome case names. They must leave out device names,
 * vendor and product numbers, raw descriptor or report bytes, free-text logs, error text, and
 * session or epoch identifiers. One case renders a whole package, so a leak from any encoding
 * layer would be caught.
 */
#include "diagnostics/SupportInterfaceRecords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/DiagnosticFixtures.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Clock.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using Package = SupportDiagnosticPackage;

// A fresh snapshot has no input observation, so the input key is left out, while featureReadbacks
// is written as an empty array. Snapshot counts appear under their own output names.
TEST(SupportPackageTouch, WithoutAnObservationHasNoInputAndAnEmptyReadbackList) {
  auto snapshot = testing::freshSnapshot();
  snapshot.slotCount = 10;
  snapshot.fingerCollectionCount = 5;
  snapshot.reportDescriptorByteCount = 412;
  const auto written = json::Json(Package::Touch::fromSnapshot(snapshot));

  EXPECT_FALSE(written.contains("input"));
  EXPECT_EQ(written["featureReadbacks"], json::Json::array());
  EXPECT_EQ(written["mappedSlots"], 10);
  EXPECT_EQ(written["fingerCollections"], 5);
  EXPECT_EQ(written["descriptorByteCount"], 412);
  EXPECT_EQ(written["connectionMode"], "Single Point");
}

// Each report ID and count pair is written as two neighbouring numbers in one flat array. The pair
// order is not relied on, so pairs are collected into a set; {3,20},{1,10} gives four elements. No
// reports gives an empty array, not a missing key.
TEST(SupportPackageInput, ReportsAreOneFlatArrayOfIDAndCountPairs) {
  auto observation = testing::verifiedObservation();
  observation.reports = {{3, 20}, {1, 10}};
  const auto written = json::Json(Package::Input::fromObservation(observation));

  const auto& reports = written["reports"];
  ASSERT_TRUE(reports.is_array());
  ASSERT_EQ(reports.size(), 4u);
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (std::size_t i = 0; i < reports.size(); i += 2) pairs.emplace(reports[i], reports[i + 1]);
  EXPECT_EQ(pairs, (std::set<std::pair<std::uint64_t, std::uint64_t>>{{1, 10}, {3, 20}}));

  observation.reports.clear();
  EXPECT_EQ(json::Json(Package::Input::fromObservation(observation))["reports"], json::Json::array());
}

// rejectedInput depends only on whether lastError is present, including when it has no text. The
// error text itself is never written.
TEST(SupportPackageInput, CarriesWhetherAnErrorWasSeenButNeverItsText) {
  struct Case {
    const char* name;
    std::optional<std::string> lastError;
    bool rejected;
  };
  const std::vector<Case> cases = {
      {"no error", std::nullopt, false},
      {"empty error text", "", true},
      {"error text", "report 3 shorter than declared", true},
  };
  for (const auto& c : cases) {
    auto observation = testing::verifiedObservation();
    observation.lastError = c.lastError;
    const auto input = Package::Input::fromObservation(observation);
    EXPECT_EQ(input.rejectedInput, c.rejected) << c.name;
    EXPECT_EQ(json::Json(input)["rejectedInput"], c.rejected) << c.name;
  }
}

// Every field of the diagnostic record and its observation that the package must not carry holds
// a marker; none reaches the package's JSON, while the fields it does carry arrive.
TEST(SupportPackageTouch, NoNameRawBytesOrFreeTextReachesThePackage) {
  // Every excluded field holds a marker. The vendor and product IDs use distinctive digit strings,
  // so a plain substring search would find them if they were written.
  auto snapshot = testing::filledSnapshot();
  snapshot.appVersion = "MARKER-APPVERSION";
  snapshot.vendorID = 987654321;
  snapshot.productID = 123456789;
  snapshot.productName = "MARKER-PRODUCT";
  snapshot.manufacturerName = "MARKER-MANUFACTURER";
  snapshot.reportDescriptorHex = "MARKER-DESCRIPTOR 05 0D";
  snapshot.elements = {{0x0D, 0x04, "MARKER-ELEMENT", 0, 0, 0}};
  snapshot.featureReports = {"MARKER-FEATURE Feature Report 2: 02 03"};
  snapshot.featureLayoutError = "MARKER-LAYOUT-ERROR";
  snapshot.matchedProfileName = "MARKER-PROFILE";
  snapshot.detectorReason = "MARKER-DETECTOR";
  snapshot.activationLog = {"MARKER-ACTIVATION-LOG"};
  snapshot.inputDiagnostics = {"MARKER-OBSERVATION-LINE"};
  snapshot.inputObservation->lastError = "MARKER-ERROR";
  // The session and epoch values are searched for in their text form, so they must not appear in
  // any form that matches that text.
  const std::string session = "5A1F0C2E-1111-4222-8333-444455556666";
  const std::string epoch = "0B7E9D31-AAAA-4BBB-8CCC-DDDDEEEEFFFF";
  snapshot.inputObservation->sessionID = testing::fixedUuid(session.c_str());
  snapshot.inputObservation->inputEpoch = testing::fixedUuid(epoch.c_str());

  const FakeClock clock;
  Package::Interface interface{.id = Uuid::random(), .role = Package::Interface::Role::touchscreen};
  interface.touch = Package::Touch::fromSnapshot(snapshot);
  // The touch record is rendered through the full package, so the package-level encoder is checked
  // as well as the record's own.
  const auto bytes = Package::create("1.4 (212)", true, true, 0, {interface}, clock).renderJSON();
  ASSERT_TRUE(bytes.has_value());
  const std::string text(bytes->begin(), bytes->end());

  // A substring search over the whole output catches a marker under any key or nesting.
  for (const std::string marker : {"MARKER", "987654321", "123456789", session.c_str(), epoch.c_str()}) {
    EXPECT_EQ(text.find(marker), std::string::npos) << marker;
  }
  // The values checked here come from the filled fixture and show that the fields meant to be
  // carried still arrive next to the excluded ones.
  const auto touch = (*json::parse(text))["interfaces"][0]["touch"];
  EXPECT_EQ(touch["input"]["rejectedInput"], true);
  EXPECT_EQ(touch["input"]["maximumObservedContacts"], 2);
  EXPECT_EQ(touch["featureReadbacks"][1], (json::Json{{"byteCount", 3}, {"reportID", 5}}));
  EXPECT_EQ(touch["observedElementReleases"], 7);
  EXPECT_EQ(touch["elementAssembly"]["watchdogMs"], 16);
  EXPECT_EQ(touch["deviceModeCandidates"][0]["restoration"], "restored");
}

// Device-layer types such as release reasons, journal recovery, descriptor conflicts and mode
// write or restore outcomes are written as their case names.
TEST(SupportPackageInterface, EmbedsTheDeviceLayersRecordsAsTheirCaseNames) {
  Package::Interface interface{.id = testing::fixedUuid("0B7E9D31-AAAA-4BBB-8CCC-DDDDEEEEFFFF"),
                               .role = Package::Interface::Role::companion,
                               .state = Package::Interface::State::unavailable,
                               .openStatus = -536870212,
                               .companionReports = 12,
                               .modeWriteAttempted = false};
  interface.releaseReason = CaptureReleaseReason::hybridFrameInterrupted;
  interface.interruptedModeRecovery = ModeWriteJournal::Recovery::readbackUnavailable;
  interface.descriptorConflict = DescriptorConflict::missingHybridContinuation;
  interface.modeWriteOutcome = ModeWriteOutcome::transportFailedWithMatchingReadback;
  interface.modeRestoreOutcome = FeatureModePlan::RestoreOutcome::unsafeCurrentReport;
  interface.passiveDescriptorReport = PassiveDescriptorReport{.reportID = 4, .partialReports = 3};

  const auto written = json::Json(interface);
  EXPECT_EQ(written["id"], "0B7E9D31-AAAA-4BBB-8CCC-DDDDEEEEFFFF");
  EXPECT_EQ(written["role"], "companion");
  EXPECT_EQ(written["state"], "unavailable");
  EXPECT_EQ(written["modeWriteAttempted"], false);
  EXPECT_EQ(written["releaseReason"], "hybridFrameInterrupted");
  EXPECT_EQ(written["interruptedModeRecovery"], "readbackUnavailable");
  EXPECT_EQ(written["descriptorConflict"], "missingHybridContinuation");
  EXPECT_EQ(written["modeWriteOutcome"], "transportFailedWithMatchingReadback");
  EXPECT_EQ(written["modeRestoreOutcome"], "unsafeCurrentReport");
  EXPECT_EQ(written["passiveDescriptorReport"]["partialReports"], 3);
  // Fields the case never set still appear with their default values; the count of ten shows that
  // every field of passiveDescriptorReport is written.
  EXPECT_EQ(written["passiveDescriptorReport"]["incompleteAtLastCallback"], false);
  EXPECT_EQ(written["passiveDescriptorReport"].size(), 10u);
  // Fields left unset, such as the touch record and usbGroupID, get no key at all.
  EXPECT_FALSE(written.contains("touch"));
  EXPECT_FALSE(written.contains("usbGroupID"));
}

}  // namespace
}  // namespace orvelo
