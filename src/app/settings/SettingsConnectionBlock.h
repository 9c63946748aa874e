#pragma once
// The connection part of the Settings page, as values the page widget draws: the permission row,
// the device section (the connection status and the capture control), the touch check button,
// which screen and calibration block shows, and the natural scroll switch. Every value is decided
// from the coordinator state the page drew, so what a press sends is what the user saw.
//
// Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/SettingsPageContext.h"
#include "app/panel/TouchConnectionStatusList.h"

namespace orvelo {

struct SettingsConnectionTexts {
  static constexpr std::string_view kHeading = "Screen & connection";
  static constexpr std::string_view kNoTouchscreen = "No touchscreen detected";
  static constexpr std::string_view kConnectedSymbol = "display";
  static constexpr std::string_view kDisconnectedSymbol = "cable.connector";
  static constexpr std::string_view kChoosing = "Touch one screen you want to reconnect, then lift your fingers.";
  static constexpr std::string_view kCancelSelection = "Cancel Selection";
  static constexpr std::string_view kReconnectForBasicTouch = "Reconnect for Basic Touch";
  static constexpr std::string_view kTryTouchCapture = "Try Touch Capture";
  static constexpr std::string_view kShowTouchCheck = "Show Touch Check";
  static constexpr std::string_view kCheckTouchInput = "Check Touch Input…";
  static constexpr std::string_view kReconnecting =
      "The saved display is reconnecting. Screen mapping and calibration are kept.";
  static constexpr std::string_view kNaturalScroll = "Natural scroll direction";
};

// Shown while capture runs and a permission is missing; the button opens how to grant it.
struct SettingsPermissionRow {
  TouchSetupPermission permission;
  std::string_view title;
  std::string_view detail;
  std::string_view button;
  friend bool operator==(const SettingsPermissionRow&, const SettingsPermissionRow&) = default;
};
std::optional<SettingsPermissionRow> settingsPermissionRow(const CoordinatorStatus& state);

struct DeviceSection {
  enum class CaptureControl { none, choosing, reconnectForBasicTouch, tryTouchCapture };
  // Two or more statuses: their rows replace the lines below.
  std::vector<TouchConnectionStatusRow> statusRows;
  std::string_view symbol;
  // The name, "No touchscreen detected", or the only status's title.
  std::string label;
  // The only status's title under its name.
  std::optional<std::string> titleLine;
  std::vector<std::string_view> evidence;
  std::optional<std::string_view> routeLine;
  bool showsRecoveryNote = false;
  CaptureControl capture = CaptureControl::none;
  friend bool operator==(const DeviceSection&, const DeviceSection&) = default;
};
DeviceSection deviceSection(const CoordinatorStatus& state);
// The capture control's button title; none for no button.
std::optional<std::string_view> captureButtonTitle(DeviceSection::CaptureControl control);

struct TouchCheckButton {
  std::string_view title;
  bool enabled = false;
  friend bool operator==(const TouchCheckButton&, const TouchCheckButton&) = default;
};
std::optional<TouchCheckButton> touchCheckButton(const SettingsPageContext& context);

// The screen and calibration block, by the first rule that holds.
struct ScreenBlock {
  enum class Kind { reconnecting, deviceBindings, sharedSection, collapsedMapping };
  Kind kind;
  // The collapsed "Fix touch alignment" group after the shared layout.
  bool showsAlignmentGroup = false;
  friend bool operator==(const ScreenBlock&, const ScreenBlock&) = default;
};
ScreenBlock screenBlock(const SettingsPageContext& context);

}  // namespace orvelo
