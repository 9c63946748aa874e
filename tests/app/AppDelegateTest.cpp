// The application delegate's start-up, first-run window and automatic setup, as scenarios over
// the sim services and a presenter that records what the delegate asked of the windows.

#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/panel/MenuBarIcon.h"
#include "coordinator/HIDManagerHarness.h"
#include "foundation/Logger.h"
#include "platform/sim/SimSystemServices.h"
#include "routing/DisplayTopologyProvider.h"
#include "support/HidFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

// Any permission other than inputMonitoring prints as "accessibility".
std::string name(TouchSetupPermission permission) {
  return permission == TouchSetupPermission::inputMonitoring ? "inputMonitoring" : "accessibility";
}

// Records every request; closing a window tells its delegate first, as a real window would.
class RecordingPresenter final : public ShellPresenter {
 public:
  // Entries stay in the map after closing, with `open` set false, so ids remain valid for later
  // lookups such as windows.at(1).
  struct Window {
    OnboardingView view;
    std::weak_ptr<ShellWindowDelegate> delegate;
    bool open = true;
  };

  // Ids start at 1 and increase by one per window shown.
  ShellWindowID showOnboarding(OnboardingView view, std::weak_ptr<ShellWindowDelegate> delegate) override {
    const auto id = ++lastID_;
    calls.push_back("show " + name(view.permission));
    windows.emplace(id, Window{std::move(view), std::move(delegate)});
    return id;
  }
  void updateOnboarding(ShellWindowID window, TouchSetupPermission permission) override {
    calls.push_back("update " + name(permission));
    // at() throws for an id that was never shown.
    windows.at(window).view.permission = permission;
  }
  void closeWindow(ShellWindowID window) override {
    auto& entry = windows.at(window);
    // A second close of the same window records nothing and does not tell its delegate again.
    if (!entry.open) return;
    calls.push_back("close");
    if (const auto delegate = entry.delegate.lock()) delegate->windowWillClose(window);
    entry.open = false;
  }
  bool isIdentifyFlowOpen() const override { return identifyOpen; }
  bool isSetupWindowOpen() const override { return setupOpen; }
  // The request is recorded even when the wizard declines. Starting marks the wizard active and
  // the setup window open, which tests must undo before another prompt can happen.
  void presentWizardAutomatically(HIDManager& manager, const Uuid&) override {
    calls.push_back("wizard");
    if (!wizardStarts) return;
    manager.setupCheck().wizardActive().set(true);
    setupOpen = true;
  }

  // The open onboarding window, if any.
  std::optional<ShellWindowID> openWindow() const {
    // The map is ordered by id, so this is the earliest window still open.
    for (const auto& [id, window] : windows) {
      if (window.open) return id;
    }
    return std::nullopt;
  }

  std::vector<std::string> calls;
  std::map<ShellWindowID, Window> windows;
  bool identifyOpen = false;
  bool setupOpen = false;
  bool wizardStarts = true;

 private:
  // Only showOnboarding advances this counter.
  ShellWindowID lastID_ = 0;
};

// Members are initialised in declaration order, so the sim, folder, defaults and presenter all
// exist before the constructor body makes the delegate.
struct Shell {
  SimSystemServices sim = makeSimSystemServices();
  testing::TemporaryFolder folder;
  KeyValueStore defaults = KeyValueStore::inMemory();
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  std::optional<Uuid> attachment;
  std::shared_ptr<AppDelegate> delegate;

  // `managerOpens`: how the first opens of the HID manager end (notPermitted: Input Monitoring
  // is denied until granted). `coordinatorAnswers`: the coordinator names the attachment to set
  // up by itself, instead of `attachment`.
  explicit Shell(bool trusted = true, bool completed = false, std::vector<HidStatus> managerOpens = {},
                 bool coordinatorAnswers = false) {
    sim.permissions->setAccessibilityTrusted(trusted);
    if (!managerOpens.empty()) {
      sim.hid->setAccess(HidAccess::denied);
      sim.hid->setManagerOpenResults(std::move(managerOpens));
    }
    // The completed flag is written before the delegate is made, so the delegate reads it from its
    // first look.
    if (completed) (void)defaults.set(AppDelegate::kOnboardingCompletedKey, PlistValue(true));
    std::function<std::optional<Uuid>(HIDManager&)> injected;
    // The closure reads `attachment` when called, not when built, so tests can choose the
    // attachment after the shell exists. Left empty, it lets the delegate use the coordinator's
    // own answer.
    if (!coordinatorAnswers) injected = [this](HIDManager&) { return attachment; };
    AppDelegate::Environment environment{.services = sim.services,
                                         .defaults = defaults,
                                         .appSupportDirectory = folder.path(),
                                         .presenter = presenter,
                                         .automaticDisplaySetupAttachment = std::move(injected)};
    delegate = AppDelegate::make(std::move(environment));
  }

  HIDManager& manager() { return *delegate->hidManager(); }
  // Runs queued main-thread work until none is left, so status changes have reached the delegate.
  void settle() { sim.mainQueue->runUntilIdle(); }
  void launch() {
    delegate->applicationDidFinishLaunching();
    settle();
  }
  // One permission poll: the tick, then its reading.
  void poll() {
    sim.mainQueue->advance(1.0);
    settle();
  }
  void grantInputMonitoring() {
    sim.hid->setAccess(HidAccess::granted);
    poll();
  }
  // Plugs a multi-finger touchscreen and settles so the manager has already opened it and
  // published its row.
  std::shared_ptr<SimHidDevice> plug() {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    auto device = sim.hid->plug(std::move(script));
    settle();
    return device;
  }
  // The id of the first status row, or none when no touchscreen is listed.
  std::optional<Uuid> firstRow() {
    const auto& rows = manager().status().connection.rows;
    return rows.empty() ? std::nullopt : std::optional(rows.front().id);
  }
  bool completed() const { return defaults.boolForKey(AppDelegate::kOnboardingCompletedKey); }
};

// With Accessibility untrusted, the onboarding window opens on launch. Pausing capture closes it
// and resuming opens it again, while a completed onboarding shows nothing at all.
TEST(AppDelegateOnboarding, NothingShowsBeforeLaunchOrOnceCompleted) {
  for (const bool completed : {false, true}) {
    SCOPED_TRACE(completed);
    Shell shell(false, completed);
    shell.plug();
    ASSERT_TRUE(shell.manager().status().connection.hasDetectedTouchscreen);
    // Before launch the delegate asks nothing of the presenter, even with a touchscreen present.
    EXPECT_TRUE(shell.presenter->calls.empty());
    shell.launch();
    shell.manager().setTouchCapturePaused(true);
    shell.settle();
    shell.manager().setTouchCapturePaused(false);
    shell.settle();
    if (completed) {
      EXPECT_TRUE(shell.presenter->calls.empty());
    } else {
      EXPECT_EQ(shell.presenter->calls, (std::vector<std::string>{"show accessibility", "close", "show accessibility"}));
    }
  }
}

TEST(AppDelegateOnboarding, AChangedPermissionUpdatesTheOpenWindowInPlace) {
  // The manager's first open fails as not permitted, so Input Monitoring is what is missing at
  // launch.
  Shell shell(false, false, {HidStatus::notPermitted});
  shell.plug();
  shell.launch();
  ASSERT_TRUE(shell.manager().status().permissions.inputPermissionDenied);
  EXPECT_EQ(shell.presenter->calls, std::vector<std::string>{"show inputMonitoring"});

  // Input Monitoring granted: the touchscreen opens and Accessibility is what is missing now.
  shell.grantInputMonitoring();
  ASSERT_TRUE(shell.manager().status().connection.hasDetectedTouchscreen);
  EXPECT_EQ(shell.presenter->calls, (std::vector<std::string>{"show inputMonitoring", "update accessibility"}));
  // The first window shown has id 1.
  EXPECT_EQ(shell.presenter->windows.at(1).view.title(), "Allow pointer and gesture control");

  // Trust granted: onboarding is complete and the review's own close is not a dismissal.
  CaptureLogSink logs(LogLevel::info);
  shell.sim.permissions->setAccessibilityTrusted(true);
  shell.poll();
  EXPECT_EQ(shell.presenter->calls.back(), "close");
  EXPECT_TRUE(shell.completed());
  EXPECT_FALSE(logs.contains("Onboarding dismissed"));
}

// Granting Input Monitoring with no touchscreen present closes the window without completing
// onboarding; the accessibility step waits for a device.
TEST(AppDelegateOnboarding, InputMonitoringGrantedBeforeAnyTouchscreenWaitsForOne) {
  Shell shell(false, false, {HidStatus::notPermitted});
  shell.launch();
  EXPECT_EQ(shell.presenter->calls, std::vector<std::string>{"show inputMonitoring"});
  shell.grantInputMonitoring();
  EXPECT_EQ(shell.presenter->calls, (std::vector<std::string>{"show inputMonitoring", "close"}));
  EXPECT_FALSE(shell.completed());

  shell.plug();
  EXPECT_EQ(shell.presenter->calls.back(), "show accessibility");
}

// A pause closes the window, but it is not a dismissal by the user.
TEST(AppDelegateOnboarding, PausedCaptureClosesTheWindowWithoutCompletingIt) {
  Shell shell(false);
  shell.plug();
  shell.launch();
  ASSERT_TRUE(shell.presenter->openWindow());
  CaptureLogSink logs(LogLevel::info);
  shell.manager().setTouchCapturePaused(true);
  shell.settle();
  EXPECT_FALSE(shell.presenter->openWindow());
  EXPECT_FALSE(shell.completed());
  EXPECT_FALSE(logs.contains("Onboarding dismissed"));
}

// Both the close button and "set up later" complete onboarding and log the dismissal exactly once,
// and later capture changes reopen nothing.
TEST(AppDelegateOnboarding, ClosingByTheUserCompletesOnboardingOnce) {
  enum class Way { closeButton, setUpLater };
  for (const auto way : {Way::closeButton, Way::setUpLater}) {
    SCOPED_TRACE(static_cast<int>(way));
    Shell shell(false);
    shell.plug();
    shell.launch();
    const auto window = shell.presenter->openWindow();
    ASSERT_TRUE(window);
    CaptureLogSink logs(LogLevel::info);
    if (way == Way::closeButton) {
      shell.presenter->closeWindow(*window);
    } else {
      // setUpLater is reached through the view the presenter holds for that window.
      shell.presenter->windows.at(*window).view.setUpLater();
    }
    EXPECT_TRUE(shell.completed());
    EXPECT_EQ(testsupport::countLogLines(logs, "Onboarding dismissed"), 1u);

    // Later changes show nothing again.
    shell.manager().setTouchCapturePaused(true);
    shell.settle();
    shell.manager().setTouchCapturePaused(false);
    shell.settle();
    EXPECT_FALSE(shell.presenter->openWindow());
    EXPECT_EQ(testsupport::countLogLines(logs, "Onboarding dismissed"), 1u);
  }
}

TEST(AppDelegateAutomaticSetup, OpensOncePerAttachmentAndOnlyWhenNothingElseIsOpen) {
  Shell shell;
  shell.plug();
  shell.attachment = shell.firstRow();
  ASSERT_TRUE(shell.attachment);
  // Counts every wizard request, including the ones that declined to start.
  const auto wizardRequests = [&] { return std::count(shell.presenter->calls.begin(), shell.presenter->calls.end(), "wizard"); };
  // Publishing the identify state makes the delegate review whether to prompt.
  const auto nudge = [&] {
    shell.manager().publishIdentifyState();
    shell.settle();
  };
  nudge();
  EXPECT_EQ(wizardRequests(), 0) << "before launch";

  // Another window in the way.
  shell.presenter->identifyOpen = true;
  shell.launch();
  shell.presenter->identifyOpen = false;
  shell.presenter->setupOpen = true;
  nudge();
  EXPECT_EQ(wizardRequests(), 0);
  shell.presenter->setupOpen = false;

  // A wizard that declines to start is not remembered, so the next change tries again.
  shell.presenter->wizardStarts = false;
  nudge();
  EXPECT_EQ(wizardRequests(), 1);
  shell.presenter->wizardStarts = true;
  CaptureLogSink logs(LogLevel::info);
  nudge();
  EXPECT_EQ(wizardRequests(), 2);
  // Only the request that actually started the wizard is logged.
  EXPECT_EQ(testsupport::countLogLines(logs, "Automatic touchscreen setup opened"), 1u);

  // The wizard ends; the same attachment is not prompted again.
  shell.manager().setupCheck().wizardActive().set(false);
  shell.presenter->setupOpen = false;
  nudge();
  // The attachment was remembered once the wizard started, so ending it does not bring another
  // prompt.
  EXPECT_EQ(wizardRequests(), 2);
}

// A touchscreen that becomes ready shows only in its status row: that change alone brings the
// review.
TEST(AppDelegateAutomaticSetup, AChangedStatusRowAloneIsReviewed) {
  Shell shell;
  // Every review is recorded, but none is remembered, so each review that happens shows up as a
  // request.
  shell.presenter->wizardStarts = false;
  shell.plug();
  shell.attachment = shell.firstRow();
  shell.launch();
  const auto wizardRequests = [&] { return std::count(shell.presenter->calls.begin(), shell.presenter->calls.end(), "wizard"); };
  ASSERT_EQ(wizardRequests(), 1);

  auto rows = shell.manager().status().connection.rows;
  ASSERT_EQ(rows.size(), 1u);
  rows.front().readyForDisplaySelection = true;
  // Only the status row changes here; that alone must trigger a new review.
  HIDManagerTestAccess::publishStatuses(shell.manager(), std::move(rows));
  shell.settle();
  EXPECT_EQ(wizardRequests(), 2);
}

TEST(AppDelegateAutomaticSetup, FollowsTheCoordinatorsAnswerOncePerAttachment) {
  // The shell is trusted and already completed, and the coordinator names the attachment itself.
  Shell shell(true, true, {}, true);
  shell.plug();
  shell.launch();
  const auto wizardRequests = [&] { return std::count(shell.presenter->calls.begin(), shell.presenter->calls.end(), "wizard"); };
  EXPECT_EQ(wizardRequests(), 0) << "nothing to ask the user about";

  // The touchscreen's restored mode now awaits the user's guided decision.
  const auto row = shell.firstRow();
  ASSERT_TRUE(row);
  // Once the coordinator has mode questions for the row, it names that row for automatic setup.
  HIDManagerTestAccess::setModeQuestions(shell.manager(), row, std::nullopt);
  ASSERT_EQ(shell.manager().setupCheck().automaticDisplaySetupAttachment(), row);
  shell.settle();
  EXPECT_EQ(wizardRequests(), 1);

  // The check ends while the coordinator still names the attachment: it is not asked again.
  shell.manager().setupCheck().wizardActive().set(false);
  shell.presenter->setupOpen = false;
  shell.manager().publishIdentifyState();
  shell.settle();
  EXPECT_EQ(wizardRequests(), 1);
}

// The onboarding window holds off the wizard until it closes. A reattached touchscreen gets a new
// row id, and that new attachment is prompted again.
TEST(AppDelegateAutomaticSetup, NeverOverTheOnboardingWindowAndAReattachedScreenIsPromptedAgain) {
  Shell shell(false);
  const auto device = shell.plug();
  shell.attachment = shell.firstRow();
  shell.launch();
  ASSERT_TRUE(shell.presenter->openWindow());
  EXPECT_EQ(std::count(shell.presenter->calls.begin(), shell.presenter->calls.end(), "wizard"), 0);

  shell.sim.permissions->setAccessibilityTrusted(true);
  shell.poll();
  EXPECT_FALSE(shell.presenter->openWindow());
  // Closing onboarding on trust lets the pending automatic setup prompt right away.
  EXPECT_EQ(shell.presenter->calls.back(), "wizard");
  shell.manager().setupCheck().wizardActive().set(false);
  shell.presenter->setupOpen = false;

  shell.sim.hid->unplug(device);
  shell.settle();
  EXPECT_FALSE(shell.firstRow());
  shell.plug();
  const auto again = shell.firstRow();
  ASSERT_TRUE(again);
  // Reattachment yields a different id, so the earlier prompt does not cover it.
  EXPECT_NE(again, shell.attachment);
  shell.attachment = again;
  shell.manager().publishIdentifyState();
  shell.settle();
  EXPECT_EQ(std::count(shell.presenter->calls.begin(), shell.presenter->calls.end(), "wizard"), 2);
}

TEST(AppDelegate, PausesOnQuitAndIsNotKeptAliveBySubscriptions) {
  Shell shell;
  shell.settle();

  shell.delegate->applicationWillTerminate();
  // Quitting pauses capture synchronously, before any settling.
  EXPECT_TRUE(shell.manager().status().capture.paused);

  // Work still queued for the delegate finds it gone and does nothing.
  shell.manager().setCalibrating(true);
  std::weak_ptr<AppDelegate> weak = shell.delegate;
  shell.delegate.reset();
  // No subscription holds a strong reference to the delegate.
  EXPECT_TRUE(weak.expired());
  // The queued work must run without the delegate and without failing.
  shell.settle();
}

TEST(AppDelegate, TheCoordinatorReadsDisplaysThroughTheProviderThatRemembersInTheUserDefaults) {
  Shell shell;
  const auto uuid = DisplayIdentity::fromString("6F1C2B3A-0000-4000-8000-00000000AAAA");
  constexpr std::uint16_t kMaker = (1 << 10) | (2 << 5) | 3;  // "ABC"
  shell.sim.displays->setScreens({SimDisplayServices::SimScreen{
      .frame = Rect{0, 0, 1920, 1080}, .displayID = 1, .vendorNumber = kMaker, .modelNumber = 1,
      .uuid = uuid->uuidString()}});
  // The display as the coordinator last read it is the one the delegate's provider remembers.
  const DisplayInfo display = shell.manager().currentTopology().displays()[0];
  shell.delegate->topologyProvider()->rememberConfirmedDisplay(display);
  // The provider stores the display's maker and model numbers in the user defaults under the key
  // for its UUID.
  EXPECT_EQ(shell.defaults.object(DisplayIdentityContinuity::preferenceKey(*uuid)),
            PlistValue(PlistArray{PlistValue(kMaker), PlistValue(1)}));
}

// Calibration always shows the scope symbol. Otherwise, with an image, a template image is shown
// at full alpha when connected and 0.4 when not; without one, a filled or outline hand symbol
// shows connection.
TEST(MenuBarIcon, FollowsCalibrationConnectionAndTheImage) {
  using Kind = MenuBarIcon::Kind;
  struct Case {
    bool calibrating, connected, image;
    MenuBarIcon expected;
  };
  const std::vector<Case> cases = {
      {true, true, true, {Kind::systemSymbol, "scope"}},
      {true, false, false, {Kind::systemSymbol, "scope"}},
      {false, true, true, {Kind::templateImage, {}, 1.0}},
      {false, false, true, {Kind::templateImage, {}, 0.4}},
      {false, true, false, {Kind::systemSymbol, "hand.point.right.fill"}},
      {false, false, false, {Kind::systemSymbol, "hand.point.right"}},
  };
  for (const auto& test : cases) {
    // The three flags are streamed so a failing case can be identified.
    EXPECT_EQ(menuBarIcon(test.calibrating, test.connected, test.image), test.expected)
        << test.calibrating << test.connected << test.image;
  }
}

}  // namespace
}  // namespace orvelo
