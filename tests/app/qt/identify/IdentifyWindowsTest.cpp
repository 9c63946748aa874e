// The display number badge and the Identify Display windows drawn offscreen: the badge's text,
// the click-through letter windows, and the control panel's rows, status line, Return and Escape.
// Each is saved as a screenshot in the build folder ("screenshots/"), to look at after a run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/identify/IdentifyOverlayController.h"
#include "app/UiRefresh.h"
#include "app/qt/identify/IdentifyWidgets.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/identify/WindowReportingView.h"
#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/QtEventLoop.h"
#include "app/qt/WidgetWalk.h"

namespace orvelo {
namespace {

// Grabs the window's current rendering and writes it as name.png in a screenshots folder beside
// the test executable. mkpath's result is ignored, so a missing folder shows up only as the failed
// save expectation, which is tagged with the name.
void saveIdentifyScreenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// Members are initialized in declaration order, so the queue exists before UiRefresh is built on
// it, and UiRefresh exists before the window system is built on it. The queue runs on a fake
// clock, so refresh timing is advanced by hand.
struct IdentifyShell {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  std::shared_ptr<QtWindowSystem> windows = std::make_shared<QtWindowSystem>(refresh);
};

// Index 0 gets the built-in display's name and any other index gets the touch monitor's name. The
// display identity is index + 1, so index 1 yields identity 2 with snapshot index 1.
IdentifyCandidateModel::Row candidate(std::string label, std::int64_t index, Rect frame, bool eligible) {
  IdentifyCandidateModel::Row row;
  row.label = std::move(label);
  row.snapshotIndex = index;
  row.displayName = index == 0 ? "Built-in Display" : "Touch Monitor 15";
  row.appKitFrame = frame;
  row.isEligible = eligible;
  row.selection = {testing::displayIdentity(static_cast<unsigned>(index) + 1), index};
  return row;
}

// The badge is opened as a floating 160 by 60 overlay. Its numbering of {1, 3} must read as
// "Displays 1, 3", and it must not take input, focus or activation.
TEST(IdentifyWindows, TheBadgeIsAClickThroughOverlayNamingItsDisplays) {
  IdentifyShell shell;
  auto badge = shell.windows->open({.kind = WindowSpec::Kind::overlay, .contentSize = {160, 60}, .floating = true},
                                   DisplayNumberBadgeView::numbering({1, 3}));
  badge->show(false);
  auto* window = QtWindowSystem::widgetOf(badge.get());
  // Pending Qt events are delivered before the window's flags and attributes are read, so the show
  // has taken effect by then.
  testing::deliverPending();
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  const auto* content = window->findChild<DisplayNumberBadgeWidget*>();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->view().text, "Displays 1, 3");
  EXPECT_EQ(window->size(), QSize(160, 60));
  saveIdentifyScreenshot(window, "display-number-badge");
}

TEST(IdentifyWindows, TheLetterOfAnUnavailableDisplaySaysSo) {
  IdentifyShell shell;
  // Each pass opens a fresh 800 by 600 overlay for letter B, first for an eligible display and
  // then for an ineligible one. The two passes save screenshots under different names.
  for (const bool eligible : {true, false}) {
    auto flash = shell.windows->open({.kind = WindowSpec::Kind::overlay, .contentSize = {800, 600}, .floating = true},
                                     IdentifyCandidateFlashView{"B", "Touch Monitor 15", eligible});
    flash->show(false);
    auto* window = QtWindowSystem::widgetOf(flash.get());
    const auto* content = window->findChild<IdentifyCandidateFlashViewWidget*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->letter()->text(), QStringLiteral("B"));
    EXPECT_EQ(content->letter()->font().pointSizeF(), 220);
    EXPECT_EQ(content->letter()->font().weight(), QFont::Bold);
    // The unavailable label is null for an eligible display, so comparing null-ness with !eligible
    // checks both passes. Its text is read only in the ineligible pass, where the pointer is set.
    EXPECT_EQ(content->unavailable() != nullptr, !eligible);
    if (!eligible) {
      EXPECT_EQ(content->unavailable()->text(), QStringLiteral("Unavailable"));
    }
    saveIdentifyScreenshot(window, eligible ? "identify-letter" : "identify-letter-unavailable");
  }
}

// Runs a whole identify session against the fake coordinator. The rows are handed over before the
// controller is made, because the controller takes them from the coordinator. The control window
// is made active so that key clicks reach it.
struct PanelSession : IdentifyShell {
  testing::FakeUiCoordinator coordinator;
  std::shared_ptr<IdentifyOverlayController> controller;
  int finishes = 0;

  explicit PanelSession(std::vector<IdentifyCandidateModel::Row> rows) {
    coordinator.candidateRows = std::move(rows);
    IdentifyPrompt prompt;
    prompt.id = 3;
    // The finish callback ignores both of its arguments and only counts calls, so tests can check
    // that the session ended exactly once.
    controller = IdentifyOverlayController::make(prompt, coordinator, windows, [this](auto, auto) { ++finishes; });
    controller->present();
    QApplication::setActiveWindow(window());
    testing::deliverPending();
  }
  // Both accessors look the widget up again on every call. panel() is null if the control window
  // holds no control panel widget.
  QWidget* window() const { return QtWindowSystem::widgetOf(controller->controlWindow().get()); }
  IdentifyControlPanelViewWidget* panel() const { return window()->findChild<IdentifyControlPanelViewWidget*>(); }
};

TEST(IdentifyWindows, TheControlPanelConfirmsOnlyAnEligibleSelectionAndShowsARetryInItsStatusLine) {
  // Row A (index 0) is ineligible and row B (index 1) is eligible, so B is the only row that can
  // be chosen.
  PanelSession session({candidate("A", 0, Rect(0, 0, 1280, 800), false), candidate("B", 1, Rect(1280, 0, 1920, 1080), true)});
  auto* window = session.window();
  auto* panel = session.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Identify Display"));
  ASSERT_EQ(panel->rowButtons().size(), 2u);
  EXPECT_FALSE(panel->rowButtons()[0]->isEnabled());
  EXPECT_FALSE(panel->confirmButton()->isEnabled());
  // With nothing selected, Return must not confirm, so the coordinator records no confirmation.
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(session.coordinator.confirmed.empty());

  // The next confirm is answered with a rejection because the mapping is not fresh. The panel must
  // stay open, show its retry line and keep Confirm enabled.
  session.coordinator.confirmOutcome =
      IdentifyConfirmOutcome::selection(SelectionOutcome::rejectedInvalid(RejectionReason::mappingNotFresh));
  panel->rowButtons()[1]->click();
  EXPECT_TRUE(panel->confirmButton()->isEnabled());
  EXPECT_TRUE(panel->rowButtons()[1]->isChecked());
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(session.coordinator.confirmed.size(), 1u);
  // isVisibleTo(panel) checks the status line relative to the panel, whatever the window's own
  // state on screen.
  EXPECT_TRUE(panel->status()->isVisibleTo(panel));
  EXPECT_EQ(panel->status()->text(),
            QStringLiteral("That selection couldn't be applied. Pick the highlighted display and confirm again."));
  EXPECT_TRUE(panel->confirmButton()->isEnabled());
  saveIdentifyScreenshot(window, "identify-control-panel");
  EXPECT_EQ(testing::accessibilityProblems(window), std::vector<std::string>{});
  // The unavailable display's row is off: Tab passes it by.
  EXPECT_EQ(testing::tabOrder(window), (std::vector<std::string>{"B Touch Monitor 15", "Cancel", "Confirm"}));

  // Escape cancels prompt 3, runs the finish callback once and hides the control window.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(session.coordinator.cancelled, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(session.finishes, 1);
  EXPECT_FALSE(window->isVisible());
}

// Closing the control window, rather than pressing Escape, also cancels prompt 3 and finishes
// once. It hides every flash window the controller opened.
TEST(IdentifyWindows, ClosingTheControlPanelCancelsTheSession) {
  PanelSession session({candidate("A", 0, Rect(0, 0, 1280, 800), true)});
  session.window()->close();
  EXPECT_EQ(session.coordinator.cancelled, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(session.finishes, 1);
  for (const auto& flash : session.controller->flashWindows()) EXPECT_FALSE(flash->isVisible());
}

// The presenter's presenting window follows its reporting view. Moving the view into a window
// reports that window. Deleting the view, or moving it out, clears the report only while the
// report still names the view's window.
TEST(IdentifyWindows, ThePanelsReporterNamesItsWindowUntilItGoes) {
  IdentifyShell shell;
  auto presenter = std::make_shared<IdentifyPresenter>(shell.windows, shell.queue, [] { return DisplayTopology(); });
  auto panel = shell.windows->open({.kind = WindowSpec::Kind::panel, .contentSize = {300, 200}}, HelpView{});
  auto other = shell.windows->open({.contentSize = {300, 200}}, HelpView{});
  auto* reporter = new WindowReportingView(presenter);
  reporter->moveToWindow(panel, QtWindowSystem::widgetOf(panel.get()));
  EXPECT_EQ(presenter->presentingWindow(), panel);
  // A report from another window replaces the view's report, so deleting the view afterwards must
  // leave that other window in place.
  presenter->reportPresentingWindow(other);
  delete reporter;
  EXPECT_EQ(presenter->presentingWindow(), other) << "another window's report stays";

  auto* second = new WindowReportingView(presenter);
  second->moveToWindow(panel, QtWindowSystem::widgetOf(panel.get()));
  // Moving the view out of every window clears the report, and moving it back reports the panel
  // again.
  second->moveToWindow(nullptr, nullptr);
  EXPECT_EQ(presenter->presentingWindow(), nullptr);
  second->moveToWindow(panel, QtWindowSystem::widgetOf(panel.get()));
  EXPECT_EQ(presenter->presentingWindow(), panel);
  delete second;
  EXPECT_EQ(presenter->presentingWindow(), nullptr);
}

}  // namespace
}  // namespace orvelo
