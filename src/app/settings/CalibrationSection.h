#pragma once
// The calibration controls of the Settings page, as values the page widget draws: the shared form
// (inside "Fix touch alignment" while the coordinator keeps no per-touchscreen bindings) and the
// form of one touchscreen (inside its binding row), each with the readiness gate, the calibrate
// button and the clear button; and the actions behind those buttons. A clear the coordinator
// refuses is explained in the page's binding message line; a calibration or touch check started
// here reports into the same line.
//
// Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "app/calibration/CalibrationReadinessView.h"
#include "app/settings/SettingsPageContext.h"

namespace orvelo {

struct CalibrationSection {
  static constexpr std::string_view kTitle = "Calibration";
  static constexpr std::string_view kSymbol = "crop";
  static constexpr std::string_view kSaved = "Calibration saved";
  static constexpr std::string_view kReconnect = "Reconnect the touchscreen and its display to calibrate.";
  static constexpr std::string_view kTapCorners = "Calibrate by tapping four corners of the target screen.";
  static constexpr std::string_view kSlideFirst = "Slide one finger across the touchscreen and lift it before calibrating.";
  static constexpr std::string_view kCalibrate = "Calibrate";
  static constexpr std::string_view kRecalibrate = "Recalibrate";
  // Red text, never disabled.
  static constexpr std::string_view kClear = "Clear";
  static constexpr std::string_view kClearRefused = "Finish the current touch or setup before clearing calibration.";

  // "Calibration saved" beside the title, and the "Clear" button.
  bool saved = false;
  std::string_view instruction;
  // Only while connected to an available display.
  std::optional<CalibrationReadinessView> gate;
  std::string_view calibrateTitle;
  bool calibrateEnabled = false;
  std::optional<std::string> message;
  friend bool operator==(const CalibrationSection&, const CalibrationSection&) = default;
};

// The content of a binding row's "Fix touch alignment" group.
struct DeviceCalibrationForm {
  static constexpr std::string_view kInactiveNote =
      "The saved calibration isn’t active for this display setup. Calibrate if touches land in the wrong place.";
  static constexpr std::string_view kClear = "Clear Calibration";
  static constexpr std::string_view kClearRefused = "Calibration could not be cleared.";

  bool showsInactiveNote = false;
  // Always present; empty when ready.
  CalibrationReadinessView gate;
  // The button row as a whole (off while a calibration runs).
  bool rowEnabled = true;
  std::string_view calibrateTitle;
  bool calibrateEnabled = false;
  // "Clear Calibration", while the touchscreen keeps a calibration of its own.
  bool showsClear = false;
  friend bool operator==(const DeviceCalibrationForm&, const DeviceCalibrationForm&) = default;
};

// The gate beside the calibration controls; `hasTouchInput`: the touchscreen (or any, for the
// shared form) has delivered touch input. Its button opens the touch check.
CalibrationReadinessView calibrationReadiness(const SettingsPageContext& context, bool hasTouchInput);
CalibrationSection calibrationSection(const SettingsPageContext& context);
DeviceCalibrationForm deviceCalibrationForm(const SettingsPageContext& context, const TouchscreenScreenBinding& binding,
                                            const DisplayTopology& topology, bool hasTouchInput);

// The touch check window, or the calibration overlay (shared without a binding); what the window
// reports becomes the binding message (none clears it).
void startWizardWindow(const SettingsPageContext& context);
void startCalibrationWindow(const SettingsPageContext& context, std::optional<TouchscreenScreenBinding> binding);
// The clear buttons; a refusal is explained in the binding message, a clear empties it.
void clearSharedCalibration(const SettingsPageContext& context);
void clearDeviceCalibration(const SettingsPageContext& context, DeviceConnectionToken touchscreen);

}  // namespace orvelo
