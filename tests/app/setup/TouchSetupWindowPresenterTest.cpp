// The setup window presenter: when the wizard window and the calibration overlay may open, where
// the wizard goes, how each window is built and shown, and what runs when it closes.

#include "app/setup/TouchSetupWindowPresenter.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using testing::FakeWindowHandle;
using testing::FakeWindowSystem;

// The visible area is the main frame without its top 30 points, so a window placed under the free
// area's top starts from y = 1050.
constexpr Rect kMainScreen(0, 0, 1920, 1080);
constexpr Rect kMainVisible(0, 0, 1920, 1050);
constexpr Rect kTouchScreen(1920, 0, 1280, 800);
constexpr double kTitleBar = 28;  // FakeWindowSystem's

// Worked first case: x = (1920 - 620) / 2 = 650, and y = 1050 - 24 - 28 - 510 = 488. The second
// case uses the bare frame: x = 330 and y = 800 - 24 - 28 - 510 = 238.
TEST(TouchSetupWizardContentRect, CentresTheWindowUnderTheTopOfTheFreeAreaWithinItsLimits) {
  const std::vector<WindowScreen> screens = {{kMainScreen, kMainVisible, 1, "main"}};
  const struct {
    const char* name;
    Rect frame;
    Rect expected;
  } cases[] = {
      {"a large display: 620 x 510, 24 below the free area's top", kMainScreen, Rect(650, 488, 620, 510)},
      {"no screen with that frame: the frame itself", Rect(0, 0, 1280, 800), Rect(330, 238, 620, 510)},
      {"narrower than 689 points: 90 % of the width, 80 % of the height", Rect(0, 0, 680, 400), Rect(34, 54.4, 612, 297.6)},
      {"too short for the title bar: no height", Rect(0, 0, 800, 20), Rect(90, -9, 620, 0)},
  };
  for (const auto& c : cases) {
    const Rect got = TouchSetupWindowPresenter::wizardContentRect(c.frame, screens, kTitleBar);
    EXPECT_NEAR(got.origin.x, c.expected.origin.x, 1e-9) << c.name;
    EXPECT_NEAR(got.origin.y, c.expected.origin.y, 1e-9) << c.name;
    EXPECT_NEAR(got.size.width, c.expected.size.width, 1e-9) << c.name;
    EXPECT_NEAR(got.size.height, c.expected.size.height, 1e-9) << c.name;
  }
}

// With a target, the binding points at display 2, whose frame is the touch screen.
TouchscreenScreenBinding binding(std::uint64_t token, bool withTarget) {
  TouchscreenScreenBinding bound;
  bound.id = DeviceConnectionToken{token};
  bound.name = "Touch Monitor";
  if (withTarget) bound.target = TouchscreenDisplayTarget{TouchscreenDisplayTarget::Stable{testing::displayIdentity(2)}};
  return bound;
}

struct SetupRig {
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  // The topology is a plain member that the lambdas below read at each call, so a case can empty
  // it after construction.
  DisplayTopology current = testing::topology({testing::display(kMainScreen, testing::displayIdentity(1)),
                                               testing::display(kTouchScreen, testing::displayIdentity(2))});
  std::shared_ptr<IdentifyPresenter> identify =
      std::make_shared<IdentifyPresenter>(windows, queue, [this] { return current; });
  std::shared_ptr<TouchSetupWindowPresenter> presenter =
      std::make_shared<TouchSetupWindowPresenter>(windows, [this] { return current; });
  FakeUiCoordinator coordinator;
  std::shared_ptr<FakeWindowHandle> panel;
  std::vector<std::optional<std::string>> reports;

  SetupRig() {
    windows->screenList = {{kMainScreen, kMainVisible, 1, "main"}, {kTouchScreen, kTouchScreen, 1, "touch"}};
    // The panel stands for another window of the app. It is reported as the Identify presenter's
    // presenting window, and a manual wizard open hides it.
    panel = std::static_pointer_cast<FakeWindowHandle>(windows->open({.kind = WindowSpec::Kind::panel}, HelpView{}));
    panel->show(true);
    identify->reportPresentingWindow(panel);
    // Both begins cover the touch screen. Resetting one makes that kind of calibration fail to
    // begin.
    coordinator.sharedBegin = CalibrationBegin{Uuid::random(), kTouchScreen, Rect(1920, 0, 1280, 800)};
    coordinator.deviceBegin = CalibrationBegin{Uuid::random(), kTouchScreen, Rect(1920, 0, 1280, 800)};
  }
  void wizard(bool automatically) { presenter->presentWizard(coordinator, *identify, automatically, recorder()); }
  void calibrate(std::optional<TouchscreenScreenBinding> bound = std::nullopt) {
    presenter->presentCalibration(coordinator, *identify, std::move(bound), recorder());
  }
  // Each report is appended. A single nullopt report means the window opened, and a text means a
  // refusal.
  SetupWindowReport recorder() {
    return [this](const std::optional<std::string>& text) { reports.push_back(text); };
  }
  FakeWindowHandle& window() const { return static_cast<FakeWindowHandle&>(*presenter->window()); }
  // Status changes go through the fake's update path instead of direct field writes.
  void set(void (*change)(CoordinatorStatus&)) {
    coordinator.update(change);
  }
};

TEST(TouchSetupWindowPresenterWizard, AManualOpenPlacesTheWindowOnTheBoundDisplayActivatesAndBeginsTheCheck) {
  SetupRig rig;
  rig.coordinator.boundDisplayFrame = kTouchScreen;
  rig.wizard(false);
  ASSERT_TRUE(rig.presenter->isWindowOpen());
  const auto& window = rig.window();
  EXPECT_EQ(window.spec.kind, WindowSpec::Kind::titled);
  EXPECT_EQ(window.spec.title, "Orvelo");
  EXPECT_TRUE(window.spec.closable);
  EXPECT_FALSE(window.spec.resizable);
  EXPECT_FALSE(window.spec.floating);
  EXPECT_EQ(window.frame(), TouchSetupWindowPresenter::wizardContentRect(kTouchScreen, rig.windows->screenList, kTitleBar));
  // The bound display frame decides where the window goes, and the presenter keeps that frame
  // while the window is open.
  EXPECT_EQ(rig.presenter->wizardScreenFrame(), kTouchScreen);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.lastShowActivated);
  EXPECT_EQ(rig.windows->activations, 1);
  // A manual open activates the wizard and hides the panel.
  EXPECT_FALSE(rig.panel->visible);
  EXPECT_EQ(rig.coordinator.wizardBegins, 1);
  EXPECT_NE(std::get<std::shared_ptr<TouchSetupWizardView>>(window.content), nullptr);
  EXPECT_TRUE(rig.reports.empty());
}

TEST(TouchSetupWindowPresenterWizard, AnAutomaticOpenStaysQuietAndBeginsOnlyWithVerifiedInput) {
  for (const bool verified : {false, true}) {
    SetupRig rig;
    rig.coordinator.verifiedInput = verified;
    rig.wizard(true);
    ASSERT_TRUE(rig.presenter->isWindowOpen()) << verified;
    // No bound display: the primary one.
    EXPECT_EQ(rig.presenter->wizardScreenFrame(), kMainScreen);
    EXPECT_TRUE(rig.window().visible);
    EXPECT_FALSE(rig.window().lastShowActivated);
    EXPECT_EQ(rig.windows->activations, 0);
    EXPECT_TRUE(rig.panel->visible);
    // An automatic open begins the check only when the fake reports verified input. Either way,
    // the window opens without activating.
    EXPECT_EQ(rig.coordinator.wizardBegins, verified ? 1 : 0);
  }
}

TEST(TouchSetupWindowPresenterWizard, RefusalsAreSilentAndStartNoRun) {
  const struct {
    const char* name;
    std::function<void(SetupRig&)> arrange;
    int starts;
  } cases[] = {
      {"no setup can be offered", [](SetupRig& rig) { rig.coordinator.canOfferSetup = false; }, 0},
      {"capture paused", [](SetupRig& rig) { rig.set([](CoordinatorStatus& s) { s.capture.paused = true; }); }, 0},
      {"a calibration runs", [](SetupRig& rig) { rig.set([](CoordinatorStatus& s) { s.calibration.active = true; }); }, 0},
      {"a run is active", [](SetupRig& rig) { rig.set([](CoordinatorStatus& s) { s.setupCheck.active = true; }); }, 0},
      {"no bound and no primary display", [](SetupRig& rig) { rig.current = DisplayTopology(); }, 0},
      {"an unusable bound frame", [](SetupRig& rig) { rig.coordinator.boundDisplayFrame = Rect(0, 0, 0, 600); }, 0},
      {"the coordinator refuses the run", [](SetupRig& rig) { rig.coordinator.refuseWizardStart = true; }, 1},
  };
  for (const auto& c : cases) {
    for (const bool automatically : {false, true}) {
      SetupRig rig;
      c.arrange(rig);
      rig.wizard(automatically);
      EXPECT_FALSE(rig.presenter->isWindowOpen()) << c.name;
      // Only the coordinator's own refusal comes after a start call. Every other refusal returns
      // before the coordinator is asked.
      EXPECT_EQ(rig.coordinator.wizardStarts, c.starts) << c.name;
      EXPECT_EQ(rig.coordinator.wizardBegins, 0) << c.name;
      EXPECT_TRUE(rig.panel->visible) << c.name;
      EXPECT_TRUE(rig.reports.empty()) << c.name;
    }
  }
}

TEST(TouchSetupWindowPresenterWizard, AManualOpenOfAnOpenWizardBringsItForwardAnAutomaticOneDoesNothing) {
  SetupRig rig;
  rig.wizard(true);
  auto& window = rig.window();
  rig.wizard(true);
  // An automatic open of an open wizard does not show it again.
  EXPECT_EQ(window.showCount, 1);
  EXPECT_TRUE(rig.panel->visible);

  rig.wizard(false);
  // The manual open reuses the same window instead of opening a third, and it neither starts nor
  // begins a second run.
  EXPECT_EQ(rig.windows->opened.size(), 2u);  // the panel and the wizard
  EXPECT_EQ(window.showCount, 2);
  EXPECT_TRUE(window.lastShowActivated);
  EXPECT_EQ(rig.windows->activations, 1);
  EXPECT_FALSE(rig.panel->visible);
  EXPECT_EQ(rig.coordinator.wizardStarts, 1);
}

TEST(TouchSetupWindowPresenterWizard, AWizardIsRefusedWhileTheCalibrationOverlayIsOpen) {
  SetupRig rig;
  rig.calibrate();
  ASSERT_TRUE(rig.presenter->isWindowOpen());
  const auto overlay = rig.presenter->window();
  rig.wizard(false);
  // An open calibration overlay blocks the wizard: the window stays the overlay and no run starts.
  EXPECT_EQ(rig.presenter->window(), overlay);
  EXPECT_EQ(rig.coordinator.wizardStarts, 0);
}

TEST(TouchSetupWindowPresenterWizard, ClosingHidesTheNumbersAndStopsARunThatIsStillActiveOnce) {
  for (const bool runStillActive : {true, false}) {
    SetupRig rig;
    rig.wizard(false);
    auto& window = rig.window();
    // Number windows are opened through the wizard's own actions, so the close can be checked to
    // remove them.
    std::get<std::shared_ptr<TouchSetupWizardView>>(window.content)->actions().showDisplayNumbers(rig.current, {1, 2});
    ASSERT_FALSE(rig.identify->numberWindows().empty());
    // Ending the run before the close shows that the stop is sent only for a run that is still
    // active.
    if (!runStillActive) rig.set([](CoordinatorStatus& s) { s.setupCheck.active = false; });

    // Escape in another window of the application leaves the wizard open.
    rig.panel->pressEscape();
    EXPECT_TRUE(window.visible);
    window.pressEscape();
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(rig.presenter->isWindowOpen());
    EXPECT_FALSE(rig.presenter->wizardScreenFrame());
    EXPECT_TRUE(rig.identify->numberWindows().empty());
    EXPECT_EQ(rig.coordinator.wizardStops, runStillActive ? 1 : 0);

    // A later close of the same window runs nothing more.
    rig.set([](CoordinatorStatus& s) { s.setupCheck.active = true; });
    window.show(true);
    window.userClose();
    EXPECT_EQ(rig.coordinator.wizardStops, runStillActive ? 1 : 0);
  }
}

TEST(TouchSetupWindowPresenterWizard, AWindowOpenedFromInsideTheFinishStaysOpen) {
  SetupRig rig;
  rig.wizard(false);
  auto& wizard = rig.window();
  // The calibration opens inside the coordinator's stop, while the wizard close is still running.
  rig.coordinator.afterWizardStop = [&rig] { rig.calibrate(); };
  wizard.userClose();
  ASSERT_TRUE(rig.presenter->isWindowOpen());
  EXPECT_EQ(rig.window().spec.kind, WindowSpec::Kind::coveringOverlay);
  EXPECT_TRUE(rig.window().visible);
  EXPECT_FALSE(rig.presenter->wizardScreenFrame());
  // The single nullopt report is the calibration opening. The wizard close adds no report.
  EXPECT_EQ(rig.reports, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(TouchSetupWindowPresenterWizard, AWindowThatOpenedWhileTheRunStartedEndsThatRunAtOnce) {
  SetupRig rig;
  // Something opens the calibration overlay while the coordinator starts the run.
  rig.coordinator.beforeWizardStart = [&rig] { rig.calibrate(); };
  rig.wizard(false);
  EXPECT_EQ(rig.coordinator.wizardStarts, 1);
  EXPECT_EQ(rig.coordinator.wizardStops, 1);
  EXPECT_EQ(rig.window().spec.kind, WindowSpec::Kind::coveringOverlay);
  EXPECT_EQ(rig.windows->opened.size(), 2u);  // the panel and the overlay
}

TEST(TouchSetupWindowPresenterWizard, MoveWindowFollowsANewDisplayOnly) {
  SetupRig rig;
  rig.wizard(false);
  const auto& actions = rig.presenter->wizardView()->actions();
  auto& window = rig.window();
  // An empty frame and the display the wizard is already on both leave the window where it is.
  actions.moveWindow(Rect());
  actions.moveWindow(kMainScreen);
  EXPECT_EQ(window.contentFrameChanges, 0);
  actions.moveWindow(kTouchScreen);
  EXPECT_EQ(window.contentFrameChanges, 1);
  EXPECT_EQ(window.frame(), TouchSetupWindowPresenter::wizardContentRect(kTouchScreen, rig.windows->screenList, kTitleBar));
  EXPECT_EQ(rig.presenter->wizardScreenFrame(), kTouchScreen);
}

TEST(TouchSetupWindowPresenterWizard, AdjustAlignmentCalibratesTheOneTouchscreenOrTheSharedDisplay) {
  const struct {
    const char* name;
    bool perTouchscreen;
    std::vector<TouchscreenScreenBinding> bindings;
    bool opens;
    bool device;
  } cases[] = {
      {"shared routing", false, {}, true, false},
      {"one touchscreen", true, {binding(7, true)}, true, true},
      {"no touchscreen", true, {}, false, false},
      {"two touchscreens", true, {binding(7, true), binding(8, true)}, false, false},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    rig.coordinator.update([&](CoordinatorStatus& s) {
      s.routing.usesDeviceScreenBindings = c.perTouchscreen;
      s.routing.bindings = c.bindings;
    });
    rig.wizard(false);
    // The action is taken before the close and run after it, so it must still work with the wizard
    // gone.
    const auto adjust = rig.presenter->wizardView()->actions().adjustAlignment;
    rig.window().userClose();
    adjust();
    EXPECT_EQ(rig.presenter->isWindowOpen(), c.opens) << c.name;
    ASSERT_EQ(rig.coordinator.calibrationBegins.size(), c.opens ? 1u : 0u) << c.name;
    if (!c.opens) continue;
    // Per-touchscreen routing with exactly one binding calibrates that touchscreen, token 7. Zero
    // or two bindings open nothing.
    EXPECT_EQ(rig.coordinator.calibrationBegins.front().device, c.device) << c.name;
    EXPECT_EQ(rig.coordinator.calibrationBegins.front().touchscreen,
              c.device ? std::optional(DeviceConnectionToken{7}) : std::nullopt)
        << c.name;
  }
}

TEST(TouchSetupWindowPresenterCalibration, RefusalsComeInOrderAndOnlyTheLastThreeAreReported) {
  const std::optional<std::string> none;
  const std::string touchActive(TouchSetupWindowPresenter::kTouchStillActive);
  const std::string noInput(TouchSetupWindowPresenter::kNoTouchObserved);
  const std::string noStart(TouchSetupWindowPresenter::kCalibrationDidNotStart);
  const struct {
    const char* name;
    std::function<void(SetupRig&)> arrange;
    std::optional<TouchscreenScreenBinding> bound;
    std::vector<std::optional<std::string>> reports;
  } cases[] = {
      {"a calibration runs", [](SetupRig& rig) {
         rig.set([](CoordinatorStatus& s) { s.calibration.active = true; });
         rig.coordinator.activeTouchSequence = true;
       }, std::nullopt, {}},
      {"a run is active", [](SetupRig& rig) {
         rig.set([](CoordinatorStatus& s) { s.setupCheck.active = true; });
         rig.coordinator.activeTouchSequence = true;
       }, std::nullopt, {}},
      {"a finger is down, before missing input", [](SetupRig& rig) {
         rig.coordinator.activeTouchSequence = true;
         rig.coordinator.observedTouchInput = false;
       }, std::nullopt, {touchActive}},
      {"no input seen, before a failing begin", [](SetupRig& rig) {
         rig.coordinator.observedTouchInput = false;
         rig.coordinator.sharedBegin.reset();
       }, std::nullopt, {noInput}},
      {"the shared begin is refused", [](SetupRig& rig) { rig.coordinator.sharedBegin.reset(); }, std::nullopt, {noStart}},
      {"a binding without a display", [](SetupRig&) {}, binding(7, false), {noStart}},
      {"shared: opens", [](SetupRig&) {}, std::nullopt, {none}},
      {"one touchscreen: opens", [](SetupRig&) {}, binding(7, true), {none}},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    c.arrange(rig);
    rig.calibrate(c.bound);
    EXPECT_EQ(rig.reports, c.reports) << c.name;
    // Only a single nullopt report means the overlay opened, and only then is the panel hidden.
    const bool opened = c.reports.size() == 1 && !c.reports.front();
    EXPECT_EQ(rig.presenter->isWindowOpen(), opened) << c.name;
    EXPECT_EQ(rig.panel->visible, !opened) << c.name;
  }
}

TEST(TouchSetupWindowPresenterCalibration, TheOverlayCoversTheDisplayAndItsCloseEndsTheSession) {
  for (const bool device : {false, true}) {
    SetupRig rig;
    rig.calibrate(device ? std::optional(binding(7, true)) : std::nullopt);
    ASSERT_TRUE(rig.presenter->isWindowOpen());
    auto& window = rig.window();
    EXPECT_EQ(window.spec.kind, WindowSpec::Kind::coveringOverlay);
    EXPECT_TRUE(window.spec.floating);
    // The overlay covers exactly the touch screen frame, floats, and is activated.
    EXPECT_EQ(window.frame(), kTouchScreen);
    EXPECT_TRUE(window.lastShowActivated);
    EXPECT_EQ(rig.windows->activations, 1);
    const auto id = rig.coordinator.calibrationBegins.front().id;
    const auto view = std::get<std::shared_ptr<CalibrationView>>(window.content);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rig.presenter->calibrationView(), view);

    // Cancelling ends the session with the id and kind it began with, and leaves the coordinator's
    // calibration inactive.
    view->cancel();
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(rig.presenter->isWindowOpen());
    ASSERT_EQ(rig.coordinator.calibrationEnds.size(), 1u);
    EXPECT_EQ(rig.coordinator.calibrationEnds.front().id, id);
    EXPECT_EQ(rig.coordinator.calibrationEnds.front().device, device);
    EXPECT_FALSE(rig.coordinator.status().calibration.active);
  }
}

}  // namespace
}  // namespace orvelo
