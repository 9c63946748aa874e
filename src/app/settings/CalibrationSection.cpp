/*
 * Derives the Settings page's calibration values from the page context, and performs the actions
 * behind their buttons. calibrationReadiness picks the first blocking reason in a fixed order and
 * attaches an action that opens the touch check. calibrationSection builds the shared form and
 * asks for a gate only while connected to an available display; deviceCalibrationForm builds one
 * touchscreen's form and always has a gate. Windows started here report through a callback that
 * writes the page's bindingMessage via a weak pointer and calls its changed hook; the clear
 * actions set or reset the same field directly.
 */
#include "app/settings/CalibrationSection.h"

#include "app/identify/IdentifyPresenter.h"
#include "app/settings/ScreenMappingSection.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/setup/TouchSetupWizardTexts.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// A window's report lands in the binding message of the form that started it, if it is still
// there; the form redraws.
SetupWindowReport reportIntoBindingMessage(std::weak_ptr<SettingsPageViewState> form) {
  // Held weakly so an open window keeps no form alive; a report after the form is gone is dropped,
  // and an empty text clears the message.
  return [weak = std::move(form)](const std::optional<std::string>& text) {
    const auto view = weak.lock();
    if (!view) return;
    view->bindingMessage = text;
    if (view->changed) view->changed();
  };
}

// The touch check window, reporting into the page's message line.
void presentTouchCheck(UiCoordinator& coordinator, IdentifyPresenter* identify, TouchSetupWindowPresenter* setupWindows,
                       std::weak_ptr<SettingsPageViewState> view) {
  // Without either presenter nothing opens, and no report will ever arrive.
  if (!setupWindows || !identify) return;
  setupWindows->presentWizard(coordinator, *identify, false, reportIntoBindingMessage(std::move(view)));
}

std::string_view calibrateTitle(bool recalibrate) {
  return recalibrate ? CalibrationSection::kRecalibrate : CalibrationSection::kCalibrate;
}

}  // namespace

CalibrationReadinessView calibrationReadiness(const SettingsPageContext& context, bool hasTouchInput) {
  using Reason = CalibrationReadinessView::Reason;
  const auto& state = context.state;
  // The first match wins: for example, a paused capture with Input Monitoring missing reports
  // paused, not the permission.
  const auto reason = [&] {
    if (state.capture.paused) return Reason::paused();
    if (state.permissions.required) {
      // Only the two listed permissions return here; any other value falls through to the checks
      // below.
      switch (*state.permissions.required) {
        case TouchSetupPermission::inputMonitoring:
          return Reason::permission(std::string(TouchSetupWizardTexts::kInputMonitoringPermission));
        case TouchSetupPermission::accessibility:
          return Reason::permission(std::string(TouchSetupWizardTexts::kAccessibilityPermission));
      }
    }
    // The argument carries whether a setup check also runs; a setup check running alone gives true
    // on the next line.
    if (state.capture.checkingTouchMode) return Reason::checking(state.setupCheck.active);
    if (state.setupCheck.active) return Reason::checking(true);
    if (!hasTouchInput) return Reason::needsInput(context.coordinator.canOfferTouchSetup());
    return Reason::ready();
  }();
  // The gate may outlive the draw and the form: its button holds nothing of the drawn state, and
  // the view state only weakly.
  return CalibrationReadinessView{
      .reason = reason,
      .actionDisabled = state.calibration.active,
      .openTouchCheck =
          [&coordinator = context.coordinator, identify = context.identify, setupWindows = context.setupWindows,
           view = std::weak_ptr<SettingsPageViewState>(context.view)] {
            presentTouchCheck(coordinator, identify, setupWindows, view);
          },
  };
}

CalibrationSection calibrationSection(const SettingsPageContext& context) {
  const auto& state = context.state;
  // A context without settings counts as having no saved calibration.
  const bool saved = context.settings && context.settings->hasCalibration();
  const bool touched = context.coordinator.hasObservedTouchInput(std::nullopt);
  const bool reachable = state.connection.isConnected && !state.routing.targetDisplayUnavailable;
  // Unreachable wins over touch state: disconnected gives kReconnect even after touches; reachable
  // gives kTapCorners once touched, else kSlideFirst.
  CalibrationSection section{
      .saved = saved,
      .instruction = !reachable ? CalibrationSection::kReconnect
                     : touched  ? CalibrationSection::kTapCorners
                                : CalibrationSection::kSlideFirst,
      .gate = std::nullopt,
      .calibrateTitle = calibrateTitle(saved),
      .calibrateEnabled = reachable && touched && !state.capture.checkingTouchMode && !state.calibration.active &&
                          !state.setupCheck.active && !state.capture.paused,
      .message = context.view->bindingMessage,
  };
  // Left empty while unreachable, so the page shows only the reconnect instruction.
  if (reachable) section.gate = calibrationReadiness(context, touched);
  return section;
}

DeviceCalibrationForm deviceCalibrationForm(const SettingsPageContext& context, const TouchscreenScreenBinding& binding,
                                            const DisplayTopology& topology, bool hasTouchInput) {
  // Active calibration, not a saved one, picks Recalibrate; a saved but inactive one shows the
  // note instead.
  const bool active = context.coordinator.hasActiveDeviceCalibration(binding.id, topology);
  return DeviceCalibrationForm{
      .showsInactiveNote = binding.hasSavedCalibration && !active,
      .gate = calibrationReadiness(context, hasTouchInput),
      .rowEnabled = !context.state.calibration.active,
      .calibrateTitle = calibrateTitle(active),
      .calibrateEnabled = hasTouchInput && !context.state.capture.checkingTouchMode,
      .showsClear = binding.hasSavedCalibration,
  };
}

void startWizardWindow(const SettingsPageContext& context) {
  // The same path the gate's button takes.
  presentTouchCheck(context.coordinator, context.identify, context.setupWindows, context.view);
}

void startCalibrationWindow(const SettingsPageContext& context, std::optional<TouchscreenScreenBinding> binding) {
  if (!context.setupWindows || !context.identify) return;
  context.setupWindows->presentCalibration(context.coordinator, *context.identify, std::move(binding),
                                           reportIntoBindingMessage(context.view));
}

void clearSharedCalibration(const SettingsPageContext& context) {
  // A successful clear empties the message; a refusal replaces it with kClearRefused.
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
    // The refusal text goes through bindingChangeFailure with the form's own kClearRefused.
    context.view->bindingMessage = bindingChangeFailure(context, DeviceCalibrationForm::kClearRefused);
  }
}

}  // namespace orvelo
