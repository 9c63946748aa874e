#pragma once
// The per-touchscreen diagnostic record. The device layer builds one when a touchscreen
// connects (identity, report descriptor, elements, feature reports, what the connection
// decided), hands it to the activation runtime, which keeps its mode fields current, refreshes a
// copy's live fields for each diagnostic view, and keeps a copy when a capture is released. The
// all-device report prints its text block; the support package copies most of its fields.
//
// A plain value: copies are independent, nothing in it refers back to the device layer, and
// building or rendering it has no side effects. Equality compares every field. Main thread only,
// like the device layer that fills it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation/ConnectionMode.h"
#include "activation/FeatureModePlan.h"
#include "activation/ModePreferenceEvidence.h"
#include "activation/ModeSequenceRecord.h"
#include "activation/ModeVerification.h"
#include "activation/ModeVerificationStore.h"
#include "decoding/DeclaredTouchAxes.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/HIDReportParser.h"
#include "decoding/LayoutAssessment.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "knowledge/CompatibilityHint.h"
#include "observation/InputObservationSnapshot.h"
#include "observation/ParserComparisonSnapshot.h"

namespace orvelo {

struct DiagnosticSnapshot {
  using ModeVerification = orvelo::ModeVerification;

  static constexpr std::int64_t kSchemaVersion = 1;
  static constexpr const char* kFeatureLayoutError =
      "Descriptor layout unavailable or unsupported; generic field writes disabled";

  // One HID element as the device lists it. `kind` is "Input", "Output", "Feature",
  // "Collection" or "?".
  struct ElementInfo {
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    std::string kind;
    std::uint32_t reportID = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    friend bool operator==(const ElementInfo&, const ElementInfo&) = default;
  };

  // A feature report read back at connection and how many bytes it gave. The support package
  // carries the list unchanged (as SupportDiagnosticPackage::FeatureReadback).
  struct FeatureReadback {
    std::int64_t reportID = 0;
    std::int64_t byteCount = 0;
    friend bool operator==(const FeatureReadback&, const FeatureReadback&) = default;
  };

  // An input report the touch parsers could read, with its catalog parser plan when there is one.
  struct TouchParserCandidate {
    std::uint8_t reportID = 0;
    std::optional<std::string> catalogPlanID;
    std::optional<std::int64_t> catalogPlanRevision;
    friend bool operator==(const TouchParserCandidate&, const TouchParserCandidate&) = default;
  };

  // One Device Mode candidate of the touchscreen's mode sequence. `source` is the candidate
  // source's case name.
  struct DeviceModeCandidate {
    std::uint8_t reportID = 0;
    std::string source;
    bool selectedForTrial = false;  // the plan currently chosen for the touchscreen
    // Of the candidate's latest attempt, when it had one.
    std::optional<ModeSequenceOutcome> outcome;
    std::optional<FeatureModePlan::RestoreOutcome> restoration;
    std::optional<bool> restorationJournalCleared;
    std::optional<ModeSequenceInputSummary> input;
    std::optional<bool> continuationRequested;
    std::optional<ModeVerificationStore::FailureLayer> deferredAutomaticRetry;
    std::optional<bool> failureHistorySaved;
    friend bool operator==(const DeviceModeCandidate&, const DeviceModeCandidate&) = default;
  };

  std::optional<DeclaredTouchAxes> declaredAxes{};
  std::int64_t schemaVersion = kSchemaVersion;
  std::optional<InputObservationSnapshot> inputObservation{};  // live refresh only
  std::optional<ParserComparisonSnapshot> parserComparison{};  // live refresh only
  std::optional<std::vector<CompatibilityHint>> compatibilityHints{};
  std::optional<std::vector<HIDFeatureLayout::Report>> featureLayouts{};
  std::optional<std::string> featureLayoutError{};
  std::vector<FeatureReadback> featureReadbackMetadata{};
  std::optional<ModeVerification> modeVerification{};
  std::optional<ModePreferenceEvidence> modePreference{};
  std::optional<std::vector<TouchParserCandidate>> touchParserCandidates{};
  std::optional<DescriptorTouchReport::LayoutAssessment> touchInputLayout{};
  std::optional<std::vector<std::uint8_t>> possibleSingleSlotHybridReportIDs{};
  std::optional<std::vector<DeviceModeCandidate>> deviceModeCandidates{};
  // Fixed when the record is built.
  std::string appVersion{};
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;
  std::string productName{};
  std::string manufacturerName{};
  std::int64_t logicalMaxX = 0;
  std::int64_t logicalMaxY = 0;
  bool hasContactCount = false;
  std::string reportDescriptorHex{};  // "05 0D ...", empty when the descriptor could not be read
  std::int64_t reportDescriptorByteCount = 0;
  std::vector<ElementInfo> elements{};
  // The probe's description of each report read, then of each it could not read in time.
  std::vector<std::string> featureReports{};
  std::int64_t fingerCollectionCount = 0;
  std::int64_t slotCount = 0;
  std::optional<std::string> matchedProfileName{};
  std::string detectorReason{};
  // Kept equal to the activation runtime's state of the connection (the runtime's diagnostic
  // record: it also writes modeVerification and modePreference).
  ConnectionMode connectionMode = ConnectionMode::diagnostics;
  std::vector<std::string> activationLog{};
  std::vector<std::string> inputDiagnostics{};
  // Written only from an element parser.
  std::optional<std::int64_t> observedElementReleases{};
  std::optional<std::int64_t> unpublishedCompleteElementReleases{};
  std::optional<std::int64_t> unpublishedIncompleteElementReleases{};
  std::optional<HIDReportParser::FlushConfig> elementAssembly{};
  std::optional<HIDReportParser::GuidedFramingStatus> guidedElementFraming{};

  // The record as the device layer builds it at connection: the given values, every other field
  // at its initial value. A maker rather than a constructor, so the record stays an aggregate
  // that can also be written field by field.
  static DiagnosticSnapshot make(std::string appVersion, std::int64_t vendorID, std::int64_t productID,
                                 std::string productName, std::string manufacturerName, std::int64_t logicalMaxX,
                                 std::int64_t logicalMaxY, bool hasContactCount, std::string reportDescriptorHex,
                                 std::int64_t reportDescriptorByteCount, std::vector<ElementInfo> elements,
                                 std::vector<std::string> featureReports, std::int64_t fingerCollectionCount,
                                 std::int64_t slotCount, std::optional<std::string> matchedProfileName,
                                 std::string detectorReason, ConnectionMode connectionMode,
                                 std::vector<std::string> activationLog) {
    DiagnosticSnapshot snapshot;
    snapshot.appVersion = std::move(appVersion);
    snapshot.vendorID = vendorID;
    snapshot.productID = productID;
    snapshot.productName = std::move(productName);
    snapshot.manufacturerName = std::move(manufacturerName);
    snapshot.logicalMaxX = logicalMaxX;
    snapshot.logicalMaxY = logicalMaxY;
    snapshot.hasContactCount = hasContactCount;
    snapshot.reportDescriptorHex = std::move(reportDescriptorHex);
    snapshot.reportDescriptorByteCount = reportDescriptorByteCount;
    snapshot.elements = std::move(elements);
    snapshot.featureReports = std::move(featureReports);
    snapshot.fingerCollectionCount = fingerCollectionCount;
    snapshot.slotCount = slotCount;
    snapshot.matchedProfileName = std::move(matchedProfileName);
    snapshot.detectorReason = std::move(detectorReason);
    snapshot.connectionMode = connectionMode;
    snapshot.activationLog = std::move(activationLog);
    return snapshot;
  }

  // The element parser's framing: its configuration, and awaitingVerification while a guided
  // trial is pending, else its settled status. The release counters are left alone.
  void recordElementAssembly(const HIDReportParser& parser) {
    elementAssembly = parser.config();
    guidedElementFraming = parser.guidedFramingStatus();
  }

  // A copy with another mode and log; every other field unchanged.
  DiagnosticSnapshot withUpdated(ConnectionMode mode, std::vector<std::string> log) const {
    DiagnosticSnapshot copy = *this;
    copy.connectionMode = mode;
    copy.activationLog = std::move(log);
    return copy;
  }

  // The plain-text block of the support report and the all-device report: fixed sections
  // (device, detection, activation attempts, input observation, feature reports, HID elements,
  // raw descriptor), every line ending in a line feed. Never fails.
  std::string renderText() const;

  // Pretty JSON with sorted keys, one key per field named as the field; absent optionals are
  // left out, enumerations written as their texts (`connectionMode` as its mode text). Fails
  // only for a number that has no JSON form, naming its key path.
  Expected<std::vector<std::uint8_t>, JsonError> renderJSON() const;

  friend bool operator==(const DiagnosticSnapshot&, const DiagnosticSnapshot&) = default;
};

// The record as a JSON object, for documents that embed it (the all-device report).
void to_json(json::Json& out, const DiagnosticSnapshot& snapshot);
void to_json(json::Json& out, const DiagnosticSnapshot::ElementInfo& element);
// {"byteCount": n, "reportID": n}
void to_json(json::Json& out, const DiagnosticSnapshot::FeatureReadback& readback);
void to_json(json::Json& out, const DiagnosticSnapshot::TouchParserCandidate& candidate);
void to_json(json::Json& out, const DiagnosticSnapshot::DeviceModeCandidate& candidate);

}  // namespace orvelo
