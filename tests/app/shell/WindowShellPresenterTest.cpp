// The tray application's shell presenter over a recording window system: the first-run window as
// the application delegate drives it, and the one Help window.

#include "app/shell/WindowShellPresenter.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/AppDelegate.h"
#include "app/permissions/PermissionHelpPresenter.h"
#include "coordinator/SetupCheckSession.h"
#include "routing/DisplayTopologyProvider.h"
#include "foundation/Logger.h"
#include "platform/sim/SimSystemServices.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"
#include "support/HidFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using testing::FakeWindowHandle;
using testing::FakeWindowSystem;

// The delegate over the sim services with the presenter under test; Accessibility not trusted, so
// a touchscreen brings up the first-run window.
struct ShellRig {
  SimSystemServices sim = makeSimSystemServices();
  testing::TemporaryFolder folder;
  KeyValueStore defaults = KeyValueStore::inMemory();
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<IdentifyPresenter> identify;
  std::shared_ptr<TouchSetupWindowPresenter> setupWindows;
  std::shared_ptr<WindowShellPresenter> presenter;
  std::shared_ptr<AppDelegate> delegate;

  std::shared_ptr<PermissionHelpPresenter> permissionHelp;

  // `withSetupWindows`: the presenter has its Identify and setup window presenters, which read the
  // displays through the delegate. `withPermissionHelp`: every settings button opens the "Allow
  // Access" window, as on this desktop.
  explicit ShellRig(bool withSetupWindows = false, bool withPermissionHelp = false) {
    if (withSetupWindows) {
      const auto topology = [this]() -> DisplayTopology { return delegate->topologyProvider()->current(); };
      identify = std::make_shared<IdentifyPresenter>(windows, sim.mainQueue, topology);
      setupWindows = std::make_shared<TouchSetupWindowPresenter>(windows, topology);
    }
    std::shared_ptr<Permissions> permissions = sim.permissions;
    if (withPermissionHelp) {
      permissionHelp = std::make_shared<PermissionHelpPresenter>(windows, sim.mainQueue, PermissionHelpPresenter::Environment{});
      permissions = openingPermissionHelp(permissions, permissionHelp);
    }
    presenter = std::make_shared<WindowShellPresenter>(windows, permissions, identify, setupWindows, permissionHelp);
    sim.permissions->setAccessibilityTrusted(false);
    AppDelegate::Environment environment;
    environment.services = sim.services;
    environment.defaults = defaults;
    environment.appSupportDirectory = folder.path();
    environment.presenter = presenter;
    delegate = AppDelegate::make(std::move(environment));
    delegate->applicationDidFinishLaunching();
    sim.mainQueue->runUntilIdle();
  }
  void plugTouchscreen() {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    sim.hid->plug(std::move(script));
    sim.mainQueue->runUntilIdle();
  }
  std::shared_ptr<FakeWindowHandle> onboarding() const {
    const auto found = windows->titled("Orvelo Setup");
    return found.empty() ? nullptr : found.back();
  }
  bool completed() const { return defaults.boolForKey(AppDelegate::kOnboardingCompletedKey); }
};

TEST(WindowShellPresenter, TheFirstRunWindowOpensKeyAndFloatingAndSwitchesItsPermissionInPlace) {
  ShellRig rig;
  rig.plugTouchscreen();
  const auto window = rig.onboarding();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->spec.contentSize, (Size{440, 198}));
  EXPECT_TRUE(window->spec.floating);
  EXPECT_FALSE(window->spec.resizable);
  EXPECT_FALSE(window->spec.origin.has_value());
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->lastShowActivated);
  EXPECT_EQ(std::get<OnboardingView>(window->content).permission, TouchSetupPermission::accessibility);

  // Return (the primary button) opens the settings of the permission shown now.
  std::get<OnboardingView>(window->content).openPermissionSettings();
  EXPECT_EQ(rig.sim.permissions->openedPanes(), (std::vector<std::string>{"Privacy_Accessibility"}));

  rig.presenter->updateOnboarding(1, TouchSetupPermission::inputMonitoring);
  EXPECT_EQ(std::get<OnboardingView>(window->content).permission, TouchSetupPermission::inputMonitoring);
  EXPECT_EQ(window->showCount, 1);
  std::get<OnboardingView>(window->content).openPermissionSettings();
  EXPECT_EQ(rig.sim.permissions->openedPanes().back(), "Privacy_ListenEvent");
}

TEST(WindowShellPresenter, TheUsersCloseDismissesAndTheReviewsCloseDoesNot) {
  struct Case {
    const char* name;
    void (*close)(ShellRig&, FakeWindowHandle&);
    bool dismissed;  // by the user
    bool completes;
  };
  const Case cases[] = {
      {"close button", [](ShellRig&, FakeWindowHandle& window) { window.userClose(); }, true, true},
      {"Escape", [](ShellRig&, FakeWindowHandle& window) { window.pressEscape(); }, true, true},
      {"Set Up Later", [](ShellRig&, FakeWindowHandle& window) { std::get<OnboardingView>(window.content).setUpLater(); },
       true, true},
      {"trust granted",
       [](ShellRig& rig, FakeWindowHandle&) {
         rig.sim.permissions->setAccessibilityTrusted(true);
         rig.sim.mainQueue->advance(1.0);
         rig.sim.mainQueue->runUntilIdle();
       },
       false, true},
      {"capture paused",
       [](ShellRig& rig, FakeWindowHandle&) {
         rig.delegate->hidManager()->setTouchCapturePaused(true);
         rig.sim.mainQueue->runUntilIdle();
       },
       false, false},
  };
  for (const auto& c : cases) {
    CaptureLogSink logs(LogLevel::info);
    ShellRig rig;
    rig.plugTouchscreen();
    const auto window = rig.onboarding();
    ASSERT_NE(window, nullptr) << c.name;
    c.close(rig, *window);
    rig.sim.mainQueue->runUntilIdle();
    EXPECT_FALSE(window->visible) << c.name;
    EXPECT_EQ(window->closeCount, 1) << c.name;
    // Dismissed by the user: onboarding completes and says so. Closed by the review: completed
    // only when the review found everything ready.
    EXPECT_EQ(logs.contains("Onboarding dismissed"), c.dismissed) << c.name;
    EXPECT_EQ(rig.completed(), c.completes) << c.name;
  }
}

TEST(WindowShellPresenter, TheFirstRunWindowStepsAsideForTheAllowAccessWindowItOpens) {
  CaptureLogSink logs(LogLevel::info);
  ShellRig rig(false, true);
  rig.plugTouchscreen();
  const auto window = rig.onboarding();
  ASSERT_NE(window, nullptr);
  const auto openAllowAccess = [&] { std::get<OnboardingView>(window->content).openPermissionSettings(); };

  // Floating, it would cover the window it opened: it makes way, and comes back when that closes.
  openAllowAccess();
  const auto& allowAccess = rig.permissionHelp->window();
  ASSERT_NE(allowAccess, nullptr);
  EXPECT_TRUE(allowAccess->isVisible());
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(window->closeCount, 0);
  allowAccess->close();
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->lastShowActivated);
  EXPECT_FALSE(rig.completed());

  // Access granted while it is aside: the review's close reaches the delegate, and the window
  // stays away once the "Allow Access" window closes.
  openAllowAccess();
  EXPECT_FALSE(window->visible);
  rig.sim.permissions->setAccessibilityTrusted(true);
  rig.sim.mainQueue->advance(1.0);
  rig.sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(rig.completed());
  EXPECT_FALSE(logs.contains("Onboarding dismissed"));
  allowAccess->close();
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(rig.onboarding(), window) << "no other first-run window";
}

TEST(WindowShellPresenter, HelpNamesTheWayToThePanelThatExistsWhenShown) {
  ShellRig rig;
  bool tray = false;
  rig.presenter->setPanelInTray([&] { return tray; });
  const auto place = [&] { return std::get<HelpView>(rig.windows->titled("Orvelo \u2014 Help").front()->content).panel; };
  rig.presenter->showHelp();
  EXPECT_EQ(place(), HelpView::PanelPlace::window);
  // A tray came meanwhile: shown again, it says so.
  tray = true;
  rig.presenter->helpWindow()->close();
  rig.presenter->showHelp();
  EXPECT_EQ(place(), HelpView::PanelPlace::trayIcon);
  EXPECT_EQ(rig.windows->titled("Orvelo — Help").size(), 1u);
}

TEST(WindowShellPresenter, HelpIsOneWindowShownAgainAfterItsClose) {
  ShellRig rig;
  rig.presenter->showHelp();
  rig.presenter->showHelp();
  const auto help = rig.windows->titled("Orvelo — Help");
  ASSERT_EQ(help.size(), 1u);
  const auto& window = help.front();
  EXPECT_EQ(window->spec.contentSize, (Size{520, 500}));
  EXPECT_TRUE(window->spec.resizable);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->lastShowActivated);
  EXPECT_FALSE(std::get<HelpView>(window->content).gestureReferenceExpanded);

  window->userMove({40, 60});
  window->userClose();
  EXPECT_FALSE(window->visible);
  rig.presenter->showHelp();
  EXPECT_EQ(rig.windows->titled("Orvelo — Help").size(), 1u);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->frame().origin, (Point{40, 60}));

  // Escape in Help closes it, as in every other window of the application.
  window->pressEscape();
  EXPECT_FALSE(window->visible);
}

TEST(WindowShellPresenter, WithoutSetupWindowsNoneIsOpenAndNoWizardStarts) {
  ShellRig rig;
  rig.plugTouchscreen();
  EXPECT_FALSE(rig.presenter->isIdentifyFlowOpen());
  EXPECT_FALSE(rig.presenter->isSetupWindowOpen());
  rig.presenter->presentWizardAutomatically(*rig.delegate->hidManager(), Uuid::random());
  EXPECT_FALSE(rig.delegate->hidManager()->setupCheck().wizardActive().get());
}

TEST(WindowShellPresenter, ASetupWindowIsOpenWhileTheSetupWindowsHoldOne) {
  ShellRig rig(true);
  testing::FakeUiCoordinator coordinator;
  coordinator.sharedBegin = CalibrationBegin{Uuid::random(), Rect(0, 0, 1280, 800), Rect(0, 0, 1280, 800)};
  rig.setupWindows->presentCalibration(coordinator, *rig.identify, std::nullopt, {});
  EXPECT_TRUE(rig.presenter->isSetupWindowOpen());
  // The automatic wizard reaches the setup windows, which refuse it while a window is open.
  rig.presenter->presentWizardAutomatically(*rig.delegate->hidManager(), Uuid::random());
  EXPECT_FALSE(rig.delegate->hidManager()->setupCheck().wizardActive().get());
  rig.setupWindows->window()->close();
  EXPECT_FALSE(rig.presenter->isSetupWindowOpen());
}

}  // namespace
}  // namespace orvelo
