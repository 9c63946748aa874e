#pragma once
// The one form of the Settings page: its view state, the "Advanced
// settings" group (pointer and scroll, advanced tuning with the interaction mode, gestures), the
// "Launch at Login" column, and the "Support & diagnostics" group (support report, device profile
// export, device history); the screen, mapping and calibration sections read and write its view
// state through context(). A new form is made each time the page is shown, so its view state
// (the windows' last message, the shared display choice's message, the display snapshot) starts
// empty again.
//
// A toolkit-free model: the Settings page widget draws it and forwards the user's actions. The
// coordinator state it draws is the panel's (ContentView::drawnState), so what a press sends is
// what the user saw.
//
// Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/GestureSettingsTab.h"
#include "app/settings/InteractionRecoveryControls.h"
#include "app/panel/PanelServices.h"
#include "app/settings/SettingsPageContext.h"
#include "app/settings/SettingsSlider.h"
#include "app/UiCoordinator.h"
#include "knowledge/LearnedDevice.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class GeneralSettingsTab {
 public:
  // ---- Advanced settings ----
  static constexpr std::string_view kAdvancedGroupTitle = "Advanced settings";
  static constexpr std::string_view kPointerScrollTitle = "Pointer & Scroll";
  static constexpr std::string_view kMomentumSwitch = "Momentum scroll";
  static constexpr std::string_view kAdvancedTitle = "Advanced";
  static constexpr std::string_view kResetTuningButton = "Reset Touch Tuning";
  // ---- Launch at Login ----
  static constexpr std::string_view kLaunchAtLoginSwitch = "Launch at Login";
  static constexpr std::string_view kApprovalText =
      "Allow Orvelo in your desktop’s startup applications to finish enabling Launch at Login.";
  static constexpr std::string_view kOpenLoginItemsButton = "Open Login Items";
  // ---- Support & diagnostics ----
  static constexpr std::string_view kSupportGroupTitle = "Support & diagnostics";
  static constexpr std::string_view kDiagnosticsTitle = "Device diagnostics";
  static constexpr std::string_view kSupportReportButton = "Review Support Report…";
  static constexpr std::string_view kExportProfileButton = "Export Profile…";
  static constexpr std::string_view kNoDevices = "No devices recorded yet.";
  static constexpr std::string_view kProfileNotes =
      "Auto-generated from LearnedDeviceStore. Please verify activation bytes and test before submitting.";
  static constexpr std::string_view kExportSaveTitle = "Export Profile";
  static constexpr std::string_view kExportFailedTitle = "Export Failed";
  static constexpr std::string_view kAlertButton = "OK";

  // One entry of the device history.
  struct DeviceRow {
    std::string id;  // "27C0:859"
    std::string name;
    std::string identifiers;  // "0x27C0:0x859"
    std::string slots;        // "slots 10"
    std::string maxX;         // "maxX 4095"
    std::string maxY;         // "maxY 4095"
    // Shown as a date without time in the user's locale.
    std::chrono::system_clock::time_point firstSeen;
    friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
  };

  struct LoginItemRows {
    bool switchOn = false;
    // The approval text with "Open Login Items".
    bool showsApproval = false;
    std::optional<std::string> error;
    friend bool operator==(const LoginItemRows&, const LoginItemRows&) = default;
  };

  // Reaches the settings, the login item, the learned devices, the support report and the
  // profile export's dialogs through `services`; a missing member leaves its controls inert.
  GeneralSettingsTab(UiCoordinator& coordinator, PanelServices services);
  GeneralSettingsTab(const GeneralSettingsTab&) = delete;
  GeneralSettingsTab& operator=(const GeneralSettingsTab&) = delete;

  // ---- View state ----
  // The message lines and the display snapshot of the page's screen and calibration sections;
  // shared with the windows they start, which report into it later (its `changed` is the form's).
  SettingsPageViewState& view() const { return *view_; }
  // What the screen and calibration sections read and write, as the page last drew it.
  SettingsPageContext context() const;
  // The screens changed while the page is shown: later choices are judged against the new
  // displays.
  void screensChanged();

  // Draws `state` (the panel's drawn coordinator state): redraws the rows on screen, running their
  // change actions. `advancedShown` and `supportShown`: whether those groups are expanded.
  void redraw(const CoordinatorStatus& state, bool advancedShown);
  // The page left the screen.
  void hide();

  // ---- Advanced settings ----
  // Without the settings object there are no tuning rows, switches or gestures to draw.
  bool bindsSettings() const { return services_.settings != nullptr; }
  // Disabled as a whole while touch tuning is locked.
  bool advancedEnabled() const { return drawn_.tuning.canAdjustTouchExperience; }
  SettingsSlider& scrollSpeed() { return sliders_[0]; }
  bool momentum() const;
  void setMomentum(bool on);
  // Only while momentum is on.
  bool showsDecay() const { return momentum(); }
  SettingsSlider& decay() { return sliders_[1]; }
  InteractionRecoveryControls interactionControls();
  SettingsSlider& smoothing() { return sliders_[2]; }
  SettingsSlider& minPinchDelta() { return sliders_[3]; }
  void resetTouchTuning() { coordinator_.resetTouchTuning(); }
  GestureSettingsTab* gestures() { return gestures_.get(); }
  // A hand change of a tuning value.
  void markCustom();

  // ---- Launch at Login ----
  bool showsLoginItem() const { return services_.loginItems != nullptr; }
  LoginItemRows loginItemRows() const;
  void setLaunchAtLogin(bool on);
  // Reads the status again (shown, and each time the application becomes active).
  void refreshLoginItem();
  void openLoginItems();

  // ---- Support & diagnostics ----
  void reviewSupportReport();
  // The device "Export Profile…" exports: the first learned device with the vendor and product ID
  // of the only connected touchscreen.
  std::optional<LearnedDevice> exportableDevice() const;
  // Builds the profile and asks where to save it; the write runs on the file-write queue, a
  // failure ends in the "Export Failed" alert, a cancelled dialog in nothing.
  void exportProfile(const LearnedDevice& device);
  std::string devicesTitle() const;
  std::vector<DeviceRow> deviceRows() const;

 private:
  UiCoordinator& coordinator_;
  PanelServices services_;
  CoordinatorStatus drawn_;
  std::vector<SettingsSlider> sliders_;
  ShownValue<bool> momentumShown_;
  std::unique_ptr<GestureSettingsTab> gestures_;
  bool advancedShown_ = false;
  // Held weakly by the windows started from the page: their late reports end with the form.
  std::shared_ptr<SettingsPageViewState> view_ = std::make_shared<SettingsPageViewState>();
};

}  // namespace orvelo
