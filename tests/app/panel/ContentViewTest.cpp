// The panel root's model: the version line, the bottom bar drawn from the coordinator's state,
// and the capture control, which asks for the opposite of what it was drawn with.

#include "app/panel/ContentView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/OrveloBrandIcon.h"
#include "support/FakeUiCoordinator.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;

// The line reads "Version short (build)", or "Version short" with no build. A missing or empty
// short version gives "Development build", even when a build number is present.
TEST(ContentView, TheVersionLineReadsTheShortVersionAndTheBuildNumber) {
  struct Case {
    const char* name;
    AppInfo::Values values;
    std::string expected;
  };
  const Case cases[] = {
      {"short version and build", {{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}}, "Version 1.4 (212)"},
      {"short version alone", {{"CFBundleShortVersionString", "1.4"}}, "Version 1.4"},
      {"build without a short version", {{"CFBundleVersion", "212"}}, "Development build"},
      {"empty short version", {{"CFBundleShortVersionString", ""}, {"CFBundleVersion", "212"}}, "Development build"},
      {"nothing", {}, "Development build"},
  };
  for (const auto& c : cases) EXPECT_EQ(installedVersion(AppInfo(c.values)), c.expected) << c.name;
}

// Nothing seen and not paused gives no control. A detected or connected touchscreen gives Pause.
// Paused gives Resume, whether or not anything is attached.
TEST(ContentView, TheBottomBarShowsTheControlOnceATouchscreenWasSeenConnectedOrPaused) {
  struct Case {
    const char* name;
    CoordinatorStatus state;
    std::optional<std::string_view> title;  // none: "Orvelo Driver"
    std::string_view toolTip;
  };
  const Case cases[] = {
      {"nothing seen, capture running", {}, std::nullopt, {}},
      {"detected", {.connection = {.hasDetectedTouchscreen = true}}, "Pause Orvelo", "Release touch input so the system can handle it"},
      {"connected", {.connection = {.isConnected = true}}, "Pause Orvelo", "Release touch input so the system can handle it"},
      {"paused, nothing attached", {.capture = {.paused = true}}, "Resume Orvelo", "Let Orvelo watch for new touch input"},
      {"connected and paused",
       {.connection = {.isConnected = true, .hasDetectedTouchscreen = true}, .capture = {.paused = true}},
       "Resume Orvelo",
       "Let Orvelo watch for new touch input"},
  };
  // Fixed for every case, so the version line is always "Version 2.0" and only the control varies.
  const AppInfo info(AppInfo::Values{{"CFBundleShortVersionString", "2.0"}});
  for (const auto& c : cases) {
    const auto bar = contentViewBottomBar(c.state, info);
    EXPECT_EQ(bar.version, "Version 2.0") << c.name;
    ASSERT_EQ(bar.captureControl.has_value(), c.title.has_value()) << c.name;
    if (!c.title) continue;
    EXPECT_EQ(bar.captureControl->title(), *c.title) << c.name;
    EXPECT_EQ(bar.captureControl->toolTip(), c.toolTip) << c.name;
  }
  // A case with no title expects no control at all; this constant is the product name the bar
  // shows in its place.
  EXPECT_EQ(ContentViewBottomBar::kProductName, "Orvelo Driver");
}

TEST(ContentView, APressSendsTheNegationOfTheStateItWasDrawnWith) {
  FakeUiCoordinator coordinator;
  coordinator.publish({.connection = {.isConnected = true}});
  // Built after the connected state was published, so the view starts drawn as connected with
  // Pause on offer.
  ContentView view(coordinator, AppInfo(AppInfo::Values{}));
  EXPECT_FALSE(view.showingSettings());

  // Two presses before the panel redraws: the same request twice; the second changes nothing.
  view.pressCaptureControl();
  // Nothing is redrawn between the two presses, so both ask for paused = true.
  view.pressCaptureControl();
  EXPECT_EQ(coordinator.capturePausedRequests, (std::vector<bool>{true, true}));
  EXPECT_TRUE(coordinator.status().capture.paused);
  // The coordinator is now paused, but the bar keeps the state it was drawn with until it is
  // refreshed.
  EXPECT_EQ(view.bottomBar().captureControl->title(), "Pause Orvelo");

  // Redrawn: the control now resumes.
  EXPECT_TRUE(view.refresh());
  EXPECT_FALSE(view.refresh());
  EXPECT_EQ(view.bottomBar().captureControl->title(), "Resume Orvelo");
  view.pressCaptureControl();
  EXPECT_EQ(coordinator.capturePausedRequests, (std::vector<bool>{true, true, false}));
}

TEST(ContentView, WithoutTheControlAPressDoesNothing) {
  FakeUiCoordinator coordinator;
  ContentView view(coordinator, AppInfo(AppInfo::Values{}));
  // With nothing seen and not paused there is no control, so a press records no request.
  view.pressCaptureControl();
  EXPECT_TRUE(coordinator.capturePausedRequests.empty());

  // Paused with no touchscreen attached: "Resume Orvelo" resumes.
  coordinator.publish({.capture = {.paused = true}});
  view.refresh();
  // The redrawn control resumes, asking for paused = false.
  view.pressCaptureControl();
  EXPECT_EQ(coordinator.capturePausedRequests, (std::vector<bool>{false}));
  EXPECT_FALSE(coordinator.status().capture.paused);
}

TEST(ContentView, OnlyTheSwitchAndShowSettingsChangeThePage) {
  FakeUiCoordinator coordinator;
  ContentView view(coordinator, AppInfo(AppInfo::Values{}));
  coordinator.publish({.connection = {.isConnected = true}});
  view.refresh();
  EXPECT_FALSE(view.showingSettings());
  // `showSettings` switches the page on, and `setShowingSettings(false)` switches it back.
  view.showSettings();
  EXPECT_TRUE(view.showingSettings());
  view.setShowingSettings(false);
  EXPECT_FALSE(view.showingSettings());
}

TEST(ContentView, TheBrandIconIsTheShippedImageWhereItIsShipped) {
  const std::vector<std::filesystem::path> shipped = {ORVELO_SOURCE_RESOURCES};
  // The icon file is found as Icons/AppIcon.svg under a listed folder.
  EXPECT_EQ(OrveloBrandIcon::file(shipped), std::filesystem::path(ORVELO_SOURCE_RESOURCES) / "Icons" / "AppIcon.svg");
  // Without it the toolkit draws the application's own icon.
  testing::TemporaryFolder empty;
  const std::vector<std::filesystem::path> bare = {empty.path()};
  // A folder without that file gives no path.
  EXPECT_FALSE(OrveloBrandIcon::file(bare).has_value());
}

}  // namespace
}  // namespace orvelo
