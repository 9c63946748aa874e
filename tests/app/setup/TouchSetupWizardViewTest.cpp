// The setup wizard window's view: what its step area holds, how it reacts to the check's state,
// the display choice's actions and where it keeps the window.

#include "app/setup/TouchSetupWizardView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/setup/TouchSetupWindowPresenter.h"
#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

// A named namespace of its own: unity builds join this file with the other app tests.
namespace orvelo::wizard_view_test {

using testing::FakeUiCoordinator;
using testing::FakeWindowSystem;
using Step = TouchSetupWizardStep;

// kTouch starts at x 1920, the width of kMain, so the two frames sit side by side without
// overlapping. The placement tests can then tell which display the window was moved to by
// comparing frames.
constexpr Rect kMain(0, 0, 1920, 1080);
constexpr Rect kTouch(1920, 0, 1280, 800);

// This is the rig's default layout: Main with identity 1 first, then Touch with identity 2. The
// choice tests rely on that order when they pick buttons[1] as the touch display.
DisplayTopology twoDisplays() {
  return testing::topology({testing::display(kMain, testing::displayIdentity(1), 1, "Main"),
                            testing::display(kTouch, testing::displayIdentity(2), 2, "Touch")});
}

// This is installed as the coordinator's displayOptions. Each display becomes one option numbered
// by its 1-based position, so the two-display layout yields numbers 1 and 2, the set the badge
// tests expect to see shown.
std::vector<TouchscreenDisplayOption> optionsOf(const DisplayTopology& topology) {
  std::vector<TouchscreenDisplayOption> options;
  for (std::size_t i = 0; i < topology.displays().size(); ++i) {
    const auto& display = topology.displays()[i];
    // The identity is dereferenced without a check, so every display passed in must carry one, as
    // the testing::display helpers used here provide.
    options.push_back({TouchscreenDisplayTarget::stable(*display.identity), display.name, static_cast<std::int64_t>(i + 1),
                       std::nullopt, false});
  }
  return options;
}

// The rig owns the view and every callback the view can reach, recording each call in a counter or
// list so tests can assert how often and with what the view acted. All the lambdas capture this,
// so a rig has to stay where it was built while its view lives.
struct WizardRig {
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  FakeUiCoordinator coordinator;
  DisplayTopology current = twoDisplays();
  // This is what WindowPresence.read returns. The close callback sets it to false, so after a
  // close the view sees its window as gone.
  bool presented = true;
  int closes = 0;
  std::vector<std::set<std::int64_t>> badges;  // every showDisplayNumbers
  int badgeHides = 0;
  std::vector<Rect> moves;
  int alignments = 0;
  std::vector<TouchSetupPermission> settingsOpened;
  std::shared_ptr<TouchSetupWizardView> view;

  // With withMove false, moveWindow stays null and the view is built with no way to move its
  // window.
  explicit WizardRig(bool withMove = true) {
    // The window system starts active. The announcement test turns this off to check the view
    // stays silent in the background.
    windows->active = true;
    coordinator.displayOptions = optionsOf;
    // The starting state is an active, connected check with Accessibility trusted, on the
    // confirmSingle step. That is the single-finger step on which placement can finish the check
    // once a bound display is known.
    setState([](CoordinatorStatus& s) {
      s.setupCheck.active = true;
      s.connection.isConnected = true;
      s.permissions.accessibilityTrusted = true;
      s.setupCheck.step = Step::confirmSingle();
    });
    // Designated initializers must follow the declaration order of Actions. moveWindow is named as
    // nullptr here so it can be filled in afterwards.
    TouchSetupWizardView::Actions actions{
        .showDisplayNumbers = [this](const DisplayTopology&, const std::set<std::int64_t>& n) { badges.push_back(n); },
        .hideDisplayNumbers = [this] { ++badgeHides; },
        .moveWindow = nullptr,
        .adjustAlignment = [this] { ++alignments; },
    };
    if (withMove) actions.moveWindow = [this](const Rect& frame) { moves.push_back(frame); };
    // The topology getter returns rig.current on every call, so a test changes the layout simply
    // by assigning current. The settings callback records each permission the view asks to open.
    view = std::make_shared<TouchSetupWizardView>(
        coordinator,
        WindowPresence{.read = [this] { return presented; },
                       .close = [this] {
                         presented = false;
                         ++closes;
                       }},
        std::move(actions),
        TouchSetupWizardView::Surroundings{windows, [this] { return current; }, queue,
                                           [this](TouchSetupPermission p) { settingsOpened.push_back(p); }, nullptr});
  }
  // Status changes go through coordinator.update rather than editing the status fields directly.
  void setState(const std::function<void(CoordinatorStatus&)>& change) {
    coordinator.update(change);
  }
  // The check waits for the user to choose among the current displays.
  void choosing() {
    coordinator.wizardFacts.wizardNeedsDisplaySelection = true;
    coordinator.wizardFacts.wizardCanContinueInputCheck = true;
    // A fresh random epoch marks a new selection round. Replacing it after a choice has been drawn
    // makes the view treat that choice as outdated.
    coordinator.displaySelectionEpoch = Uuid::random();
  }
};

// The order of precedence is waiting block, then display choice, then step content. Each branch is
// exposed by clearing the flag of the one above it.
TEST(TouchSetupWizardView, TheMainBlockIsTheWaitingBlockThenTheChoiceThenTheStep) {
  WizardRig rig;
  rig.coordinator.wizardFacts.wizardWaitingToContinue = true;
  rig.choosing();
  // Called with (false, false), the content keeps the heading and the full waiting instruction.
  // With both flags true, the heading is dropped and the minimal instruction is used.
  const auto waiting = rig.view->wizardContent(false, false);
  ASSERT_TRUE(std::holds_alternative<WizardWaitingBlock>(waiting.main));
  EXPECT_TRUE(std::get<WizardWaitingBlock>(waiting.main).showsIcon);
  EXPECT_EQ(std::get<WizardWaitingBlock>(waiting.main).instruction, TouchSetupWizardTexts::kWaitingInstruction);
  EXPECT_FALSE(waiting.liveReadout) << "no readout while waiting";
  const auto minimal = rig.view->wizardContent(true, true);
  EXPECT_FALSE(minimal.showsHeading);
  EXPECT_EQ(std::get<WizardWaitingBlock>(minimal.main).instruction, TouchSetupWizardTexts::kMinimalWaitingInstruction);

  rig.coordinator.wizardFacts.wizardWaitingToContinue = false;
  const auto choice = rig.view->wizardContent(false, false);
  ASSERT_TRUE(std::holds_alternative<WizardDisplaySelection>(choice.main));
  // There are two buttons, one per option that optionsOf builds for the two-display layout.
  EXPECT_EQ(std::get<WizardDisplaySelection>(choice.main).buttons.size(), 2u);
  EXPECT_FALSE(choice.liveReadout) << "no readout during the choice";

  rig.coordinator.wizardFacts.wizardNeedsDisplaySelection = false;
  // A pressed touch signal gives the step the detected-input title and the contact readout. The
  // live readout text appears in the (true, true) form.
  rig.coordinator.wizardFacts.wizardTouchSignal = TouchSetupWizardTexts::TouchSignal::pressed;
  const auto step = rig.view->wizardContent(false, false);
  ASSERT_TRUE(std::holds_alternative<WizardStepContent>(step.main));
  EXPECT_EQ(std::get<WizardStepContent>(step.main).title, "Touch input detected");
  EXPECT_TRUE(step.showsContactReadout);
  EXPECT_EQ(rig.view->wizardContent(true, true).liveReadout, "Press detected");

  // With no step at all, the main block falls back to a default-constructed WizardStepContent.
  rig.setState([](CoordinatorStatus& s) { s.setupCheck.step.reset(); });
  EXPECT_EQ(std::get<WizardStepContent>(rig.view->wizardContent(false, false).main), WizardStepContent{});
}

// The fix-alignment button needs four things: a success step, an available target display,
// Accessibility trust, and an alignment action. The test removes them one at a time.
TEST(TouchSetupWizardView, ElementRulesForAlignmentPermissionWarningAndRetry) {
  WizardRig rig;
  const auto content = [&] { return rig.view->wizardContent(false, false); };
  rig.setState([](CoordinatorStatus& s) { s.setupCheck.step = Step::success(std::nullopt); });
  EXPECT_TRUE(content().showsFixAlignment);
  rig.setState([](CoordinatorStatus& s) { s.routing.targetDisplayUnavailable = true; });
  EXPECT_FALSE(content().showsFixAlignment) << "target display unavailable";
  rig.setState([](CoordinatorStatus& s) {
    s.routing.targetDisplayUnavailable = false;
    s.permissions.accessibilityTrusted = false;
  });
  EXPECT_FALSE(content().showsFixAlignment) << "input control not allowed yet";
  rig.setState([](CoordinatorStatus& s) {
    s.permissions.accessibilityTrusted = true;
    s.setupCheck.step = Step::resultUnconfirmed();
  });
  EXPECT_FALSE(content().showsFixAlignment) << "not a success step";
  WizardRig noAlignment;
  // This view gets empty Actions, a default WindowPresence and no surroundings, so there is no
  // adjustAlignment. Even a singleTouchSuccess step then hides the button.
  noAlignment.view = std::make_shared<TouchSetupWizardView>(noAlignment.coordinator, WindowPresence{},
                                                            TouchSetupWizardView::Actions{});
  noAlignment.setState([](CoordinatorStatus& s) { s.setupCheck.step = Step::singleTouchSuccess(); });
  EXPECT_FALSE(noAlignment.view->wizardContent(false, false).showsFixAlignment) << "no way to calibrate";

  // The permission text follows the required permission. The settings button appears only off
  // success steps, and openPermissionSettings passes that same required permission to the settings
  // callback.
  rig.setState([](CoordinatorStatus& s) {
    s.permissions.required = TouchSetupPermission::inputMonitoring;
    s.setupCheck.step = Step::singleTouchSuccess();
  });
  ASSERT_TRUE(content().permission);
  EXPECT_EQ(content().permission->text, TouchSetupWizardTexts::kInputMonitoringPermission);
  EXPECT_EQ(content().permission->button, std::nullopt) << "no settings button on a success step";
  rig.setState([](CoordinatorStatus& s) { s.setupCheck.step = Step::confirmSingle(); });
  EXPECT_TRUE(content().permission->button);
  rig.view->openPermissionSettings();
  EXPECT_EQ(rig.settingsOpened, std::vector<TouchSetupPermission>{TouchSetupPermission::inputMonitoring});

  // While a permission is required, the retry message is suppressed. Once the requirement is
  // cleared, kRestartRetry shows.
  rig.view->setRetryPending(true);
  EXPECT_EQ(content().retryMessage, std::nullopt) << "the permission explains it";
  rig.setState([](CoordinatorStatus& s) { s.permissions.required.reset(); });
  EXPECT_EQ(content().retryMessage, TouchSetupWizardTexts::kRestartRetry);

  using Recovery = TouchSetupWizardTexts::Recovery;
  // Only originalModeUnconfirmed shows the mode warning. A confirmed recovery and no recovery both
  // hide it.
  for (const auto& [recovery, shown] : {std::pair{std::optional(Recovery::originalModeUnconfirmed), true},
                                        std::pair{std::optional(Recovery::originalModeConfirmed), false},
                                        std::pair{std::optional<Recovery>(), false}}) {
    rig.coordinator.wizardFacts.wizardRecovery = recovery;
    EXPECT_EQ(content().showsModeWarning, shown);
  }
}

TEST(TouchSetupWizardView, AStepChangeClearsBothMessagesAndTheRunEndingClosesTheWindow) {
  WizardRig rig;
  rig.choosing();
  // This first refresh gives the view its starting step, so the unchanged refresh that follows the
  // refused choice is not taken as a step change.
  rig.view->refresh();
  // With acceptsDisplayChoice false the choice is refused, which leaves a selection message behind
  // for the step change to clear.
  rig.coordinator.acceptsDisplayChoice = false;
  const auto drawn = rig.view->displaySelection();
  rig.view->chooseDisplay(drawn, drawn.buttons[1].target);
  rig.view->setRetryPending(true);
  ASSERT_TRUE(rig.view->displaySelectionMessage());

  rig.view->refresh();
  EXPECT_TRUE(rig.view->displaySelectionMessage()) << "nothing changed yet";
  // Moving to awaitingMultiTouch is a step change, and the following refresh clears both the
  // selection message and the pending retry.
  rig.setState([](CoordinatorStatus& s) { s.setupCheck.step = Step::awaitingMultiTouch(0, 2); });
  rig.view->refresh();
  EXPECT_EQ(rig.view->displaySelectionMessage(), std::nullopt);
  EXPECT_FALSE(rig.view->retryPending());

  rig.view->setRetryPending(true);
  // The flag switching on clears a pending retry. On the next refresh it is still true but no
  // longer changing, so the retry set again survives: only the transition counts.
  rig.coordinator.wizardFacts.wizardCanRetryAfterDisplayReconnect = true;
  rig.view->refresh();
  EXPECT_FALSE(rig.view->retryPending()) << "a retry became possible";
  rig.view->setRetryPending(true);
  rig.view->refresh();
  EXPECT_TRUE(rig.view->retryPending()) << "only when it becomes possible";

  EXPECT_EQ(rig.closes, 0);
  // When the run ends, the view closes the window through WindowPresence.close, which bumps closes
  // from 0 to 1.
  rig.setState([](CoordinatorStatus& s) { s.setupCheck.active = false; });
  rig.view->refresh();
  EXPECT_EQ(rig.closes, 1);
}

TEST(TouchSetupWizardView, ANewInstructionIsAnnouncedOnlyWhileShownRunningActiveAndNotEmpty) {
  WizardRig rig;
  rig.view->refresh();
  // The first refresh only records the instruction; moving to observationPaused is the first
  // change and the only one announced.
  EXPECT_TRUE(rig.windows->announcements.empty()) << "the first instruction is not a change";
  rig.setState([](CoordinatorStatus& s) { s.setupCheck.step = Step::observationPaused(); });
  rig.view->refresh();
  EXPECT_EQ(rig.windows->announcements,
            std::vector<std::string>{
                "Multi-touch still unverified. Orvelo didn’t receive enough touch input to verify multi-touch."});
  rig.view->refresh();
  EXPECT_EQ(rig.windows->announcements.size(), 1u) << "unchanged";

  // Each case builds a fresh rig, takes a baseline refresh, applies the silencing condition, then
  // changes the step to submissionFailed. Announcements must stay empty.
  struct Case {
    const char* name;
    std::function<void(WizardRig&)> set;
  };
  const std::vector<Case> silent = {
      {"in the background", [](WizardRig& r) { r.windows->active = false; }},
      {"window gone", [](WizardRig& r) { r.presented = false; }},
      {"run ended", [](WizardRig& r) { r.setState([](CoordinatorStatus& s) { s.setupCheck.active = false; }); }},
      {"empty", [](WizardRig& r) { r.setState([](CoordinatorStatus& s) { s.setupCheck.step.reset(); }); }},
  };
  for (const auto& c : silent) {
    WizardRig quiet;
    quiet.view->refresh();
    c.set(quiet);
    quiet.setState([](CoordinatorStatus& s) {
      // The guard keeps the empty case empty: a reset step stays absent instead of being replaced
      // by submissionFailed.
      if (s.setupCheck.step) s.setupCheck.step = Step::submissionFailed();
    });
    quiet.view->refresh();
    EXPECT_TRUE(quiet.windows->announcements.empty()) << c.name;
  }
}

// While a choice is needed, the first refresh shows badges for {1, 2}. A refresh with nothing new
// does not show them again, and the choice no longer being needed hides them once.
TEST(TouchSetupWizardView, BadgesFollowTheChoiceFromTheFirstShow) {
  WizardRig rig;
  rig.choosing();
  rig.view->refresh();
  EXPECT_EQ(rig.badges, (std::vector<std::set<std::int64_t>>{{1, 2}})) << "shown on first show";
  rig.view->refresh();
  EXPECT_EQ(rig.badges.size(), 1u);
  rig.coordinator.wizardFacts.wizardNeedsDisplaySelection = false;
  rig.view->refresh();
  EXPECT_EQ(rig.badgeHides, 1);

  // With no choice pending, the first refresh still calls hideDisplayNumbers once and never shows
  // badges.
  WizardRig idle;
  idle.view->refresh();
  EXPECT_EQ(idle.badgeHides, 1) << "the first show also hides badges nobody needs";
  EXPECT_TRUE(idle.badges.empty());
}

TEST(TouchSetupWizardView, ARefusedChoiceSaysWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(WizardRig&)> between;  // after the choice was drawn, before it is made
    std::string_view message;
  };
  // Each refusal message is picked by what differs since the choice was drawn. Nothing gives
  // kChoiceNotApplied, a different layout (Touch removed) gives kLayoutChanged, and a new epoch
  // gives kConnectionChanged.
  const std::vector<Case> cases = {
      {"nothing changed", [](WizardRig&) {}, WizardDisplaySelection::kChoiceNotApplied},
      {"layout changed", [](WizardRig& r) { r.current = testing::topology({testing::display(kMain, testing::displayIdentity(1))}); },
       WizardDisplaySelection::kLayoutChanged},
      {"epoch changed", [](WizardRig& r) { r.coordinator.displaySelectionEpoch = Uuid::random(); },
       WizardDisplaySelection::kConnectionChanged},
  };
  for (const auto& c : cases) {
    WizardRig rig;
    rig.choosing();
    rig.coordinator.acceptsDisplayChoice = false;
    // Placement runs before drawing so the drawn selection carries the layout the view observed.
    rig.view->updateWindowPlacement();
    const auto drawn = rig.view->displaySelection();
    c.between(rig);
    rig.view->chooseDisplay(drawn, drawn.buttons[1].target);
    EXPECT_EQ(rig.view->displaySelectionMessage(), std::string(c.message)) << c.name;
    ASSERT_EQ(rig.coordinator.displayChoices.size(), 1u) << c.name;
    // The coordinator receives the topology the choice was drawn from, even in the case where the
    // current layout has since lost a display.
    EXPECT_EQ(rig.coordinator.displayChoices[0].observedTopology, drawn.topology) << c.name;
  }

  WizardRig accepted;
  accepted.choosing();
  accepted.view->updateWindowPlacement();
  accepted.view->chooseDisplay(accepted.view->displaySelection(), TouchscreenDisplayTarget::stable(testing::displayIdentity(2)));
  EXPECT_EQ(accepted.view->displaySelectionMessage(), std::nullopt);
  // The two moves are one from updateWindowPlacement and one made after the accepted choice.
  EXPECT_EQ(accepted.moves.size(), 2u) << "re-placed after the choice";
}

TEST(TouchSetupWizardView, ShowDisplayNumbersAfterAChangeOnlyRePlacesTheWindow) {
  WizardRig rig;
  rig.choosing();
  rig.view->updateWindowPlacement();
  // Clearing the moves isolates those caused by showDisplayNumbers. An up-to-date selection shows
  // badges without moving the window.
  rig.moves.clear();
  const auto drawn = rig.view->displaySelection();
  EXPECT_TRUE(drawn.showsDisplayNumbersButton);
  rig.view->showDisplayNumbers(drawn);
  EXPECT_EQ(rig.badges, (std::vector<std::set<std::int64_t>>{{1, 2}}));
  EXPECT_TRUE(rig.moves.empty());

  // Replacing identity 2 with 3 outdates the drawn selection, as the new epoch below does too.
  // Each call then re-places the window instead of showing badges, giving two moves, and leaves
  // kDisplaysChanged.
  rig.current = testing::topology({testing::display(kMain, testing::displayIdentity(1)),
                                   testing::display(kTouch, testing::displayIdentity(3))});
  rig.view->showDisplayNumbers(drawn);
  rig.coordinator.displaySelectionEpoch = Uuid::random();
  rig.view->showDisplayNumbers(drawn);
  EXPECT_EQ(rig.badges.size(), 1u) << "no badges for an outdated choice";
  EXPECT_EQ(rig.moves.size(), 2u);
  EXPECT_EQ(rig.view->displaySelectionMessage(), std::string(WizardDisplaySelection::kDisplaysChanged));
}

TEST(TouchSetupWizardView, PlacementFollowsTheBoundDisplayAndFallsBackToThePrimaryWithoutContinuing) {
  WizardRig rig;
  rig.coordinator.wizardFacts.wizardCanContinueInputCheck = true;
  // With no bound frame, the window goes to kMain, the check is not finished, and one topology
  // change is reported to the coordinator.
  rig.view->updateWindowPlacement();
  EXPECT_EQ(rig.moves, std::vector<Rect>{kMain}) << "the primary display stands in";
  EXPECT_EQ(rig.coordinator.wizardConfirmFinishes, 0) << "the primary fallback never continues the check";
  EXPECT_EQ(rig.coordinator.topologyChanges.size(), 1u);

  // Once the bound frame is known, the window moves onto it and the confirmSingle step is finished
  // once. On a multi-touch step placement finishes nothing more.
  rig.coordinator.boundDisplayFrame = kTouch;
  rig.view->updateWindowPlacement();
  EXPECT_EQ(rig.moves.back(), kTouch);
  EXPECT_EQ(rig.coordinator.wizardConfirmFinishes, 1) << "the display the check waited for is known";
  rig.setState([](CoordinatorStatus& s) { s.setupCheck.step = Step::awaitingMultiTouch(0, 1); });
  rig.view->updateWindowPlacement();
  EXPECT_EQ(rig.coordinator.wizardConfirmFinishes, 1) << "only the single-finger check";

  rig.coordinator.boundDisplayFrame.reset();
  // With neither a bound frame nor any display, the window is left where it is and the observed
  // topology becomes empty.
  rig.current = DisplayTopology();
  rig.view->updateWindowPlacement();
  EXPECT_EQ(rig.moves.size(), 3u) << "no display: the window stays";
  EXPECT_EQ(rig.view->observedTopology(), DisplayTopology());

  WizardRig unusable;
  // A display whose frame has zero size gives no placement, so no move is made.
  unusable.current = testing::topology({testing::display(Rect(0, 0, 0, 0), testing::displayIdentity(1))});
  unusable.view->updateWindowPlacement();
  EXPECT_TRUE(unusable.moves.empty());
}

TEST(TouchSetupWizardView, ScreenChangesConnectionAndBindingsRePlaceTheWindow) {
  WizardRig rig;
  rig.view->refresh();
  EXPECT_TRUE(rig.moves.empty());
  // The screen change reaches the view through the window system's watch and re-places it, even
  // though current still holds the same two displays.
  rig.windows->changeScreens({});
  EXPECT_EQ(rig.moves.size(), 1u);
  rig.setState([](CoordinatorStatus& s) { s.connection.isConnected = false; });
  rig.view->refresh();
  rig.setState([](CoordinatorStatus& s) { s.routing.targetDisplayUnavailable = true; });
  rig.view->refresh();
  // A disconnect, an unavailable target and an added binding each re-place the window on refresh,
  // adding three moves to the one from the screen change for four.
  rig.setState([](CoordinatorStatus& s) { s.routing.bindings.push_back({}); });
  rig.view->refresh();
  EXPECT_EQ(rig.moves.size(), 4u);
  rig.view.reset();
  // After the view is released, screen changes no longer move anything.
  rig.windows->changeScreens({});  // the watch went with the view
  EXPECT_EQ(rig.moves.size(), 4u);
}

TEST(TouchSetupWizardView, FixTouchAlignmentClosesTheWizardThenOpensCalibrationThroughThePresenter) {
  auto windows = std::make_shared<FakeWindowSystem>();
  auto queue = std::make_shared<ManualMainQueue>();
  const auto topology = twoDisplays();
  // Both presenters share the window system, the queue and a getter returning the same two-display
  // topology.
  auto identify = std::make_shared<IdentifyPresenter>(windows, queue, [&] { return topology; });
  auto presenter = std::make_shared<TouchSetupWindowPresenter>(windows, [&] { return topology; }, queue);
  windows->screenList = {{kMain, kMain, 1, "main"}, {kTouch, kTouch, 1, "touch"}};
  FakeUiCoordinator coordinator;
  // sharedBegin is the calibration start the coordinator hands out, here with both frames on
  // kTouch.
  coordinator.sharedBegin = CalibrationBegin{Uuid::random(), kTouch, kTouch};
  coordinator.update([&](CoordinatorStatus& s) { s.permissions.accessibilityTrusted = true; });
  std::vector<std::optional<std::string>> reports;
  presenter->presentWizard(coordinator, *identify, false, [&](const auto& text) { reports.push_back(text); });
  ASSERT_TRUE(presenter->wizardView());
  coordinator.update([](CoordinatorStatus& s) { s.setupCheck.step = Step::success(std::nullopt); });
  ASSERT_TRUE(presenter->wizardView()->wizardContent(false, false).showsFixAlignment);

  // The wizard window closes first, which stops the run. Calibration only begins once the queue
  // runs, so the begins list stays empty until runUntilIdle.
  presenter->wizardView()->fixTouchAlignment();
  EXPECT_FALSE(presenter->isWindowOpen());
  EXPECT_EQ(coordinator.wizardStops, 1) << "the window's finish ended the run";
  EXPECT_TRUE(coordinator.calibrationBegins.empty()) << "not while the wizard closes";
  queue->runUntilIdle();
  EXPECT_EQ(coordinator.calibrationBegins.size(), 1u);
  EXPECT_TRUE(presenter->calibrationView());
}

}  // namespace orvelo::wizard_view_test
