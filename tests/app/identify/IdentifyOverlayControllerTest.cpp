// Identify Display sessions as the presenter starts them, over a scripted coordinator that
// publishes its Identify state from inside cancel and confirm, as the real one does.

#include "app/identify/IdentifyOverlayController.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/identify/IdentifyPresenter.h"
#include "app/shell/WindowShellPresenter.h"
#include "foundation/ManualMainQueue.h"
#include "monitorrouting/IdentifyControlPanel.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using testing::FakeWindowHandle;
using testing::FakeWindowSystem;
using Phase = IdentifyPresentationLifecycle::Phase;

// Two displays side by side in global coordinates; the right one starts where the left one ends.
constexpr Rect kLeft(0, 0, 1920, 1080);
constexpr Rect kRight(1920, 0, 1280, 1024);

// Builds a candidate row whose display name and selection come from its index, so rows with
// different indexes have different selections.
IdentifyCandidateModel::Row row(std::string label, std::int64_t index, Rect frame, bool eligible) {
  IdentifyCandidateModel::Row result;
  result.label = std::move(label);
  result.snapshotIndex = index;
  result.displayName = "Display " + std::to_string(index);
  result.appKitFrame = frame;
  result.isEligible = eligible;
  result.selection = {testing::displayIdentity(static_cast<unsigned>(index) + 1), index};
  return result;
}

// A prompt with only its id set; the controller reports this id as its token.
IdentifyPrompt prompt(std::uint64_t id) {
  IdentifyPrompt result;
  result.id = id;
  return result;
}

// A committed selection ends a session. A selection rejected because the mapping is not fresh is
// handled as retryable and leaves the session active.
const auto kSuccess = IdentifyConfirmOutcome::selection(SelectionOutcome::committedDurable(1));
const auto kRefused = IdentifyConfirmOutcome::selection(SelectionOutcome::rejectedInvalid(RejectionReason::mappingNotFresh));

// Each test's setup: a fake window system, a manual main queue, a scripted coordinator offering
// rows A and B, and a presenter whose presenting window is a visible panel. This lets tests see
// the panel hidden when a session opens.
struct SessionRig {
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  testing::FakeUiCoordinator coordinator;
  std::shared_ptr<IdentifyPresenter> presenter =
      std::make_shared<IdentifyPresenter>(windows, queue, [] { return DisplayTopology(); });
  std::shared_ptr<WindowHandle> panel = windows->open({.kind = WindowSpec::Kind::panel}, HelpView{});

  SessionRig() {
    coordinator.candidateRows = {row("A", 0, kLeft, true), row("B", 1, kRight, true)};
    presenter->reportPresentingWindow(panel);
    panel->show(true);
  }
  // Scripts the coordinator's next attempt to need confirmation for prompt id, then starts the
  // presenter against it.
  void start(std::uint64_t id) {
    coordinator.nextAttempt = IdentifyAttempt::needsConfirmation(prompt(id));
    presenter->start(coordinator);
  }
  // The presenter's current controller, null when no session is open.
  std::shared_ptr<IdentifyOverlayController> session() const { return presenter->identifyController().get(); }
  // Flash windows in the order they were opened, including hidden ones.
  std::vector<std::shared_ptr<FakeWindowHandle>> flashes() const {
    std::vector<std::shared_ptr<FakeWindowHandle>> found;
    for (const auto& window : windows->opened) {
      if (std::holds_alternative<IdentifyCandidateFlashView>(window->content)) found.push_back(window);
    }
    return found;
  }
  // The most recently opened control panel, so after a restart it is the new session's.
  std::shared_ptr<FakeWindowHandle> control() const { return windows->titled("Identify Display").back(); }
  const IdentifyControlPanelView& panelView() const { return std::get<IdentifyControlPanelView>(control()->content); }
};

TEST(IdentifyStart, AnAttemptWithoutAPromptLeavesItsMessageAndOpensNothing) {
  const struct {
    IdentifyAttempt attempt;
    std::string_view status;
  } cases[] = {
      {IdentifyAttempt::unavailable(IdentifyUnavailable::noActiveAuthority), "No touchscreen is currently active."},
      {IdentifyAttempt::unavailable(IdentifyUnavailable::requiresControllerBinding),
       "Choose the display for this touchscreen in Screen Mapping."},
      {IdentifyAttempt::failed(IdentifyStartFailure::promptIdExhausted()), "Couldn't start Identify. Try again."},
      {IdentifyAttempt::noConfirmationNeeded(), "The active display is already unambiguous."},
  };
  // Each case uses a fresh rig. None of these attempts opens a session or any window besides the
  // panel, the panel stays visible, and the status carries the attempt's message.
  for (const auto& c : cases) {
    SessionRig rig;
    rig.coordinator.nextAttempt = c.attempt;
    rig.presenter->start(rig.coordinator);
    EXPECT_EQ(rig.presenter->status().get(), std::string(c.status));
    EXPECT_EQ(rig.session(), nullptr);
    EXPECT_FALSE(rig.presenter->everOffered().get());
    EXPECT_EQ(rig.windows->opened.size(), 1u) << "only the panel";
    EXPECT_TRUE(rig.panel->isVisible());
  }
}

TEST(IdentifySession, PresentsOneLetterPerPhysicalScreenAndThePanelAtTheTopRightOfTheFirstEligibleDisplay) {
  SessionRig rig;
  // B mirrors A and is not eligible; C's frame is unusable.
  rig.coordinator.candidateRows = {row("A", 0, kRight, true), row("B", 1, kRight, false), row("C", 2, Rect(), false),
                                   row("D", 3, kLeft, false)};
  // Only A and D flash. B shares kRight with A, so one letter covers that screen, and C has no
  // frame. The flash view's last field follows each row's eligibility.
  rig.start(7);
  ASSERT_NE(rig.session(), nullptr);
  EXPECT_TRUE(rig.presenter->everOffered().get());
  auto shell = std::make_shared<WindowShellPresenter>(rig.windows, nullptr, rig.presenter);
  EXPECT_TRUE(shell->isIdentifyFlowOpen());

  const auto flashes = rig.flashes();
  ASSERT_EQ(flashes.size(), 2u);
  EXPECT_EQ(std::get<IdentifyCandidateFlashView>(flashes[0]->content), (IdentifyCandidateFlashView{"A", "Display 0", true}));
  EXPECT_EQ(std::get<IdentifyCandidateFlashView>(flashes[1]->content), (IdentifyCandidateFlashView{"D", "Display 3", false}));
  EXPECT_EQ(flashes[0]->frame(), kRight);
  EXPECT_EQ(flashes[0]->spec.kind, WindowSpec::Kind::overlay);
  EXPECT_TRUE(flashes[0]->visible);
  EXPECT_FALSE(flashes[0]->lastShowActivated);

  // The control panel is 360 x 260, placed 24 in from the top right of the first eligible row's
  // frame, with the title bar height added for placement. It still lists all four rows, and the
  // presenting panel is hidden.
  const auto control = rig.control();
  EXPECT_EQ(control->spec.contentSize, (Size{360, 260}));
  EXPECT_TRUE(control->spec.floating);
  EXPECT_EQ(control->spec.origin, IdentifyControlPanelPlacement::topRightOrigin({360, 260 + rig.windows->titleBarHeight()}, kRight, 24));
  EXPECT_TRUE(control->visible);
  EXPECT_TRUE(control->lastShowActivated);
  EXPECT_EQ(rig.panelView().model->rows().size(), 4u);
  EXPECT_FALSE(rig.panel->isVisible());
}

TEST(IdentifySession, WithoutAnEligibleRowThePanelIsCentredConfirmIsOffThatCancelStillEnds) {
  SessionRig rig;
  rig.coordinator.candidateRows = {row("A", 0, kLeft, false), row("B", 1, kRight, false)};
  // The initial selection, row 0, is not eligible. Pressing ineligible row 1 does not move the
  // selection and confirm stays off, so nothing reaches the coordinator.
  rig.coordinator.initialSelection = 0;
  rig.start(7);
  EXPECT_EQ(rig.control()->spec.origin, std::nullopt);
  const auto& view = rig.panelView();
  view.model->pressRow(1);
  EXPECT_EQ(view.model->selectedRowID(), 0);
  EXPECT_FALSE(view.model->canConfirm());
  view.onConfirm();
  EXPECT_TRUE(rig.coordinator.confirmed.empty());

  // Cancel passes prompt id 7 to the coordinator, ends the session without a status message, and
  // hides the flashes and the control panel.
  view.onCancel();
  EXPECT_EQ(rig.coordinator.cancelled, (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(rig.session(), nullptr);
  EXPECT_EQ(rig.presenter->status().get(), std::nullopt);
  for (const auto& window : rig.flashes()) EXPECT_FALSE(window->visible);
  EXPECT_FALSE(rig.control()->visible);
}

TEST(IdentifySession, ThePanelIsCentredWhenTheFirstEligibleDisplayHasNoFrame) {
  SessionRig rig;
  // The first eligible row, B, has an empty frame, so the panel is centred even though C is
  // eligible and has a frame.
  rig.coordinator.candidateRows = {row("A", 0, kLeft, false), row("B", 1, Rect(), true), row("C", 2, kRight, true)};
  rig.start(7);
  EXPECT_EQ(rig.control()->spec.origin, std::nullopt);
}

TEST(IdentifySession, ASecondConfirmDuringAConfirmationDoesNothingAndARetryKeepsTheSelection) {
  SessionRig rig;
  rig.start(7);
  const auto& view = rig.panelView();
  view.model->pressRow(1);
  // The first confirm is refused and the second succeeds.
  rig.coordinator.confirmOutcomes = {kRefused, kSuccess};
  // A press arriving while the first confirmation runs.
  bool offeredWhileConfirming = true;
  // The coordinator publishes from inside confirm, so this runs during the first confirmation.
  // exchange lets it act only on the first publication: it records whether confirm was offered,
  // then presses confirm again.
  auto press = rig.coordinator.subscribeIdentifyUI([&view, &offeredWhileConfirming, pressed = false]() mutable {
    if (std::exchange(pressed, true)) return;
    offeredWhileConfirming = view.model->canConfirm();
    view.onConfirm();
  });
  view.onConfirm();
  press.reset();
  // Only one confirmation reached the coordinator, and confirm was off while it ran. After the
  // refusal the controls come back with row 1 still selected, a retry message shows, and the
  // session stays active.
  ASSERT_EQ(rig.coordinator.confirmed.size(), 1u);
  EXPECT_FALSE(offeredWhileConfirming);
  EXPECT_EQ(rig.coordinator.confirmed[0].selection, rig.coordinator.candidateRows[1].selection);
  EXPECT_TRUE(view.model->controlsEnabled());
  EXPECT_EQ(view.model->selectedRowID(), 1);
  EXPECT_EQ(view.model->statusMessage(),
            "That selection couldn't be applied. Pick the highlighted display and confirm again.");
  EXPECT_EQ(rig.session()->phase(), Phase::active);

  // The retry succeeds: the session ends with no status and no cancel.
  view.onConfirm();
  EXPECT_EQ(rig.coordinator.confirmed.size(), 2u);
  EXPECT_EQ(rig.session(), nullptr);
  EXPECT_EQ(rig.presenter->status().get(), std::nullopt);
  EXPECT_TRUE(rig.coordinator.cancelled.empty()) << "a confirmed session is not cancelled";
}

TEST(IdentifySession, AChangeDuringAConfirmationIsExaminedOnlyAfterARetryableOutcome) {
  // Columns: the confirm outcome, whether the coordinator publishes during its calls, the prompt
  // states it answers in order, the status expected afterwards, the number of prompt-state queries
  // it saw, and the number of cancels it received.
  const struct {
    const char* name;
    IdentifyConfirmOutcome outcome;
    bool publishedMeanwhile;
    std::deque<IdentifyPromptState> states;
    std::optional<std::string_view> status;
    std::size_t queries;
    std::size_t cancels;
  } cases[] = {
      {"retryable, then stale", kRefused, true, {IdentifyPromptState::valid, IdentifyPromptState::staleTopology},
       IdentifyOverlayController::kStaleTopologyMessage, 2, 1},
      {"retryable, still valid", kRefused, true, {IdentifyPromptState::valid, IdentifyPromptState::valid}, std::nullopt, 2, 0},
      {"retryable, nothing published", kRefused, false, {IdentifyPromptState::valid, IdentifyPromptState::staleTopology},
       std::nullopt, 1, 0},
      {"terminal", IdentifyConfirmOutcome::coordinationFailure(CoordinationError::staleTopology), true,
       {IdentifyPromptState::staleTopology}, IdentifyOverlayController::kTerminalMessage, 1, 0},
      {"success", kSuccess, true, {IdentifyPromptState::inactive}, std::nullopt, 1, 0},
  };
  // One query happens in every case. A second comes only after a retryable outcome when something
  // was published during the confirmation; a stale answer then ends the session with a cancel and
  // the stale message. A terminal outcome shows its message without a cancel.
  for (const auto& c : cases) {
    SessionRig rig;
    rig.start(7);
    rig.panelView().model->pressRow(0);
    rig.coordinator.confirmOutcome = c.outcome;
    rig.coordinator.promptStates = c.states;
    rig.coordinator.publishesInsideCalls = c.publishedMeanwhile;
    rig.panelView().onConfirm();
    EXPECT_EQ(rig.coordinator.promptStateQueries.size(), c.queries) << c.name;
    EXPECT_EQ(rig.presenter->status().get(), c.status ? std::optional<std::string>(*c.status) : std::nullopt) << c.name;
    EXPECT_EQ(rig.coordinator.cancelled.size(), c.cancels) << c.name;
  }
}

TEST(IdentifySession, ADisplayChangeOrAnotherPromptEndsTheSession) {
  const struct {
    IdentifyPromptState state;
    std::optional<std::string_view> status;
  } cases[] = {
      {IdentifyPromptState::staleTopology, IdentifyOverlayController::kStaleTopologyMessage},
      {IdentifyPromptState::superseded, std::nullopt},
      {IdentifyPromptState::noActive, std::nullopt},
  };
  for (const auto& c : cases) {
    SessionRig rig;
    rig.start(7);
    // The publication current at presentation is not one to act on; a valid prompt stays.
    rig.coordinator.publishIdentifyUI();
    ASSERT_NE(rig.session(), nullptr);
    // Once the prompt state changes, a screen change makes the session check it again. Stale
    // topology reports its message, while superseded and no-active end it silently; every case
    // cancels prompt 7.
    rig.coordinator.promptState = c.state;
    rig.windows->changeScreens({});
    EXPECT_EQ(rig.session(), nullptr);
    EXPECT_EQ(rig.presenter->status().get(), c.status ? std::optional<std::string>(*c.status) : std::nullopt);
    EXPECT_EQ(rig.coordinator.cancelled, (std::vector<std::uint64_t>{7}));
  }
}

TEST(IdentifySession, TheCloseButtonCancelsOnceAndTheSessionFinishesOnce) {
  SessionRig rig;
  int finishes = 0;
  // Built directly rather than through the presenter, with a finish callback that expects token 7
  // and no message and counts its calls.
  const auto controller = IdentifyOverlayController::make(prompt(7), rig.coordinator, rig.windows,
                                                          [&finishes](std::uint64_t token, const std::optional<std::string>& message) {
                                                            EXPECT_EQ(token, 7u);
                                                            EXPECT_EQ(message, std::nullopt);
                                                            ++finishes;
                                                          });
  controller->present();
  // Something the cancel sets off closes the session again from inside it.
  auto nested = rig.coordinator.subscribeIdentifyUI([&controller] {
    controller->close(IdentifyOverlayController::CloseReason::silentSupersede);
  });
  // The close button cancels, and the cancel's publication runs the nested silent close; then an
  // explicit user cancel and another publication follow. The coordinator still sees one cancel,
  // and the callback runs once.
  rig.control()->userClose();
  controller->close(IdentifyOverlayController::CloseReason::userCancel);
  rig.coordinator.publishIdentifyUI();
  EXPECT_EQ(rig.coordinator.cancelled, (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(controller->phase(), Phase::finished);
  EXPECT_FALSE(rig.control()->visible);
}

TEST(IdentifySession, ARestartSupersedesTheOpenSessionWithoutCancellingIt) {
  SessionRig rig;
  rig.start(7);
  const auto first = rig.session();
  const auto firstControl = rig.control();
  // Starting prompt 8 finishes the first session and hides its control panel without sending a
  // cancel; the new session carries token 8.
  rig.start(8);
  EXPECT_TRUE(rig.coordinator.cancelled.empty());
  EXPECT_EQ(first->phase(), Phase::finished);
  EXPECT_FALSE(firstControl->visible);
  ASSERT_NE(rig.session(), nullptr);
  EXPECT_EQ(rig.session()->token(), 8u);
  EXPECT_TRUE(rig.control()->visible);
}

TEST(IdentifySession, EscapeCancelsOnlyInTheControlPanel) {
  SessionRig rig;
  // A separate help window with its own Escape handler, opened before the session starts.
  auto help = std::static_pointer_cast<FakeWindowHandle>(rig.windows->open({.title = "Help"}, HelpView{}));
  bool helpHeardEscape = false;
  auto helpEscape = help->onEscape([&helpHeardEscape] { helpHeardEscape = true; });
  rig.start(7);
  // Escape in the help window reaches only its handler. The session and the coordinator are
  // untouched until Escape is pressed in the control panel.
  help->pressEscape();
  EXPECT_TRUE(helpHeardEscape);
  EXPECT_NE(rig.session(), nullptr);
  EXPECT_TRUE(rig.coordinator.cancelled.empty());

  rig.control()->pressEscape();
  EXPECT_EQ(rig.session(), nullptr);
  EXPECT_EQ(rig.coordinator.cancelled, (std::vector<std::uint64_t>{7}));
}

}  // namespace
}  // namespace orvelo
