// The Overview page's model: the action slot (the first case that applies, or the group of the
// last), the card's lines for one and for several connections, and what the page's presses ask
// of the coordinator, the support report presenter, the updater and the application.

#include "app/overview/StatusView.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/AppUpdater.h"
#include "app/shell/HelpView.h"
#include "app/identify/IdentifyPresenter.h"
#include "app/support/SupportReportPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/setup/TouchSetupWizardView.h"
#include "foundation/ManualMainQueue.h"
#include "ports/NullUpdaterBackend.h"
#include "settings/TouchSettings.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using testing::FakeWindowHandle;
using testing::FakeWindowSystem;
using State = TouchConnectionStatus::State;
using Route = TouchConnectionStatus::OutputRoute;
using ActionKind = OverviewAction::Kind;

TouchConnectionStatus pageRow(State state, std::optional<std::int64_t> contacts = std::nullopt) {
  TouchConnectionStatus status;
  status.id = Uuid::random();
  status.state = state;
  status.maximumObservedContacts = contacts;
  status.outputRoute = Route::routed;
  return status;
}

struct PageRig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<FakeUiCoordinator> coordinator = std::make_shared<FakeUiCoordinator>();
  // The root holds a reference to `*coordinator`, so `coordinator` must be declared above it:
  // members are built in declaration order, and the same rule puts `clock` ahead of `queue`.
  ContentView root{*coordinator, AppInfo({})};
  std::vector<TouchSetupPermission> permissionRequests;
  int helpShown = 0;
  int quits = 0;
  // Starts empty, so until a test opens a panel, the `presentingWindow` service below hands out a
  // null handle.
  std::shared_ptr<FakeWindowHandle> panel;
  std::shared_ptr<StatusView> page;

  // Fills every service the page reaches before `StatusView::make` runs. The lambdas capture
  // `this`, so a rig must stay where it was built and never be copied or moved.
  PageRig() {
    root.services().settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
    // The archive callback does nothing, so a review can open the presenter's window without
    // writing any file.
    root.services().supportReports = std::make_shared<SupportReportPresenter>(
        windows, queue, [](const SupportDiagnosticPackage&, const std::filesystem::path&, SupportArchiveCompletion) {});
    root.services().updater = AppUpdater::make(std::make_shared<NullUpdaterBackend>(), queue, true);
    // The page test later checks that the support report presenter samples from this same
    // coordinator.
    root.services().rawSampleSource = coordinator;
    root.services().presentingWindow = [this] { return std::static_pointer_cast<WindowHandle>(panel); };
    root.services().showHelp = [this] { ++helpShown; };
    root.services().quit = [this] { ++quits; };
    root.services().openPermissionSettings = [this](TouchSetupPermission p) { permissionRequests.push_back(p); };
    page = StatusView::make(root);
  }
  // Each draw starts from a default `CoordinatorStatus`, so nothing set by an earlier draw carries
  // over; for example, a device name given once is gone in the next draw. Publishing comes first,
  // then the root refreshes, then the page observes, so each step reads what the step before
  // produced.
  void draw(const std::function<void(CoordinatorStatus&)>& setup) {
    CoordinatorStatus state;
    setup(state);
    coordinator->publish(state);
    root.refresh();
    page->observe();
  }
};

// The cases are grouped by letter, a to g, in order of precedence: a missing permission (a) wins
// over an open touch check (b), and so on down to the settings fallback (g). Two neighbouring
// cases differ in one field to show where one letter gives way to the next.
TEST(StatusView, TheActionSlotShowsTheFirstCaseThatApplies) {
  // The flags default to true, so a case names only the kind and label unless the action is
  // disabled or drawn without a border.
  struct Expected {
    ActionKind kind;
    std::string_view label;
    bool enabled = true;
    bool bordered = true;
  };
  struct Case {
    const char* name;
    std::function<void(CoordinatorStatus&)> setup;
    std::vector<Expected> expected;
    // A touch check can be offered.
    bool canOffer = false;
  };
  // Shared base for the e cases: a touchscreen was detected, capture was released, and it can be
  // requested again.
  const auto releasedCapture = [](CoordinatorStatus& s) {
    s.connection.hasDetectedTouchscreen = true;
    s.capture.releases.set(CaptureRelease::released, true);
    s.capture.canRequest = true;
  };
  const Case cases[] = {
      {"a input access even with the touch check open",
       [](auto& s) {
         // The touch check is open too, yet the missing permission still takes the slot.
         s.permissions.required = TouchSetupPermission::inputMonitoring;
         s.setupCheck.active = true;
       },
       {{ActionKind::openPermissionSettings, "Show How to Allow Touch Input"}}},
      {"a input control", [](auto& s) { s.permissions.required = TouchSetupPermission::accessibility; },
       {{ActionKind::openPermissionSettings, "Show How to Allow Input Control"}}},
      {"a not while paused",
       [](auto& s) {
         // The same missing permission as the case above, but paused: the slot is empty rather
         // than pointing to settings.
         s.capture.paused = true;
         s.permissions.required = TouchSetupPermission::accessibility;
       },
       {}},
      {"b the open touch check, even paused, disabled while calibrating",
       [](auto& s) {
         // Paused does not hide an open touch check. Calibration disables the button but keeps it
         // in the slot.
         s.capture.paused = true;
         s.setupCheck.active = true;
         s.calibration.active = true;
       },
       {{ActionKind::touchCheck, "Show Touch Check", false}}},
      {"c a retry due",
       [](auto& s) {
         // With `canOffer` true this state offers a new touch check; the next case repeats it
         // without `canOffer` and falls through to cancelling the selection.
         s.connection.deferredModeRetryAttachment = Uuid::random();
         s.capture.choosingTouchscreen = true;
       },
       {{ActionKind::touchCheck, "Check Touch Input…"}},
       true},
      {"c needs a touchscreen to check",
       [](auto& s) {
         s.connection.deferredModeRetryAttachment = Uuid::random();
         s.capture.choosingTouchscreen = true;
       },
       {{ActionKind::cancelSelection, "Cancel Selection"}}},
      {"d a choice while paused",
       [](auto& s) {
         s.capture.paused = true;
         s.capture.choosingTouchscreen = true;
       },
       {{ActionKind::cancelSelection, "Cancel Selection"}}},
      {"e one row after a mode trial",
       [&](auto& s) {
         // After a mode trial, one released row gets a basic-touch reconnect label, while two rows
         // (the next case) get the generic capture label.
         releasedCapture(s);
         s.capture.releases.set(CaptureRelease::modeTrial, true);
         s.connection.rows = {pageRow(State::released)};
       },
       {{ActionKind::requestCapture, "Reconnect for Basic Touch"}}},
      {"e two rows after a mode trial",
       [&](auto& s) {
         releasedCapture(s);
         s.capture.releases.set(CaptureRelease::modeTrial, true);
         s.connection.rows = {pageRow(State::released), pageRow(State::released)};
       },
       {{ActionKind::requestCapture, "Try Touch Capture"}}},
      {"e watching, the released touchscreen can be chosen",
       [&](auto& s) {
         releasedCapture(s);
         // Watching for touch after a release offers capture only if the released touchscreen can
         // be chosen; otherwise the next case shows settings.
         s.capture.watchingForTouchAfterRelease = true;
         s.capture.canChooseReleasedTouchscreen = true;
       },
       {{ActionKind::requestCapture, "Try Touch Capture"}}},
      {"e not while watching for touch: settings",
       [&](auto& s) {
         releasedCapture(s);
         s.capture.watchingForTouchAfterRelease = true;
       },
       {{ActionKind::showSettings, "Screen & connection settings"}}},
      {"f paused", [](auto& s) {
         // Connected but paused leaves the slot empty.
         s.connection.isConnected = true;
         s.capture.paused = true;
       }, {}},
      {"f waiting for the display",
       [](auto& s) {
         s.connection.hasDetectedTouchscreen = true;
         auto row = pageRow(State::detected);
         // A detected row whose output waits for a display also empties the slot.
         row.outputRoute = Route::waitingForDisplay;
         s.connection.rows = {row};
       },
       {}},
      {"g touch check, disabled while calibrating",
       [](auto& s) {
         s.connection.isConnected = true;
         // An awaiting-touch row with `canOffer` gives a touch check, disabled while calibration
         // runs.
         s.calibration.active = true;
         s.connection.rows = {pageRow(State::awaitingTouch)};
       },
       {{ActionKind::touchCheck, "Check Touch Input…", false}},
       true},
      {"g the support report stands in",
       [](auto& s) {
         s.connection.hasDetectedTouchscreen = true;
         // An unconfirmed mode write leaves the slot empty; per the case name, the support report
         // offer takes its place.
         s.capture.releases.set(CaptureRelease::unconfirmedModeWrite, true);
       },
       {}},
      {"g settings", [](auto& s) { s.connection.isConnected = true; }, {{ActionKind::showSettings, "Screen & connection settings"}}},
      {"g settings and capture while watching for a first touch",
       [](auto& s) {
         s.connection.hasDetectedTouchscreen = true;
         s.capture.canRequest = true;
         // The only case with two actions: settings first, then capture without a border.
         s.connection.rows = {pageRow(State::observing)};
       },
       {{ActionKind::showSettings, "Screen & connection settings"}, {ActionKind::requestCapture, "Try Touch Capture", true, false}}},
      {"g nothing seen", [](auto&) {}, {}},
  };
  // Each case gets a fresh rig, so no state leaks between cases. A size mismatch fails the
  // `ASSERT`, which returns from the whole test and skips the remaining cases, not just this one.
  for (const auto& c : cases) {
    PageRig rig;
    rig.coordinator->canOfferSetup = c.canOffer;
    rig.draw(c.setup);
    const auto slot = rig.page->actionSlot();
    ASSERT_EQ(slot.size(), c.expected.size()) << c.name;
    for (std::size_t index = 0; index < slot.size(); ++index) {
      EXPECT_EQ(slot[index].kind, c.expected[index].kind) << c.name;
      EXPECT_EQ(slot[index].label, c.expected[index].label) << c.name;
      EXPECT_EQ(slot[index].enabled, c.expected[index].enabled) << c.name;
      EXPECT_EQ(slot[index].bordered, c.expected[index].bordered) << c.name;
    }
  }
}

TEST(StatusView, TheCardListsSeveralConnectionsAndDetailsTheOnlyOne) {
  PageRig rig;
  rig.draw([](auto& s) {
    s.connection.isConnected = true;
    s.connection.connectedDeviceName = "Panel 15";
    // With two rows the headline counts them, the rows are listed, and neither a device line nor
    // the single-connection detail appears, even though a device name is set.
    s.connection.rows = {pageRow(State::basicTouch, 1), pageRow(State::independentTouch, 3)};
  });
  auto card = rig.page->card();
  EXPECT_EQ(card.symbol, "display");
  EXPECT_EQ(card.headline, "2 touchscreens detected");
  EXPECT_EQ(card.rows.size(), 2U);
  EXPECT_EQ(card.deviceLine, std::nullopt);
  EXPECT_EQ(card.single, std::nullopt);

  // Paused: the headline says so, and the only row's three contacts show as a caption.
  auto threeContacts = pageRow(State::independentTouch, 3);
  // `pageRow` already routes the row, so this flag turns into an evidence line.
  threeContacts.scrollSubmitted = true;
  rig.draw([&](auto& s) {
    s.connection.isConnected = true;
    s.capture.paused = true;
    s.connection.rows = {threeContacts};
  });
  card = rig.page->card();
  EXPECT_EQ(card.headline, "Orvelo is paused");
  EXPECT_TRUE(card.rows.empty());
  // This draw sets no device name, so the device line falls back to the generic word.
  EXPECT_EQ(card.deviceLine, "Touchscreen");
  ASSERT_TRUE(card.single);
  EXPECT_EQ(card.single->title, "3 simultaneous contacts observed");
  EXPECT_EQ(card.single->evidence, std::vector<std::string_view>{"Scroll sent to the desktop"});
  EXPECT_FALSE(card.offersSupportReport);
  // Not paused, the headline is that title already.
  rig.draw([&](auto& s) {
    s.connection.isConnected = true;
    s.connection.rows = {threeContacts};
  });
  // Unpaused, the headline already carries the contact count, so the detail drops its own title.
  EXPECT_EQ(rig.page->card().single->title, std::nullopt);

  // The recovery note, unless the headline already waits for that recovery.
  auto recovering = pageRow(State::released);
  recovering.modeRecoveryPending = true;
  rig.draw([&](auto& s) {
    s.connection.isConnected = true;
    s.connection.rows = {recovering};
  });
  EXPECT_TRUE(rig.page->card().single->showsRecoveryNote);
  // The same recovering row without `isConnected` changes the symbol and the headline, hides the
  // recovery note and offers a support report.
  rig.draw([&](auto& s) { s.connection.rows = {recovering}; });
  card = rig.page->card();
  EXPECT_EQ(card.symbol, "cable.connector");
  EXPECT_EQ(card.headline, "Multi-touch paused");
  EXPECT_FALSE(card.single->showsRecoveryNote);
  EXPECT_TRUE(card.offersSupportReport);
}

TEST(StatusView, TheGuidanceHidesWhileTheTouchCheckIsOpenUnlessAPermissionIsMissing) {
  PageRig rig;
  rig.draw([](auto& s) {
    s.connection.isConnected = true;
    s.setupCheck.active = true;
  });
  // An open touch check replaces the headline and hides the guidance.
  EXPECT_EQ(rig.page->card().headline, "Touch check open");
  EXPECT_EQ(rig.page->card().guidance, std::nullopt);
  rig.draw([](auto& s) {
    s.connection.isConnected = true;
    s.setupCheck.active = true;
    // A missing permission takes the headline back and brings its guidance, even with the check
    // open.
    s.permissions.required = TouchSetupPermission::accessibility;
  });
  EXPECT_EQ(rig.page->card().headline, "Allow pointer and gesture control");
  EXPECT_EQ(rig.page->card().guidance,
            "Allow Orvelo to post pointer and key input: it needs an X display, or write access to /dev/uinput. "
            "Orvelo will check again automatically.");
}

TEST(StatusView, PressesReachTheCoordinatorThePresentersAndTheApplication) {
  PageRig rig;
  // The label is left empty: the test expects the page to act on the kind, the `enabled` flag and
  // the permission only.
  const auto press = [&](ActionKind kind, std::optional<TouchSetupPermission> permission = std::nullopt, bool enabled = true) {
    rig.page->perform({.kind = kind, .label = "", .enabled = enabled, .bordered = true, .permission = permission});
  };
  press(ActionKind::openPermissionSettings, TouchSetupPermission::accessibility);
  press(ActionKind::cancelSelection);
  press(ActionKind::requestCapture);
  // The disabled press adds nothing, so the coordinator counts exactly one capture request.
  press(ActionKind::requestCapture, std::nullopt, false);
  EXPECT_EQ(rig.permissionRequests, std::vector{TouchSetupPermission::accessibility});
  EXPECT_EQ(rig.coordinator->selectionCancels, 1);
  EXPECT_EQ(rig.coordinator->captureRequests, 1);
  EXPECT_FALSE(rig.root.showingSettings());
  press(ActionKind::showSettings);
  EXPECT_TRUE(rig.root.showingSettings());

  // A fresh package, the coordinator as the sample source, the panel hidden first.
  rig.panel = std::static_pointer_cast<FakeWindowHandle>(
      rig.windows->open({.kind = WindowSpec::Kind::panel, .title = "Orvelo", .contentSize = {460, 620}}, HelpView{}));
  rig.panel->show(true);
  // One review asks the coordinator for exactly one new package.
  rig.page->reviewSupportReport();
  EXPECT_EQ(rig.coordinator->supportPackagesMade, 1);
  const auto& presenter = *rig.root.services().supportReports;
  ASSERT_TRUE(presenter.window());
  EXPECT_EQ(presenter.sampler(), rig.coordinator);
  EXPECT_FALSE(rig.panel->isVisible());

  // Drains the queued tasks before the footer is read.
  rig.queue->runUntilIdle();
  const auto footer = rig.page->footer();
  // No update source: no error and no button.
  EXPECT_EQ(footer.startupError, std::nullopt);
  EXPECT_FALSE(footer.offersUpdateChecks);
  EXPECT_FALSE(footer.canCheckForUpdates);
  rig.page->showHelp();
  rig.page->quit();
  EXPECT_EQ(rig.helpShown, 1);
  EXPECT_EQ(rig.quits, 1);
}

TEST(StatusView, TheTouchCheckClearsTheMessageOpensTheWizardAndKeepsItsReport) {
  PageRig rig;
  // One 1920×1080 display, matching the single screen the window system lists below.
  const auto topology = [] {
    return DisplayTopology({DisplayInfo(Rect({0, 0}, {1920, 1080}), std::nullopt, "Main", 1, false)});
  };
  rig.windows->screenList = {{Rect({0, 0}, {1920, 1080}), Rect({0, 0}, {1920, 1050}), 1, "main"}};
  auto identify = std::make_shared<IdentifyPresenter>(rig.windows, rig.queue, topology);
  auto setupWindows = std::make_shared<TouchSetupWindowPresenter>(rig.windows, topology);
  rig.root.services().identify = identify;
  rig.root.services().setupWindows = setupWindows;
  int changes = 0;
  // Counts the page's change notifications; the refused calibration below must raise exactly one.
  rig.page->onChange = [&changes] { ++changes; };

  // Only the kind is given; every other field keeps its default.
  rig.page->perform({.kind = ActionKind::touchCheck});
  ASSERT_TRUE(setupWindows->isWindowOpen());
  EXPECT_EQ(rig.coordinator->wizardBegins, 1);
  // A calibration from inside the wizard (which closes first) is refused: its text lands here.
  auto& window = static_cast<FakeWindowHandle&>(*setupWindows->window());
  const auto wizard = std::get<std::shared_ptr<TouchSetupWizardView>>(window.content);
  // The window closes before the wizard's alignment action runs, and the test expects the page to
  // receive that refusal as its setup message.
  window.userClose();
  wizard->actions().adjustAlignment();
  ASSERT_TRUE(rig.page->setupMessage());
  EXPECT_EQ(rig.page->card().setupMessage, rig.page->setupMessage());
  EXPECT_EQ(changes, 1);

  // Opening the touch check again clears the earlier message.
  rig.page->perform({.kind = ActionKind::touchCheck});
  EXPECT_EQ(rig.page->setupMessage(), std::nullopt);

  // The page shown again starts without the last report, and without a preset refusal.
  auto& again = static_cast<FakeWindowHandle&>(*setupWindows->window());
  const auto secondWizard = std::get<std::shared_ptr<TouchSetupWizardView>>(again.content);
  again.userClose();
  secondWizard->actions().adjustAlignment();
  ASSERT_TRUE(rig.page->setupMessage());
  // Observing again before the picker is used; the test then expects the picker to exist.
  rig.page->observe();
  ASSERT_NE(rig.page->picker(), nullptr);
  auto busy = rig.coordinator->status();
  busy.calibration.active = true;
  // Calibration is active and experience changes are refused, so choosing a preset leaves a
  // message on the picker.
  rig.coordinator->acceptsExperienceChanges = false;
  rig.coordinator->publish(busy);
  rig.page->picker()->choose(TouchExperiencePreset::precision);
  ASSERT_TRUE(rig.page->picker()->message());
  // Showing the page again clears both the setup message and the picker's refusal.
  rig.page->pageAppeared();
  EXPECT_EQ(rig.page->setupMessage(), std::nullopt);
  EXPECT_EQ(rig.page->picker()->message(), std::nullopt);
}

}  // namespace
}  // namespace orvelo
