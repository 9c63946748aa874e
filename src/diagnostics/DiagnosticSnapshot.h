#pragma once
// The per-touchscreen diagnostic record. The device layer builds one when a touchscreen
// connects (identity, report descriptor, elements, feature reports, what the connection
// decided), hands it to the activation runtime, which keeps its mode fields current, and keeps a
// copy when a capture is released. The support report reads it; its text and JSON renderings
// come with the support report.
//
// A plain value: copies are independent and nothing in it refers back to the device layer.
// Header-only, so the device layer and the activation runtime can hold it without linking the
// report code. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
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
#include "diagnostics/SupportDiagnosticPackage.h"
#include "knowledge/CompatibilityHint.h"
#include "observation/InputObservationSnapshot.h"
#include "observation/ParserComparisonSnapshot.h"

namespace orvelo {

struct DiagnosticSnapshot {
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
  std::vector<SupportDiagnosticPackage::FeatureReadback> featureReadbackMetadata{};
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
  std::vector<std::string> featureReports{};  // the probe's description of each report read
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
};

}  // namespace orvelo
