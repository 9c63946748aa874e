/*
 * Builds and adjusts the support diagnostic package. create stamps a new package with a random ID
 * and the clock's time in ISO 8601. preservingTouchCheck copies this package but takes the
 * touch-check findings from another one. updateSoleTouchscreenModeCandidates attaches device-mode
 * candidates to the single touchscreen interface. GestureConfiguration mirrors the touch settings,
 * and disabledActions turns it into the labels of the gestures that are switched off.
 */
#include "diagnostics/SupportDiagnosticPackage.h"

#include <algorithm>

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "settings/TouchSettings.h"

namespace orvelo {

SupportDiagnosticPackage SupportDiagnosticPackage::create(std::string appVersion, bool accessibilityGranted,
                                                          bool inputMonitoringGranted,
                                                          std::optional<std::int32_t> managerOpenStatus,
                                                          std::vector<Interface> interfaces, const Clock& clock) {
  // Every call gets a new random packageID_, so two packages made from the same inputs still
  // differ; the touch-check fields stay default-constructed until preservingTouchCheck copies them
  // in.
  SupportDiagnosticPackage package;
  package.packageID_ = Uuid::random();
  package.capturedAt_ = formatIso8601(clock.now());
  package.appVersion_ = std::move(appVersion);
  package.accessibilityGranted_ = accessibilityGranted;
  package.inputMonitoringGranted_ = inputMonitoringGranted;
  package.managerOpenStatus_ = managerOpenStatus;
  package.interfaces = std::move(interfaces);
  return package;
}

SupportDiagnosticPackage SupportDiagnosticPackage::preservingTouchCheck(const SupportDiagnosticPackage& other) const {
  // Everything else comes from this package, package ID, capture time and interfaces included;
  // only the nine touch-check fields below come from other.
  SupportDiagnosticPackage copy = *this;
  copy.touchCheckOutcome = other.touchCheckOutcome;
  copy.touchCheckRecovery = other.touchCheckRecovery;
  copy.touchCheckButtonSignal = other.touchCheckButtonSignal;
  copy.userReportedNoMultitouch = other.userReportedNoMultitouch;
  copy.missingTouchEvidence = other.missingTouchEvidence;
  copy.touchListenerRefreshed = other.touchListenerRefreshed;
  copy.alternateTouchParserTried = other.alternateTouchParserTried;
  copy.alternateTouchParserMissingEvidence = other.alternateTouchParserMissingEvidence;
  copy.refreshedListenerMissingEvidence = other.refreshedListenerMissingEvidence;
  return copy;
}

void SupportDiagnosticPackage::updateSoleTouchscreenModeCandidates(
    std::vector<DiagnosticSnapshot::DeviceModeCandidate> candidates) {
  const auto isTouchscreen = [](const Interface& interface) { return interface.role == Interface::Role::touchscreen; };
  // With no touchscreen or several, the candidates cannot be tied to one device and are dropped;
  // the count of exactly one also guarantees that find_if below finds an element, so the
  // dereference is valid.
  if (std::count_if(interfaces.begin(), interfaces.end(), isTouchscreen) != 1) return;
  auto& touchscreen = *std::find_if(interfaces.begin(), interfaces.end(), isTouchscreen);
  // A touchscreen without touch details has nowhere to hold the candidates, so they are discarded.
  if (!touchscreen.touch) return;
  touchscreen.touch->deviceModeCandidates = std::move(candidates);
}

SupportDiagnosticPackage::GestureConfiguration SupportDiagnosticPackage::GestureConfiguration::fromSettings(
    const TouchSettings& settings) {
  GestureConfiguration configuration;
  configuration.rotation = settings.enableRotate.get();
  // A stored text that names no ThreeFingerMode becomes unrecognized instead of failing.
  configuration.threeFingerMode =
      enumFromString<ThreeFingerMode>(settings.threeFingerMode.get()).value_or(ThreeFingerMode::unrecognized);
  configuration.tap = settings.enableTap.get();
  configuration.doubleTap = settings.enableDoubleTap.get();
  configuration.drag = settings.enableDrag.get();
  configuration.scroll = settings.enableScroll.get();
  configuration.pinch = settings.enablePinch.get();
  configuration.twoFingerTap = settings.enableTwoFingerTap.get();
  configuration.twoFingerSwipe = settings.enableTwoFingerSwipe.get();
  configuration.fourFingerSwipe = settings.enableFourFingerSwipe.get();
  configuration.edgeGestures = settings.enableEdgeGestures.get();
  return configuration;
}

std::vector<std::string_view> SupportDiagnosticPackage::GestureConfiguration::disabledActions() const {
  // Labels come out in this fixed order: with tap and rotation off and the mode unrecognized, the
  // result is {"Tap", "Rotation"}.
  const std::pair<bool, std::string_view> actions[] = {
      {tap, "Tap"},
      {doubleTap, "Double-click"},
      {drag, "Drag"},
      {scroll, "Scroll"},
      {pinch, "Pinch zoom"},
      {twoFingerTap, "Two-finger secondary tap"},
      {twoFingerSwipe, "Two-finger navigation swipe"},
      {fourFingerSwipe, "Four-finger swipe"},
      {edgeGestures, "Edge gestures"},
      {rotation, "Rotation"},
      // Only an explicit "off" switches three-finger gestures off; a text nobody knows does not.
      {threeFingerMode != ThreeFingerMode::off, "Three-finger gestures"},
  };
  std::vector<std::string_view> disabled;
  for (const auto& [on, label] : actions) {
    if (!on) disabled.push_back(label);
  }
  // Empty when every action is on.
  return disabled;
}

}  // namespace orvelo
