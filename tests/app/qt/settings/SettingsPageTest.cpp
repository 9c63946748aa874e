// The Settings page drawn offscreen: the "Screen & connection" block with nothing connected, one
// touchscreen and two per-touchscreen bindings; its login column, the expanded "Advanced
// settings" and "Support & diagnostics" groups, a slider that writes only the user's moves, and a
// form made afresh each time the page is shown; the wheel, Tab, the keyboard's choices and what a
// screen reader reads. Screens are saved as screenshots in the build folder ("screenshots/"), to
// look at after a run.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <memory>

#include "app/panel/ContentView.h"
#include "app/identify/IdentifyPresenter.h"
#include "app/LoginItemManager.h"
#include "app/support/SupportReportPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/qt/settings/SettingsConnectionWidget.h"
#include "app/qt/settings/SettingsForm.h"
#include "app/qt/settings/SettingsPage.h"
#include "app/qt/settings/SettingsPicker.h"
#include "app/qt/settings/SettingsWidgets.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "knowledge/LearnedDeviceStore.h"
#include "platform/sim/SimLoginItemService.h"
#include "platform/sim/SimWorkspace.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryFolder.h"
#include "app/qt/WidgetWalk.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;

// Grabs the widget into a pixmap and saves it as a PNG under "screenshots" beside the test binary.
// The mkpath result is ignored because a missing folder shows up as a failed save, which the
// expectation reports with the screenshot's name.
void saveSettingsScreenshot(QWidget* widget, const char* name) {
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(widget->grab().toImage().save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// Looks for an exact text match among labels first, then among buttons (switches and check boxes
// count as buttons). isVisibleTo(root) counts a widget that would show with root, so it works
// before the page is on screen. Rows inside a collapsed group are hidden, so they do not match.
bool settingsShowText(QWidget* root, const QString& text) {
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && label->text() == text) return true;
  }
  for (auto* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(root) && button->text() == text) return true;
  }
  return false;
}

// Members are built in declaration order, and the order matters. The folder exists before the
// device store opens on its path, the queue exists before the store and workspace take it, the
// coordinator exists before the ContentView, and the ContentView exists before the page built on
// it.
struct PageRig {
  testing::TemporaryFolder folder;
  // Queued work runs only when a test drives this queue, for example with runUntilIdle.
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<testing::FakeWindowSystem> windows = std::make_shared<testing::FakeWindowSystem>();
  std::shared_ptr<SimLoginItemService> loginService = std::make_shared<SimLoginItemService>();
  std::shared_ptr<FakeUiCoordinator> coordinator = std::make_shared<FakeUiCoordinator>();
  // An in-memory store, so no setting written by one test reaches another.
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  std::shared_ptr<LearnedDeviceStore> devices = LearnedDeviceStore::open(folder.path(), queue, std::make_shared<FakeClock>());
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>(queue);
  // The ContentView reads its status from the fake coordinator, and the page draws from this view
  // and its services.
  ContentView root{*coordinator, AppInfo(AppInfo::Values{})};
  SettingsPage page{root, nullptr};

  // Fills in every service the page reads before any test shows it.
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
    // Both presenters read the coordinator's topology through the lambda each time they use it. A
    // test that replaces coordinator->topology later is therefore seen on the next call, not
    // frozen at construction.
    services.identify = std::make_shared<IdentifyPresenter>(windows, queue, [this] { return coordinator->topology; });
    services.setupWindows = std::make_shared<TouchSetupWindowPresenter>(windows, [this] { return coordinator->topology; });
    // These two devices feed the "Device History (2 seen)" group. The first gives "0x27C0:0x859"
    // and "slots 10", printed without the product's leading zero. The second gives "maxY 2047".
    devices->record(0x27C0, 0x0859, "Panel Touch", 4095, 4095, 10);
    devices->record(0x0EEF, 0x0001, "Other Touch", 2047, 2047, 5);
    // Runs whatever the recordings queued, so the history is complete before a test shows the
    // page.
    queue->runUntilIdle();
    // The frontmost application is what the gestures row names, as in "Preview · Photo · Keyboard
    // Shortcuts".
    workspace->setFrontmostApplication(Workspace::Application{.bundleIdentifier = "com.apple.Preview", .processIdentifier = std::nullopt, .localizedName = "Preview"});
    // At this fixed width and 540 high, the fully expanded page is taller than its view. The wheel
    // test relies on that when it asserts that the page scroll bar has a range.
    page.resize(static_cast<int>(ContentView::kWidth), 540);
  }
  // Publishes first and then refreshes, so the ContentView holds the new status before the page
  // builds its form. Delivering pending events lets the form lay out before the test looks.
  void show(CoordinatorStatus state) {
    coordinator->publish(state);
    root.refresh();
    page.show();
    testing::deliverPending();
  }
  // Null while the page is hidden, because each showing builds a new form.
  SettingsForm* form() const { return page.form(); }
  // Redraws the same form in place without hiding the page. Tests use it to see what an unchanged
  // or changed status does to existing widgets.
  void redraw() {
    root.refresh();
    page.refresh();
    testing::deliverPending();
  }
};

TEST(SettingsPage, TheExpandedGroupsDrawTheirRowsAndFollowTheState) {
  PageRig rig;
  // Set before show because the login column reads its status when the page is shown. With
  // approval required, the switch reads as on and the approval row appears.
  rig.loginService->setStatus(LoginItemService::Status::requiresApproval);
  rig.show({.setupCheck = {.primaryDeviceID = RawDeviceIdentity{0x27C0, 0x0859}}, .tuning = {.canAdjustTouchExperience = true}});
  auto* form = rig.form();
  ASSERT_NE(form, nullptr);
  // Collapsed at first; the login column re-read its status when shown.
  EXPECT_FALSE(form->advancedGroup()->content()->isVisible());
  EXPECT_FALSE(form->supportGroup()->content()->isVisible());
  EXPECT_TRUE(form->launchAtLogin()->isChecked());
  EXPECT_TRUE(form->approvalRow()->isVisible());

  form->advancedGroup()->setExpanded(true);
  testing::deliverPending();
  EXPECT_TRUE(form->tuningColumn()->isEnabled());
  // Each text must be visible and match exactly. The last two come from the gestures row for the
  // frontmost application set up in the rig.
  for (const char* text : {"Pointer & Scroll", "Scroll speed", "Decay", "Automatic interaction", "Use classic interaction",
                           "EMA smoothing (α)", "Min pinch delta", "Reset Touch Tuning", "Preview · Photo · Keyboard Shortcuts",
                           "4-finger swipe"}) {
    EXPECT_TRUE(settingsShowText(form, QString::fromUtf8(text))) << text;
  }
  // No interaction change has been made, so there is nothing to undo.
  EXPECT_FALSE(settingsShowText(form, QStringLiteral("Undo interaction change")));
  EXPECT_EQ(form->gestures()->threeFingerPicker()->currentText(), QStringLiteral("Swipe navigation"));
  EXPECT_EQ(form->gestures()->zoomPicker()->currentText(), QStringLiteral("Automatic"));
  saveSettingsScreenshot(form, "settings-advanced");

  form->supportGroup()->setExpanded(true);
  form->devicesGroup()->setExpanded(true);
  testing::deliverPending();
  // Device History and its rows appear only because the devices group is expanded too.
  for (const char* text : {"Review Support Report…", "Export Profile…", "Device History (2 seen)", "0x27C0:0x859", "slots 10",
                           "maxY 2047"}) {
    EXPECT_TRUE(settingsShowText(form, QString::fromUtf8(text))) << text;
  }
  saveSettingsScreenshot(form, "settings-support");

  // Momentum off removes "Decay"; locked tuning disables the group; another touchscreen hides
  // the export.
  form->momentumSwitch()->click();
  rig.coordinator->publish({.setupCheck = {.primaryDeviceID = RawDeviceIdentity{1, 2}}, .tuning = {.canAdjustTouchExperience = false}});
  rig.redraw();
  EXPECT_FALSE(form->decayRow()->isVisible());
  EXPECT_EQ(rig.settings->activePreset(), "Custom");
  EXPECT_FALSE(form->tuningColumn()->isEnabled());
  EXPECT_FALSE(form->exportButton()->isVisible());
}

TEST(SettingsPage, ASliderWritesOnlyTheUsersMoves) {
  PageRig rig;
  rig.show({.tuning = {.canAdjustTouchExperience = true}});
  auto* form = rig.form();
  form->advancedGroup()->setExpanded(true);
  auto* row = form->sliderRows().front();
  ASSERT_EQ(row->slider()->accessibleName(), QStringLiteral("Scroll speed"));

  // A value between the steps is shown, not rounded into the setting.
  rig.settings->setScrollMultiplier(2.3);
  rig.settings->setActivePreset("Normal");
  testing::deliverPending();
  EXPECT_EQ(row->valueLabel()->text(), QStringLiteral("2.3×"));
  EXPECT_EQ(rig.settings->scrollMultiplier(), 2.3);

  // The user's move writes min + ticks × step, redraws on its own and marks the preset.
  row->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Checked before delivering events: the write happens with the move itself. The expected value
  // is worked out from the slider's own tick, so the test does not depend on how 2.3 was placed
  // between ticks.
  EXPECT_EQ(rig.settings->scrollMultiplier(), 0.5 + (row->slider()->value()) * 0.5);
  testing::deliverPending();
  // 2.3 lies 3.6 steps above the 0.5 minimum. The label shows 3.0, which is 0.5 + 5 × 0.5, so the
  // user's single step landed on tick 5.
  EXPECT_EQ(row->valueLabel()->text(), QStringLiteral("3.0×"));
  EXPECT_EQ(rig.settings->activePreset(), "Custom");
}

TEST(SettingsPage, EachShowingMakesAFreshForm) {
  PageRig rig;
  rig.show({});
  // Changes the form's own view model and expands a group. Neither change is in the settings, so
  // neither should outlive the form.
  rig.form()->model().view().bindingMessage = "Calibration was cancelled.";
  rig.form()->advancedGroup()->setExpanded(true);
  rig.page.hide();
  testing::deliverPending();
  // Hiding the page drops its form.
  EXPECT_EQ(rig.form(), nullptr);
  rig.page.show();
  testing::deliverPending();
  ASSERT_NE(rig.form(), nullptr);
  // The new form starts from the settings and status alone: no binding message and every group
  // collapsed.
  EXPECT_EQ(rig.form()->model().view().bindingMessage, std::nullopt);
  EXPECT_FALSE(rig.form()->advancedGroup()->isExpanded());
}


// ---- Screen & connection ----

constexpr Rect kStudioFrame(0, 0, 1920, 1080);
// Placed to the right of the studio display, starting at x 1920.
constexpr Rect kWallFrame(1920, 0, 1280, 1024);

// Two displays with identities 1 and 2, named as the pickers list them.
DisplayTopology connectionDisplays() {
  return testing::topology({testing::display(kStudioFrame, testing::displayIdentity(1), std::nullopt, "Studio"),
                            testing::display(kWallFrame, testing::displayIdentity(2), std::nullopt, "Wall")});
}

// The option's number and name make the picker entry, so connectionOption(2, "Wall") reads
// "Display 2 · Wall". Ten declared contacts give "Manufacturer rating: 10 touch points".
TouchscreenDisplayOption connectionOption(unsigned number, std::string name) {
  return {.id = TouchscreenDisplayTarget::stable(testing::displayIdentity(number)),
          .name = std::move(name),
          .displayNumber = number,
          .manufacturerDeclaredMaximumContacts = 10};
}

// A fresh random id on each call, in the basic-touch state with output routed.
TouchConnectionStatus namedStatus(std::string name) {
  TouchConnectionStatus status;
  status.id = Uuid::random();
  status.name = std::move(name);
  status.state = TouchConnectionStatus::State::basicTouch;
  status.outputRoute = TouchConnectionStatus::OutputRoute::routed;
  return status;
}

// A picker's entries as listed, with whether each can be chosen.
std::vector<std::pair<QString, bool>> pickerEntries(QComboBox* picker) {
  // QComboBox has no per-item enabled getter, so the item flags are read from its model.
  std::vector<std::pair<QString, bool>> entries;
  for (int i = 0; i < picker->count(); ++i) {
    const auto index = picker->model()->index(i, 0);
    entries.emplace_back(picker->itemText(i), (picker->model()->flags(index) & Qt::ItemIsEnabled) != 0);
  }
  return entries;
}

// Matches visible pickers by accessible name and returns the nth one from zero. nth-- compares
// before it decrements, so with nth = 1 the first match is skipped and the second is returned. It
// returns null when there are fewer matches.
QComboBox* pickerNamed(QWidget* root, const QString& name, int nth = 0) {
  for (auto* picker : root->findChildren<QComboBox*>()) {
    if (picker->isVisibleTo(root) && picker->accessibleName() == name && nth-- == 0) return picker;
  }
  return nullptr;
}

// Returns the first visible button with exactly this text, or null. Tests that call through the
// result expect the button to exist.
QAbstractButton* buttonNamed(QWidget* root, const QString& text) {
  for (auto* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(root) && button->text() == text) return button;
  }
  return nullptr;
}

TEST(SettingsConnection, NothingConnectedShowsTheCollapsedMappingOnly) {
  PageRig rig;
  CoordinatorStatus pending;
  // A confirmation is pending, which is the case where the Identify row stays from the first time
  // it is shown.
  pending.routing.identify.pendingAvailable = true;
  rig.show(pending);
  auto* connection = rig.form()->connection();
  auto& identify = *rig.root.services().identify;
  EXPECT_FALSE(identify.everOffered().get()) << "the Identify row is inside the collapsed group";
  for (const char* text : {"Screen & connection", "No touchscreen detected", "Screen mapping", "Natural scroll direction"}) {
    EXPECT_TRUE(settingsShowText(connection, QString::fromUtf8(text))) << text;
  }
  // There is no saved calibration yet, so the alignment group is not built at all.
  EXPECT_EQ(connection->group("alignment"), nullptr);
  // With nothing connected, natural scroll cannot be changed.
  EXPECT_FALSE(buttonNamed(connection, QStringLiteral("Natural scroll direction"))->isEnabled());

  // No displays: the group holds "No screens detected" in place of the picker.
  connection->group("mapping")->setExpanded(true);
  testing::deliverPending();
  EXPECT_TRUE(settingsShowText(connection, QStringLiteral("No screens detected")));
  EXPECT_EQ(pickerNamed(connection, QStringLiteral("Map touch to")), nullptr);
  EXPECT_TRUE(identify.everOffered().get()) << "shown with a confirmation pending: the row stays from now on";
  EXPECT_TRUE(settingsShowText(connection, QStringLiteral("Not sure which screen?")));
  saveSettingsScreenshot(rig.form(), "settings-nothing-connected");

  // A saved calibration brings "Fix touch alignment" with the red "Clear", never disabled.
  ASSERT_TRUE(rig.settings->saveCalibration({{100, 100, 0, 0}, {900, 100, 1920, 0}, {100, 900, 0, 1080}, {900, 900, 1920, 1080}}));
  // No redraw call is needed here: the page follows the settings while it is shown.
  testing::deliverPending();
  ASSERT_NE(connection->group("alignment"), nullptr);
  connection->group("alignment")->setExpanded(true);
  testing::deliverPending();
  EXPECT_TRUE(settingsShowText(connection, QStringLiteral("Reconnect the touchscreen and its display to calibrate.")));
  // Recalibrating needs a connected touchscreen and display, but clearing works regardless.
  EXPECT_FALSE(buttonNamed(connection, QStringLiteral("Recalibrate"))->isEnabled());
  EXPECT_TRUE(buttonNamed(connection, QStringLiteral("Clear"))->isEnabled());
  EXPECT_TRUE(connection->group("mapping")->isExpanded()) << "a rebuild keeps what the user expanded";

  // A group whose section goes away starts collapsed when it comes back.
  rig.settings->clearCalibration();
  testing::deliverPending();
  EXPECT_EQ(connection->group("alignment"), nullptr);
  ASSERT_TRUE(rig.settings->saveCalibration({{100, 100, 0, 0}, {900, 100, 1920, 0}, {100, 900, 0, 1080}, {900, 900, 1920, 1080}}));
  testing::deliverPending();
  EXPECT_FALSE(connection->group("alignment")->isExpanded());
}

TEST(SettingsConnection, OneTouchscreenOnTheSharedDisplayChoice) {
  PageRig rig;
  rig.coordinator->topology = connectionDisplays();
  rig.coordinator->bindingDisplayOptions = {connectionOption(1, "Studio"), connectionOption(2, "Wall")};
  // Saves display 2 as the choice, and the coordinator reports that same selection as effective.
  // The shared picker should therefore open on "Display 2 · Wall".
  ASSERT_TRUE(rig.settings->selectDisplay(testing::displayIdentity(2), 1));
  rig.coordinator->effectiveSelection = rig.settings->currentTargetSelection();
  // This is what brings the "Check Touch Input…" button.
  rig.coordinator->canOfferSetup = true;
  rig.show({.connection = {.isConnected = true, .hasDetectedTouchscreen = true, .rows = {namedStatus("Desk Panel")}},
            .tuning = {.canAdjustTouchExperience = true}});
  auto* connection = rig.form()->connection();
  for (const char* text : {"Desk Panel", "Screen Mapping", "Check Touch Input…", "Manufacturer rating: 10 touch points",
                           "Not sure which screen?", "Identify Display…", "Fix touch alignment"}) {
    EXPECT_TRUE(settingsShowText(connection, QString::fromUtf8(text))) << text;
  }
  auto* picker = pickerNamed(connection, QStringLiteral("Map touch to"));
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->currentText(), QStringLiteral("Display 2 · Wall"));
  connection->group("alignment")->setExpanded(true);
  connection->group("orientation")->setExpanded(true);
  testing::deliverPending();
  saveSettingsScreenshot(rig.form(), "settings-one-touchscreen");

  EXPECT_TRUE(settingsShowText(connection, QStringLiteral("Touch rotation")));

  // A redraw of the same state, or one that changes only the connection lines, keeps the screen
  // block's widgets (an open picker stays open) and writes nothing.
  rig.redraw();
  // A pointer comparison, showing the same picker widget survived the redraw.
  EXPECT_EQ(pickerNamed(connection, QStringLiteral("Map touch to")), picker);
  rig.coordinator->update([&](CoordinatorStatus& s) { s.connection.rows[0].name = "Desk Panel 2"; });
  rig.redraw();
  EXPECT_TRUE(settingsShowText(connection, QStringLiteral("Desk Panel 2")));
  EXPECT_EQ(pickerNamed(connection, QStringLiteral("Map touch to")), picker);
  // No redraw may send a selection or a scroll request by itself.
  EXPECT_TRUE(rig.coordinator->manualSelections.empty());
  EXPECT_TRUE(rig.coordinator->naturalScrollRequests.empty());

  // A refused natural scroll change goes to the coordinator and the switch shows the setting again.
  buttonNamed(connection, QStringLiteral("Natural scroll direction"))->click();
  testing::deliverPending();
  // The fake records the request but leaves the setting as it was. The switch must therefore go
  // back to matching the stored value.
  EXPECT_EQ(rig.coordinator->naturalScrollRequests, std::vector<bool>{!rig.settings->naturalScroll.get()});
  EXPECT_EQ(buttonNamed(connection, QStringLiteral("Natural scroll direction"))->isChecked(), rig.settings->naturalScroll.get());

  // Choosing the first display applies it; the rotation picker is off while touch is under way.
  picker = pickerNamed(connection, QStringLiteral("Map touch to"));
  // setCurrentIndex does not emit activated, the signal for a user's choice. The test emits it by
  // hand to act as the user choosing entry 0, which is "Display 1 · Studio".
  picker->setCurrentIndex(0);
  Q_EMIT picker->activated(0);
  testing::deliverPending();
  ASSERT_EQ(rig.coordinator->manualSelections.size(), 1u);
  EXPECT_EQ(rig.coordinator->manualSelections[0].identity, testing::displayIdentity(1));
}

TEST(SettingsConnection, TwoBindingsWithTheirPlaceholdersAndARefusalAfterADisplayChange) {
  PageRig rig;
  rig.coordinator->topology = connectionDisplays();
  rig.coordinator->bindingDisplayOptions = {connectionOption(1, "Studio"), connectionOption(2, "Wall")};
  const auto left = DeviceConnectionToken{1};
  const auto right = DeviceConnectionToken{2};
  // Both tokens have seen touch input. The right one is the last touched, which brings its "Last
  // touched" mark.
  rig.coordinator->observedTouchInputOf = {{left, true}, {right, true}};
  rig.show({.connection = {.isConnected = true,
                           .hasDetectedTouchscreen = true,
                           .rows = {namedStatus("Left Panel"), namedStatus("Right Panel")},
                           .lastTouchedController = right},
            .routing = {.usesDeviceScreenBindings = true,
                        .bindings = {{.id = left, .name = "Left Panel",
                                      .target = TouchscreenDisplayTarget::stable(testing::displayIdentity(1))},
                                     {.id = right, .name = "Right Panel",
                                      .target = TouchscreenDisplayTarget::stable(testing::displayIdentity(9))}}}});
  auto* connection = rig.form()->connection();
  for (const char* text : {"Show Display Numbers", "Touch a screen to highlight its controller, then choose its display.",
                           "1. Left Panel", "2. Right Panel", "Last touched", "Display"}) {
    EXPECT_TRUE(settingsShowText(connection, QString::fromUtf8(text))) << text;
  }
  // The saved display that is gone stays listed, first and disabled, as the row's choice.
  auto* second = pickerNamed(connection, QStringLiteral("Display"), 1);
  ASSERT_NE(second, nullptr);
  const std::vector<std::pair<QString, bool>> expected{{QStringLiteral("Saved display unavailable"), false},
                                                       {QStringLiteral("Display 1 · Studio"), true},
                                                       {QStringLiteral("Display 2 · Wall"), true}};
  EXPECT_EQ(pickerEntries(second), expected);
  // The placeholder stays selected even though it is disabled.
  EXPECT_EQ(second->currentIndex(), 0);
  EXPECT_NE(connection->group("touchscreen1.alignment"), nullptr);
  EXPECT_EQ(connection->group("touchscreen2.alignment"), nullptr) << "only for an offered display";
  connection->group("touchscreen1.alignment")->setExpanded(true);
  testing::deliverPending();
  saveSettingsScreenshot(rig.form(), "settings-two-bindings");
  EXPECT_EQ(testing::accessibilityProblems(&rig.page), std::vector<std::string>{});

  // The displays change while the user chooses: refused, explained, and the next choice is judged
  // against the new displays.
  const auto now = testing::topology({testing::display(kStudioFrame, testing::displayIdentity(1), std::nullopt, "Studio")});
  // The next binding is refused, and afterwards the coordinator reports only the studio display.
  rig.coordinator->bindingSucceeds = false;
  rig.coordinator->displaysAfterBinding = now;
  // Entry 2 is "Display 2 · Wall", a display missing from the new topology.
  second->setCurrentIndex(2);
  Q_EMIT second->activated(2);
  testing::deliverPending();
  ASSERT_EQ(rig.coordinator->bindingCalls.size(), 1u);
  // The call carries the two-display topology the user chose from, not the one-display topology
  // that followed.
  EXPECT_EQ(rig.coordinator->bindingCalls[0].observedTopology, connectionDisplays());
  EXPECT_TRUE(settingsShowText(connection, QStringLiteral(
                                               "The connected displays changed. Check the display numbers and choose again.")));
  EXPECT_EQ(pickerNamed(connection, QStringLiteral("Display"), 1)->currentIndex(), 0) << "the refused choice is not kept";
  // The model now holds the one-display snapshot, so the next choice is judged against it.
  EXPECT_EQ(rig.form()->model().view().observedTopology, now);
}

TEST(SettingsConnection, FollowsScreenChangesAndTheIdentifyPresenterWhileShown) {
  PageRig rig;
  rig.coordinator->topology = connectionDisplays();
  rig.show({.connection = {.isConnected = true, .hasDetectedTouchscreen = true, .rows = {namedStatus("Desk Panel")}}});
  auto* connection = rig.form()->connection();
  // No screen change has been seen yet, so the model has no snapshot.
  EXPECT_EQ(rig.form()->model().view().observedTopology, std::nullopt);

  // A screen change renews the snapshot the choices are judged against.
  const auto now = testing::topology({testing::display(kStudioFrame, testing::displayIdentity(1), std::nullopt, "Studio")});
  rig.coordinator->topology = now;
  rig.windows->changeScreens({{kStudioFrame, kStudioFrame, 1, "Studio"}});
  testing::deliverPending();
  EXPECT_EQ(rig.form()->model().view().observedTopology, now);

  // The presenter's status shows without any change of the coordinator (started from elsewhere).
  rig.coordinator->nextAttempt = IdentifyAttempt::unavailable(IdentifyUnavailable::noActiveAuthority);
  rig.root.services().identify->start(*rig.coordinator);
  testing::deliverPending();
  EXPECT_TRUE(settingsShowText(connection, QString::fromUtf8(IdentifyPresenter::kNoActiveTouchscreen.data())));
}

// ---- Wheel, keyboard and screen readers ----

// One touchscreen on the shared display choice, a calibration saved, every group expanded.
void showEverything(PageRig& rig) {
  rig.coordinator->topology = connectionDisplays();
  rig.coordinator->bindingDisplayOptions = {connectionOption(1, "Studio"), connectionOption(2, "Wall")};
  // Display 1 is saved and reported as effective. A calibration is saved so the alignment group
  // exists to expand.
  ASSERT_TRUE(rig.settings->selectDisplay(testing::displayIdentity(1), 1));
  rig.coordinator->effectiveSelection = rig.settings->currentTargetSelection();
  rig.coordinator->canOfferSetup = true;
  ASSERT_TRUE(rig.settings->saveCalibration({{100, 100, 0, 0}, {900, 100, 1920, 0}, {100, 900, 0, 1080}, {900, 900, 1920, 1080}}));
  rig.show({.connection = {.isConnected = true, .hasDetectedTouchscreen = true, .rows = {namedStatus("Desk Panel")}},
            .setupCheck = {.primaryDeviceID = RawDeviceIdentity{0x27C0, 0x0859}},
            .tuning = {.canAdjustTouchExperience = true}});
  auto* form = rig.form();
  // Group keys name the connection block's groups, and the form's own groups are expanded through
  // their accessors.
  for (const char* key : {"alignment", "orientation"}) form->connection()->group(key)->setExpanded(true);
  for (auto* group : {form->advancedGroup(), form->supportGroup(), form->devicesGroup()}) group->setExpanded(true);
  testing::deliverPending();
  // Qt gives focus only to widgets in the active window. Without this, setFocus in the tests would
  // leave hasFocus false.
  QApplication::setActiveWindow(&rig.page);
}

// Takes the first scroll area found under the page as the page's own scroller.
QScrollBar* pageScrollBar(PageRig& rig) { return rig.page.findChild<QScrollArea*>()->verticalScrollBar(); }

// One notch down over the middle of `control`, as the pointer's wheel sends it.
void wheelDownOver(QWidget* control) {
  // An angle delta of -120 is one standard wheel notch downward. The pixel delta is empty, there
  // is no scroll phase and the direction is not inverted. sendEvent delivers the event to the
  // control at once, and pending work is then flushed.
  const QPointF centre = QRectF(control->rect()).center();
  QWheelEvent notch(centre, control->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(control, &notch);
  testing::deliverPending();
}

TEST(SettingsPage, TheWheelScrollsThePageOverEverySliderAndPickerUntilOneHasTheFocus) {
  PageRig rig;
  showEverything(rig);
  auto* form = rig.form();
  int settingsWrites = 0;
  // The subscription lives as long as this handle and counts every settings write made while the
  // wheel passes over the controls.
  const auto counting = rig.settings->subscribeWillChange([&settingsWrites] { ++settingsWrites; });
  auto* bar = pageScrollBar(rig);
  ASSERT_GT(bar->maximum(), 0);

  std::vector<QWidget*> controls;
  for (auto* slider : form->findChildren<QSlider*>()) controls.push_back(slider);
  for (auto* picker : form->findChildren<QComboBox*>()) controls.push_back(picker);
  // Scroll speed, decay, smoothing, pinch delta, zoom step and seven sensitivities; the display,
  // rotation, zoom method and three-finger pickers.
  ASSERT_EQ(controls.size(), 16u);
  for (auto* control : controls) {
    const QString name = control->accessibleName();
    const auto* slider = qobject_cast<QSlider*>(control);
    const auto* picker = qobject_cast<QComboBox*>(control);
    // A slider's value or a picker's index, whichever the control is, is captured to show the
    // wheel left it alone.
    const int before = slider ? slider->value() : picker->currentIndex();
    // The page goes back to the top before each notch, so any scroll shows as a value above the
    // minimum.
    bar->setValue(bar->minimum());
    wheelDownOver(control);
    EXPECT_EQ(slider ? slider->value() : picker->currentIndex(), before) << name.toStdString();
    EXPECT_GT(bar->value(), bar->minimum()) << name.toStdString() << ": the page did not scroll";
  }
  // Scrolling past sixteen controls wrote no setting and chose no display.
  EXPECT_EQ(settingsWrites, 0);
  EXPECT_TRUE(rig.coordinator->manualSelections.empty());

  // Given the focus, a control takes the wheel and the page stays.
  auto* speed = form->sliderRows().front()->slider();
  // Tab focus is the kind of focus a keyboard user gives, after which the slider takes the wheel
  // for itself.
  speed->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(speed->hasFocus());
  const double speedBefore = rig.settings->scrollMultiplier();
  bar->setValue(bar->minimum());
  wheelDownOver(speed);
  EXPECT_NE(rig.settings->scrollMultiplier(), speedBefore);
  EXPECT_EQ(bar->value(), bar->minimum());
}

TEST(SettingsPage, TabFollowsThePageFromTopToBottomAndNamesEveryControlByItsLabel) {
  PageRig rig;
  showEverything(rig);
  const std::vector<std::string> expected{
      "Check Touch Input…", "Map touch to", "Manual orientation correction",
      "Touch rotation", "Identify Display…", "Fix touch alignment",
      "Recalibrate", "Clear", "Natural scroll direction",
      "Launch at Login", "Advanced settings", "Scroll speed",
      "Momentum scroll", "Decay", "EMA smoothing (α)", "Min pinch delta", "Reset Touch Tuning",
      "Tap", "Drag", "Scroll", "Pinch/Zoom",
      "Zoom method", "Zoom step", "Rotation",
      "Two-finger tap (right-click)", "Two-finger swipe (back / forward)",
      "Double tap", "Four-finger swipe (workspaces / window overview)",
      "Three-finger mode", "Tap movement", "Tap duration",
      "Drag threshold", "Scroll threshold", "Pinch threshold",
      "3-finger swipe", "4-finger swipe", "Support & diagnostics",
      "Review Support Report…", "Export Profile…", "Device History (2 seen)",
  };
  // The order runs down the expanded page. A label's text serves as the control's name.
  EXPECT_EQ(testing::tabOrder(&rig.page), expected);

  // Parts rebuilt after an action keep their places, and the focus stays on the control used.
  auto* natural = buttonNamed(rig.form()->connection(), QStringLiteral("Natural scroll direction"));
  natural->setFocus(Qt::TabFocusReason);
  // Space toggles the focused switch as a keyboard user would, and that sends one request to the
  // coordinator.
  QTest::keyClick(natural, Qt::Key_Space);
  testing::deliverPending();
  ASSERT_EQ(rig.coordinator->naturalScrollRequests.size(), 1u);
  // A different pointer under the same name shows the switch was replaced by the rebuild.
  EXPECT_NE(buttonNamed(rig.form()->connection(), QStringLiteral("Natural scroll direction")), natural) << "rebuilt";
  EXPECT_EQ(testing::accessibleNameOf(rig.page.focusWidget()), QStringLiteral("Natural scroll direction"));
  EXPECT_EQ(testing::tabOrder(&rig.page), expected);
  EXPECT_EQ(testing::accessibilityProblems(&rig.page), std::vector<std::string>{});
}

TEST(SettingsConnection, ARotationStepsByKeyboardWithoutWritingAndIsCommittedOnceOnReturn) {
  PageRig rig;
  showEverything(rig);
  auto* connection = rig.form()->connection();
  std::vector<std::int64_t> rotations;
  // Records each value written to the rotation setting, so both "no write" and "exactly one write"
  // can be checked.
  const auto written = rig.settings->touchRotation.subscribe([&rotations](const std::int64_t& degrees) { rotations.push_back(degrees); });
  auto* bar = pageScrollBar(rig);
  auto* rotation = pickerNamed(connection, QStringLiteral("Touch rotation"));
  ASSERT_NE(rotation, nullptr);
  rotation->setFocus(Qt::TabFocusReason);
  // Scrolled to the middle, so a rebuild that moved the page would show as a changed value.
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();

  // Steps of the closed picker show the entry; Escape, or leaving the picker, puts 0° back.
  QTest::keyClick(rotation, Qt::Key_Down);
  EXPECT_EQ(rotation->currentText(), QStringLiteral("90° clockwise"));
  QTest::keyClick(rotation, Qt::Key_Escape);
  EXPECT_EQ(rotation->currentText(), QStringLiteral("0°"));
  QTest::keyClick(rotation, Qt::Key_Down);
  rotation->clearFocus();
  EXPECT_EQ(rotation->currentText(), QStringLiteral("0°"));
  testing::deliverPending();
  EXPECT_TRUE(rotations.empty());
  // Stepping without committing left the saved calibration alone. The committed write below clears
  // it.
  EXPECT_TRUE(rig.settings->hasCalibration());

  // Two steps and Return: one write of 180°, and the focus stays on the rebuilt picker, in place.
  rotation->setFocus(Qt::TabFocusReason);
  QTest::keyClick(rotation, Qt::Key_Down);
  QTest::keyClick(rotation, Qt::Key_Down);
  QTest::keyClick(rotation, Qt::Key_Return);
  testing::deliverPending();
  // Two 90° steps from 0° give a single write of 180°, not one write per step.
  EXPECT_EQ(rotations, std::vector<std::int64_t>{180});
  EXPECT_FALSE(rig.settings->hasCalibration());
  auto* focused = qobject_cast<QComboBox*>(rig.page.focusWidget());
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->accessibleName(), QStringLiteral("Touch rotation"));
  EXPECT_EQ(focused->currentText(), QStringLiteral("180°"));
  // The rebuild left the page where the user had scrolled it.
  EXPECT_EQ(bar->value(), scrolled);
}

TEST(SettingsConnection, AListOpenThroughAChangeStaysOpenAndItsChoiceIsCommittedOnce) {
  PageRig rig;
  rig.coordinator->topology = connectionDisplays();
  rig.coordinator->bindingDisplayOptions = {connectionOption(1, "Studio"), connectionOption(2, "Wall")};
  const auto token = DeviceConnectionToken{1};
  rig.coordinator->observedTouchInputOf = {{token, true}};
  rig.show({.connection = {.isConnected = true, .hasDetectedTouchscreen = true, .rows = {namedStatus("Left Panel")}},
            .routing = {.usesDeviceScreenBindings = true,
                        .bindings = {{.id = token, .name = "Left Panel",
                                      .target = TouchscreenDisplayTarget::stable(testing::displayIdentity(1))}}}});
  auto* connection = rig.form()->connection();
  connection->group("touchscreen1.orientation")->setExpanded(true);
  testing::deliverPending();
  QApplication::setActiveWindow(&rig.page);
  // pickerNamed returns a QComboBox, and isPopupShown is SettingsPicker's own, hence the cast.
  auto* rotation = static_cast<SettingsPicker*>(pickerNamed(connection, QStringLiteral("Touch rotation")));
  ASSERT_NE(rotation, nullptr);
  rotation->setFocus(Qt::TabFocusReason);
  rotation->showPopup();
  ASSERT_TRUE(rotation->isPopupShown());

  // The row is renamed while the list is open: the list and its picker stay.
  rig.coordinator->update([&](CoordinatorStatus& s) {
    s.routing.bindings[0].name = "Desk Panel";
    s.connection.lastTouchedController = token;
  });
  rig.redraw();
  // The row keeps its old name, because rebuilding now would take away the open list.
  EXPECT_TRUE(settingsShowText(connection, QStringLiteral("1. Left Panel"))) << "held until the list closes";
  EXPECT_TRUE(rotation->isPopupShown());
  EXPECT_TRUE(rotation->isVisible());

  // Down and Return in the list: one binding change, then the row is drawn with its news.
  QTest::keyClick(rotation->view(), Qt::Key_Down);
  QTest::keyClick(rotation->view(), Qt::Key_Return);
  testing::deliverPending();
  ASSERT_EQ(rig.coordinator->bindingCalls.size(), 1u);
  EXPECT_EQ(rig.coordinator->bindingCalls[0].rotation, std::optional<std::int64_t>(90));
  // Once the list closes, the held redraw lands and shows the new name.
  EXPECT_TRUE(settingsShowText(connection, QStringLiteral("1. Desk Panel")));
  EXPECT_EQ(rig.page.focusWidget()->accessibleName(), QStringLiteral("Touch rotation"));
}

}  // namespace
}  // namespace orvelo
