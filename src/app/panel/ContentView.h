#pragma once
// The panel's root: a fixed header (brand icon, "Orvelo", "External touchscreen" and the
// Overview / Settings switch), the selected page, and a bottom bar with the capture control, or
// "Orvelo Driver" before any touchscreen was seen, and the installed version. A toolkit-free
// model: the panel widget lays it out and forwards presses; the model keeps the coordinator state
// it was last drawn with, so what a press sends is what the user saw.
//
// The page switch changes only through the switch and showSettings(); nothing persists.
// Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "app/panel/PanelServices.h"
#include "app/UiCoordinator.h"
#include "foundation/AppInfo.h"

namespace orvelo {

// The bottom bar's version line: "Version 1.4 (212)", "Version 1.4" without a build number, or
// "Development build" without a short version.
std::string installedVersion(const AppInfo& info);

// The pause / resume button of touch capture, as drawn from one coordinator state.
struct TouchCaptureControl {
  static constexpr std::string_view kPauseTitle = "Pause Orvelo";
  static constexpr std::string_view kPauseToolTip = "Release touch input so the system can handle it";
  static constexpr std::string_view kResumeTitle = "Resume Orvelo";
  static constexpr std::string_view kResumeToolTip = "Let Orvelo watch for new touch input";
  // Ctrl+Shift+P, live only while the control is on screen.
  static constexpr std::string_view kShortcut = "Ctrl+Shift+P";

  // touchCapturePaused as drawn.
  bool paused = false;

  std::string_view title() const { return paused ? kResumeTitle : kPauseTitle; }
  std::string_view toolTip() const { return paused ? kResumeToolTip : kPauseToolTip; }
  // The button or its shortcut: asks for the opposite of what was drawn.
  void press(UiCoordinator& coordinator) const { coordinator.setTouchCapturePaused(!paused); }

  friend bool operator==(const TouchCaptureControl&, const TouchCaptureControl&) = default;
};

struct ContentViewBottomBar {
  static constexpr std::string_view kProductName = "Orvelo Driver";
  // The control once a touchscreen was seen, capture connected or paused; else the product name.
  std::optional<TouchCaptureControl> captureControl;
  std::string version;

  friend bool operator==(const ContentViewBottomBar&, const ContentViewBottomBar&) = default;
};

ContentViewBottomBar contentViewBottomBar(const CoordinatorStatus& state, const AppInfo& info);

class ContentView {
 public:
  static constexpr double kWidth = 460;   // points
  static constexpr double kHeight = 620;  // points
  static constexpr double kIconSize = 32;  // points
  static constexpr double kPageSwitchWidth = 190;  // points
  static constexpr std::string_view kTitle = "Orvelo";
  static constexpr std::string_view kSubtitle = "External touchscreen";
  static constexpr std::string_view kPageSwitchLabel = "Page";
  static constexpr std::string_view kOverviewPage = "Overview";
  static constexpr std::string_view kSettingsPage = "Settings";

  ContentView(UiCoordinator& coordinator, AppInfo info, bool showingSettings = false);

  bool showingSettings() const { return showingSettings_; }
  // The page switch.
  void setShowingSettings(bool showing) { showingSettings_ = showing; }
  // The Overview page's "Screen & connection settings".
  void showSettings() { showingSettings_ = true; }

  // Reads the coordinator again; true when what the panel draws changed since the last refresh.
  bool refresh();
  const CoordinatorStatus& drawnState() const { return drawn_; }
  ContentViewBottomBar bottomBar() const { return contentViewBottomBar(drawn_, info_); }

  // The capture button or its shortcut; nothing while the bar shows no control.
  void pressCaptureControl();

  UiCoordinator& coordinator() const { return coordinator_; }
  // What the pages open and edit; filled by whoever builds the panel.
  PanelServices& services() { return services_; }
  const PanelServices& services() const { return services_; }

 private:
  UiCoordinator& coordinator_;
  AppInfo info_;
  bool showingSettings_;
  CoordinatorStatus drawn_;
  PanelServices services_;
};

}  // namespace orvelo
