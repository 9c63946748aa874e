// The Overview page drawn offscreen inside the panel: one connection and two (saved as
// screenshots in the build folder, "screenshots/", to look at after a run), the slot's press
// that switches the panel to Settings, the preset shortcuts and the undo shortcut, Help pressed
// twice opening one window, and the panel as Tab and a screen reader walk it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <optional>
#include <functional>
#include <memory>

#include "app/AppUpdater.h"
#include "app/panel/ContentView.h"
#include "app/shell/HelpView.h"
#include "app/UiRefresh.h"
#include "app/shell/WindowShellPresenter.h"
#include "app/qt/panel/ContentViewWidget.h"
#include "app/qt/overview/OverviewWidgets.h"
#include "app/qt/QtWindowSystem.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimPermissions.h"
#include "ports/NullUpdaterBackend.h"
#include "settings/TouchSettings.h"
#include "support/FakeUiCoordinator.h"
#include "support/QtEventLoop.h"
#include "app/qt/WidgetWalk.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using State = TouchConnectionStatus::State;

void overviewScreenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

TouchConnectionStatus overviewPageRow(std::optional<std::string> name, State state, std::int64_t contacts) {
  TouchConnectionStatus status;
  status.id = Uuid::random();
  status.name = std::move(name);
  status.state = state;
  status.maximumObservedContacts = contacts;
  status.outputRoute = TouchConnectionStatus::OutputRoute::routed;
  status.scrollSubmitted = true;
  return status;
}

struct OverviewRig {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  std::shared_ptr<QtWindowSystem> windows = std::make_shared<QtWindowSystem>(refresh);
  std::shared_ptr<WindowShellPresenter> shell =
      std::make_shared<WindowShellPresenter>(windows, std::make_shared<SimPermissions>());
  FakeUiCoordinator coordinator;
  Subscription announcements = coordinator.subscribeWillChange([this] { refresh->markDirty(); });
  std::shared_ptr<ContentView> model = std::make_shared<ContentView>(coordinator, AppInfo({}));
  std::shared_ptr<WindowHandle> window;

  explicit OverviewRig(const std::function<void(CoordinatorStatus&)>& setup) {
    CoordinatorStatus state;
    setup(state);
    coordinator.publish(state);
    model->refresh();
    model->services().settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
    model->services().updater = AppUpdater::make(std::make_shared<NullUpdaterBackend>(), queue, true);
    model->services().showHelp = [this] { shell->showHelp(); };
    window = windows->open(
        {.kind = WindowSpec::Kind::panel, .title = "Orvelo", .contentSize = {ContentView::kWidth, ContentView::kHeight}},
        model);
    window->show(true);
    QApplication::setActiveWindow(widget());
    queue->runUntilIdle();
    testing::deliverPending();
  }
  QWidget* widget() const { return QtWindowSystem::widgetOf(window.get()); }
  // The widgets declare no meta-object of their own, so Qt's typed lookups cannot tell them apart.
  template <typename Widget>
  Widget* find() const {
    for (auto* child : widget()->findChildren<QWidget*>()) {
      if (auto* found = dynamic_cast<Widget*>(child)) return found;
    }
    return nullptr;
  }
  StatusViewWidget* page() const { return find<StatusViewWidget>(); }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(widget(), key, modifiers);
    testing::deliverPending();
  }
};

TEST(OverviewPage, OneConnectionShowsItsNameDetailsAndTheSettingsStep) {
  OverviewRig rig([](auto& s) {
    s.connection.isConnected = true;
    s.connection.connectedDeviceName = "Panel 15";
    s.connection.hasDetectedTouchscreen = true;
    s.connection.rows = {overviewPageRow("Panel 15", State::independentTouch, 2)};
  });
  auto* page = rig.page();
  ASSERT_NE(page, nullptr);
  overviewScreenshot(rig.widget(), "overview-one-connection");
  EXPECT_EQ(page->headline()->text(), QStringLiteral("Two-finger input verified"));
  EXPECT_TRUE(page->deviceLine()->isVisible());
  EXPECT_EQ(page->deviceLine()->text(), QStringLiteral("Panel 15"));
  EXPECT_FALSE(page->statusList()->isVisible());
  EXPECT_TRUE(page->guidance()->isVisible());
  EXPECT_FALSE(page->supportReportButton()->isVisible());
  // No update source in this build: no error line and no dead button.
  EXPECT_FALSE(page->startupError()->isVisible());
  EXPECT_FALSE(page->updatesButton()->isVisible());

  ASSERT_EQ(page->actionButtons().size(), 1U);
  EXPECT_EQ(page->actionButtons()[0]->text(), QStringLiteral("Screen && connection settings"));
  page->actionButtons()[0]->click();
  testing::deliverPending();
  EXPECT_TRUE(rig.model->showingSettings());
  EXPECT_TRUE(rig.find<ContentViewWidget>()->settingsButton()->isChecked());
  EXPECT_FALSE(page->isVisible());
}

TEST(OverviewPage, TwoConnectionsAreListedAsOneAccessibleRowEach) {
  OverviewRig rig([](auto& s) {
    s.connection.isConnected = true;
    s.connection.hasDetectedTouchscreen = true;
    s.connection.rows = {overviewPageRow("Panel 15", State::independentTouch, 2),
                                 overviewPageRow(std::nullopt, State::awaitingLift, 0)};
  });
  auto* page = rig.page();
  overviewScreenshot(rig.widget(), "overview-two-connections");
  EXPECT_EQ(page->headline()->text(), QStringLiteral("2 touchscreens detected"));
  EXPECT_TRUE(page->statusList()->isVisible());
  EXPECT_FALSE(page->deviceLine()->isVisible());
  const auto& rows = page->statusList()->rowWidgets();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_TRUE(rows[0]->accessibleName().startsWith(QStringLiteral("1. Panel 15\nTwo-finger input verified")));
  EXPECT_TRUE(rows[1]->accessibleName().startsWith(QStringLiteral("Touchscreen 2\nChecking the touch connection\n")));
  EXPECT_FALSE(page->singleTitle()->isVisible());
}

TEST(OverviewPage, PresetShortcutsActAsTheRowsAndUndoIsLiveOnlyWhileOffered) {
  OverviewRig rig([](auto& s) { s.connection.isConnected = true; });
  auto* picker = rig.page()->picker();
  ASSERT_NE(picker, nullptr);
  rig.key(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(rig.coordinator.selectedExperiences, std::vector{TouchExperiencePreset::precision});
  EXPECT_FALSE(picker->message()->isVisible());

  rig.coordinator.acceptsExperienceChanges = false;
  const bool readingMarked = picker->rowButtons()[2]->isChecked();
  picker->rowButtons()[2]->click();
  EXPECT_EQ(rig.coordinator.selectedExperiences.back(), TouchExperiencePreset::reading);
  // The press toggled the button; the refusal puts back what the values say.
  EXPECT_EQ(picker->rowButtons()[2]->isChecked(), readingMarked);
  EXPECT_TRUE(picker->message()->isVisible());
  EXPECT_EQ(picker->message()->text(), QStringLiteral("Finish the current touch, then try changing the preset again."));
  // The panel closed and opened again shows the page afresh, without the refusal.
  rig.window->orderOut();
  rig.window->show(true);
  testing::deliverPending();
  EXPECT_FALSE(picker->message()->isVisible());

  rig.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(rig.coordinator.experienceUndos, 0);
  EXPECT_FALSE(picker->undoButton()->isVisible());
  rig.coordinator.update([&](CoordinatorStatus& s) { s.tuning.canUndoTouchExperience = true; });
  // The redraw comes on a later turn, no sooner than its interval after the last one.
  rig.queue->advance(UiRefresh::kMinimumInterval);
  EXPECT_TRUE(picker->undoButton()->isVisible());
  rig.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(rig.coordinator.experienceUndos, 1);
}

// The page is drawn again when what it shows changes, and the values the presets are marked by
// change without the coordinator: a preset chosen elsewhere moves the mark by itself.
TEST(OverviewPage, ThePresetMarkFollowsValuesChangedElsewhere) {
  OverviewRig rig([](auto& s) { s.connection.isConnected = true; });
  auto* picker = rig.page()->picker();
  ASSERT_NE(picker, nullptr);
  const auto marked = [picker] {
    std::vector<bool> rows;
    for (auto* row : picker->rowButtons()) rows.push_back(row->isChecked());
    return rows;
  };
  EXPECT_EQ(marked(), (std::vector<bool>{true, false, false}));
  rig.model->services().settings->applyExperience(TouchExperiencePreset::reading);
  testing::deliverPending();
  EXPECT_EQ(marked(), (std::vector<bool>{false, false, true}));
}

// The marks are drawn again only when they change, so a new palette (a theme switch) must draw
// them again by itself.
TEST(OverviewPage, ANewPaletteRedrawsThePresetRowsInItsColours) {
  OverviewRig rig([](auto& s) { s.connection.isConnected = true; });
  auto* picker = rig.page()->picker();
  ASSERT_NE(picker, nullptr);
  std::optional<std::size_t> unmarked;
  for (std::size_t index = 0; index < picker->rowButtons().size(); ++index) {
    if (!picker->rowButtons()[index]->isChecked()) unmarked = index;
  }
  ASSERT_TRUE(unmarked.has_value());
  const auto ring = [&] { return picker->rowMarks()[*unmarked]->pixmap().toImage(); };
  const QImage before = ring();
  QPalette palette = picker->palette();
  palette.setColor(QPalette::PlaceholderText, QColor(220, 40, 40));
  picker->setPalette(palette);
  testing::deliverPending();
  EXPECT_NE(ring(), before);
}

TEST(OverviewPage, HelpPressedTwiceOpensOneWindow) {
  OverviewRig rig([](auto&) {});
  rig.page()->helpButton()->click();
  rig.page()->helpButton()->click();
  const auto help = rig.shell->helpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  help->close();
  rig.page()->helpButton()->click();
  EXPECT_EQ(rig.shell->helpWindow(), help);
  EXPECT_TRUE(help->isVisible());
  help->close();
}

TEST(OverviewPage, TabGoesFromTheSwitchThroughThePageToTheBottomBarAndEveryControlIsNamed) {
  OverviewRig rig([](auto& s) {
    s.connection.isConnected = true;
    s.connection.connectedDeviceName = "Panel 15";
    s.connection.hasDetectedTouchscreen = true;
    s.connection.rows = {overviewPageRow("Panel 15", State::independentTouch, 2)};
  });
  // The page switch is one stop (the arrows move between its segments); the presets and their
  // undo take no focus, their shortcuts stand for them; the updates button is off here.
  const std::vector<std::string> expected{"Overview", "Screen & connection settings", "Help", "Quit", "Pause Orvelo"};
  EXPECT_EQ(testing::tabOrder(rig.widget()), expected);
  EXPECT_EQ(testing::accessibilityProblems(rig.widget()), std::vector<std::string>{});

  // Another action in the slot takes the focus the one the user was on had.
  rig.page()->actionButtons()[0]->setFocus(Qt::TabFocusReason);
  rig.coordinator.update([&](CoordinatorStatus& s) { s.setupCheck.active = true; });
  rig.queue->advance(UiRefresh::kMinimumInterval);
  testing::deliverPending();
  ASSERT_EQ(rig.page()->actionButtons().size(), 1U);
  EXPECT_EQ(rig.widget()->focusWidget(), rig.page()->actionButtons()[0]);
  EXPECT_EQ(testing::accessibleNameOf(rig.widget()->focusWidget()), QStringLiteral("Show Touch Check"));

  // The arrows move along the switch and choose the page.
  auto* overview = rig.find<ContentViewWidget>()->overviewButton();
  overview->setFocus(Qt::TabFocusReason);
  QTest::keyClick(overview, Qt::Key_Right);
  testing::deliverPending();
  EXPECT_TRUE(rig.model->showingSettings());
}

}  // namespace
}  // namespace orvelo
