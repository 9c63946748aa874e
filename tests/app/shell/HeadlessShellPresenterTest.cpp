// The windowless shell: the application delegate decides about the first-run window as usual,
// what the window would ask for reaches the log, and the window is gone once the delegate
// closes it.

#include "app/shell/HeadlessShellPresenter.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/AppDelegate.h"
#include "coordinator/HIDManagerHarness.h"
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

TEST(HeadlessShellPresenter, TheSetupNoticeIsLoggedOncePerAttachmentUntilItsRowChanges) {
  SimSystemServices sim = makeSimSystemServices();
  testing::TemporaryFolder folder;
  std::optional<Uuid> attachment;
  AppDelegate::Environment environment;
  environment.services = sim.services;
  environment.defaults = KeyValueStore::inMemory();
  (void)environment.defaults->set(AppDelegate::kOnboardingCompletedKey, PlistValue(true));
  environment.appSupportDirectory = folder.path();
  environment.presenter = std::make_shared<HeadlessShellPresenter>();
  environment.automaticDisplaySetupAttachment = [&attachment](HIDManager&) { return attachment; };
  const auto delegate = AppDelegate::make(std::move(environment));
  HIDManager& manager = *delegate->hidManager();
  delegate->applicationDidFinishLaunching();
  const auto plug = [&] {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    auto device = sim.hid->plug(std::move(script));
    sim.mainQueue->runUntilIdle();
    const auto& rows = manager.status().connection.rows;
    attachment = rows.empty() ? std::nullopt : std::optional(rows.front().id);
    return device;
  };
  CaptureLogSink logs(LogLevel::info);
  const auto notices = [&] { return testsupport::countLogLines(logs, "needs setting up"); };
  const auto device = plug();
  ASSERT_TRUE(attachment);

  // The delegate asks again on every Identify change, since no wizard ever starts here.
  for (int update = 0; update < 20; ++update) {
    manager.publishIdentifyState();
    sim.mainQueue->runUntilIdle();
  }
  EXPECT_EQ(notices(), 1u);

  // Its row changes: the user hears of it again, once.
  manager.setTouchCapturePaused(true);
  sim.mainQueue->runUntilIdle();
  manager.publishIdentifyState();
  sim.mainQueue->runUntilIdle();
  EXPECT_EQ(notices(), 2u);

  // Attached again: a new attachment, a new notice.
  manager.setTouchCapturePaused(false);
  sim.hid->unplug(device);
  sim.mainQueue->runUntilIdle();
  const auto before = notices();
  plug();
  manager.publishIdentifyState();
  sim.mainQueue->runUntilIdle();
  EXPECT_EQ(notices(), before + 1);
}

}  // namespace
}  // namespace orvelo
