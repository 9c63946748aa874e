// The setup wizard's live touch readout and its controls block on Qt: the footer in a row or, in a
// narrow window, in a trailing column; buttons that keep their width while titles change;
// Ctrl+Return; and the touch map's dots. The row, the column and the readout are saved as
// screenshots in the build folder ("screenshots/").

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "app/qt/TouchSetupWizardControlsWidgets.h"
#include "support/QtEventLoop.h"

namespace orvelo {
namespace {

// Same as the settings screenshot helper, but grabs the whole window so the margins and the
// stretch above the controls appear in the picture.
void saveControlsScreenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// A window of `width` points holding the controls block at its bottom.
struct ControlsRig {
  // The window owns the layout and, through parenting, the controls, so resetting it frees them
  // all.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  // Each footer action in the order it ran. Capture presses are counted apart and never enter this
  // list.
  std::vector<WizardButton::Action> runs;
  int capturePresses = 0;
  TouchSetupWizardControlsWidget* controls = nullptr;

  // A stretch above the controls pushes them to the bottom of a 300-high window inside 20-point
  // margins, so only width decides whether the footer stacks.
  explicit ControlsRig(int width) {
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    column->addStretch();
    // Both callbacks capture this, so a rig must not be moved while its controls exist.
    controls = new TouchSetupWizardControlsWidget([this](WizardButton::Action action) { runs.push_back(action); },
                                                  [this] { ++capturePresses; }, window.get());
    column->addWidget(controls);
    window->resize(width, 300);
  }
  // Rebuilds the controls from the facts each time, then shows and activates the window so the
  // Ctrl+Return key clicks reach it.
  void draw(const TouchSetupWizardTexts& facts) {
    controls->setControls(TouchSetupWizardFooter::controls(facts, false));
    window->show();
    QApplication::setActiveWindow(window.get());
    testing::deliverPending();
  }
  // Maps the widget's origin into window coordinates and keeps its size, so widgets under
  // different parents compare in one space.
  QRect placed(const QWidget* widget) const { return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()); }
};

// A paused observation that can be retried; the first test expects three footer buttons for it.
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
    // right() is the last pixel column, so the next button starts 12 points after right() + 1. For
    // example, a button ending at column 199 puts the next one's left edge at 212.
    EXPECT_EQ(wide.placed(row[i]).right() + 1 + 12, wide.placed(row[i + 1]).left());
  }
  // In a row the last button sits flush with the block's trailing edge.
  EXPECT_EQ(wide.placed(row.back()).right(), wide.placed(wide.controls).right());
  // The capture control sits at the leading edge, above the buttons.
  EXPECT_EQ(wide.placed(wide.controls->captureButton()).left(), wide.placed(wide.controls).left());
  EXPECT_LT(wide.placed(wide.controls->captureButton()).bottom(), wide.placed(row.front()).top());
  saveControlsScreenshot(wide.window.get(), "wizard-footer-row");

  // At 260 wide the three buttons cannot share a row, so the block stacks them.
  ControlsRig narrow(260);
  narrow.draw(resultWithRetry());
  ASSERT_TRUE(narrow.controls->isStacked());
  const auto column = narrow.controls->footerButtons();
  ASSERT_EQ(column.size(), 3u);
  for (std::size_t i = 0; i + 1 < column.size(); ++i) {
    // Stacked buttons are 8 points apart vertically and share one right edge, forming the trailing
    // column.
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
  // These two widths are measured with the resume title; the retry layout must reproduce both
  // exactly.
  const int resumeWidth = resume->width();
  const int areaWidth = rig.controls->sizeHint().width();

  rig.draw(resultWithRetry());
  auto* retry = rig.controls->button(TouchSetupWizardFooter::kCheckTouchAgain);
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->width(), resumeWidth);
  EXPECT_EQ(rig.controls->sizeHint().width(), areaWidth);

  // A row narrower than the reserved buttons takes their room all the same.
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::intro});
  // The block's width hint stays at the reserved width even when the intro row needs less.
  EXPECT_EQ(rig.controls->sizeHint().width(), areaWidth);
}

TEST(SetupWizardControls, CtrlReturnPressesTheEnabledProminentButtonOnly) {
  ControlsRig rig(600);
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::intro});
  QTest::keyClick(rig.window.get(), Qt::Key_Return, Qt::ControlModifier);
  // Without wizardCanBeginInputCheck, Start is disabled, so the shortcut must run nothing.
  EXPECT_TRUE(rig.runs.empty()) << "a disabled Start";

  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::intro, .wizardCanBeginInputCheck = true});
  QTest::keyClick(rig.window.get(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(rig.runs, std::vector{WizardButton::Action::begin});

  // "Start Check" takes no key.
  rig.runs.clear();
  // Start Check is enabled here, yet Ctrl+Return must leave it alone; only the click below runs
  // it.
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::awaitingMultiTouch, .wizardCanStartModeCheck = true});
  QTest::keyClick(rig.window.get(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(rig.runs.empty());
  rig.controls->button(TouchSetupWizardFooter::kStartCheck)->click();
  rig.controls->captureButton()->click();
  EXPECT_EQ(rig.runs, std::vector{WizardButton::Action::startModeCheck});
  // The capture press reached its own callback once and added nothing to runs.
  EXPECT_EQ(rig.capturePresses, 1);
}

TEST(SetupWizardControls, TheTwoFingerReportStandsAboveTheRow) {
  ControlsRig rig(600);
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::checkingCurrentMultitouch});
  auto* report = rig.controls->extraButton();
  ASSERT_TRUE(report->isVisible());
  EXPECT_EQ(report->text(), QString::fromUtf8(TouchSetupWizardFooter::kTwoFingersDidntRespond.data()));
  // The report button sits above the capture control and is aligned with the block's right edge.
  EXPECT_LT(rig.placed(report).bottom(), rig.placed(rig.controls->captureButton()).top());
  EXPECT_EQ(rig.placed(report).right(), rig.placed(rig.controls).right());
  report->click();
  EXPECT_EQ(rig.runs, std::vector{WizardButton::Action::reportCurrentMultitouchNoResponse});

  // With one contact the report button stays shown but disabled; at the intro step it is hidden.
  rig.draw({.wizardStep = TouchSetupWizardStep::Kind::checkingCurrentMultitouch, .wizardContactCount = 1});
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
  // Two touching contacts and one lifted contact. The test expects the touching ones at the map's
  // top-left and bottom-right corners.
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
  // Compares exact pixel colours against the palette's highlight, so any blending at the sampled
  // point would fail the check.
  const auto accentAt = [&](int x, int y) { return QColor(map.pixel(x, y)) == accent; };
  const int w = readout->map()->width();
  // The sampled points lie 6 pixels in from each corner of a 68-high map (68 − 7 = 61 is the last
  // row minus 6). The centre point (w/2, 34) must be unpainted.
  EXPECT_TRUE(accentAt(6, 6));
  EXPECT_TRUE(accentAt(w - 7, 68 - 7));
  EXPECT_FALSE(accentAt(w / 2, 34));

  facts = {.wizardStep = TouchSetupWizardStep::Kind::confirmSingle,
           .wizardTouchSignal = TouchSetupWizardTexts::TouchSignal::pressed};
  // An empty frame with the third argument true; the readout is then expected to show the press
  // signal instead of the map.
  readout->setReadout(TouchSetupWizardReadout::contactReadout(facts, {}, true));
  testing::deliverPending();
  EXPECT_TRUE(readout->showsPressSignal());
  EXPECT_EQ(readout->signalText()->text(), QStringLiteral("Press detected"));
  saveControlsScreenshot(&window, "wizard-readout-press-signal");
}

}  // namespace
}  // namespace orvelo
