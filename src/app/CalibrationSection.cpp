/*
 * Builds the calibration parts of the settings page from a SettingsPageContext: a readiness gate
 * saying why calibration cannot start yet, the shared calibration section and the per-device form.
 * It also holds the actions that open the wizard or calibration windows and clear saved
 * calibrations. Window reports and refusals are written into the page view's bindingMessage, which
 * calibrationSection reads back as its message.
 */
#include "app/CalibrationSection.h"

#include "app/IdentifyPresenter.h"
#include "app/ScreenMappingSection.h"
#include "app/TouchSetupWindowPresenter.h"
#include "app/TouchSetupWizardTexts.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// A window's report lands in the binding message of the form that started it, if it is still
// there; the form redraws.
SetupWindowReport reportIntoBindingMessage(const SettingsPageContext& context) {
  // Holding the view weakly means a report arriving after the page is gone is dropped; the redraw
  // runs only if a changed callback is set.
  return [weak = std::weak_ptr<SettingsPageViewState>(context.view)](const std::optional<std::string>& text) {
    const auto view = weak.lock();
    if (!view) return;
    view->bindingMessage = text;
    if (view->changed) view->changed();
  };
}

std::string_view calibrateTitle(bool recalibrate) {
  return recalibrate ? CalibrationSection::kRecalibrate : CalibrationSection::kCalibrate;
}

}  // namespace

CalibrationReadinessView calibrationReadiness(const SettingsPageContext& context, bool hasTouchInput) {
  using Reason = CalibrationReadinessView::Reason;
  const auto& state = context.state;
  // The reasons are tested in fixed priority: paused, missing permission, checking, wizard, no
  // input, ready. For example, a paused capture with a permission missing shows only the paused
  // reason.
  const auto reason = [&] {
    if (state.touchCapturePaused) return Reason::paused();
    if (state.touchSetupPermission) {
      switch (*state.touchSetupPermission) {
        case TouchSetupPermission::inputMonitoring:
          return Reason::permission(std::string(TouchSetupWizardTexts::kInputMonitoringPermission));
        case TouchSetupPermission::accessibility:
          return Reason::permission(std::string(TouchSetupWizardTexts::kAccessibilityPermission));
      }
    }
    // While checking, the reason carries whether the wizard is the one doing the check.
    if (state.isCheckingTouchMode) return Reason::checking(state.wizardActive);
    if (state.wizardActive) return Reason::checking(true);
    if (!hasTouchInput) return Reason::needsInput(context.coordinator.canOfferTouchSetup());
    return Reason::ready();
  }();
  // The gate outlives this draw; its button starts the check with what the page holds then.
  return CalibrationReadinessView{
      .reason = reason,
      .actionDisabled = state.isCalibrating,
      .openTouchCheck = [context] { startWizardWindow(context); },
  };
}

CalibrationSection calibrationSection(const SettingsPageContext& context) {
  const auto& state = context.state;
  // Without settings, saved is false and the button reads Calibrate.
  const bool saved = context.settings && context.settings->hasCalibration();
  const bool touched = context.coordinator.hasObservedTouchInput(std::nullopt);
  const bool reachable = state.isConnected && !state.isTargetDisplayUnavailable;
  // Unreachable wins over touched: a display that is touched but unavailable still shows the
  // reconnect instruction.
  CalibrationSection section{
      .saved = saved,
      .instruction = !reachable ? CalibrationSection::kReconnect
                     : touched  ? CalibrationSection::kTapCorners
                                : CalibrationSection::kSlideFirst,
      .gate = std::nullopt,
      .calibrateTitle = calibrateTitle(saved),
      .calibrateEnabled = reachable && touched && !state.isCheckingTouchMode && !state.isCalibrating &&
                          !state.wizardActive && !state.touchCapturePaused,
      .message = context.view->bindingMessage,
  };
  // The gate is built only when the display is reachable, so an unreachable one shows no gate.
  if (reachable) section.gate = calibrationReadiness(context, touched);
  return section;
}

DeviceCalibrationForm deviceCalibrationForm(const SettingsPageContext& context, const TouchscreenScreenBinding& binding,
                                            const DisplayTopology& topology, bool hasTouchInput) {
  // The title follows whether calibration is active for this topology, not whether one is saved. A
  // saved but inactive calibration shows the note and still reads Calibrate.
  const bool active = context.coordinator.hasActiveDeviceCalibration(binding.id, topology);
  return DeviceCalibrationForm{
      .showsInactiveNote = binding.hasSavedCalibration && !active,
      .gate = calibrationReadiness(context, hasTouchInput),
      .rowEnabled = !context.state.isCalibrating,
      .calibrateTitle = calibrateTitle(active),
      .calibrateEnabled = hasTouchInput && !context.state.isCheckingTouchMode,
      .showsClear = binding.hasSavedCalibration,
  };
}

void startWizardWindow(const SettingsPageContext& context) {
  // With no window presenter or identify presenter nothing opens, and no message is set.
  if (!context.setupWindows || !context.identify) return;
  context.setupWindows->presentWizard(context.coordinator, *context.identify, false, reportIntoBindingMessage(context));
}

void startCalibrationWindow(const SettingsPageContext& context, std::optional<TouchscreenScreenBinding> binding) {
  if (!context.setupWindows || !context.identify) return;
  context.setupWindows->presentCalibration(context.coordinator, *context.identify, std::move(binding),
                                           reportIntoBindingMessage(context));
}

void clearSharedCalibration(const SettingsPageContext& context) {
  // Success clears any earlier message; a refusal puts the fixed refusal text in its place.
  if (context.coordinator.clearSharedCalibration()) {
    context.view->bindingMessage.reset();
  } else {
    context.view->bindingMessage = std::string(CalibrationSection::kClearRefused);
  }
}

void clearDeviceCalibration(const SettingsPageContext& context, DeviceConnectionToken touchscreen) {
  if (context.coordinator.clearDeviceCalibration(touchscreen)) {
    context.view->bindingMessage.reset();
  } else {
    // Unlike the shared case, the per-device refusal text is built by bindingChangeFailure from
    // the context.
    context.view->bindingMessage = bindingChangeFailure(context, DeviceCalibrationForm::kClearRefused);
  }
}

}  // namespace orvelo
