/*
 * Checks the DiagnosticSnapshot that DeviceConnectionTestAccess::buildSnapshot makes from a sim
 * device, an optional feature-report probe result and a fixed set of facts. The tests cover
 * fallback names, the descriptor as hex and its parsed feature layouts, one text line per feature
 * report with readback sizes, element kinds in order, and the given values passed through
 * untouched. SnapshotHarness makes one layer with make(false) and reuses it for every build. Each
 * build passes the same facts, so only the device and the probe result change between snapshots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;

struct SnapshotHarness : DeviceConnectionHarness {
  std::shared_ptr<DeviceConnection> layer = make(false);

  // The "Touch Display" passed here is what productName falls back to when the device has no
  // usable Product property. The 4095 and 2047 come back as logicalMaxX and logicalMaxY. The
  // trailing string becomes the activation log.
  DiagnosticSnapshot build(const HidDevice& device, FeatureReportProbe::ProbeResult reports = {}) const {
    return DeviceConnectionTestAccess::buildSnapshot(
        *layer, device, 0x1234, 0x5678, "Touch Display", 4095, 2047, true,
        TouchCapabilityDetector::Facts{.fingerCollectionCount = 10}, 10, std::nullopt, "descriptor declares 10 fingers",
        reports, ConnectionMode::fullDigitizer, {"Reversible Device Mode candidate: descriptorField"});
  }
};

TEST(ConnectionDiagnosticSnapshot, NamesFallBackWhenTheDeviceStatesNone) {
  SnapshotHarness h;
  const auto bare = h.build(*h.device({}));
  EXPECT_EQ(bare.productName, "Touch Display");
  EXPECT_EQ(bare.manufacturerName, "unknown");

  // A Product given as an integer and a Manufacturer given as an empty byte vector are treated
  // like missing ones: the fallbacks "Touch Display" and "unknown" are used.
  const auto mistyped = h.build(*h.device({.properties = {{"Product", HidProperty{std::int64_t{7}}},
                                                           {"Manufacturer", HidProperty{std::vector<std::uint8_t>{}}}}}));
  EXPECT_EQ(mistyped.productName, "Touch Display");
  EXPECT_EQ(mistyped.manufacturerName, "unknown");

  // Only string values are taken as names.
  const auto named = h.build(*h.device({.properties = {{"Product", HidProperty{std::string("Panel 15")}},
                                                        {"Manufacturer", HidProperty{std::string("Maker")}}}}));
  EXPECT_EQ(named.productName, "Panel 15");
  EXPECT_EQ(named.manufacturerName, "Maker");
}

// The descriptor is read from the "ReportDescriptor" property. Its hex is space-separated
// uppercase byte pairs, and its byte count is the vector's size. Without a descriptor the hex is
// empty and the count 0. A lone end-collection byte (C0) cannot be parsed, so it gives no layouts
// and the fixed error text; two bytes that parse give layouts and no error.
TEST(ConnectionDiagnosticSnapshot, TheDescriptorIsShownAsHexAndItsFeatureLayoutParsedOrExplained) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> descriptor;  // the "ReportDescriptor" property
    std::string hex;
    std::int64_t byteCount;
    bool layouts;
  };
  const auto full = fixtures::touchScreenWithDeviceConfiguration();
  const std::vector<Case> cases{
      {"two bytes", std::vector<std::uint8_t>{0x05, 0x0D}, "05 0D", 2, true},
      {"no descriptor", std::nullopt, "", 0, false},
      {"unbalanced collection", std::vector<std::uint8_t>{0xC0}, "C0", 1, false},
  };
  SnapshotHarness h;
  for (const auto& c : cases) {
    SimHidDevice::Script script;
    if (c.descriptor) script.properties.emplace("ReportDescriptor", HidProperty{*c.descriptor});
    script.elements = std::vector<HIDElement>{};
    const auto snapshot = h.build(*h.device(script));
    EXPECT_EQ(snapshot.reportDescriptorHex, c.hex) << c.name;
    EXPECT_EQ(snapshot.reportDescriptorByteCount, c.byteCount) << c.name;
    EXPECT_EQ(snapshot.featureLayouts.has_value(), c.layouts) << c.name;
    EXPECT_EQ(snapshot.featureLayoutError,
              c.layouts ? std::nullopt
                        : std::optional<std::string>(
                              "Descriptor layout unavailable or unsupported; generic field writes disabled"))
        << c.name;
  }

  // A fixture descriptor with feature reports yields layouts for reports 2 and 3 in that order,
  // and its byte count matches the fixture's size.
  const auto withFeatures = h.build(*h.device({.descriptor = full}));
  ASSERT_TRUE(withFeatures.featureLayouts.has_value());
  std::vector<std::uint8_t> ids;
  for (const auto& report : *withFeatures.featureLayouts) ids.push_back(report.id);
  EXPECT_EQ(ids, (std::vector<std::uint8_t>{2, 3}));
  EXPECT_EQ(withFeatures.reportDescriptorByteCount, static_cast<std::int64_t>(full.size()));
}

TEST(ConnectionDiagnosticSnapshot, FeatureReportsGiveTheirLinesAndReadBackSizes) {
  SnapshotHarness h;
  const auto device = h.device({});
  const auto none = h.build(*device);
  EXPECT_TRUE(none.featureReports.empty());
  EXPECT_TRUE(none.featureReadbackMetadata.empty());

  // Lines keep the probe's order (3 before 0) and show the ID and the bytes in hex. Each readback
  // size is the length of currentValue: three bytes and one.
  const auto two = h.build(*device, {.reports = {{.reportID = 3, .currentValue = {0x03, 0x00, 0x0A}},
                                                 {.reportID = 0, .currentValue = {0x02}}}});
  EXPECT_EQ(two.featureReports, (std::vector<std::string>{"Feature Report 3: 03 00 0A", "Feature Report 0: 02"}));
  EXPECT_EQ(two.featureReadbackMetadata,
            (std::vector<SupportDiagnosticPackage::FeatureReadback>{{.reportID = 3, .byteCount = 3},
                                                                    {.reportID = 0, .byteCount = 1}}));

  // Reports the probe could not read in time follow the ones read, with why; they have no size.
  using Unread = FeatureReportProbe::UnreadReport;
  // Unread reports are listed after the read ones. timedOut is worded as no answer within 250 ms,
  // and outOfTime as the probe's 2000 ms being spent. Only the read report 2 gets a size.
  const auto late = h.build(*device, {.reports = {{.reportID = 2, .currentValue = {0x02, 0x01}}},
                                      .unread = {{.reportID = 4, .reason = Unread::Reason::timedOut},
                                                 {.reportID = 9, .reason = Unread::Reason::outOfTime}}});
  EXPECT_EQ(late.featureReports,
            (std::vector<std::string>{"Feature Report 2: 02 01", "Feature Report 4: unreadable (no answer within 250 ms)",
                                      "Feature Report 9: unreadable (not asked: the probe's 2000 ms were spent)"}));
  EXPECT_EQ(late.featureReadbackMetadata,
            (std::vector<SupportDiagnosticPackage::FeatureReadback>{{.reportID = 2, .byteCount = 2}}));
}

TEST(ConnectionDiagnosticSnapshot, ElementsKeepTheirOrderAndKind) {
  SnapshotHarness h;
  auto element = [](HidElementType type, std::uint32_t usage) {
    return HIDElement{.type = type, .usagePage = 0x0D, .usage = usage, .reportID = 1, .reportSize = 8,
                      .reportCount = 2};
  };
  // Every input type (misc, button, axis, scan codes) is shown as "Input". A type value outside
  // the enum, here 99, is shown as "?".
  const auto device = h.device({.elements = std::vector<HIDElement>{
                                    element(HidElementType::collection, 0x04),
                                    element(HidElementType::inputMisc, 0x42),
                                    element(HidElementType::inputButton, 0x01),
                                    element(HidElementType::inputAxis, 0x30),
                                    element(HidElementType::inputScanCodes, 0x04),
                                    element(HidElementType::output, 0x05),
                                    element(HidElementType::feature, 0x52),
                                    element(static_cast<HidElementType>(99), 0x99),
                                }});
  const auto snapshot = h.build(*device);
  std::vector<std::string> kinds;
  for (const auto& info : snapshot.elements) kinds.push_back(info.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Collection", "Input", "Input", "Input", "Input", "Output", "Feature",
                                             "?"}));
  // The seventh element keeps usage page 0x0D, usage 0x52, kind "Feature", report ID 1, size 8 and
  // count 2, exactly as built by the lambda.
  EXPECT_EQ(snapshot.elements[6], (DiagnosticSnapshot::ElementInfo{0x0D, 0x52, "Feature", 1, 8, 2}));
}

// Checks that the given facts come back as passed, with no profile matched. Every evidence field,
// from the declared axes through observed element releases, starts absent, and inputDiagnostics
// starts empty.
TEST(ConnectionDiagnosticSnapshot, GivenValuesAreKeptAndEvidenceStartsEmpty) {
  SnapshotHarness h;
  const auto snapshot = h.build(*h.device({}));
  EXPECT_EQ(snapshot.schemaVersion, 1);
  EXPECT_EQ(snapshot.appVersion, "1.4 (27)");
  EXPECT_EQ(snapshot.vendorID, 0x1234);
  EXPECT_EQ(snapshot.productID, 0x5678);
  EXPECT_EQ(snapshot.logicalMaxX, 4095);
  EXPECT_EQ(snapshot.logicalMaxY, 2047);
  EXPECT_TRUE(snapshot.hasContactCount);
  EXPECT_EQ(snapshot.fingerCollectionCount, 10);
  EXPECT_EQ(snapshot.slotCount, 10);
  EXPECT_EQ(snapshot.matchedProfileName, std::nullopt);
  EXPECT_EQ(snapshot.detectorReason, "descriptor declares 10 fingers");
  EXPECT_EQ(snapshot.connectionMode, ConnectionMode::fullDigitizer);
  EXPECT_EQ(snapshot.activationLog, (std::vector<std::string>{"Reversible Device Mode candidate: descriptorField"}));
  EXPECT_TRUE(snapshot.inputDiagnostics.empty());
  EXPECT_FALSE(snapshot.declaredAxes || snapshot.inputObservation || snapshot.parserComparison ||
               snapshot.compatibilityHints || snapshot.touchParserCandidates || snapshot.deviceModeCandidates ||
               snapshot.elementAssembly || snapshot.guidedElementFraming || snapshot.observedElementReleases);
}

}  // namespace
}  // namespace orvelo
