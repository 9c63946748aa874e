#pragma once
// The screen mapping part of the Settings page, as values the page widget draws, and the actions
// behind its controls: the shared display choice (one menu of displays for the shared output, the
// rotation, the manufacturer's contact rating, the Identify Display row) used while the
// coordinator keeps no per-touchscreen bindings, and one row per touchscreen with its own display
// and rotation otherwise. Every change goes through the coordinator; a refusal is explained in a
// message line of the page. A choice made against a display snapshot that no longer holds is
// refused and the snapshot renewed, so the user chooses again against the displays now.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/CalibrationSection.h"
#include "app/settings/SettingsPageContext.h"
#include "routing/DisplayPickerModel.h"

namespace orvelo {

struct RotationChoice {
  std::string_view text;
  std::int64_t degrees;
};
inline constexpr std::array<RotationChoice, 4> kRotationChoices{{
    {"0°", 0},
    {"90° clockwise", 90},
    {"180°", 180},
    {"90° counterclockwise", 270},
}};

struct ScreenMappingTexts {
  static constexpr std::string_view kTitle = "Screen Mapping";
  static constexpr std::string_view kSymbol = "display";
  static constexpr std::string_view kCollapsedGroup = "Screen mapping";
  static constexpr std::string_view kMapTouchTo = "Map touch to";
  static constexpr std::string_view kSharedSlideHint =
      "Slide one finger across the touchscreen and lift it before choosing its display.";
  static constexpr std::string_view kNoScreens = "No screens detected";
  static constexpr std::string_view kOrientationGroup = "Manual orientation correction";
  static constexpr std::string_view kTouchRotation = "Touch rotation";
  static constexpr std::string_view kRotationClearsCalibration = "Changing the rotation clears the saved calibration.";
  static constexpr std::string_view kLayoutChanged = "The display layout changed. Choose the display again.";
  static constexpr std::string_view kNewerVersion =
      "These settings were saved by a newer version of Orvelo. Open that version to change the display.";
  static constexpr std::string_view kChoiceNotSaved =
      "The display choice couldn’t be saved. Check the current selection and try again.";
  static constexpr std::string_view kStoredNotConnected = "Stored display — not connected";
  static constexpr std::string_view kWaitingForLayout = "Waiting for the display layout";
  static constexpr std::string_view kSharedDisplayID = " · Shared display ID";
  // ---- Identify Display ----
  static constexpr std::string_view kNotSure = "Not sure which screen?";
  static constexpr std::string_view kIdentify = "Identify Display…";
  static constexpr std::string_view kIdentifyOpen = "Identify overlay is open";
  static constexpr std::string_view kRestartIdentify = "Restart Identify…";
  // ---- Per-touchscreen bindings ----
  static constexpr std::string_view kShowDisplayNumbers = "Show Display Numbers";
  static constexpr std::string_view kOneBinding = "Choose the display with the touch surface.";
  static constexpr std::string_view kSeveralBindings = "Touch a screen to highlight its controller, then choose its display.";
  static constexpr std::string_view kNoSelectableDisplays = "No selectable displays are available.";
  static constexpr std::string_view kWaitingForPicture = "Waiting for the display picture. The list updates automatically.";
  static constexpr std::string_view kUnnamedTouchscreen = "Touchscreen";
  static constexpr std::string_view kLastTouched = "Last touched";
  static constexpr std::string_view kDisplayPicker = "Display";
  static constexpr std::string_view kChooseDisplay = "Choose a display";
  static constexpr std::string_view kChooseAgain = "Choose this display again";
  static constexpr std::string_view kSavedUnavailable = "Saved display unavailable";
  static constexpr std::string_view kThisSession = " · This session";
  static constexpr std::string_view kRowSlideHint =
      "Slide one finger across this touchscreen and lift it before choosing its display.";
  static constexpr std::string_view kNeedsReconfirmation =
      "Confirm the display again because the saved controller details no longer match.";
  static constexpr std::string_view kSessionTarget = "Choose this display again after a display configuration change.";
  static constexpr std::string_view kSharedIdentity =
      "Two controllers reported the same ID. Your choice applies until this controller disconnects.";
  static constexpr std::string_view kSessionOnly = "This binding applies until the controller disconnects.";
  static constexpr std::string_view kPortBound = "This binding follows the controller’s current USB port.";
  static constexpr std::string_view kAlignmentGroup = "Fix touch alignment";
  static constexpr std::string_view kBindingNotSaved = "The display choice could not be saved.";
  static constexpr std::string_view kDisplaysChanged =
      "The connected displays changed. Check the display numbers and choose again.";
};

// A picker row's text.
std::string rowLabel(const DisplayPickerToken& token, const DisplayTopology& topology,
                     std::span<const TouchscreenDisplayOption> options);
// "Manufacturer rating: 1 touch point", or "… N touch points".
std::string manufacturerContactRating(std::int64_t contacts);
// `base` followed by why the coordinator most likely refused (the first that holds).
std::string bindingChangeFailure(const SettingsPageContext& context, std::string_view base);
// The shared display and rotation may change now.
bool canChangeSharedMapping(const SettingsPageContext& context);

// ---- Shared display choice ----

struct SharedMappingControls {
  struct Row {
    DisplayPickerToken token;
    std::string label;
    // A row without a selection stays listed, disabled.
    bool enabled = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  // What the choice was drawn against; the choice is judged against it.
  DisplayTopology topology;
  DisplayPickerModel model;
  // Empty: "No screens detected" in place of the picker.
  std::vector<Row> rows;
  bool pickerEnabled = false;
  bool showsSlideHint = false;
  std::optional<std::string> message;
  // The stored rotation; the picker is off while the mapping may not change.
  std::int64_t rotation = 0;
  std::optional<std::string> rating;
  bool showsIdentify = false;
  friend bool operator==(const SharedMappingControls&, const SharedMappingControls&) = default;
};

SharedMappingControls sharedMappingControls(const SettingsPageContext& context);
// The user picked `token` in the drawn picker.
void chooseSharedDisplay(const SettingsPageContext& context, const SharedMappingControls& drawn,
                         const DisplayPickerToken& token);
// Written only while the mapping may change; otherwise dropped (the picker shows the stored value).
void chooseSharedRotation(const SettingsPageContext& context, std::int64_t degrees);

// ---- Identify Display ----

struct IdentifyAffordance {
  // Nothing at all: no row and no status line.
  bool empty = true;
  // The row: the prompt with its button (both name the open session while one is open).
  bool showsRow = false;
  std::string_view prompt;
  std::string_view button;
  std::optional<std::string> status;
  friend bool operator==(const IdentifyAffordance&, const IdentifyAffordance&) = default;
};

IdentifyAffordance identifyAffordance(const SettingsPageContext& context);
// Each time the row is shown and whenever the pending state changes: once a confirmation was
// pending or a session open, the row stays.
void latchIdentifyOffered(const SettingsPageContext& context);
void startIdentify(const SettingsPageContext& context);

// ---- Per-touchscreen bindings ----

struct BindingRow {
  struct Choice {
    std::optional<TouchscreenDisplayTarget> target;
    std::string label;
    bool enabled = true;
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  TouchscreenScreenBinding binding;
  // "1. Name"
  std::string title;
  bool lastTouched = false;
  // The placeholder (disabled, the binding's own target) first when the target is not offered.
  std::vector<Choice> choices;
  bool pickerEnabled = false;
  bool showsSlideHint = false;
  std::optional<std::string_view> status;
  // The rating, "Fix touch alignment" and "Manual orientation correction" show only for a
  // target that is offered.
  bool targetOffered = false;
  std::optional<std::string> rating;
  std::optional<DeviceCalibrationForm> calibration;
  friend bool operator==(const BindingRow&, const BindingRow&) = default;
};

struct DeviceBindingsSection {
  DisplayTopology topology;
  std::vector<TouchscreenDisplayOption> options;
  bool showsDisplayNumbers = false;
  bool displayNumbersEnabled = false;
  std::string_view instruction;
  std::optional<std::string_view> emptyOptionsText;
  std::vector<BindingRow> rows;
  std::optional<std::string> message;
  friend bool operator==(const DeviceBindingsSection&, const DeviceBindingsSection&) = default;
};

DeviceBindingsSection deviceBindingsSection(const SettingsPageContext& context);
// A display (none: the placeholder) or a rotation picked in a drawn row.
void chooseBindingDisplay(const SettingsPageContext& context, const DeviceBindingsSection& drawn,
                          const BindingRow& row, const std::optional<TouchscreenDisplayTarget>& target);
void chooseBindingRotation(const SettingsPageContext& context, const DeviceBindingsSection& drawn,
                           const BindingRow& row, std::int64_t degrees);
// Renews the snapshot and badges the displays the touchscreens can be bound to.
void showDisplayNumbers(const SettingsPageContext& context);

}  // namespace orvelo
