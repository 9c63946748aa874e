// The setup wizard's live touch readout and its controls block on Qt: the footer in a row or, in a
// narrow window, in a trailing column; buttons that keep their width (and the focus) while titles
// change; Ctrl+Return; and the touch map's dots. The row, the column and the readout are saved as
// screenshots in the build folder ("screenshots/").

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/UiRefresh.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/setup/TouchSetupWizardControlsWidgets.h"
#include "app/qt/setup/TouchSetupWizardWidgets.h"
#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/QtEventLoop.h"

namespace orvelo {
namespace {

// Same as the setup window helper: grabs the widget and saves it as name.png in the screenshots
// folder beside the executable. A failed write is a non-fatal expectation that reports the name.
void saveControlsScreenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// A window of `width` points holding the controls block at its bottom.
struct ControlsRig {
  // Owns the top-level window. The layout and the controls are Qt children of it and are freed
  // with it.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  // Every footer action the controls ask to run, in order. The tests compare it against the
  // actions they expect.
  std::vector<WizardButton::Action> runs;
  int capturePresses = 0;
  TouchSetupWizardControlsWidget* controls = nullptr;

  // The stretch above the controls pushes them to the bottom of a 300-high window, inside 20-point
  // margins. Both callbacks capture this, so a rig must not be copied or moved once built.
  explicit ControlsRig(int width) {
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    column->addStretch();
    controls = new TouchSetupWizardControlsWidget([this](WizardButton::Action action) { runs.push_back(action); },
                                                  [this] { ++capturePresses; }, window.get());
    column->addWidget(controls);
    window->resize(width, 300);
  }
  // Rebuilds the footer from the given facts, then shows and activates the window. It delivers
  // pending events so geometry and focus are settled before anything is measured.
  void draw(const TouchSetupWizardTexts& facts) {
    controls->setControls(TouchSetupWizardFooter::controls(facts, false));
    window->show();
    QApplication::setActiveWindow(window.get());
    testing::deliverPending();
  }
  // The widget's rectangle in window coordinates, so widgets under different parents can be
  // compared.
  QRect placed(const QWidget* widget) const { return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()); }
};

// A paused observation that may be retried after a display reconnect. The tests below expect it to
// produce exactly three footer buttons.
TouchSetupWizardTexts resultWithRetry() {
  return {.wizardStep = TouchSetupWizardStep::Kind::observationPaused, .wizardCanRetryAfterDisplayReconnect = true};
}

TEST(SetupWizardControls, TheFooterStandsInARowWhenItFitsAndInATrailingColumnWhenNot) {
  ControlsRig wide(600);
  wide.draw(resultWithRetry());
  ASSERT_FALSE(wide.controls->isStacked());
  const auto row = wide.controls->footerButtons();
  ASSERT_EQ(row.size(), 3u);
  for (auto* button : row) EXPECT_TRUE(wide.placed(wide.controls).contains(wide.placed(button)));
  for (std::size_t i = 0; i + 1 < row.size(); ++i) {
    EXPECT_EQ(wide.placed(row[i]).top(), wide.placed(row[i + 1]).top());
    // QRect::right() is left + width - 1, so the next button starts at right() + 1 + 12, which is
    // a 12-point gap. For example, a button at left 100 and width 80 has right() 179, so the next
    // one starts at 192.
    EXPECT_EQ(wide.placed(row[i]).right() + 1 + 12, wide.placed(row[i + 1]).left());
  }
  // The last button ends flush with the block's trailing edge.
  EXPECT_EQ(wide.placed(row.back()).right(), wide.placed(wide.controls).right());
  // The capture control sits at the leading edge, above the buttons.
  EXPECT_EQ(wide.placed(wide.controls->captureButton()).left(), wide.placed(wide.controls).left());
  EXPECT_LT(wide.placed(wide.controls->captureButton()).bottom(), wide.placed(row.front()).top());
  saveControlsScreenshot(wide.window.get(), "wizard-footer-row");

  // At 260 wide the row no longer fits, so the block stacks the buttons.
  ControlsRig narrow(260);
  narrow.draw(resultWithRetry());
  ASSERT_TRUE(narrow.controls->isStacked());
  const auto column = narrow.controls->footerButtons();
  ASSERT_EQ(column.size(), 3u);
  for (std::size_t i = 0; i + 1 < column.size(); ++i) {
    // The column uses an 8-point vertical gap, worked out the same way as the row's, and its right
    // edges line up, which makes the column trailing.
    EXPECT_EQ(narrow.placed(column[i]).bottom() + 1 + 8, narrow.placed(column[i + 1]).top());
    EXPECT_EQ(narrow.placed(column[i]).right(), narrow.placed(column[i + 1]).right());
  }
  // Every button lies inside the controls block, so none is cut off.
  for (auto* button : column) {
    EXPECT_TRUE(narrow.placed(narrow.controls).contains(narrow.placed(button))) << button->text().toStdString();
  }
  saveControlsScreenshot(narrow.window.get(), "wizard-footer-stacked");
}

TEST(SetupWizardControls, ButtonsKeepTheirWidthWhileTheTitlesChange) {
  ControlsRig rig(600);
  const TouchSetupWizardTexts resumable{.wizardStep = TouchSetupWizardStep::Kind::observationPaused,
                                        .wizardCanResumeObservation = true};
  rig.draw(resumable);
  auto* resume = rig.controls->button(TouchSetupWizardFooter::kContinueChecking);
  ASSERT_NE(resume, nullptr);
  // Records the resume button's width and the block's preferred width while resume is showing. The
  // second and third draws must leave both unchanged.
  const int resumeWidth = resume->width();
  const int areaWidth = rig.controls->sizeHint().width();
  resume->setFocus(Qt::TabFocusReason);

  rig.draw(resultWithRetry());
  auto* retry = rig.controls->button(TouchSetupWizardFooter::kCheckTouchAgain);
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->width(), resumeWidth);
  EXPECT_EQ(rig.controls->sizeHint().width(), areaWidth);
  // After the redraw, focus follows the button's slot and not the widget that used to hold it.
  EXPECT_EQ(rig.window->focusWidget(), retry) << "the button in the focused one's place takes the focus";

  // A row narrower than the reserved buttons takes their room all the same.
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::intro});
  // Intro has fewer buttons, yet the block still asks for the width it reserved.
  EXPECT_EQ(rig.controls->sizeHint().width(), areaWidth);
}

TEST(SetupWizardControls, CtrlReturnPressesTheEnabledProminentButtonOnly) {
  ControlsRig rig(600);
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::intro});
  QTest::keyClick(rig.window.get(), Qt::Key_Return, Qt::ControlModifier);
  // In intro without wizardCanBeginInputCheck, Start is disabled, so Ctrl+Return runs nothing.
  EXPECT_TRUE(rig.runs.empty()) << "a disabled Start";

  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::intro, .wizardCanBeginInputCheck = true});
  QTest::keyClick(rig.window.get(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(rig.runs, std::vector{WizardButton::Action::begin});

  // "Start Check" takes no key.
  rig.runs.clear();
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::awaitingMultiTouch, .wizardCanStartModeCheck = true});
  QTest::keyClick(rig.window.get(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(rig.runs.empty());
  // Start Check still works when clicked. The capture button goes to its own callback, so runs
  // gains only startModeCheck.
  rig.controls->button(TouchSetupWizardFooter::kStartCheck)->click();
  rig.controls->captureButton()->click();
  EXPECT_EQ(rig.runs, std::vector{WizardButton::Action::startModeCheck});
  EXPECT_EQ(rig.capturePresses, 1);
}

TEST(SetupWizardControls, TheTwoFingerReportStandsAboveTheRow) {
  ControlsRig rig(600);
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::checkingCurrentMultitouch});
  // The extra button sits outside footerButtons. It is shown here and hidden at intro.
  auto* report = rig.controls->extraButton();
  ASSERT_TRUE(report->isVisible());
  EXPECT_EQ(report->text(), QString::fromUtf8(TouchSetupWizardFooter::kTwoFingersDidntRespond.data()));
  // It stands above the capture control and is aligned to the block's trailing edge.
  EXPECT_LT(rig.placed(report).bottom(), rig.placed(rig.controls->captureButton()).top());
  EXPECT_EQ(rig.placed(report).right(), rig.placed(rig.controls).right());
  report->click();
  EXPECT_EQ(rig.runs, std::vector{WizardButton::Action::reportCurrentMultitouchNoResponse});

  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::checkingCurrentMultitouch, .wizardContactCount = 1});
  // One finger still down disables the report.
  EXPECT_FALSE(report->isEnabled());
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::intro});
  EXPECT_FALSE(report->isVisible());
}

TEST(SetupWizardControls, TheReadoutDrawsTheMapPanelOrThePressSignal) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* readout = new WizardContactReadoutWidget(&window);
  column->addWidget(readout);
  column->addStretch();
  window.resize(420, 200);
  // Two touching contacts at opposite corners, where x = 40000 lies past the 32767 edge, and one
  // lifted contact in the middle. The checks below expect the out-of-range x to be drawn at the
  // right edge and the lifted contact not to be drawn.
  const TouchFrame frame = {TouchPoint(true, 1, 0, 0), TouchPoint(true, 2, 40000, 32767), TouchPoint(false, 3, 16000, 16000)};
  TouchSetupWizardTexts facts{.wizardStep = TouchSetupWizardStep::Kind::checkingCurrentMultitouch, .wizardContactCount = 2};
  readout->setReadout(TouchSetupWizardReadout::contactReadout(facts, frame, false));
  window.show();
  testing::deliverPending();
  ASSERT_FALSE(readout->showsPressSignal());
  EXPECT_EQ(readout->map()->height(), 68);
  EXPECT_EQ(readout->status()->text(), QStringLiteral("2 fingers detected"));
  saveControlsScreenshot(&window, "wizard-readout");

  // The two touching contacts are painted at the map's corners, the lifted one nowhere.
  const QImage map = readout->map()->grab().toImage();
  const QColor accent = readout->map()->palette().color(QPalette::Highlight);
  // An exact match against the palette's Highlight colour, which is the colour the map's dots are
  // expected to use.
  const auto accentAt = [&](int x, int y) { return QColor(map.pixel(x, y)) == accent; };
  const int w = readout->map()->width();
  EXPECT_TRUE(accentAt(6, 6));
  // Pixels 6 in from the top-left corner and 7 in from the bottom-right corner of the 68-high map
  // fall inside the two corner dots. The middle of the map, at height 34, must stay free of the
  // accent colour.
  EXPECT_TRUE(accentAt(w - 7, 68 - 7));
  EXPECT_FALSE(accentAt(w / 2, 34));

  facts = {.wizardStep = TouchSetupWizardStep::Kind::confirmSingle,
           .wizardTouchSignal = TouchSetupWizardTexts::TouchSignal::pressed};
  // An empty frame with the last argument true switches the readout from the map to the press
  // signal.
  readout->setReadout(TouchSetupWizardReadout::contactReadout(facts, {}, true));
  testing::deliverPending();
  EXPECT_TRUE(readout->showsPressSignal());
  EXPECT_EQ(readout->signalText()->text(), QStringLiteral("Press detected"));
  saveControlsScreenshot(&window, "wizard-readout-press-signal");
}

// What is on screen, not the widget painted afresh: a contact that moved must leave no dot behind
// where only the dots that moved are painted again. The map fills itself with the colour of what
// it lies on, so it shows no edge against the panel around it.
TEST(SetupWizardControls, AMovedContactLeavesNoDotBehindOnScreenAndTheMapMatchesItsPanel) {
  QWidget window;
  // The window paints its own background, and setUnderlay passes that same colour to the map so
  // both fills match.
  window.setAutoFillBackground(true);
  auto* column = new QVBoxLayout(&window);
  auto* readout = new WizardContactReadoutWidget(&window);
  column->addWidget(readout);
  column->addStretch();
  window.resize(420, 200);
  readout->setUnderlay(window.palette().color(QPalette::Window));
  TouchSetupWizardTexts facts{.wizardStep = TouchSetupWizardStep::Kind::checkingCurrentMultitouch, .wizardContactCount = 1};
  const auto show = [&](std::uint16_t x, std::uint16_t y) {
    readout->setReadout(TouchSetupWizardReadout::contactReadout(facts, {TouchPoint(true, 1, x, y)}, false));
    testing::deliverPending();
  };
  window.show();
  // The dot is first drawn at the top-left corner, then moved to the bottom-right corner.
  show(0, 0);
  show(32767, 32767);
  // Grabs what the screen shows for the window instead of asking the widget to paint again. This
  // way a dot left behind by a partial repaint is still caught.
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
  const QPoint map = readout->map()->mapTo(&window, QPoint(0, 0));
  const int w = readout->map()->width();
  const int h = readout->map()->height();
  const QColor accent = readout->map()->palette().color(QPalette::Highlight);
  const auto at = [&](int x, int y) { return QColor(screen.pixel(map.x() + x, map.y() + y)); };
  EXPECT_NE(at(6, 6), accent) << "the dot where the contact was is still on screen";
  EXPECT_EQ(at(w - 7, h - 7), accent);
  // The map's own fill against the panel's just above it.
  const QColor inside = at(w / 2, h / 2);
  // Four pixels above the map belong to the panel. The summed channel difference must be at most
  // 6; for example, (240,240,240) against (238,241,240) gives 3.
  const QColor above = at(w / 2, -4);
  EXPECT_LE(std::abs(inside.red() - above.red()) + std::abs(inside.green() - above.green()) +
                std::abs(inside.blue() - above.blue()),
            6)
      << inside.name().toStdString() << " on " << above.name().toStdString();
}


// The wizard window as the presenter opens it: the readout under the step and the footer under
// the card, a row when the window is wide enough and a column when it is narrow.
TEST(SetupWizardControls, TheWizardWindowDrawsTheReadoutAndTheFooterOfTheCheck) {
  auto queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  auto refresh = std::make_shared<UiRefresh>(queue);
  auto windows = std::make_shared<QtWindowSystem>(refresh);
  const Rect screen = windows->screens().front().frame;
  const DisplayTopology topology = testing::topology({testing::display(screen, testing::displayIdentity(1), 1, "Studio")});
  auto identify = std::make_shared<IdentifyPresenter>(windows, queue, [topology] { return topology; });
  // This presenter also receives the queue, unlike the one in the setup window tests.
  auto presenter = std::make_shared<TouchSetupWindowPresenter>(windows, [topology] { return topology; }, queue);
  testing::FakeUiCoordinator coordinator;
  // Every coordinator change marks the refresh as dirty. Changes made through set are drawn only
  // after redraw, which advances the manual queue by one and then delivers pending Qt events.
  refresh->keep(coordinator.subscribeWillChange([refresh] { refresh->markDirty(); }));
  const auto set = [&coordinator](const std::function<void(CoordinatorStatus&)>& change) {
    coordinator.update(change);
  };
  const auto redraw = [&queue] {
    queue->advance(1);
    testing::deliverPending();
  };
  presenter->presentWizard(coordinator, *identify, false);
  // The live points and the facts are plain fields with no notification. The set call that follows
  // is what marks the refresh dirty so they are picked up.
  coordinator.livePoints = {TouchPoint(true, 1, 8000, 12000), TouchPoint(true, 2, 24000, 20000)};
  coordinator.wizardFacts.wizardCanTryAnotherMode = true;
  coordinator.wizardFacts.wizardCanReportNoMultitouch = true;
  set([](CoordinatorStatus& s) {
    s.connection.isConnected = true;
    s.setupCheck.step = TouchSetupWizardStep::awaitingMultiTouch(0, 2);
    s.setupCheck.contactCount = 2;
  });
  redraw();
  auto* window = QtWindowSystem::widgetOf(presenter->window().get());
  auto* wizard = window->findChild<TouchSetupWizardViewWidget*>();
  ASSERT_NE(wizard, nullptr);
  // The readout of the variant on show; a redraw may build the variants anew.
  const auto shownReadout = [wizard]() -> WizardContactReadoutWidget* {
    for (auto* child : wizard->variant(wizard->shownVariant())->findChildren<QWidget*>()) {
      if (auto* found = dynamic_cast<WizardContactReadoutWidget*>(child)) return found;
    }
    return nullptr;
  };
  auto* readout = shownReadout();
  ASSERT_NE(readout, nullptr);
  EXPECT_FALSE(readout->showsPressSignal());
  EXPECT_EQ(readout->map()->points().size(), 2u);
  EXPECT_EQ(readout->status()->text(), QStringLiteral("2 fingers detected"));
  EXPECT_FALSE(wizard->controls()->isStacked());
  auto* report = wizard->controls()->button(TouchSetupWizardFooter::kTwoFingersDidntRespond);
  ASSERT_NE(report, nullptr);
  // Two contacts are down, so the no-response report stays disabled.
  EXPECT_FALSE(report->isEnabled()) << "fingers are down";
  saveControlsScreenshot(window, "setup-wizard-readout-and-footer-row");

  // The next frame reaches the map without any other change.
  coordinator.livePoints = {TouchPoint(true, 1, 16000, 16000)};
  set([](CoordinatorStatus& s) { s.setupCheck.contactCount = 1; });
  redraw();
  ASSERT_NE(shownReadout(), nullptr);
  EXPECT_EQ(shownReadout()->map()->points().size(), 1u);

  set([](CoordinatorStatus& s) {
    s.setupCheck.step = TouchSetupWizardStep::observationPaused();
    s.setupCheck.contactCount = 0;
  });
  coordinator.wizardFacts.wizardCanRetryAfterDisplayReconnect = true;
  // A fixed width of 340 makes the footer too narrow for a row, so it must stack.
  window->setFixedSize(340, window->height());
  redraw();
  // The column's height reaches the card's layout on the loop's next pass.
  testing::deliverPending();
  EXPECT_TRUE(wizard->controls()->isStacked());
  for (auto* button : wizard->controls()->footerButtons()) {
    // Each stacked button must lie wholly inside the window, so none is clipped after the layout
    // grows.
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
        << button->text().toStdString();
  }
  saveControlsScreenshot(window, "setup-wizard-footer-stacked");

  // Done ends the wizard and closes the window.
  QTest::mouseClick(wizard->controls()->button(TouchSetupWizardFooter::kDone), Qt::LeftButton);
  EXPECT_FALSE(presenter->isWindowOpen());
}

}  // namespace
}  // namespace orvelo
