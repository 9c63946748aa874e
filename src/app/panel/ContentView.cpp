/*
 * Derives the panel's bottom bar and version line from a drawn coordinator state, and keeps that
 * drawn state current through refresh().
 */
#include "app/panel/ContentView.h"

#include <utility>

namespace orvelo {

std::string installedVersion(const AppInfo& info) {
  const auto shortVersion = info.value(AppInfo::kShortVersionKey);
  if (!shortVersion) return "Development build";
  std::string text = "Version " + *shortVersion;
  if (const auto build = info.value(AppInfo::kBuildVersionKey)) text += " (" + *build + ")";
  return text;
}

ContentViewBottomBar contentViewBottomBar(const CoordinatorStatus& state, const AppInfo& info) {
  ContentViewBottomBar bar{.captureControl = std::nullopt, .version = installedVersion(info)};
  // A paused capture keeps the control visible, so resume stays reachable even with no touchscreen
  // seen.
  if (state.connection.hasDetectedTouchscreen || state.connection.isConnected || state.capture.paused) {
    bar.captureControl = TouchCaptureControl{.paused = state.capture.paused};
  }
  return bar;
}

ContentView::ContentView(UiCoordinator& coordinator, AppInfo info, bool showingSettings)
    : coordinator_(coordinator), info_(std::move(info)), showingSettings_(showingSettings), drawn_(coordinator.status()) {}

bool ContentView::refresh() {
  auto now = coordinator_.status();
  // An unchanged state returns false, so the widget can skip redrawing.
  if (now == drawn_) return false;
  drawn_ = now;
  return true;
}

void ContentView::pressCaptureControl() {
  // The control comes from drawn_, so a press asks for the opposite of what was on screen.
  if (const auto control = bottomBar().captureControl) control->press(coordinator_);
}

}  // namespace orvelo
