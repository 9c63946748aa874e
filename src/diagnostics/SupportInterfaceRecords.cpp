// The device part's records: the conversions from the diagnostic record and the input
// observation snapshot, which copy only the fields the package may carry, and their JSON form.

#include "diagnostics/SupportInterfaceRecords.h"

#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticJson.h"
#include "foundation/JsonCoding.h"

namespace orvelo {

using json::putOptional;

// Copies field by field, renaming where the package uses its own words: value callbacks become
// element callbacks, the mouse pairing becomes the companion pairing. Fields not assigned here
// never reach the package.
SupportPackageInput SupportPackageInput::fromObservation(const InputObservationSnapshot& snapshot) {
  SupportPackageInput input;
  // The state comes from the snapshot's `inputState()` call, not from a stored field.
  input.state = snapshot.inputState();
  input.descriptorComparison = snapshot.descriptorComparison;
  input.descriptorRoute = snapshot.descriptorInputRoute;
  input.usesWCHRawReports = snapshot.usesWCHRawReports;
  input.independentTouchVerified = snapshot.independentTouchVerified;
  input.maximumObservedContacts = snapshot.maximumObservedContacts;
  input.elementCallbacks = snapshot.valueCallbacks;
  input.reports = snapshot.reports;
  input.frames = snapshot.frames;
  input.staleInputRejected = snapshot.staleInputRejected;
  input.lastReportLength = snapshot.lastReportLength;
  // Only whether a last error exists is copied; the error itself is reduced to this flag.
  input.rejectedInput = snapshot.lastError.has_value();
  // The snapshot's mouse fields fill the companion fields, so the package speaks of a companion
  // interface.
  input.companionPaired = snapshot.mousePaired;
  input.companionOpenStatus = snapshot.mouseOpenStatus;
  input.gestureOutputSubmissions = snapshot.gestureOutputSubmissions;
  input.recognizedTouchActions = snapshot.recognizedTouchActions;
  input.observedFrameOrigins = snapshot.observedFrameOrigins;
  input.fourFingerSwipeRecognized = snapshot.fourFingerSwipeRecognized;
  input.hybridReports = snapshot.hybridReports;
  return input;
}

// Copies the listed fields and renames several: the report descriptor byte count, finger
// collection count, slot count, feature readback metadata and compatibility hints become
// `descriptorByteCount`, `fingerCollections`, `mappedSlots`, `featureReadbacks` and
// `catalogHints`.
SupportPackageTouch SupportPackageTouch::fromSnapshot(const DiagnosticSnapshot& snapshot) {
  SupportPackageTouch touch;
  touch.connectionMode = snapshot.connectionMode;
  touch.descriptorByteCount = snapshot.reportDescriptorByteCount;
  touch.declaredAxes = snapshot.declaredAxes;
  touch.logicalMaxX = snapshot.logicalMaxX;
  touch.logicalMaxY = snapshot.logicalMaxY;
  touch.hasContactCount = snapshot.hasContactCount;
  touch.fingerCollections = snapshot.fingerCollectionCount;
  touch.observedElementReleases = snapshot.observedElementReleases;
  touch.unpublishedCompleteElementReleases = snapshot.unpublishedCompleteElementReleases;
  touch.unpublishedIncompleteElementReleases = snapshot.unpublishedIncompleteElementReleases;
  touch.guidedElementFraming = snapshot.guidedElementFraming;
  touch.elementAssembly = snapshot.elementAssembly;
  touch.mappedSlots = snapshot.slotCount;
  touch.modeVerification = snapshot.modeVerification;
  touch.modePreference = snapshot.modePreference;
  touch.touchParserCandidates = snapshot.touchParserCandidates;
  touch.touchInputLayout = snapshot.touchInputLayout;
  touch.possibleSingleSlotHybridReportIDs = snapshot.possibleSingleSlotHybridReportIDs;
  touch.deviceModeCandidates = snapshot.deviceModeCandidates;
  touch.featureReadbacks = snapshot.featureReadbackMetadata;
  touch.featureLayouts = snapshot.featureLayouts;
  touch.parserComparison = snapshot.parserComparison;
  // Without an input observation, `input` stays absent and the JSON leaves out the "input" key.
  if (snapshot.inputObservation) touch.input = SupportPackageInput::fromObservation(*snapshot.inputObservation);
  touch.catalogHints = snapshot.compatibilityHints;
  return touch;
}

// Every counter is written, zeros included, so a report that has just started shows its report ID
// with all counts at 0.
void to_json(json::Json& out, const PassiveDescriptorReport& report) {
  out = json::Json::object();
  out["reportID"] = report.reportID;
  out["decodedReports"] = report.decodedReports;
  out["rejectedReports"] = report.rejectedReports;
  out["reportsWithContacts"] = report.reportsWithContacts;
  out["transportFailures"] = report.transportFailures;
  out["interruptedFrames"] = report.interruptedFrames;
  out["partialReports"] = report.partialReports;
  out["ignoredReports"] = report.ignoredReports;
  out["unorderedCallbacks"] = report.unorderedCallbacks;
  out["incompleteAtLastCallback"] = report.incompleteAtLastCallback;
}

void to_json(json::Json& out, const SupportPackageInput& input) {
  out = json::Json::object();
  // The state and the plain counters are always present; only the optional fields below can be
  // missing.
  out["state"] = input.state;
  putOptional(out, "descriptorComparison", input.descriptorComparison);
  putOptional(out, "descriptorRoute", input.descriptorRoute);
  out["usesWCHRawReports"] = input.usesWCHRawReports;
  out["independentTouchVerified"] = input.independentTouchVerified;
  out["maximumObservedContacts"] = input.maximumObservedContacts;
  out["elementCallbacks"] = input.elementCallbacks;
  // A map such as {1: 5, 3: 2} becomes [1, 5, 3, 2], so an interface that saw no reports writes
  // [].
  out["reports"] = json::keyValueArray<json::Json>(input.reports);
  out["frames"] = input.frames;
  out["staleInputRejected"] = input.staleInputRejected;
  out["lastReportLength"] = input.lastReportLength;
  out["rejectedInput"] = input.rejectedInput;
  out["companionPaired"] = input.companionPaired;
  putOptional(out, "companionOpenStatus", input.companionOpenStatus);
  putOptional(out, "gestureOutputSubmissions", input.gestureOutputSubmissions);
  putOptional(out, "recognizedTouchActions", input.recognizedTouchActions);
  putOptional(out, "observedFrameOrigins", input.observedFrameOrigins);
  putOptional(out, "fourFingerSwipeRecognized", input.fourFingerSwipeRecognized);
  putOptional(out, "hybridReports", input.hybridReports);
}

void to_json(json::Json& out, const SupportPackageTouch& touch) {
  out = json::Json::object();
  // The mode, byte count, logical maxima, contact-count flag, finger collections and mapped slots
  // are always written, so even a touch record with no observation gives these keys.
  out["connectionMode"] = touch.connectionMode;  // its mode text, "Full Multi-touch" ...
  out["descriptorByteCount"] = touch.descriptorByteCount;
  putOptional(out, "declaredAxes", touch.declaredAxes);
  out["logicalMaxX"] = touch.logicalMaxX;
  out["logicalMaxY"] = touch.logicalMaxY;
  out["hasContactCount"] = touch.hasContactCount;
  out["fingerCollections"] = touch.fingerCollections;
  putOptional(out, "observedElementReleases", touch.observedElementReleases);
  putOptional(out, "unpublishedCompleteElementReleases", touch.unpublishedCompleteElementReleases);
  putOptional(out, "unpublishedIncompleteElementReleases", touch.unpublishedIncompleteElementReleases);
  putOptional(out, "guidedElementFraming", touch.guidedElementFraming);
  putOptional(out, "elementAssembly", touch.elementAssembly);
  out["mappedSlots"] = touch.mappedSlots;
  putOptional(out, "modeVerification", touch.modeVerification);
  putOptional(out, "modePreference", touch.modePreference);
  putOptional(out, "touchParserCandidates", touch.touchParserCandidates);
  putOptional(out, "touchInputLayout", touch.touchInputLayout);
  putOptional(out, "possibleSingleSlotHybridReportIDs", touch.possibleSingleSlotHybridReportIDs);
  putOptional(out, "deviceModeCandidates", touch.deviceModeCandidates);
  // Unlike the optional feature layouts, readbacks always appear, as [] when there are none.
  out["featureReadbacks"] = touch.featureReadbacks;
  putOptional(out, "featureLayouts", touch.featureLayouts);
  // The comparison encodes in its own key order; the document sorts it.
  if (touch.parserComparison) out["parserComparison"] = diagnosticJson::sorted(json::OrderedJson(*touch.parserComparison));
  putOptional(out, "input", touch.input);
  putOptional(out, "catalogHints", touch.catalogHints);
}

// Only `id`, `role` and `state` are always written; every other field, touch evidence included,
// appears only once it has been set.
void to_json(json::Json& out, const SupportPackageInterface& interface) {
  out = json::Json::object();
  out["id"] = interface.id;
  putOptional(out, "relatedTouchscreenID", interface.relatedTouchscreenID);
  out["role"] = interface.role;
  out["state"] = interface.state;
  putOptional(out, "vendorID", interface.vendorID);
  putOptional(out, "productID", interface.productID);
  putOptional(out, "openStatus", interface.openStatus);
  putOptional(out, "firmwareVersion", interface.firmwareVersion);
  putOptional(out, "companionReports", interface.companionReports);
  putOptional(out, "modeWriteAttempted", interface.modeWriteAttempted);
  // The touch record nests in full, its own input record inside it when present.
  putOptional(out, "touch", interface.touch);
  putOptional(out, "releaseReason", interface.releaseReason);
  putOptional(out, "interruptedModeRecovery", interface.interruptedModeRecovery);
  putOptional(out, "usbGroupID", interface.usbGroupID);
  putOptional(out, "usbInterfaceNumber", interface.usbInterfaceNumber);
  putOptional(out, "primaryUsagePage", interface.primaryUsagePage);
  putOptional(out, "primaryUsage", interface.primaryUsage);
  putOptional(out, "passiveTouchProgress", interface.passiveTouchProgress);
  putOptional(out, "descriptorConflictReportID", interface.descriptorConflictReportID);
  putOptional(out, "descriptorConflict", interface.descriptorConflict);
  putOptional(out, "modeWriteOutcome", interface.modeWriteOutcome);
  putOptional(out, "modeRestoreOutcome", interface.modeRestoreOutcome);
  // Present only while shared listening keeps its counters; its counters keep the form of the
  // `PassiveDescriptorReport` encoder above.
  putOptional(out, "passiveDescriptorReport", interface.passiveDescriptorReport);
  // Written only when set; the flag marks a capture held back until the confirmed display returns.
  putOptional(out, "captureDeferredForDisplay", interface.captureDeferredForDisplay);
}

}  // namespace orvelo
