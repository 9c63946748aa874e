// The tray application's windows drawn offscreen: the panel with its header, page switch, bottom
// bar and version, its capture control and shortcut; the first-run window's keys and its switch
// of permission; the Help window's collapsed gesture reference. Each window is also saved as a
// screenshot in the build folder ("screenshots/"), to look at after a run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <set>

#include "app/panel/ContentView.h"
#include "app/UiRefresh.h"
#include "app/qt/BrandIcon.h"
#include "app/qt/panel/ContentViewWidget.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/shell/ShellWidgets.h"
#include "foundation/ManualMainQueue.h"
#include "support/FakeUiCoordinator.h"
#include "support/QtEventLoop.h"
#include "app/qt/WidgetWalk.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;

// Saves the window's picture beside the test program and returns it.
QImage screenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
  return image;
}

// How many colours the part of `image` under `widget` holds: 1 when nothing was drawn there.
std::size_t coloursUnder(const QImage& image, const QWidget* widget, const QWidget* window) {
  const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
  const double ratio = image.devicePixelRatio();
  std::set<QRgb> colours;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
  }
  return colours.size();
}

struct Shell {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  QtWindowSystem windows{refresh};
};

struct PanelRig : Shell {
  FakeUiCoordinator coordinator;
  Subscription announcements = coordinator.subscribeWillChange([this] { refresh->markDirty(); });
  std::shared_ptr<ContentView> model =
      std::make_shared<ContentView>(coordinator, AppInfo(AppInfo::Values{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}}));
  std::shared_ptr<WindowHandle> window = windows.open(
      {.kind = WindowSpec::Kind::panel, .title = "Orvelo", .contentSize = {ContentView::kWidth, ContentView::kHeight}},
      model);

  QWidget* widget() const { return QtWindowSystem::widgetOf(window.get()); }
  ContentViewWidget* panel() const { return widget()->findChild<ContentViewWidget*>(); }
  void showActive() {
    window->show(true);
    QApplication::setActiveWindow(widget());
    testing::deliverPending();
  }
  void pressShortcut() {
    QTest::keyClick(widget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    testing::deliverPending();
  }
};

TEST(ShellWindows, ThePanelDrawsItsHeaderSwitchBottomBarAndVersion) {
  PanelRig rig;
  rig.coordinator.publish({.connection = {.isConnected = true}});
  rig.showActive();
  auto* panel = rig.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->size(), QSize(460, 620));
  const QImage image = screenshot(rig.widget(), "panel");
  ASSERT_FALSE(image.isNull());

  const auto labels = panel->findChildren<QLabel*>();
  const auto label = [&](const char* text) -> QLabel* {
    for (auto* candidate : labels) {
      if (candidate->text() == QString::fromUtf8(text)) return candidate;
    }
    return nullptr;
  };
  for (const char* text : {"Orvelo", "External touchscreen", "Version 1.4 (212)"}) {
    auto* found = label(text);
    ASSERT_NE(found, nullptr) << text;
    EXPECT_TRUE(found->isVisible()) << text;
    EXPECT_GT(coloursUnder(image, found, rig.widget()), 1u) << text << " is not drawn";
  }
  EXPECT_TRUE(panel->versionLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  // The shipped icon loads (its image plugin is there) and fills the header's 32-point square.
  EXPECT_FALSE(brandIcon().pixmap(32, 32).isNull());
  for (auto* segment : {panel->overviewButton(), panel->settingsButton()}) {
    EXPECT_TRUE(segment->isVisible());
    EXPECT_GT(coloursUnder(image, segment, rig.widget()), 1u) << segment->text().toStdString();
  }
  EXPECT_TRUE(panel->overviewButton()->isChecked());
  EXPECT_EQ(panel->captureButton()->text(), QStringLiteral("Pause Orvelo"));
  EXPECT_EQ(panel->captureButton()->toolTip(), QStringLiteral("Release touch input so the system can handle it"));
  EXPECT_FALSE(panel->productLabel()->isVisible());

  panel->settingsButton()->click();
  EXPECT_TRUE(rig.model->showingSettings());
  EXPECT_TRUE(panel->settingsButton()->isChecked());
  EXPECT_FALSE(panel->overviewButton()->isChecked());
}

TEST(ShellWindows, TheCaptureControlAndItsShortcutWorkOnlyWhileOnScreen) {
  PanelRig rig;
  rig.showActive();
  auto* panel = rig.panel();
  // Nothing seen yet: "Orvelo Driver" in place of the control, and the shortcut does nothing.
  EXPECT_TRUE(panel->productLabel()->isVisible());
  EXPECT_FALSE(panel->captureButton()->isVisible());
  rig.pressShortcut();
  EXPECT_TRUE(rig.coordinator.capturePausedRequests.empty());

  // A touchscreen seen: the redraw comes on a later turn of the main queue.
  rig.coordinator.publish({.connection = {.hasDetectedTouchscreen = true}});
  EXPECT_FALSE(panel->captureButton()->isVisible());
  rig.queue->runUntilIdle();
  EXPECT_TRUE(panel->captureButton()->isVisible());
  // The bar lays itself out again on a posted event, before the screen would show it.
  testing::deliverPending();
  screenshot(rig.widget(), "panel-with-capture-control");

  // Two presses before a redraw: one request, twice.
  panel->captureButton()->click();
  rig.pressShortcut();
  EXPECT_EQ(rig.coordinator.capturePausedRequests, (std::vector<bool>{true, true}));
  rig.queue->advance(1);
  EXPECT_EQ(panel->captureButton()->text(), QStringLiteral("Resume Orvelo"));
  EXPECT_EQ(panel->captureButton()->toolTip(), QStringLiteral("Let Orvelo watch for new touch input"));

  // Hidden: the shortcut is dead.
  rig.window->orderOut();
  testing::deliverPending();
  rig.pressShortcut();
  EXPECT_EQ(rig.coordinator.capturePausedRequests.size(), 2u);

  // Shown again: live, and drawn from what changed meanwhile.
  rig.coordinator.publish({.connection = {.hasDetectedTouchscreen = true}});
  rig.showActive();
  EXPECT_EQ(panel->captureButton()->text(), QStringLiteral("Pause Orvelo"));
  rig.pressShortcut();
  EXPECT_EQ(rig.coordinator.capturePausedRequests, (std::vector<bool>{true, true, true}));
}

TEST(ShellWindows, TheFirstRunWindowAnswersEscapeAndReturnAndSwitchesItsTexts) {
  Shell shell;
  int later = 0;
  int settings = 0;
  OnboardingView view{TouchSetupPermission::inputMonitoring, [&] { ++later; }};
  view.onOpenSettings = [&] { ++settings; };
  auto window = shell.windows.open({.title = "Orvelo Setup", .contentSize = {440, 198}, .floating = true}, view);
  int escapes = 0;
  const auto escape = window->onEscape([&] { ++escapes; });
  int closes = 0;
  const auto closed = window->onWillClose([&] { ++closes; });
  window->show(true);
  auto* widget = QtWindowSystem::widgetOf(window.get());
  QApplication::setActiveWindow(widget);
  testing::deliverPending();
  EXPECT_EQ(widget->size(), QSize(440, 198));
  EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  screenshot(widget, "onboarding");
  EXPECT_EQ(testing::accessibilityProblems(widget), std::vector<std::string>{});
  EXPECT_EQ(testing::tabOrder(widget), (std::vector<std::string>{"Set Up Later", "Show How to Allow Touch Input"}));

  auto* content = widget->findChild<OnboardingWidget*>();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->primaryButton()->text(), QStringLiteral("Show How to Allow Touch Input"));
  EXPECT_EQ(content->laterButton()->text(), QStringLiteral("Set Up Later"));
  QTest::keyClick(widget, Qt::Key_Escape);
  QTest::keyClick(widget, Qt::Key_Return);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(settings, 1);
  content->laterButton()->click();
  EXPECT_EQ(later, 1);

  view.permission = TouchSetupPermission::accessibility;
  window->setContent(view);
  EXPECT_EQ(widget->findChild<OnboardingWidget*>(), content);
  EXPECT_EQ(content->primaryButton()->text(), QStringLiteral("Show How to Allow Input Control"));

  // The user's close is heard once; the window is kept and comes back.
  widget->close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window->isVisible());
  window->close();
  EXPECT_EQ(closes, 1);
  window->show(false);
  EXPECT_TRUE(window->isVisible());
}

TEST(ShellWindows, HelpOpensWithTheGestureReferenceCollapsedAndWrapsItsParagraphs) {
  Shell shell;
  auto window = shell.windows.open(
      {.title = "Orvelo — Help", .contentSize = {HelpView::kWidth, HelpView::kHeight}, .resizable = true}, HelpView{});
  window->show(true);
  auto* widget = QtWindowSystem::widgetOf(window.get());
  testing::deliverPending();
  EXPECT_EQ(widget->windowTitle(), QStringLiteral("Orvelo — Help"));
  auto* help = widget->findChild<HelpWidget*>();
  ASSERT_NE(help, nullptr);
  EXPECT_FALSE(help->gestureReference()->isVisible());
  screenshot(widget, "help");

  help->gestureReferenceToggle()->click();
  testing::deliverPending();
  EXPECT_TRUE(help->gestureReference()->isVisible());
  QStringList rows;
  for (auto* label : help->gestureReference()->findChildren<QLabel*>()) rows << label->text();
  for (const auto& row : HelpView::gestureRows()) {
    EXPECT_TRUE(rows.contains(QString::fromUtf8(row.fingers.data(), static_cast<qsizetype>(row.fingers.size()))));
  }
  // No paragraph reaches past the window's width: long ones wrap.
  for (auto* label : help->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    EXPECT_LE(label->mapTo(widget, QPoint(label->width(), 0)).x(), widget->width()) << label->text().toStdString();
  }
  screenshot(widget, "help-expanded");
  EXPECT_EQ(testing::accessibilityProblems(widget), std::vector<std::string>{});
  // The text is a stop of its own, named as the window, so the keyboard scrolls it.
  EXPECT_EQ(testing::tabOrder(widget), (std::vector<std::string>{"Orvelo — Help", "Gesture reference"}));
}

TEST(ShellWindows, DialogsOpenOnTheirWindowAndAnswerLaterWithoutANestedLoop) {
  Shell shell;
  auto window = shell.windows.open({.title = "Orvelo — Help", .contentSize = {520, 500}}, HelpView{});
  window->show(true);
  auto* widget = QtWindowSystem::widgetOf(window.get());

  std::vector<std::optional<std::size_t>> alertAnswers;
  shell.windows.showAlert(window.get(), {.title = "Saved", .message = "The report was saved.", .buttons = {"OK", "Show"}},
                          [&](std::optional<std::size_t> pressed) { alertAnswers.push_back(pressed); });
  // Returned before any answer, with the alert on the window as its sheet.
  EXPECT_TRUE(alertAnswers.empty());
  EXPECT_TRUE(window->hasSheet());
  auto* alert = widget->findChild<QMessageBox*>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), QStringLiteral("Saved"));
  EXPECT_EQ(alert->buttons().size(), 2);
  for (auto* button : alert->buttons()) {
    if (button->text() == QStringLiteral("Show")) button->click();
  }
  ASSERT_TRUE(testing::spinUntil([&] { return !alertAnswers.empty(); }));
  EXPECT_EQ(alertAnswers, (std::vector<std::optional<std::size_t>>{1}));
  testing::deliverPending();
  EXPECT_FALSE(window->hasSheet());

  std::vector<std::optional<std::filesystem::path>> saveAnswers;
  const auto askWhereToSave = [&] {
    shell.windows.showSaveDialog(window.get(),
                                 {.title = "Save Support Report", .suggestedName = "Orvelo-support.zip", .extension = "zip"},
                                 [&](std::optional<std::filesystem::path> file) { saveAnswers.push_back(std::move(file)); });
    auto* dialog = widget->findChild<QFileDialog*>();
    EXPECT_NE(dialog, nullptr);
    return dialog;
  };
  auto* cancelled = askWhereToSave();
  ASSERT_NE(cancelled, nullptr);
  EXPECT_TRUE(window->hasSheet());
  // In the user's own folder, wherever the application was started from.
  EXPECT_EQ(QDir(cancelled->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
  cancelled->reject();
  ASSERT_TRUE(testing::spinUntil([&] { return saveAnswers.size() == 1; }));
  EXPECT_EQ(saveAnswers.front(), std::nullopt);
  testing::deliverPending();

  auto* chosen = askWhereToSave();
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->selectedFiles().value(0).endsWith(QStringLiteral("Orvelo-support.zip")));
  static_cast<QDialog*>(chosen)->accept();
  ASSERT_TRUE(testing::spinUntil([&] { return saveAnswers.size() == 2; }));
  ASSERT_TRUE(saveAnswers.back().has_value());
  EXPECT_EQ(saveAnswers.back()->filename(), "Orvelo-support.zip");
}

}  // namespace
}  // namespace orvelo
