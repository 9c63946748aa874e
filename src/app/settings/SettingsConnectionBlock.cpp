/*
 * Builds the connection part of the Settings page as values: the permission row, the device
 * section with its capture control, the touch check button and the choice of screen block. Each
 * function reads only the CoordinatorStatus or SettingsPageContext it is given and returns a
 * comparable value, with no side effects.
 */
#include "app/settings/SettingsConnectionBlock.h"

#include "app/shell/OnboardingView.h"
#include "app/overview/OverviewStatus.h"
#include "app/setup/TouchSetupWizardTexts.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

using ConnectionTexts = SettingsConnectionTexts;

// Choosing takes priority. Paused capture or capture that cannot be requested gives no button. A
// mode-trial release with exactly one connection row offers the basic-touch reconnect, so two rows
// in trial get tryTouchCapture.
DeviceSection::CaptureControl deviceCaptureControl(const CoordinatorStatus& state) {
  using Control = DeviceSection::CaptureControl;
  if (state.capture.choosingTouchscreen) return Control::choosing;
  if (state.capture.paused || !state.capture.canRequest) return Control::none;
  return state.capture.releases.has(CaptureRelease::modeTrial) && state.connection.rows.size() == 1 ? Control::reconnectForBasicTouch
                                                                                    : Control::tryTouchCapture;
}

}  // namespace

// Returns none while capture is paused or no permission is required. The title and button come
// from the first-run view, and the detail from the setup texts with that permission set.
std::optional<SettingsPermissionRow> settingsPermissionRow(const CoordinatorStatus& state) {
  if (state.capture.paused || !state.permissions.required) return std::nullopt;
  const auto permission = *state.permissions.required;
  // The setup window's sentences and the first-run window's title and button: one way to grant
  // each permission on this desktop.
  const OnboardingView onboarding{permission, {}};
  TouchSetupWizardTexts facts;
  facts.touchSetupPermission = permission;
  return SettingsPermissionRow{
      .permission = permission,
      .title = onboarding.title(),
      .detail = *facts.permissionText(),
      .button = onboarding.primaryButton(),
  };
}

// Two or more statuses give only status rows beside the symbol and capture control. Zero statuses
// give the no-touchscreen label. One named status shows its name with its title beneath, while an
// unnamed one uses its title as the label.
DeviceSection deviceSection(const CoordinatorStatus& state) {
  const auto& statuses = state.connection.rows;
  DeviceSection section;
  section.symbol = state.connection.isConnected ? ConnectionTexts::kConnectedSymbol : ConnectionTexts::kDisconnectedSymbol;
  section.capture = deviceCaptureControl(state);
  if (statuses.size() >= 2) {
    section.statusRows = touchConnectionStatusRows(statuses);
    return section;
  }
  if (statuses.empty()) {
    section.label = std::string(ConnectionTexts::kNoTouchscreen);
    return section;
  }
  const auto& only = statuses.front();
  if (only.name) {
    section.label = *only.name;
    section.titleLine = title(only);
  } else {
    section.label = title(only);
  }
  section.evidence = touchGestureEvidence(only);
  section.routeLine = routeLine(only.outputRoute);
  section.showsRecoveryNote = only.modeRecoveryPending;
  return section;
}

std::optional<std::string_view> captureButtonTitle(DeviceSection::CaptureControl control) {
  switch (control) {
    case DeviceSection::CaptureControl::none:
      return std::nullopt;
    case DeviceSection::CaptureControl::choosing:
      return ConnectionTexts::kCancelSelection;
    case DeviceSection::CaptureControl::reconnectForBasicTouch:
      return ConnectionTexts::kReconnectForBasicTouch;
    case DeviceSection::CaptureControl::tryTouchCapture:
      return ConnectionTexts::kTryTouchCapture;
  }
  // Reached only for a value outside the four enumerators.
  return std::nullopt;
}

std::optional<TouchCheckButton> touchCheckButton(const SettingsPageContext& context) {
  const auto& state = context.state;
  // Hidden while paused, or when no setup check runs and the coordinator cannot offer one. It is
  // disabled during calibration, and a touch-mode check disables it only when no setup check is
  // running.
  if (state.capture.paused || !(state.setupCheck.active || context.coordinator.canOfferTouchSetup())) return std::nullopt;
  // A running setup check keeps the button on so its window can be brought forward.
  return TouchCheckButton{
      .title = state.setupCheck.active ? ConnectionTexts::kShowTouchCheck : ConnectionTexts::kCheckTouchInput,
      .enabled = !state.calibration.active && (state.setupCheck.active || !state.capture.checkingTouchMode),
  };
}

// The rules are checked in order: waiting for a display, then per-device bindings, then the shared
// section (detected or connected) or else the collapsed mapping. The alignment group shows after
// the shared layouts when connected or when settings hold a calibration, and never for the first
// two kinds.
ScreenBlock screenBlock(const SettingsPageContext& context) {
  const auto& state = context.state;
  if (OverviewStatus(state, context.coordinator).isWaitingForDisplayBeforeCapture()) {
    return {ScreenBlock::Kind::reconnecting, false};
  }
  if (state.routing.usesDeviceScreenBindings) return {ScreenBlock::Kind::deviceBindings, false};
  const bool calibrated = context.settings && context.settings->hasCalibration();
  return {state.connection.hasDetectedTouchscreen || state.connection.isConnected ? ScreenBlock::Kind::sharedSection
                                                            : ScreenBlock::Kind::collapsedMapping,
          state.connection.isConnected || calibrated};
}

}  // namespace orvelo
