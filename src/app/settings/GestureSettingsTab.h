#pragma once
// The gesture block of the Settings page's advanced group: a switch per gesture, how pinch zoom
// is delivered (with a status line naming what the automatic choice does for the application in
// front), the three-finger mode, and the sensitivity sliders. Every control writes its setting
// directly; a change of a gesture switch, of the three-finger mode or of a slider seen while the
// block is on screen turns the legacy preset name into "Custom", whoever made it. The zoom method
// has no such watch.
//
// A toolkit-free model: the Settings page widget draws it and forwards the user's actions.
// Main thread only.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/SettingsSlider.h"
#include "foundation/Published.h"
#include "output/AppCategory.h"
#include "output/MagnifyBackend.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class Workspace;

// A hand change of a tuning value: turns a legacy preset name ("Precise", "Normal",
// "Responsive") into "Custom"; any other name stays.
void markCustom(TouchSettings& settings);

class GestureSettingsTab {
 public:
  static constexpr std::string_view kGesturesTitle = "Gestures";
  static constexpr std::string_view kZoomMethodLabel = "Zoom method";
  static constexpr std::string_view kAutoCaption = "Auto chooses the zoom method for the current app.";
  static constexpr std::string_view kThreeFingerLabel = "Three-finger mode";
  static constexpr std::string_view kSwipeCaption =
      "Swipe left/right: browser back/forward • Up/Down: window overview/application windows";
  static constexpr std::string_view kSensitivityTitle = "Sensitivity";
  static constexpr double kZoomPickerWidth = 220;         // points
  static constexpr double kThreeFingerPickerWidth = 160;  // points
  static constexpr double kPinchRowIndent = 20;           // points

  struct Switch {
    std::string_view title;
    Setting<bool> TouchSettings::*setting;
  };
  // The two rows of paired switches, then the rotation switch (shown with pinch), then the four
  // switches below the pinch rows.
  static const std::array<std::array<Switch, 2>, 2>& pairedSwitches();
  static const Switch& rotationSwitch();
  static const std::array<Switch, 4>& lowerSwitches();

  struct Choice {
    std::string_view title;
    std::string_view stored;
  };
  static const std::array<Choice, 3>& zoomChoices();
  static const std::array<Choice, 3>& threeFingerChoices();

  struct AutoStatus {
    // Green when the automatic mode sends wheel events, orange otherwise.
    bool green = false;
    std::string text;
    friend bool operator==(const AutoStatus&, const AutoStatus&) = default;
  };

  // `workspace` may be null: then the front application is unknown.
  GestureSettingsTab(TouchSettings& settings, std::shared_ptr<Workspace> workspace);
  GestureSettingsTab(const GestureSettingsTab&) = delete;
  GestureSettingsTab& operator=(const GestureSettingsTab&) = delete;

  TouchSettings& settings() const { return settings_; }
  const std::string& currentAppName() const { return currentAppName_; }
  AppCategory currentCategory() const { return currentCategory_; }
  MagnifyBackendMode effectiveBackend() const { return effectiveBackend_; }
  // Reads the application in front again.
  void updateAutoStatus();
  // Heard after an application activation refreshed the status (the view redraws it).
  void setOnStatusChange(std::function<void()> handler) { onStatusChange_ = std::move(handler); }

  // Rows 4 to 8 (zoom method, status, caption, zoom step, rotation).
  bool showsPinchRows() const { return settings_.enablePinch.get(); }
  // Only for exactly "Auto"; an unknown stored method shows no status either.
  bool showsAutoStatus() const;
  bool showsSwipeCaption() const { return settings_.threeFingerMode.get() == "swipe"; }
  AutoStatus autoStatus() const;
  // The entry the stored text selects; none for a text of no entry.
  std::optional<std::size_t> selectedZoomChoice() const;
  std::optional<std::size_t> selectedThreeFingerChoice() const;
  void chooseZoom(std::size_t index);
  void chooseThreeFinger(std::size_t index);
  void setSwitch(const Switch& which, bool on) { (settings_.*which.setting).set(on); }

  SettingsSlider& zoomStep() { return sliders_.front(); }
  // The seven rows of the sensitivity block, in order.
  std::vector<SettingsSlider*> sensitivitySliders();

  // The block came on screen: refreshes the status and follows application activations.
  void show();
  // A redraw while on screen: redraws the rows shown (a hidden zoom step row leaves the screen)
  // and runs markCustom once when a watched setting changed since the last redraw.
  void redraw();
  // The block left the screen.
  void hide();

 private:
  struct Watched {
    std::array<bool, 9> switches{};
    std::string threeFingerMode;
    friend bool operator==(const Watched&, const Watched&) = default;
  };
  Watched watchedValues() const;

  TouchSettings& settings_;
  std::shared_ptr<Workspace> workspace_;
  std::string currentAppName_;
  AppCategory currentCategory_ = AppCategory::other;
  MagnifyBackendMode effectiveBackend_ = MagnifyBackendMode::keyboard;
  // Zoom step first, then the seven sensitivity rows.
  std::vector<SettingsSlider> sliders_;
  ShownValue<Watched> watched_;
  std::function<void()> onStatusChange_;
  Subscription activations_;
};

}  // namespace orvelo
