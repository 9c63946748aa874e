// The support package's JSON form. Every record is an object keyed by its field names; fields
// that are not optional are always written (false, zero and empty lists too), absent optionals
// are left out. Records of other subsystems are embedded with their own encodings; the document
// is one sorted json::Json, so their keys come out in order like every other.

#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticJson.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/JsonCoding.h"

namespace orvelo {

using json::putOptional;

// All seven flags are always written, false included, so a policy whose inputs are all off still
// shows each key; the record is missing from the document only when the package holds no policy at
// all.
void to_json(json::Json& out, const SupportDiagnosticPackage::OutputPolicy& policy) {
  out = json::Json::object();
  out["runtimeAccessibilityTrusted"] = policy.runtimeAccessibilityTrusted;
  out["gesturesEnabled"] = policy.gesturesEnabled;
  out["paused"] = policy.paused;
  out["inputMonitoringBlocked"] = policy.inputMonitoringBlocked;
  out["calibrationActive"] = policy.calibrationActive;
  out["touchCheckActive"] = policy.touchCheckActive;
  out["captureAllowedByPolicy"] = policy.captureAllowedByPolicy;
}

// All eleven fields are always written, switched-off gestures included; threeFingerMode is an
// enumeration, so it appears as its case name, for example "unrecognized" when the setting held
// some other text.
void to_json(json::Json& out, const SupportDiagnosticPackage::GestureConfiguration& configuration) {
  out = json::Json::object();
  out["rotation"] = configuration.rotation;
  out["threeFingerMode"] = configuration.threeFingerMode;
  out["tap"] = configuration.tap;
  out["doubleTap"] = configuration.doubleTap;
  out["drag"] = configuration.drag;
  out["scroll"] = configuration.scroll;
  out["pinch"] = configuration.pinch;
  out["twoFingerTap"] = configuration.twoFingerTap;
  out["twoFingerSwipe"] = configuration.twoFingerSwipe;
  out["fourFingerSwipe"] = configuration.fourFingerSwipe;
  out["edgeGestures"] = configuration.edgeGestures;
}

// Both fields are always written: displayNumber as the plain integer the display is listed under,
// basis as its case name.
void to_json(json::Json& out, const SupportDiagnosticPackage::DisplaySuggestion& suggestion) {
  out = json::Json::object();
  out["displayNumber"] = suggestion.displayNumber;
  out["basis"] = suggestion.basis;
}

void to_json(json::Json& out, const SupportDiagnosticPackage::StoreNotInUse& store) {
  // Built as one initializer object rather than key by key. Key order does not matter here because
  // the document's keys are sorted. The effect is turned into its case name text explicitly, for
  // example builtInInForce becomes "builtInInForce".
  out = json::Json{{"store", store.store}, {"reason", store.reason}, {"effect", std::string(toString(store.effect))}};
}

// The fields fixed at creation are written first and always. managerOpenStatus is read through its
// accessor, and putOptional leaves the key out when the HID manager was never opened.
void to_json(json::Json& out, const SupportDiagnosticPackage& package) {
  out = json::Json::object();
  out["schemaVersion"] = package.schemaVersion();
  out["packageID"] = package.packageID();
  out["capturedAt"] = package.capturedAt();
  out["appVersion"] = package.appVersion();
  out["accessibilityGranted"] = package.accessibilityGranted();
  out["inputMonitoringGranted"] = package.inputMonitoringGranted();
  putOptional(out, "managerOpenStatus", package.managerOpenStatus());
  // Always written, even with no interfaces, so an empty device part shows as an empty list rather
  // than a missing key.
  out["interfaces"] = package.interfaces;
  putOptional(out, "environment", package.environment);
  putOptional(out, "outputPolicy", package.outputPolicy);
  putOptional(out, "loginItemState", package.loginItemState);
  putOptional(out, "gestureConfiguration", package.gestureConfiguration);
  putOptional(out, "scrollContactBoundary", package.scrollContactBoundary);
  putOptional(out, "secondaryTap", package.secondaryTap);
  putOptional(out, "magnifyRouting", package.magnifyRouting);
  putOptional(out, "touchSurfaceProbe", package.touchSurfaceProbe);
  putOptional(out, "touchInteractionRuntime", package.touchInteractionRuntime);
  putOptional(out, "touchSelectionMenu", package.touchSelectionMenu);
  putOptional(out, "touchInteractionPreference", package.touchInteractionPreference);
  putOptional(out, "displaySuggestion", package.displaySuggestion);
  // Unlike interfaces, this list is left out entirely when empty. A missing key therefore means
  // every store used its file.
  if (!package.storesNotInUse.empty()) out["storesNotInUse"] = package.storesNotInUse;
  putOptional(out, "observedContactsForDisplaySelection", package.observedContactsForDisplaySelection);
  // The nine touch-check fields are each written only when present, so a package made without a
  // setup check carries none of these keys.
  putOptional(out, "touchCheckOutcome", package.touchCheckOutcome);
  putOptional(out, "touchCheckRecovery", package.touchCheckRecovery);
  putOptional(out, "touchCheckButtonSignal", package.touchCheckButtonSignal);
  putOptional(out, "userReportedNoMultitouch", package.userReportedNoMultitouch);
  putOptional(out, "missingTouchEvidence", package.missingTouchEvidence);
  putOptional(out, "touchListenerRefreshed", package.touchListenerRefreshed);
  putOptional(out, "alternateTouchParserTried", package.alternateTouchParserTried);
  putOptional(out, "alternateTouchParserMissingEvidence", package.alternateTouchParserMissingEvidence);
  putOptional(out, "refreshedListenerMissingEvidence", package.refreshedListenerMissingEvidence);
}

Expected<std::vector<std::uint8_t>, JsonError> SupportDiagnosticPackage::renderJSON() const {
  // json::Json(*this) reaches the package's to_json above. The escaped solidus mode writes every
  // "/" inside a string as "\/". The only failure is a number with no JSON form, reported as a
  // JsonError naming its key path.
  return diagnosticJson::render(json::Json(*this), diagnosticJson::Solidus::escaped);
}

}  // namespace orvelo
