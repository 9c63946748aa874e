/*
 * Builds the content window's bottom bar from the coordinator state and the app info, and keeps a
 * copy of the last drawn state so the view redraws only when the coordinator's state has changed.
 */
#include "app/ContentView.h"

#include <utility>

namespace orvelo {

std::string installedVersion(const AppInfo& info) {
  const auto shortVersion = info.value(AppInfo::kShortVersionKey);
  // With no short version, the build number is not shown either. For example, short "1.2" and
  // build "45" give "Version 1.2 (45)".
  if (!shortVersion) return "Development build";
  std::string text = "Version " + *shortVersion;
  if (const auto build = info.value(AppInfo::kBuildVersionKey)) text += " (" + *build + ")";
  return text;
}

ContentViewBottomBar contentViewBottomBar(const UiCoordinatorState& state, const AppInfo& info) {
  ContentViewBottomBar bar{.captureControl = std::nullopt, .version = installedVersion(info)};
  // Keeping the control while paused lets the user resume even when no touchscreen is connected or
  // detected.
  if (state.hasDetectedTouchscreen || state.isConnected || state.touchCapturePaused) {
    bar.captureControl = TouchCaptureControl{.paused = state.touchCapturePaused};
  }
  return bar;
}

ContentView::ContentView(UiCoordinator& coordinator, AppInfo info, bool showingSettings)
    : coordinator_(coordinator), info_(std::move(info)), showingSettings_(showingSettings), drawn_(coordinator.state()) {}

bool ContentView::refresh() {
  auto now = coordinator_.state();
  // Returns true only on a change, and then drawn_ holds the new state.
  if (now == drawn_) return false;
  drawn_ = now;
  return true;
}

void ContentView::pressCaptureControl() {
  // A press does nothing when the bar offers no capture control.
  if (const auto control = bottomBar().captureControl) control->press(coordinator_);
}

}  // namespace orvelo
