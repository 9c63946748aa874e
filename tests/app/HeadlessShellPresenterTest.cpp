// The windowless shell: the application delegate decides about the first-run window as usual,
// what the window would ask for reaches the log, and the window is gone once the delegate
// closes it.

#include "app/HeadlessShellPresenter.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/AppDelegate.h"
#include "foundation/Logger.h"
#include "platform/sim/SimSystemServices.h"
#include "support/HidFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

TEST(HeadlessShellPresenter, TheFirstRunWindowIsLoggedAndClosedAsTheDelegateDecides) {
  CaptureLogSink logs(LogLevel::info);
  SimSystemServices sim = makeSimSystemServices();
  testing::TemporaryFolder folder;
  sim.permissions->setAccessibilityTrusted(false);
  const KeyValueStore defaults = KeyValueStore::inMemory();
  AppDelegate::Environment environment;
  environment.services = sim.services;
  environment.defaults = defaults;
  environment.appSupportDirectory = folder.path();
  environment.presenter = std::make_shared<HeadlessShellPresenter>();
  const auto delegate = AppDelegate::make(std::move(environment));
  delegate->applicationDidFinishLaunching();
  sim.mainQueue->runUntilIdle();

  // A touchscreen without Accessibility trust: the window asks for Accessibility.
  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
  sim.hid->plug(std::move(script));
  sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(
      logs.contains("Orvelo Setup window: Allow pointer and gesture control. Orvelo cannot post pointer and key input", "Shell"));

  // Trust granted: the delegate completes onboarding and closes the window, which is forgotten.
  sim.permissions->setAccessibilityTrusted(true);
  sim.mainQueue->advance(1.0);
  sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(logs.contains("Orvelo Setup window closed", "Shell"));
  EXPECT_TRUE(defaults.boolForKey(AppDelegate::kOnboardingCompletedKey));
  // Closed by the review, not dismissed by the user.
  EXPECT_FALSE(logs.contains("Onboarding dismissed"));
}

}  // namespace
}  // namespace orvelo
