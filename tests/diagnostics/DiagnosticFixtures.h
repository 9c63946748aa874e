/*
 * Test helpers that build DiagnosticSnapshot records and the compatibility hints they embed, and
 * that walk a JSON document to list shape faults. jsonShapeFaults takes an OrderedJson so it sees
 * keys in the order they were written; it starts at the root and recurses through
 * collectJsonShapeFaults, building dotted and bracketed paths as it goes. The snapshot builders
 * feed the rendering, equality and update tests, whose expected text and key counts depend on the
 * exact values set here. Changing a value here therefore means changing those expectations too.
 */
#pragma once
// Diagnostic records for the diagnostics tests: a fresh one as the device layer builds it at
// connection, and one with every field filled in.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/DiagnosticSnapshot.h"
#include "foundation/JsonCoding.h"
#include "foundation/Url.h"
#include "foundation/Uuid.h"

namespace orvelo::testing {

// Dereferences the parse result without checking it, so the text must be a valid UUID.
inline Uuid fixedUuid(const char* text) { return *Uuid::parse(text); }

// An object's keys in the order it holds them.
template <class BasicJson>
std::vector<std::string> jsonKeys(const BasicJson& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// What a diagnostic document must never show, found by key path ("" is the document itself,
// then ".devices[1].timing"): objects whose keys, as written, are not in ascending order, and nulls.
struct JsonShapeFaults {
  // Paths of objects whose keys are not strictly ascending.
  std::vector<std::string> unsortedObjects;
  // Paths of null values.
  std::vector<std::string> nulls;
};

// Walks depth first and keeps visiting children after a fault, so every fault in the tree is
// listed, not just the first. Member paths add "." plus the key, and array items add "[i]". For
// example, the second item of a root member "devices" has the path ".devices[1]".
inline void collectJsonShapeFaults(const json::OrderedJson& value, const std::string& path, JsonShapeFaults& faults) {
  // A null is neither an object nor an array, so recording it ends this branch.
  if (value.is_null()) faults.nulls.push_back(path);
  if (value.is_object()) {
    std::string previous;
    bool sorted = true;
    for (const auto& [key, member] : value.items()) {
      // Strict byte-wise std::string comparison against the key before it. Keys "alpha", "zeta"
      // keep the flag true; "zeta", "alpha" clear it for the rest of the object, and the object's
      // path is recorded once.
      sorted = sorted && previous < key;
      previous = key;
      collectJsonShapeFaults(member, path + "." + key, faults);
    }
    if (!sorted) faults.unsortedObjects.push_back(path);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      collectJsonShapeFaults(value[i], path + "[" + std::to_string(i) + "]", faults);
    }
  }
}

// Entry point: the root's path is the empty string, so its members start with a dot.
inline JsonShapeFaults jsonShapeFaults(const json::OrderedJson& document) {
  JsonShapeFaults faults;
  collectJsonShapeFaults(document, "", faults);
  return faults;
}

// A record straight from the maker: nothing known beyond identity and detection.
inline DiagnosticSnapshot freshSnapshot() {
  // Positional make arguments, in the order the rendering tests show them: version, vendor ID,
  // product ID, name, manufacturer, logical max X/Y, Contact Count flag, descriptor hex and byte
  // count, elements, feature reports, finger collections, slot count, matched profile, reason,
  // mode, activation log. FreshRecordRendersItsPlaceholders pins the text this record produces.
  return DiagnosticSnapshot::make("1.4 (212)", 0x0EEF, 0x0001, "Panel", "unknown", 4095, 4095, false, "", 0, {}, {}, 0, 1,
                                  std::nullopt, "No finger collections", ConnectionMode::singlePointMouse, {});
}

// Moves each string into the Evidence fields.
inline CompatibilityHint::Evidence evidence(std::string id, std::string sourceID, CompatibilityHint::Evidence::Grade grade,
                                            std::string finding, std::string limitation) {
  CompatibilityHint::Evidence item;
  item.id = std::move(id);
  item.sourceID = std::move(sourceID);
  item.grade = grade;
  item.finding = std::move(finding);
  item.limitation = std::move(limitation);
  return item;
}

// The URL is optional; the rendered source line ends with the URL only when one is present.
inline CompatibilityHint::Source source(std::string id, std::string reference, std::optional<Url> url,
                                        std::string reviewedOn) {
  CompatibilityHint::Source item;
  item.id = std::move(id);
  item.reference = std::move(reference);
  item.url = std::move(url);
  item.reviewedOn = std::move(reviewedOn);
  return item;
}

// A display with two declarations (one limited to a variant) and sources with and without URL.
inline CompatibilityHint displayHint() {
  CompatibilityHint hint;
  hint.catalogRevision = 3;
  hint.controller = "Panel Ten controller";
  CompatibilityHint::Display display;
  display.brand = "Vendo";
  display.model = "T-15";
  display.associationEvidence = {"E1", "E2"};
  // Each declaration is a variant, a point count and an evidence ID; they render as "Manufacturer
  // declares 10 points (rev B) [E2]" and, with no variant, "Manufacturer declares 5 points [E3]".
  display.declarations = {{"rev B", 10, "E2"}, {std::nullopt, 5, "E3"}};
  hint.possibleDisplays = {display};
  // Only E1 gets an evidence record, so the text lists one evidence line, while E2 and E3 appear
  // only as bracketed references.
  hint.evidence = {evidence("E1", "S1", CompatibilityHint::Evidence::Grade::manufacturerDeclared,
                            "Listed in the manual.", "Model year unknown.")};
  // S2 has no URL and is cited by no evidence, yet it is still rendered, which shows that sources
  // are listed on their own.
  hint.sources = {source("S1", "Vendo manual", Url::parse("https://example.com/t15/manual.pdf"), "2026-01-05"),
                  source("S2", "Forum thread", std::nullopt, "2026-02-01")};
  return hint;
}

// A hint with no displays and no sources, so its text is only the controller line and one evidence
// line.
inline CompatibilityHint evidenceOnlyHint() {
  CompatibilityHint hint;
  hint.catalogRevision = 3;
  hint.controller = "Bridge chip";
  hint.evidence = {evidence("E9", "S9", CompatibilityHint::Evidence::Grade::externalReported, "Two contacts seen.",
                            "One unit only.")};
  return hint;
}

// independentTouchVerified selects the "Independent two-finger input verified" observation line;
// the two UUIDs appear verbatim as the session and epoch lines.
inline InputObservationSnapshot verifiedObservation() {
  InputObservationSnapshot observation;
  observation.sessionID = fixedUuid("5A1F0C2E-1111-4222-8333-444455556666");
  observation.inputEpoch = fixedUuid("0B7E9D31-AAAA-4BBB-8CCC-DDDDEEEEFFFF");
  observation.staleInputRejected = 3;
  observation.independentTouchVerified = true;
  observation.frames = 40;
  observation.reports = {{1, 40}};
  observation.maximumObservedContacts = 2;
  return observation;
}

// Every field set, each to something other than its initial value.
inline DiagnosticSnapshot filledSnapshot() {
  // Every value differs from freshSnapshot, and each one is what the filled-record text and JSON
  // tests expect, for example vendor 0x1B96, rendered as 7062.
  auto snapshot = DiagnosticSnapshot::make(
      "1.4 (212)", 0x1B96, 0x000F, "Panel Ten", "Vendo", 4095, 2303, true, "05 0D 09 04", 4,
      {{0x0D, 0x04, "Collection", 0, 0, 0}, {0xFF00, 0x1234, "Input", 3, 8, 64}},
      {"Feature Report 2: 02 03", "Feature Report 5: 05 00 00"}, 5, 10, "Panel Ten",
      "Descriptor declares 5 finger collections with Contact Count", ConnectionMode::fullDigitizer,
      {"Activation started", "Full multi-touch confirmed"});
  // xConflict renders as "(conflicting declarations)" after the X range, while yConflict stays
  // false so that the equality test can flip it.
  snapshot.declaredAxes = DeclaredTouchAxes{.x = AxisRange(0, 4095), .y = AxisRange(0, 2303), .xConflict = true};
  snapshot.inputObservation = verifiedObservation();
  snapshot.parserComparison = ParserComparisonSnapshot{
      .state = ParserComparisonSnapshot::State::oneStrategyObserved,
      .strategies = {ParserComparisonSnapshot::Strategy::current, ParserComparisonSnapshot::Strategy::automatic,
                     ParserComparisonSnapshot::Strategy::scanTime},
      .verifiedStrategies = {ParserComparisonSnapshot::Strategy::automatic,
                             ParserComparisonSnapshot::Strategy::scanTime},
      .rawStatistics = ParserComparisonSnapshot::RawStatistics{.planID = "plan-7",
                                                               .planRevision = 2,
                                                               .reportsCompared = 120,
                                                               .wchRejections = 1,
                                                               .descriptorRejections = 0,
                                                               .disagreements = 4}};
  // Two hints, so the equality test's pop_back leaves a different but non-empty list.
  snapshot.compatibilityHints = std::vector{displayHint(), evidenceOnlyHint()};
  HIDFeatureLayout::Report layout;
  layout.id = 2;
  layout.payloadLength = 1;
  snapshot.featureLayouts = std::vector{layout};
  snapshot.featureLayoutError = "layout note";
  snapshot.featureReadbackMetadata = {{.reportID = 2, .byteCount = 2}, {.reportID = 5, .byteCount = 3}};
  snapshot.modeVerification = ModeVerification::verifiedForSession;
  ModePreferenceEvidence preference;
  preference.status = ModePreferenceEvidence::Status::prioritizedForTrial;
  preference.scope = ModePreferenceEvidence::Scope::deviceInstance;
  snapshot.modePreference = preference;
  // The second candidate has no plan, so its JSON object holds only reportID.
  snapshot.touchParserCandidates =
      std::vector<DiagnosticSnapshot::TouchParserCandidate>{{1, "plan-7", 2}, {4, std::nullopt, std::nullopt}};
  using Layout = DescriptorTouchReport::LayoutAssessment;
  Layout::Report touchReport;
  touchReport.reportID = 1;
  touchReport.layout = Layout::Report::Layout::parallel;
  touchReport.matchesDeclaredAxes = true;
  touchReport.declaredFingerCollections = 5;
  touchReport.hasContactCount = true;
  touchReport.hasScanTime = true;
  snapshot.touchInputLayout = Layout{};
  snapshot.touchInputLayout->reports = {touchReport};
  snapshot.possibleSingleSlotHybridReportIDs = std::vector<std::uint8_t>{4};
  // The first candidate sets every field; the second is positional with every optional left as
  // nullopt, so its JSON keeps only reportID, selectedForTrial and source.
  snapshot.deviceModeCandidates = std::vector<DiagnosticSnapshot::DeviceModeCandidate>{
      {.reportID = 2,
       .source = "descriptorField",
       .selectedForTrial = true,
       .outcome = ModeSequenceOutcome::verifiedForSession,
       .restoration = FeatureModePlan::RestoreOutcome::restored,
       .restorationJournalCleared = true,
       .input = ModeSequenceInputSummary{.maximumContacts = 2, .parsedFrames = 30},
       .continuationRequested = false,
       .deferredAutomaticRetry = ModeVerificationStore::FailureLayer::userReportedNoResponse,
       .failureHistorySaved = false},
      {5, "genericPattern", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt}};
  // Rendered verbatim as lines of the input observation group, after the observed maximum.
  snapshot.inputDiagnostics = {"Manager open result: 0x00000000", "Reports: 1=40"};
  snapshot.observedElementReleases = 7;
  snapshot.unpublishedCompleteElementReleases = 2;
  snapshot.unpublishedIncompleteElementReleases = 1;
  // flushOnTipPress and flushOnContactCount are left unset, so they render as false in the
  // configured element handling line.
  snapshot.elementAssembly = HIDReportParser::FlushConfig{.flushOnTipRelease = true,
                                                          .flushOnScanTime = true,
                                                          .watchdogMs = 16,
                                                          .usesAutomaticBoundarylessAssembly = false};
  snapshot.guidedElementFraming = HIDReportParser::GuidedFramingStatus::awaitingVerification;
  return snapshot;
}

}  // namespace orvelo::testing
