// The setup wizard's footer actions on its view: what each button calls, when a refused start or
// retry leaves the retry message, a retry that placing the window already answered, and the hand-off
// of a check without a good result to the support report window.

#include "app/setup/TouchSetupWizardView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/support/SupportReportPresenter.h"
#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

// A named namespace of its own: unity builds join this file with the other app tests.
namespace orvelo::wizard_footer_test {

using testing::FakeUiCoordinator;
using testing::FakeWindowHandle;
using testing::FakeWindowSystem;
using Action = WizardButton::Action;
using Step = TouchSetupWizardStep;

// Wires a real `TouchSetupWizardView` to fakes: a fake window system, a manual main queue, a
// support report presenter, a fake coordinator, a fixed one-display topology and a presence flag.
// `events` records the view's move and close callbacks in the order they happen.
struct FooterRig {
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  // The archive callback does nothing, so opening the report never writes an archive.
  std::shared_ptr<SupportReportPresenter> reports = std::make_shared<SupportReportPresenter>(
      windows, queue, [](const SupportDiagnosticPackage&, const std::filesystem::path&, SupportArchiveCompletion) {});
  FakeUiCoordinator coordinator;
  // The view reads the topology through the lambda given in `Surroundings`, which returns this
  // field each time it is asked.
  DisplayTopology current = testing::topology({testing::display(Rect(0, 0, 1920, 1080), testing::displayIdentity(1))});
  // Stands for whether the wizard window is on screen. The presence `close` clears it, so a test
  // can see that the view closed the window.
  bool presented = true;
  std::vector<std::string> events;
  std::shared_ptr<TouchSetupWizardView> view;

  FooterRig() {
    // The bound frame matches the single display, so the window has one place to move to.
    coordinator.boundDisplayFrame = Rect(0, 0, 1920, 1080);
    // The step is set before the view is built, so the view starts on the intro step.
    setStep(Step::intro(false));
    TouchSetupWizardView::Actions actions;
    // Only logs "move", which lets the retry test see that the view placed the window before
    // acting.
    actions.moveWindow = [this](const Rect&) { events.push_back("move"); };
    view = std::make_shared<TouchSetupWizardView>(
        coordinator,
        WindowPresence{.read = [this] { return presented; },
                       .close =
                           [this] {
                             presented = false;
                             events.push_back("close");
                           }},
        std::move(actions),
        TouchSetupWizardView::Surroundings{windows, [this] { return current; }, queue, {}, reports});
  }
  // Marks the check active and replaces its step inside `coordinator.update`. Passing `nullopt`
  // leaves the check with no step.
  void setStep(std::optional<Step> step) {
    coordinator.update([&](CoordinatorStatus& s) {
      s.setupCheck.active = true;
      s.setupCheck.step = std::move(step);
    });
  }
};

TEST(TouchSetupWizardFooterActions, EachButtonCallsItsOperationAndRefusalsLeaveTheRetryMessage) {
  FooterRig rig;
  // Each footer action is paired with the one coordinator operation name the test expects it to
  // record.
  const std::vector<std::pair<Action, std::string>> calls = {
      {Action::startModeCheck, "startWizardModeCheck"},
      {Action::reportNoMultitouch, "reportWizardNoMultitouch"},
      {Action::reportCurrentMultitouchNoResponse, "reportWizardCurrentMultitouchNoResponse"},
      {Action::keepBasicTouch, "finishWizardCurrentMultitouchCheck"},
      {Action::resumeObservation, "resumeWizardObservation"},
      {Action::recoverMissingTouch, "recoverWizardMissingTouch"},
      {Action::endIncompleteInputCheck, "endWizardIncompleteInputCheck"},
  };
  for (const auto& [action, call] : calls) {
    // Clearing before each run makes every comparison see only the call made by that action.
    rig.coordinator.wizardCalls.clear();
    rig.view->run(action);
    EXPECT_EQ(rig.coordinator.wizardCalls, std::vector<std::string>{call});
  }
  // None of these actions closes the window.
  EXPECT_TRUE(rig.presented);

  // `begin` is counted in `wizardBegins` rather than listed in `wizardCalls`.
  rig.view->run(Action::begin);
  EXPECT_EQ(rig.coordinator.wizardBegins, 1);
  EXPECT_FALSE(rig.view->retryPending());
  // A refused continue (false answer) makes `retryPending` true; the accepted continue that
  // follows clears it.
  rig.coordinator.continueAnswer = false;
  rig.view->run(Action::continueWaitingCheck);
  EXPECT_TRUE(rig.view->retryPending());
  rig.coordinator.continueAnswer = true;
  rig.view->run(Action::continueWaitingCheck);
  EXPECT_FALSE(rig.view->retryPending());

  // `done` closes through the presence callback, which clears `presented`.
  rig.view->run(Action::done);
  EXPECT_FALSE(rig.presented);
}

TEST(TouchSetupWizardFooterActions, ARetryThatPlacingTheWindowAnsweredDoesNothingElse) {
  FooterRig rig;
  // On an unavailable display, retry first moves the window, then asks the coordinator to retry
  // after a reconnect. The false answer leaves the retry pending.
  rig.setStep(Step::targetDisplayUnavailable());
  rig.coordinator.retryAnswer = false;
  rig.view->run(Action::retry);
  EXPECT_EQ(rig.events, std::vector<std::string>{"move"});
  EXPECT_EQ(rig.coordinator.wizardCalls, std::vector<std::string>{"retryWizardAfterDisplayReconnect"});
  EXPECT_TRUE(rig.view->retryPending());

  // The display came back while the window was placed: the check moved on by itself.
  rig.coordinator.wizardCalls.clear();
  rig.coordinator.retryAnswer = true;
  // Placing the window now changes the step to `confirmSingle` through the topology-change hook.
  // The view then skips the coordinator call, and `retryPending` keeps its earlier true value.
  rig.coordinator.onTopologyChange = [&rig] { rig.setStep(Step::confirmSingle()); };
  rig.view->run(Action::retry);
  EXPECT_TRUE(rig.coordinator.wizardCalls.empty());
  EXPECT_TRUE(rig.view->retryPending()) << "kept as it was";

  // So does a step that ends.
  rig.setStep(Step::targetDisplayUnavailable());
  // A step that ends when the window is placed also skips the coordinator call.
  rig.coordinator.onTopologyChange = [&rig] { rig.setStep(std::nullopt); };
  rig.view->run(Action::retry);
  EXPECT_TRUE(rig.coordinator.wizardCalls.empty());
}

TEST(TouchSetupWizardFooterActions, TheSupportReportOpensOneTurnAfterTheWizardClosed) {
  FooterRig rig;
  rig.setStep(Step::submissionFailed());
  // Marking the submission as not attempted files the outcome as `modeSubmissionNotStarted`, which
  // the report text checks below.
  rig.coordinator.update([&](CoordinatorStatus& s) { s.setupCheck.modeSubmissionWasAttempted = false; });

  rig.view->run(Action::supportReport);
  // The action first finishes the check through the coordinator and closes the wizard; the report
  // window comes later.
  EXPECT_EQ(rig.coordinator.wizardCalls, std::vector<std::string>{"finishTouchWizardWithSupportReport"});
  EXPECT_EQ(rig.events, std::vector<std::string>{"close"});
  // The report is posted to the main queue, so nothing opens within the same turn.
  EXPECT_EQ(rig.reports->window(), nullptr) << "not before the next turn";

  // Draining the manual queue runs the posted open.
  rig.queue->runUntilIdle();
  ASSERT_NE(rig.reports->window(), nullptr);
  // The cast holds because the presenter was built on the fake window system, whose handle keeps
  // the shown view in `content`.
  const auto& shown = std::get<SupportReportView>(static_cast<FakeWindowHandle&>(*rig.reports->window()).content);
  EXPECT_NE(shown.shownText().find("Touch check outcome: modeSubmissionNotStarted"), std::string::npos) << shown.shownText();
  // The presenter samples from the coordinator that the view was given.
  EXPECT_EQ(rig.reports->sampler().get(), &rig.coordinator);

  // Without an outcome (a check still running) the button does nothing.
  FooterRig running;
  // An `awaitingMultiTouch` step has no outcome to report, so the action neither calls the
  // coordinator nor closes the window.
  running.setStep(Step::awaitingMultiTouch(0, 2));
  running.view->run(Action::supportReport);
  EXPECT_TRUE(running.coordinator.wizardCalls.empty());
  EXPECT_TRUE(running.presented);
}

}  // namespace orvelo::wizard_footer_test
