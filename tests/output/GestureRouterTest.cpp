/*
 * Checks how bundle identifiers are sorted into categories and how GestureRouter turns stored
 * settings and the front application into routing choices. These cover the magnify backend,
 * whether rotation goes to Maps as shortcuts or to photo applications as rotate events, and the
 * touch interaction decision. Each router is built once over a settings object and reads it on
 * every call, so tests change settings between calls on the same router.
 */
#include "output/GestureRouter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/KeyValueStore.h"
#include "foundation/ManualMainQueue.h"
#include "output/AppCategory.h"
#include "platform/sim/SimWorkspace.h"
#include "support/InteractionRequestFixtures.h"

namespace orvelo {
namespace {

// Bundle identifiers shared by the tests below; under "Auto" only kPreviewBundle and kPhotos lead
// to keyboard shortcuts.
constexpr const char* kPreviewBundle = "com.apple.Preview";
constexpr const char* kPhotos = "com.apple.Photos";
constexpr const char* kPhotoEditorBundle = "com.adobe.Lightroom";
constexpr const char* kMaps = "com.apple.Maps";
constexpr const char* kMapWebApp = "com.google.Chrome.app.Default-gmndgjeilophahpndjkablnabomdchdc";

TEST(AppCategory, TextsAndBundleIdentifiers) {
  for (const auto category : allCases<AppCategory>()) {
    // Every category survives a round trip through its text.
    EXPECT_EQ(enumFromString<AppCategory>(toString(category)), category);
  }
  EXPECT_EQ(toString(AppCategory::photo), "Photo");
  // Parsing is case-sensitive: the stored text is "Photo", so "photo" is rejected.
  EXPECT_EQ(enumFromString<AppCategory>("photo"), std::nullopt);

  const struct {
    std::string bundleID;
    AppCategory category;
  } cases[] = {
      {"com.apple.Safari", AppCategory::browser},
      {"company.thebrowser.Browser", AppCategory::browser},
      {kPhotoEditorBundle, AppCategory::photo},
      {"com.pixelmatorteam.pixelmator.x", AppCategory::photo},
      {kMaps, AppCategory::map},
      // The installed map web application is a map, not the browser that hosts it.
      {kMapWebApp, AppCategory::map},
      {"org.videolan.vlc", AppCategory::video},
      // Exact and case-sensitive.
      {"com.apple.safari", AppCategory::other},
      {"com.apple.Maps ", AppCategory::other},
      {"com.google", AppCategory::other},
      {"", AppCategory::other},
  };
  // An identifier that matches no entry exactly, whether a prefix, a trailing space, other letter
  // case or the empty string, falls back to other.
  for (const auto& c : cases) EXPECT_EQ(AppCategoryDetector::category(c.bundleID), c.category) << c.bundleID;
}

TEST(AppCategory, FrontApplicationOfTheWorkspace) {
  SimWorkspace workspace(std::make_shared<ManualMainQueue>());
  // With no front application the category is other and the name falls back to "Unknown".
  EXPECT_EQ(AppCategoryDetector::current(workspace), AppCategory::other);
  EXPECT_EQ(AppCategoryDetector::currentAppName(workspace), "Unknown");

  workspace.setFrontmostApplication(Workspace::Application{std::nullopt, 7, "Terminal"});
  EXPECT_EQ(AppCategoryDetector::current(workspace), AppCategory::other);
  EXPECT_EQ(AppCategoryDetector::currentAppName(workspace), "Terminal");

  // The category comes from the bundle identifier alone and the name from the name field alone, so
  // each falls back on its own.
  workspace.setFrontmostApplication(Workspace::Application{kPreviewBundle, 8, std::nullopt});
  EXPECT_EQ(AppCategoryDetector::current(workspace), AppCategory::photo);
  EXPECT_EQ(AppCategoryDetector::currentAppName(workspace), "Unknown");
}

TEST(GestureRouter, StoredModeAndApplicationChooseTheMagnifyBackend) {
  // Under "Auto" only Preview and Photos use the keyboard backend, while the photo editor, both
  // map applications and a missing application use native. "Keyboard Shortcuts" and "Scroll Wheel
  // (Universal)" decide regardless of the application.
  const struct {
    std::optional<std::string> bundleID;
    std::string stored;
    MagnifyBackendMode mode;
  } cases[] = {
      {kPreviewBundle, "Auto", MagnifyBackendMode::keyboard},
      {kPhotos, "Auto", MagnifyBackendMode::keyboard},
      {kPhotoEditorBundle, "Auto", MagnifyBackendMode::native},
      {kMapWebApp, "Auto", MagnifyBackendMode::native},
      {kMaps, "Auto", MagnifyBackendMode::native},
      {std::nullopt, "Auto", MagnifyBackendMode::native},
      {kPhotoEditorBundle, "Keyboard Shortcuts", MagnifyBackendMode::keyboard},
      {std::nullopt, "Keyboard Shortcuts", MagnifyBackendMode::keyboard},
      {kPreviewBundle, "Scroll Wheel (Universal)", MagnifyBackendMode::native},
      {kPhotos, "Native Events (Experimental)", MagnifyBackendMode::native},
      // A text this version does not know (or spelled differently) behaves as "Auto".
      {kPreviewBundle, "auto", MagnifyBackendMode::keyboard},
      {kPhotos, "Keyboard shortcuts", MagnifyBackendMode::keyboard},
      {kPhotoEditorBundle, "", MagnifyBackendMode::native},
  };
  TouchSettings settings(KeyValueStore::inMemory());
  const GestureRouter router(settings);
  for (const auto& c : cases) {
    // The text is stored raw. "Native Events (Experimental)" gives native even for Photos, which
    // "Auto" sends to keyboard, so the router does not read it as an unknown text.
    settings.magnifyBackendMode.set(c.stored);
    const std::string name = c.bundleID.value_or("(none)") + " / " + c.stored;
    // An absent bundle identifier is classified as the empty string, which is other.
    const auto category = AppCategoryDetector::category(c.bundleID.value_or(""));
    EXPECT_EQ(router.magnifyBackendMode(category, c.bundleID), c.mode) << name;
    // The category plays no part.
    EXPECT_EQ(router.magnifyBackendMode(AppCategory::browser, c.bundleID), c.mode) << name;
  }
}

TEST(GestureRouter, RotationGoesToMapsAsShortcutsAndToPhotoApplicationsAsEvents) {
  TouchSettings settings(KeyValueStore::inMemory());
  const GestureRouter router(settings);
  // Only the system Maps application gets rotation shortcuts; the map web application is a map by
  // category but is left out here.
  EXPECT_TRUE(router.usesMapsRotationShortcuts(kMaps));
  EXPECT_FALSE(router.usesMapsRotationShortcuts(kMapWebApp));
  EXPECT_FALSE(router.usesMapsRotationShortcuts(std::nullopt));
  // Rotate events are injected for the photo category only.
  EXPECT_TRUE(router.shouldInjectRotate(AppCategory::photo));
  EXPECT_FALSE(router.shouldInjectRotate(AppCategory::map));
  EXPECT_FALSE(router.shouldInjectRotate(AppCategory::browser));

  // Turning rotation off disables both routes at once.
  settings.enableRotate.set(false);
  EXPECT_FALSE(router.usesMapsRotationShortcuts(kMaps));
  EXPECT_FALSE(router.shouldInjectRotate(AppCategory::photo));
}

TEST(GestureRouter, InteractionDecisionHonoursTheClassicPreferenceAndTheScrollSwitch) {
  using B = TouchInteractionDecision::Behavior;
  using R = TouchInteractionDecision::Reason;
  TouchSettings settings(KeyValueStore::inMemory());
  const GestureRouter router(settings);
  const auto request = testing::ApprovedTouch().request();

  // The approved request with default settings is classed as verified scrollable content.
  EXPECT_EQ(router.interactionDecision(request).reason, R::verifiedScrollableContent);
  auto forced = request;
  // forceClassic on the request overrides that with classicRequested.
  forced.forceClassic = true;
  EXPECT_EQ(router.interactionDecision(forced).reason, R::classicRequested);

  settings.enableScroll.set(false);
  EXPECT_EQ(router.interactionDecision(request).reason, R::scrollingDisabled);
  // Scrolling is switched back on so the next checks see only the preference.
  settings.enableScroll.set(true);

  // With the classic preference both behaviours are classic and the region stays unknown.
  ASSERT_TRUE(settings.setInteractionPreference(TouchInteractionPreference::Mode::classic));
  EXPECT_EQ(router.interactionDecision(request),
            (TouchInteractionDecision{B::classic, B::classic, TouchInteractionRegion::unknown, R::classicRequested}));
  // Output authorisation still comes first.
  auto refused = request;
  // An unauthorised output outranks the classic preference and gives outputUnavailable.
  refused.outputAuthorized = false;
  EXPECT_EQ(router.interactionDecision(refused).reason, R::outputUnavailable);
}

}  // namespace
}  // namespace orvelo
