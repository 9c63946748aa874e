// The setup wizard window on Qt as the setup window presenter opens it: the card, the variant of
// the step area that fits the window, the display choice's tiles and the redraw that follows the
// check. The introduction, the two-finger check, a choice among three displays and a compact
// variant are saved as screenshots in the build folder ("screenshots/").

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/UiRefresh.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/setup/TouchSetupWizardWidgets.h"
#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/QtEventLoop.h"
#include "app/qt/WidgetWalk.h"

// A named namespace of its own: unity builds join this file with the other Qt tests.
namespace orvelo::wizard_window_test {

using Step = TouchSetupWizardStep;

// Grabs the window into an image, makes the "screenshots" folder beside the test program if it is
// missing, and saves the image there as "<name>.png". The mkpath result is dropped because a
// folder that cannot be made also makes the save fail, and that failure is reported as a non-fatal
// expectation tagged with the name.
void saveWizardScreenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

struct WizardShell {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  std::shared_ptr<QtWindowSystem> windows = std::make_shared<QtWindowSystem>(refresh);
  Rect screen = windows->screens().front().frame;
  DisplayTopology topology = testing::topology({testing::display(screen, testing::displayIdentity(1), 1, "Studio")});
  std::shared_ptr<IdentifyPresenter> identify =
      std::make_shared<IdentifyPresenter>(windows, queue, [this] { return topology; });
  std::shared_ptr<TouchSetupWindowPresenter> presenter =
      std::make_shared<TouchSetupWindowPresenter>(windows, [this] { return topology; }, queue);
  testing::FakeUiCoordinator coordinator;

  // Every coordinator change marks the refresh dirty, and refresh keeps the subscription alive.
  // The shell then starts out connected and with accessibility trusted, so other tests start from
  // that state.
  WizardShell() {
    refresh->keep(coordinator.subscribeWillChange([this] { refresh->markDirty(); }));
    set([](CoordinatorStatus& s) {
      s.connection.isConnected = true;
      s.permissions.accessibilityTrusted = true;
    });
  }
  void set(const std::function<void(CoordinatorStatus&)>& change) {
    coordinator.update(change);
  }
  // The wizard is presented first, then the intro step is set, and redraw() runs the queued
  // refresh so that the intro is drawn before the widget is looked up. If no wizard widget is
  // found, the result is nullptr, which the tests assert against.
  TouchSetupWizardViewWidget* open() {
    presenter->presentWizard(coordinator, *identify, false);
    set([](CoordinatorStatus& s) { s.setupCheck.step = Step::intro(false); });
    redraw();
    return wizard();
  }
  // set() only marks the refresh dirty, so nothing is drawn until the manual queue is advanced.
  // The pending Qt events are then delivered, so the layout and visibility changes are applied
  // before the test reads them.
  void redraw() {
    queue->advance(1);
    testing::deliverPending();
  }
  QWidget* window() const { return QtWindowSystem::widgetOf(presenter->window().get()); }
  TouchSetupWizardViewWidget* wizard() const { return window()->findChild<TouchSetupWizardViewWidget*>(); }
  // Only the variant being shown is searched, so text that sits only in a hidden variant is not
  // counted. Labels with empty text are skipped.
  QStringList shownTexts() const {
    QStringList texts;
    auto* shown = wizard()->variant(wizard()->shownVariant());
    for (auto* label : shown->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) texts << label->text();
    }
    return texts;
  }
};

TEST(SetupWizardWindow, TheIntroductionShowsTheFullVariantInACardAndFollowsTheCheck) {
  WizardShell shell;
  shell.coordinator.wizardFacts.wizardCanBeginInputCheck = true;
  auto* wizard = shell.open();
  ASSERT_NE(wizard, nullptr);
  // The card keeps within its maximum width, and variant 0 is the full layout that the fresh
  // window fits.
  EXPECT_LE(wizard->card()->width(), TouchSetupWizardViewWidget::kCardMaxWidth);
  EXPECT_EQ(wizard->shownVariant(), 0);
  const auto intro = shell.shownTexts();
  EXPECT_TRUE(intro.contains(QStringLiteral("Check Touch Input")));
  EXPECT_TRUE(intro.contains(QStringLiteral("Check which touches Orvelo can receive from this screen.")));
  EXPECT_TRUE(intro.contains(QString::fromUtf8("Use your mouse or touchpad to choose Start when you’re ready.")));
  saveWizardScreenshot(shell.window(), "setup-wizard-intro");

  // The new step and the new fact take effect only after the redraw below. With one contact of the
  // two the step needs, the count line reads "1 finger detected".
  shell.set([](CoordinatorStatus& s) {
    s.setupCheck.step = Step::awaitingMultiTouch(0, 2);
    s.setupCheck.contactCount = 1;
  });
  shell.coordinator.wizardFacts.wizardCanTryAnotherMode = true;
  shell.redraw();
  const auto twoFingers = shell.shownTexts();
  EXPECT_TRUE(twoFingers.contains(QStringLiteral("Place two fingers on the touchscreen")));
  EXPECT_TRUE(twoFingers.contains(QStringLiteral("1 finger detected")));
  saveWizardScreenshot(shell.window(), "setup-wizard-two-fingers");
}

TEST(SetupWizardWindow, AChoiceAmongThreeDisplaysHasNumberedTilesThatChoose) {
  WizardShell shell;
  const Rect main = shell.screen;
  // The two extra displays sit to the right of the main one: display 2 starts at main.maxX(), and
  // display 3 starts 1280 further along.
  shell.topology = testing::topology({testing::display(main, testing::displayIdentity(1), 1, "Studio"),
                                      testing::display(Rect(main.maxX(), 0, 1280, 800), testing::displayIdentity(2), 2, "Touch 15"),
                                      testing::display(Rect(main.maxX() + 1280, 0, 1280, 800), testing::displayIdentity(3), 3, "Side")});
  // Each option's number is its index plus one, so the tiles read Display 1, 2 and 3 in topology
  // order.
  shell.coordinator.displayOptions = [](const DisplayTopology& topology) {
    std::vector<TouchscreenDisplayOption> options;
    for (std::size_t i = 0; i < topology.displays().size(); ++i) {
      const auto& display = topology.displays()[i];
      options.push_back({TouchscreenDisplayTarget::stable(*display.identity), display.name,
                         static_cast<std::int64_t>(i + 1), std::nullopt, false});
    }
    return options;
  };
  // The recommendation's reason is appended to display 2's accessible name, and this is how the
  // loop below finds its tile.
  shell.coordinator.displayRecommendation =
      SetupCheckSession::WizardDisplayRecommendation{TouchscreenDisplayTarget::stable(testing::displayIdentity(2)),
                                                     "Listed as a touchscreen"};
  shell.coordinator.wizardFacts.wizardNeedsDisplaySelection = true;
  shell.coordinator.displaySelectionEpoch = Uuid::random();
  auto* wizard = shell.open();
  ASSERT_NE(wizard, nullptr);
  auto* shown = wizard->variant(wizard->shownVariant());
  QPushButton* recommended = nullptr;
  QPushButton* numbers = nullptr;
  for (auto* button : shown->findChildren<QPushButton*>()) {
    if (button->accessibleName() == QString::fromUtf8("Display 2 · Touch 15. Listed as a touchscreen")) recommended = button;
    if (button->text() == QStringLiteral("Show Display Numbers")) numbers = button;
  }
  ASSERT_NE(recommended, nullptr);
  ASSERT_NE(numbers, nullptr);
  EXPECT_TRUE(recommended->isEnabled());
  saveWizardScreenshot(shell.window(), "setup-wizard-display-choice");
  EXPECT_EQ(testing::accessibilityProblems(shell.window()), std::vector<std::string>{});
  // The three tiles come first in topology order, followed by the footer buttons.
  const std::vector<std::string> tabs{"Display 1 · Studio", "Display 2 · Touch 15. Listed as a touchscreen", "Display 3 · Side",
                                      "Show Display Numbers", "Pause Orvelo", "Cancel"};
  EXPECT_EQ(testing::tabOrder(shell.window()), tabs);

  // One click on the recommended tile records exactly one choice, and that choice targets display
  // 2.
  QTest::mouseClick(recommended, Qt::LeftButton);
  ASSERT_EQ(shell.coordinator.displayChoices.size(), 1u);
  EXPECT_EQ(shell.coordinator.displayChoices[0].target, TouchscreenDisplayTarget::stable(testing::displayIdentity(2)));
}

TEST(SetupWizardWindow, AShortWindowShowsTheCompactVariantThenTheMinimalOneThenScrolls) {
  WizardShell shell;
  shell.coordinator.wizardFacts.wizardCanResumeObservation = true;
  auto* wizard = shell.open();
  ASSERT_NE(wizard, nullptr);
  shell.set([](CoordinatorStatus& s) {
    s.setupCheck.step = Step::observationPaused();
    s.permissions.required = TouchSetupPermission::accessibility;
  });
  shell.redraw();
  EXPECT_EQ(wizard->shownVariant(), 0);
  // Natural heights at the step area's width, as the widget measures them.
  const int areaWidth = wizard->variant(0)->parentWidget()->width();
  // heightForWidth is used when the widget supports it, because a wrapped label's height depends
  // on its width. Otherwise the height from sizeHint is used.
  const auto natural = [&](int variant) {
    auto* widget = wizard->variant(variant);
    return widget->hasHeightForWidth() ? widget->heightForWidth(areaWidth) : widget->sizeHint().height();
  };
  const int full = natural(0);
  const int compact = natural(1);
  const int minimal = natural(2);
  ASSERT_LT(compact, full);
  ASSERT_LT(minimal, compact);

  // The window's height is what the card leaves the step area, plus the card's own parts.
  const int chrome = shell.window()->height() - wizard->variant(0)->parentWidget()->height();
  const int width = shell.window()->width();
  struct Case {
    int stepHeight;
    int variant;
  };
  // Each case gives the step area 2 pixels more than a variant's natural height and expects that
  // variant to be shown. Half of the minimal variant's height fits none of the variants, so the
  // index moves on to 3. For example, with chrome 120 and compact 300, the first case fixes the
  // window at 422 pixels tall.
  for (const auto& c : {Case{compact + 2, 1}, Case{minimal + 2, 2}, Case{minimal / 2, 3}}) {
    shell.window()->setFixedSize(width, chrome + c.stepHeight);
    testing::deliverPending();
    EXPECT_EQ(wizard->shownVariant(), c.variant) << c.stepHeight;
    if (c.variant == 1) saveWizardScreenshot(shell.window(), "setup-wizard-compact");
  }
  // This check reads the variant shown after the last case.
  EXPECT_FALSE(shell.shownTexts().contains(QStringLiteral("Check Touch Input"))) << "no heading when minimal";
  EXPECT_EQ(testing::accessibilityProblems(shell.window()), std::vector<std::string>{});
}

}  // namespace orvelo::wizard_window_test
