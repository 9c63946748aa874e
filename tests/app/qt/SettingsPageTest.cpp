// The Settings page drawn offscreen: its login column, the expanded "Advanced settings" and
// "Support & diagnostics" groups, a slider that writes only the user's moves, and a form made
// afresh each time the page is shown. The expanded groups are saved as screenshots in the build
// folder ("screenshots/"), to look at after a run.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <memory>

#include "app/ContentView.h"
#include "app/LoginItemManager.h"
#include "app/SupportReportPresenter.h"
#include "app/qt/SettingsForm.h"
#include "app/qt/SettingsPage.h"
#include "app/qt/SettingsWidgets.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "knowledge/LearnedDeviceStore.h"
#include "platform/sim/SimLoginItemService.h"
#include "platform/sim/SimWorkspace.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;

// Grabs the widget as it is drawn now and saves it as "<name>.png" in a "screenshots" folder next
// to the test executable. The result of mkpath is ignored because a missing folder shows up as a
// failed save, which fails the test non-fatally under the screenshot's name.
void saveSettingsScreenshot(QWidget* widget, const char* name) {
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(widget->grab().toImage().save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// Looks for an exact, whole-text match, first among labels and then among buttons.
// isVisibleTo(root) makes a row inside a collapsed group count as absent, even though the
// offscreen page is never on a real screen.
bool settingsShowText(QWidget* root, const QString& text) {
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && label->text() == text) return true;
  }
  for (auto* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(root) && button->text() == text) return true;
  }
  return false;
}

// Members are initialised in declaration order. devices needs folder and queue, workspace needs
// queue, and page needs root, so reordering these fields would hand the later ones unbuilt
// objects.
struct PageRig {
  testing::TemporaryFolder folder;
  // The manual queue runs posted work only when it is drained, as with runUntilIdle in the
  // constructor.
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<testing::FakeWindowSystem> windows = std::make_shared<testing::FakeWindowSystem>();
  std::shared_ptr<SimLoginItemService> loginService = std::make_shared<SimLoginItemService>();
  std::shared_ptr<FakeUiCoordinator> coordinator = std::make_shared<FakeUiCoordinator>();
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  std::shared_ptr<LearnedDeviceStore> devices = LearnedDeviceStore::open(folder.path(), queue, std::make_shared<FakeClock>());
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>(queue);
  ContentView root{*coordinator, AppInfo(AppInfo::Values{})};
  SettingsPage page{root, nullptr};

  // Every service is placed on root before the page is first shown, so the form built on showing
  // finds all of them.
  PageRig() {
    auto& services = root.services();
    services.settings = settings;
    services.loginItems = std::make_shared<LoginItemManager>(loginService);
    services.learnedDevices = devices;
    services.workspace = workspace;
    services.supportReports = std::make_shared<SupportReportPresenter>(windows, queue, nullptr);
    services.rawSampleSource = coordinator;
    services.windows = windows;
    services.mainQueue = queue;
    services.fileWriteQueue = std::make_shared<ManualSerialQueue>();
    // Two learned devices: the expanded devices group is expected to read "Device History (2
    // seen)" and to show "0x27C0:0x859", "slots 10" and "maxY 2047" from these records.
    devices->record(0x27C0, 0x0859, "Panel Touch", 4095, 4095, 10);
    devices->record(0x0EEF, 0x0001, "Other Touch", 2047, 2047, 5);
    // Drains any work the two records posted to the queue, so the store holds both devices before
    // the page reads it.
    queue->runUntilIdle();
    // The first test expects the row text "Preview · Photo · Keyboard Shortcuts", which names this
    // frontmost application.
    workspace->setFrontmostApplication(Workspace::Application{.bundleIdentifier = "com.apple.Preview", .processIdentifier = std::nullopt, .localizedName = "Preview"});
    page.resize(static_cast<int>(ContentView::kWidth), 540);
  }
  // Sets the coordinator's state before refreshing root, so the page shows that state and not the
  // previous one. deliverPending then lets Qt finish showing and laying out.
  void show(UiCoordinatorState state) {
    coordinator->setState(state);
    root.refresh();
    page.show();
    testing::deliverPending();
  }
  SettingsForm* form() const { return page.form(); }
  // The fake coordinator does not push its changes, so a test that changes the state calls this to
  // refresh root and the page.
  void redraw() {
    root.refresh();
    page.refresh();
    testing::deliverPending();
  }
};

TEST(SettingsPage, TheExpandedGroupsDrawTheirRowsAndFollowTheState) {
  PageRig rig;
  // With approval required, the test expects the switch to read as on and the approval row to be
  // shown.
  rig.loginService->setStatus(LoginItemService::Status::requiresApproval);
  rig.show({.canAdjustTouchExperience = true, .primaryDeviceID = RawDeviceIdentity{0x27C0, 0x0859}});
  auto* form = rig.form();
  ASSERT_NE(form, nullptr);
  // Collapsed at first; the login column re-read its status when shown.
  EXPECT_FALSE(form->advancedGroup()->content()->isVisible());
  EXPECT_FALSE(form->supportGroup()->content()->isVisible());
  EXPECT_TRUE(form->launchAtLogin()->isChecked());
  EXPECT_TRUE(form->approvalRow()->isVisible());

  // Expanding takes effect only after pending events are delivered; the checks below come after
  // that.
  form->advancedGroup()->setExpanded(true);
  testing::deliverPending();
  EXPECT_TRUE(form->tuningColumn()->isEnabled());
  for (const char* text : {"Pointer & Scroll", "Scroll speed", "Decay", "Automatic interaction", "Use classic interaction",
                           "EMA smoothing (α)", "Min pinch delta", "Reset Touch Tuning", "Preview · Photo · Keyboard Shortcuts",
                           "4-finger swipe"}) {
    EXPECT_TRUE(settingsShowText(form, QString::fromUtf8(text))) << text;
  }
  // No interaction change has been made yet, so there is nothing to undo.
  EXPECT_FALSE(settingsShowText(form, QStringLiteral("Undo interaction change")));
  EXPECT_EQ(form->gestures()->threeFingerPicker()->currentText(), QStringLiteral("Swipe navigation"));
  EXPECT_EQ(form->gestures()->zoomPicker()->currentText(), QStringLiteral("Automatic"));
  saveSettingsScreenshot(form, "settings-advanced");

  form->supportGroup()->setExpanded(true);
  form->devicesGroup()->setExpanded(true);
  testing::deliverPending();
  for (const char* text : {"Review Support Report…", "Export Profile…", "Device History (2 seen)", "0x27C0:0x859", "slots 10",
                           "maxY 2047"}) {
    EXPECT_TRUE(settingsShowText(form, QString::fromUtf8(text))) << text;
  }
  saveSettingsScreenshot(form, "settings-support");

  // Momentum off removes "Decay"; locked tuning disables the group; another touchscreen hides
  // the export.
  form->momentumSwitch()->click();
  // Locks tuning and names a device that was never recorded. redraw is needed because the fake
  // coordinator does not notify the page.
  rig.coordinator->setState({.canAdjustTouchExperience = false, .primaryDeviceID = RawDeviceIdentity{1, 2}});
  rig.redraw();
  EXPECT_FALSE(form->decayRow()->isVisible());
  // The momentum click alone changed a tuning value, which is expected to mark the preset
  // "Custom".
  EXPECT_EQ(rig.settings->activePreset(), "Custom");
  EXPECT_FALSE(form->tuningColumn()->isEnabled());
  EXPECT_FALSE(form->exportButton()->isVisible());
}

TEST(SettingsPage, ASliderWritesOnlyTheUsersMoves) {
  PageRig rig;
  rig.show({.canAdjustTouchExperience = true});
  auto* form = rig.form();
  form->advancedGroup()->setExpanded(true);
  // The rows' order is fixed, so the front row must be Scroll speed; the assert guards the formula
  // below.
  auto* row = form->sliderRows().front();
  ASSERT_EQ(row->slider()->accessibleName(), QStringLiteral("Scroll speed"));

  // A value between the steps is shown, not rounded into the setting.
  rig.settings->setScrollMultiplier(2.3);
  // The preset is set after the value, so a later "Custom" can only come from the slider move.
  rig.settings->setActivePreset("Normal");
  // Lets the page redraw from the settings change it observed.
  testing::deliverPending();
  EXPECT_EQ(row->valueLabel()->text(), QStringLiteral("2.3×"));
  // Drawing the slider at its nearest step must not write that step back into the setting.
  EXPECT_EQ(rig.settings->scrollMultiplier(), 2.3);

  // The user's move writes min + ticks × step, redraws on its own and marks the preset.
  row->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // The write happens during triggerAction, before any event delivery. The label then reads 3.0×,
  // so the slider value is 5: 0.5 + 5 × 0.5 = 3.0, one tick above tick 4 (2.5), the step just
  // above 2.3.
  EXPECT_EQ(rig.settings->scrollMultiplier(), 0.5 + (row->slider()->value()) * 0.5);
  // Only the redraw needs event delivery; the value was already written.
  testing::deliverPending();
  EXPECT_EQ(row->valueLabel()->text(), QStringLiteral("3.0×"));
  EXPECT_EQ(rig.settings->activePreset(), "Custom");
}

TEST(SettingsPage, EachShowingMakesAFreshForm) {
  PageRig rig;
  rig.show({});
  // Changes state inside the current form: a binding message and an expanded group. A fresh form
  // must show neither.
  rig.form()->model().bindingMessage = "Calibration was cancelled.";
  rig.form()->advancedGroup()->setExpanded(true);
  rig.page.hide();
  testing::deliverPending();
  // Hiding destroys the form, so the page holds none until it is shown again.
  EXPECT_EQ(rig.form(), nullptr);
  rig.page.show();
  testing::deliverPending();
  ASSERT_NE(rig.form(), nullptr);
  EXPECT_EQ(rig.form()->model().bindingMessage, std::nullopt);
  EXPECT_FALSE(rig.form()->advancedGroup()->isExpanded());
}

}  // namespace
}  // namespace orvelo
