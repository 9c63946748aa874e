// The setup wizard window and the calibration overlay as the setup window presenter opens them on
// Qt, and the calibration readiness gate. The overlay at its first corner and at its review, and
// a gate, are saved as screenshots in the build folder ("screenshots/").

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/UiRefresh.h"
#include "app/qt/calibration/CalibrationWidgets.h"
#include "app/qt/setup/TouchSetupWizardControlsWidgets.h"
#include "app/qt/QtWindowSystem.h"
#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/QtEventLoop.h"
#include "app/qt/WidgetWalk.h"

namespace orvelo {
namespace {

// Grabs the widget into an image and writes it as name.png under a screenshots folder beside the
// test executable. mkpath(".") creates that folder if it is missing. A failed save is a non-fatal
// expectation that reports the name.
void saveSetupScreenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// Members initialise in declaration order, and each one below uses the one before it: screen comes
// from windows, and topology comes from screen. The two presenters read topology through lambdas
// that capture this, so a SetupShell must stay where it was built and never be copied or moved.
struct SetupShell {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  std::shared_ptr<QtWindowSystem> windows = std::make_shared<QtWindowSystem>(refresh);
  // The frame of the first screen Qt reports, which assumes at least one screen exists. The single
  // test display in topology takes this frame, so the overlay and the display share one size.
  Rect screen = windows->screens().front().frame;
  DisplayTopology topology = testing::topology({testing::display(screen, testing::displayIdentity(1))});
  std::shared_ptr<IdentifyPresenter> identify =
      std::make_shared<IdentifyPresenter>(windows, queue, [this] { return topology; });
  std::shared_ptr<TouchSetupWindowPresenter> presenter =
      std::make_shared<TouchSetupWindowPresenter>(windows, [this] { return topology; });
  testing::FakeUiCoordinator coordinator;

  QWidget* window() const { return QtWindowSystem::widgetOf(presenter->window().get()); }
  // Forwards one calibration touch to the fake coordinator. Coordinates left as nullopt send a
  // report with no raw position, as a lift does.
  void touch(std::int64_t contacts, std::optional<std::uint16_t> x = std::nullopt, std::optional<std::uint16_t> y = std::nullopt) {
    coordinator.sendCalibrationTouch({.contacts = contacts, .rawX = x, .rawY = y});
  }
  // A tap at the raw position in proportion to the point (x, y) of the display.
  void tap(double x, double y) {
    // Scales the point into the 0..32767 raw range and truncates it. For example, x = 80 on a
    // 1920-wide screen gives 80 / 1920 * 32767 ≈ 1365.3, which becomes 1365. The touch(0) that
    // follows lifts the finger, which completes the tap.
    touch(1, static_cast<std::uint16_t>(x / screen.width() * 32767), static_cast<std::uint16_t>(y / screen.height() * 32767));
    touch(0);
  }
};

TEST(SetupWindows, TheCalibrationOverlayCoversTheDisplayAndWalksToItsReview) {
  SetupShell shell;
  // The third CalibrationBegin rect has the screen's size, anchored at the origin.
  const Rect cgEvent(0, 0, shell.screen.width(), shell.screen.height());
  shell.coordinator.sharedBegin = CalibrationBegin{Uuid::random(), shell.screen, cgEvent};
  shell.presenter->presentCalibration(shell.coordinator, *shell.identify, std::nullopt, {});
  auto* window = shell.window();
  ASSERT_NE(window, nullptr);
  // Processes the show and layout events before the window's flags, size and texts are read.
  testing::deliverPending();
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The overlay must take input itself, or the taps and the dot click below would pass through it.
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(window->size(), QSize(static_cast<int>(shell.screen.width()), static_cast<int>(shell.screen.height())));
  auto* overlay = window->findChild<CalibrationViewWidget*>();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->instruction()->text(), QStringLiteral("Tap the TOP-LEFT corner"));
  EXPECT_EQ(overlay->status()->text(), QStringLiteral("Touch the red marker with one finger, then lift."));
  EXPECT_EQ(overlay->captureButton()->text(), QStringLiteral("Pause Orvelo"));
  EXPECT_TRUE(overlay->saveButton()->isHidden());
  EXPECT_TRUE(overlay->retryAllButton()->isHidden());
  saveSetupScreenshot(window, "calibration-overlay-first-corner");

  const double w = shell.screen.width();
  const double h = shell.screen.height();
  // A single tap that captures the top-left corner. It exists only so the dot click can be shown
  // undoing it.
  shell.tap(80, 80);
  // A click on the green dot redoes the first corner.
  QTest::mouseClick(overlay->dot(0), Qt::LeftButton);
  EXPECT_TRUE(shell.presenter->calibrationView()->capturedPoints()[0].empty());
  // The four corners in capture order: top-left, top-right, bottom-left, bottom-right, each 80
  // points in from the edges. Top-left is tapped again because the dot click cleared it.
  for (const auto& [x, y] : {std::pair{80.0, 80.0}, {w - 80, 80.0}, {80.0, h - 80}, {w - 80, h - 80}}) shell.tap(x, y);
  EXPECT_EQ(overlay->instruction()->text(), QStringLiteral("Tap the center marker"));
  // At the centre step the instruction card sits 16 points from the top of the overlay.
  EXPECT_EQ(overlay->card()->y(), 16);
  shell.tap(w / 2, h / 2);
  EXPECT_EQ(overlay->instruction()->text(), QStringLiteral("Review calibration"));
  EXPECT_EQ(overlay->status()->text(), QStringLiteral("Center alignment verified"));
  EXPECT_FALSE(overlay->saveButton()->isHidden());
  // Qt reads a single & as a mnemonic marker, so the label is stored with && and is normalised
  // before it is compared.
  EXPECT_EQ(overlay->saveButton()->text().replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Save & Close"));
  saveSetupScreenshot(window, "calibration-overlay-review");
  EXPECT_EQ(testing::accessibilityProblems(window), std::vector<std::string>{});
  // Tab order runs over the visible buttons at the review step.
  EXPECT_EQ(testing::tabOrder(window), (std::vector<std::string>{"Cancel", "Pause Orvelo", "Save & Close"}));

  // Saving closes the window and hands the coordinator one save that holds the four corner
  // captures.
  QTest::mouseClick(overlay->saveButton(), Qt::LeftButton);
  EXPECT_FALSE(shell.presenter->isWindowOpen());
  ASSERT_EQ(shell.coordinator.calibrationSaves.size(), 1u);
  EXPECT_EQ(shell.coordinator.calibrationSaves.front().corners.size(), 4u);
}

// The capture control of the setup and calibration windows: its button and Ctrl+Shift+P ask for
// what the button shows, even when the state changed since it was drawn.
TEST(SetupWindows, TheCaptureButtonAndItsShortcutSendWhatTheButtonShows) {
  // One window kind: how to open it, and how to find its capture button among the window's
  // descendants.
  struct Case {
    const char* name;
    std::function<void(SetupShell&)> open;
    std::function<QPushButton*(QWidget*)> button;
  };
  const std::vector<Case> cases{
      {"calibration",
       [](SetupShell& shell) {
         shell.coordinator.sharedBegin = CalibrationBegin{Uuid::random(), shell.screen, shell.screen};
         shell.presenter->presentCalibration(shell.coordinator, *shell.identify, std::nullopt, {});
       },
       [](QWidget* window) -> QPushButton* {
         for (auto* child : window->findChildren<QWidget*>()) {
           if (auto* calibration = dynamic_cast<CalibrationViewWidget*>(child)) return calibration->captureButton();
         }
         return nullptr;
       }},
      {"setup",
       [](SetupShell& shell) { shell.presenter->presentWizard(shell.coordinator, *shell.identify, false); },
       [](QWidget* window) -> QPushButton* {
         for (auto* child : window->findChildren<QWidget*>()) {
           if (auto* controls = dynamic_cast<TouchSetupWizardControlsWidget*>(child)) return controls->captureButton();
         }
         return nullptr;
       }},
  };
  for (const auto& c : cases) {
    // Tags any failure with the case name, because both cases share one loop body.
    SCOPED_TRACE(c.name);
    // Each case gets a fresh shell, so pause requests from one case never count in the other.
    SetupShell shell;
    c.open(shell);
    auto* window = shell.window();
    ASSERT_NE(window, nullptr);
    // The window must be active for the Ctrl+Shift+P key click to reach its shortcut.
    QApplication::setActiveWindow(window);
    testing::deliverPending();
    auto* button = c.button(window);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->text(), QStringLiteral("Pause Orvelo"));
    // Paused elsewhere, not drawn yet: the button still says Pause, and pauses.
    shell.coordinator.update([&](CoordinatorStatus& s) { s.capture.paused = true; });
    button->click();
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    testing::deliverPending();
    EXPECT_EQ(shell.coordinator.capturePausedRequests, (std::vector<bool>{true, true}));
  }
}

TEST(SetupWindows, EscapeInTheOverlayClosesItAndEndsTheSession) {
  SetupShell shell;
  shell.coordinator.sharedBegin = CalibrationBegin{Uuid::random(), shell.screen, shell.screen};
  shell.presenter->presentCalibration(shell.coordinator, *shell.identify, std::nullopt, {});
  auto* window = shell.window();
  ASSERT_NE(window, nullptr);
  // Escape is sent straight to the window, and no event delivery is needed before closing is
  // checked.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(shell.presenter->isWindowOpen());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(shell.coordinator.calibrationEnds.size(), 1u);
}

TEST(SetupWindows, TheWizardWindowIsTitledAndItsCancelEndsTheRun) {
  SetupShell shell;
  shell.presenter->presentWizard(shell.coordinator, *shell.identify, false);
  auto* window = shell.window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvelo"));
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The expected size comes from the presenter's own content rect for this screen, all screens and
  // the title bar height. Each side is rounded to the nearest integer before the comparison.
  const Rect content = TouchSetupWindowPresenter::wizardContentRect(shell.screen, shell.windows->screens(),
                                                                    shell.windows->titleBarHeight());
  EXPECT_EQ(window->size(), QSize(static_cast<int>(std::lround(content.width())), static_cast<int>(std::lround(content.height()))));
  QPushButton* cancel = nullptr;
  // Looks the button up by its label. If several buttons read Cancel, the last one found is used.
  for (auto* button : window->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Cancel")) cancel = button;
  }
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(shell.presenter->isWindowOpen());
  EXPECT_EQ(shell.coordinator.wizardStops, 1);
}

TEST(SetupWindows, TheReadinessGateShowsItsTextAndItsButtonOnlyWhenOffered) {
  int opened = 0;
  using Reason = CalibrationReadinessView::Reason;
  // A needs-input reason with the check offered. The callback counts how often the gate asks to
  // open the input check.
  CalibrationReadinessViewWidget gate({Reason::needsInput(true), false, [&opened] { ++opened; }});
  // A width of 360 with the height the gate asks for at that width, so the screenshot shows the
  // whole gate.
  gate.resize(360, gate.sizeHint().height());
  gate.show();
  EXPECT_EQ(gate.text()->text(), QString::fromUtf8(CalibrationReadinessView::kNeedsInputCanCheck.data()));
  EXPECT_EQ(gate.button()->text(), QStringLiteral("Check Touch Input…"));
  saveSetupScreenshot(&gate, "calibration-readiness-gate");
  QTest::mouseClick(gate.button(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);

  // While checking, the button stays visible but disabled, so a click must leave the count at 1.
  gate.setView({Reason::checking(true), true, [&opened] { ++opened; }});
  EXPECT_FALSE(gate.button()->isEnabled());
  QTest::mouseClick(gate.button(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  // The ready state hides both the text and the button.
  gate.setView({Reason::ready(), false, {}});
  EXPECT_TRUE(gate.text()->isHidden());
  EXPECT_TRUE(gate.button()->isHidden());
}

}  // namespace
}  // namespace orvelo
