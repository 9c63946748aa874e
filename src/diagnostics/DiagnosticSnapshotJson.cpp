// The diagnostic record's JSON form. Every field is one key named as the field; lists that are
// not optional are always written, absent optionals left out. Records of other subsystems keep
// their own encodings; the sorted document puts their keys in order too.

#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticJson.h"
#include "diagnostics/DiagnosticSnapshot.h"
#include "foundation/JsonCoding.h"

namespace orvelo {

using json::putOptional;

// Replacing `out` with a fresh object first means a reused value keeps no earlier keys; the order
// in which keys are set here does not decide the output order, since the rendered document sorts
// its keys.
void to_json(json::Json& out, const DiagnosticSnapshot::FeatureReadback& readback) {
  out = json::Json::object();
  out["reportID"] = readback.reportID;
  out["byteCount"] = readback.byteCount;
}

// All six fields are always written, the 32-bit values as plain numbers and `kind` as its text,
// "?" included.
void to_json(json::Json& out, const DiagnosticSnapshot::ElementInfo& element) {
  out = json::Json::object();
  out["usagePage"] = element.usagePage;
  out["usage"] = element.usage;
  out["kind"] = element.kind;
  out["reportID"] = element.reportID;
  out["reportSize"] = element.reportSize;
  out["reportCount"] = element.reportCount;
}

// The report ID is always present; the catalog plan's identifier and revision appear only when
// set, so a report without a catalog plan encodes as the single key "reportID".
void to_json(json::Json& out, const DiagnosticSnapshot::TouchParserCandidate& candidate) {
  out = json::Json::object();
  out["reportID"] = candidate.reportID;
  putOptional(out, "catalogPlanID", candidate.catalogPlanID);
  putOptional(out, "catalogPlanRevision", candidate.catalogPlanRevision);
}

// Three keys are always present; each field of the latest attempt is left out when absent, so a
// candidate never attempted encodes as just reportID, source and selectedForTrial.
void to_json(json::Json& out, const DiagnosticSnapshot::DeviceModeCandidate& candidate) {
  out = json::Json::object();
  out["reportID"] = candidate.reportID;
  out["source"] = candidate.source;
  out["selectedForTrial"] = candidate.selectedForTrial;
  putOptional(out, "outcome", candidate.outcome);
  putOptional(out, "restoration", candidate.restoration);
  putOptional(out, "restorationJournalCleared", candidate.restorationJournalCleared);
  // The summary encodes in its own key order; the document sorts it.
  if (candidate.input) out["input"] = diagnosticJson::sorted(json::OrderedJson(*candidate.input));
  putOptional(out, "continuationRequested", candidate.continuationRequested);
  putOptional(out, "deferredAutomaticRetry", candidate.deferredAutomaticRetry);
  putOptional(out, "failureHistorySaved", candidate.failureHistorySaved);
}

// Optional fields are left out when absent, while plain fields and lists are written even at their
// initial values, so a freshly made record still shows every fixed key.
void to_json(json::Json& out, const DiagnosticSnapshot& snapshot) {
  out = json::Json::object();
  putOptional(out, "declaredAxes", snapshot.declaredAxes);
  out["schemaVersion"] = snapshot.schemaVersion;
  putOptional(out, "inputObservation", snapshot.inputObservation);
  // Converted through the ordered form with the comparison's own encoding and then sorted, as with
  // the candidate's input summary, so its nested keys follow the same order as the rest of the
  // document.
  if (snapshot.parserComparison) {
    out["parserComparison"] = diagnosticJson::sorted(json::OrderedJson(*snapshot.parserComparison));
  }
  putOptional(out, "compatibilityHints", snapshot.compatibilityHints);
  putOptional(out, "featureLayouts", snapshot.featureLayouts);
  putOptional(out, "featureLayoutError", snapshot.featureLayoutError);
  // Always written, as an empty array when no readback was made, each entry through the readback
  // encoder above.
  out["featureReadbackMetadata"] = snapshot.featureReadbackMetadata;
  putOptional(out, "modeVerification", snapshot.modeVerification);
  putOptional(out, "modePreference", snapshot.modePreference);
  putOptional(out, "touchParserCandidates", snapshot.touchParserCandidates);
  putOptional(out, "touchInputLayout", snapshot.touchInputLayout);
  putOptional(out, "possibleSingleSlotHybridReportIDs", snapshot.possibleSingleSlotHybridReportIDs);
  putOptional(out, "deviceModeCandidates", snapshot.deviceModeCandidates);
  out["appVersion"] = snapshot.appVersion;
  out["vendorID"] = snapshot.vendorID;
  out["productID"] = snapshot.productID;
  out["productName"] = snapshot.productName;
  out["manufacturerName"] = snapshot.manufacturerName;
  out["logicalMaxX"] = snapshot.logicalMaxX;
  out["logicalMaxY"] = snapshot.logicalMaxY;
  out["hasContactCount"] = snapshot.hasContactCount;
  out["reportDescriptorHex"] = snapshot.reportDescriptorHex;
  out["reportDescriptorByteCount"] = snapshot.reportDescriptorByteCount;
  // Each element goes through the element encoder above; an empty list still gives an empty array.
  out["elements"] = snapshot.elements;
  out["featureReports"] = snapshot.featureReports;
  out["fingerCollectionCount"] = snapshot.fingerCollectionCount;
  out["slotCount"] = snapshot.slotCount;
  putOptional(out, "matchedProfileName", snapshot.matchedProfileName);
  out["detectorReason"] = snapshot.detectorReason;
  out["connectionMode"] = snapshot.connectionMode;  // its mode text, "Full Multi-touch" ...
  out["activationLog"] = snapshot.activationLog;
  out["inputDiagnostics"] = snapshot.inputDiagnostics;
  putOptional(out, "observedElementReleases", snapshot.observedElementReleases);
  putOptional(out, "unpublishedCompleteElementReleases", snapshot.unpublishedCompleteElementReleases);
  putOptional(out, "unpublishedIncompleteElementReleases", snapshot.unpublishedIncompleteElementReleases);
  putOptional(out, "elementAssembly", snapshot.elementAssembly);
  putOptional(out, "guidedElementFraming", snapshot.guidedElementFraming);
}

// Builds the object through the record encoder above, then leaves pretty printing, key sorting and
// the error for a number with no JSON form to the shared renderer.
Expected<std::vector<std::uint8_t>, JsonError> DiagnosticSnapshot::renderJSON() const {
  return diagnosticJson::render(json::Json(*this));
}

}  // namespace orvelo
