/*
 * Exercises the Gestures tab of Settings over in-memory TouchSettings and a SimWorkspace whose
 * events arrive through a manual main queue. Row visibility and selected choices are read from the
 * settings, while the automatic-zoom status follows the frontmost application only while the tab
 * is shown. Changes seen between show and hide mark a legacy preset Custom through markCustom;
 * changes made while hidden, and the zoom method, do not.
 */
#include "app/settings/GestureSettingsTab.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimWorkspace.h"

namespace orvelo {
namespace {

// settings and workspace are declared before tab, so both exist when the tab is built from them.
struct GestureRig {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>(queue);
  TouchSettings settings{KeyValueStore::inMemory()};
  GestureSettingsTab tab{settings, workspace};
};

TEST(GestureSettingsTab, MarkCustomRenamesOnlyTheLegacyPresets) {
  TouchSettings settings(KeyValueStore::inMemory());
  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"Precise", "Custom"}, {"Normal", "Custom"}, {"Responsive", "Custom"}, {"Custom", "Custom"}, {"Mine", "Mine"}}) {
    settings.setActivePreset(before);
    markCustom(settings);
    EXPECT_EQ(settings.activePreset(), after) << before;
  }
}

TEST(GestureSettingsTab, RowsFollowPinchTheZoomMethodAndTheThreeFingerMode) {
  GestureRig rig;
  auto& s = rig.settings;
  struct Case {
    bool pinch;
    const char* zoom;
    const char* threeFinger;
    bool pinchRows, status, swipeCaption;
    std::optional<std::size_t> zoomChoice, threeFingerChoice;
  };
  // Choice indexes 0, 1 and 2 follow Auto, Keyboard Shortcuts and Scroll Wheel, and an unlisted
  // value selects nothing. The status shows only for Auto with pinch on, and the caption only for
  // lower-case swipe, since Swipe selects nothing.
  const std::vector<Case> cases = {
      {true, "Auto", "swipe", true, true, true, 0, 0},
      {true, "Keyboard Shortcuts", "drag", true, false, false, 1, 1},
      {true, "Scroll Wheel (Universal)", "off", true, false, false, 2, 2},
      // An older stored method selects nothing and shows no status.
      {true, "Native Events (Experimental)", "swipe", true, false, true, std::nullopt, 0},
      {false, "Auto", "Swipe", false, false, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    s.enablePinch.set(c.pinch);
    s.magnifyBackendMode.set(c.zoom);
    s.threeFingerMode.set(c.threeFinger);
    EXPECT_EQ(rig.tab.showsPinchRows(), c.pinchRows) << c.zoom;
    EXPECT_EQ(rig.tab.showsAutoStatus(), c.status) << c.zoom;
    EXPECT_EQ(rig.tab.showsSwipeCaption(), c.swipeCaption) << c.threeFinger;
    EXPECT_EQ(rig.tab.selectedZoomChoice(), c.zoomChoice) << c.zoom;
    EXPECT_EQ(rig.tab.selectedThreeFingerChoice(), c.threeFingerChoice) << c.threeFinger;
  }
  // Hiding the pinch rows keeps what they hold.
  EXPECT_EQ(s.magnifyBackendMode.get(), "Auto");

  // Choosing by index stores the method's full name.
  rig.tab.chooseZoom(2);
  EXPECT_EQ(s.magnifyBackendMode.get(), "Scroll Wheel (Universal)");
  rig.tab.chooseThreeFinger(1);
  EXPECT_EQ(s.threeFingerMode.get(), "drag");
}

TEST(GestureSettingsTab, TheStatusLineNamesWhatAutomaticDoesForTheApplicationInFront) {
  GestureRig rig;
  rig.workspace->setFrontmostApplication(Workspace::Application{.bundleIdentifier = "com.apple.Preview", .processIdentifier = std::nullopt, .localizedName = "Preview"});
  rig.tab.show();
  // show reads the frontmost application at once; Preview falls under Photo and gets Keyboard
  // Shortcuts.
  EXPECT_EQ(rig.tab.autoStatus(), (GestureSettingsTab::AutoStatus{false, "Preview · Photo · Keyboard Shortcuts"}));

  rig.workspace->activate({.bundleIdentifier = "org.mozilla.firefox", .processIdentifier = std::nullopt, .localizedName = "Firefox"});
  int redraws = 0;
  // Set before the queue drains, so the activation, delivered through the queue, triggers exactly
  // one status callback.
  rig.tab.setOnStatusChange([&] { ++redraws; });
  rig.queue->runUntilIdle();
  EXPECT_EQ(rig.tab.autoStatus(), (GestureSettingsTab::AutoStatus{true, "Firefox · Browser · Scroll Wheel"}));
  EXPECT_EQ(redraws, 1);

  // Off screen it stops following; shown again it reads afresh.
  rig.tab.hide();
  rig.workspace->activate({.bundleIdentifier = "com.apple.Photos", .processIdentifier = std::nullopt, .localizedName = "Photos"});
  rig.queue->runUntilIdle();
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(rig.tab.currentAppName(), "Firefox");
  rig.workspace->setFrontmostApplication(std::nullopt);
  rig.tab.show();
  // With no frontmost application the line shows Unknown and Other.
  EXPECT_EQ(rig.tab.autoStatus(), (GestureSettingsTab::AutoStatus{true, "Unknown · Other · Scroll Wheel"}));
}

TEST(GestureSettingsTab, ChangesSeenWhileShownMarkThePresetCustom) {
  GestureRig rig;
  auto& s = rig.settings;
  ASSERT_EQ(s.activePreset(), "Normal");
  // Each change starts from Normal on a freshly shown tab and hides afterwards, so every case is
  // judged alone.
  const auto expectMarkedBy = [&](const char* what, auto change) {
    s.setActivePreset("Normal");
    rig.tab.show();
    change();
    rig.tab.redraw();
    EXPECT_EQ(s.activePreset(), "Custom") << what;
    rig.tab.hide();
  };
  expectMarkedBy("tap", [&] { rig.tab.setSwitch(GestureSettingsTab::pairedSwitches()[0][0], false); });
  expectMarkedBy("rotation", [&] { s.enableRotate.set(!s.enableRotate.get()); });
  expectMarkedBy("four-finger swipe", [&] { s.enableFourFingerSwipe.set(!s.enableFourFingerSwipe.get()); });
  expectMarkedBy("three-finger mode", [&] { rig.tab.chooseThreeFinger(2); });
  expectMarkedBy("zoom step", [&] { rig.tab.zoomStep().moveTo(13); });
  expectMarkedBy("3-finger swipe", [&] {
    // Index 5 is checked by label so a reordered slider list fails here instead of writing the
    // wrong threshold; write stores 45 unchanged.
    auto* row = rig.tab.sensitivitySliders()[5];
    ASSERT_EQ(row->spec().label, "3-finger swipe");
    row->write(45);
    EXPECT_EQ(s.threeSwipeThreshold.get(), 45);
  });

  // Not marked: the zoom method, anything changed off screen, a redraw without a change.
  s.setActivePreset("Normal");
  rig.tab.show();
  rig.tab.chooseZoom(1);
  rig.tab.redraw();
  rig.tab.redraw();
  rig.tab.hide();
  s.enableTap.set(!s.enableTap.get());
  s.setTapMaxMovement(20);
  rig.tab.show();
  rig.tab.redraw();
  EXPECT_EQ(s.activePreset(), "Normal");
}

}  // namespace
}  // namespace orvelo
