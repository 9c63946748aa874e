/*
 * Exercises the General tab of Settings through SettingsRig, which wires a GeneralSettingsTab to a
 * fake coordinator and to PanelServices built from sim and fake services. The main queue and the
 * file-write worker are both manual, so deferred work runs only when a test drains them, letting
 * tests check state between the worker's write and the main-thread report. draw publishes a status
 * to the coordinator before redrawing, so later redraws can reuse coordinator->status(). Tests
 * cover tuning rows and when they mark the preset Custom, the interaction and login controls,
 * device history and profile export, the support report, and the calibration and wizard sections
 * run on the tab's own view state.
 */
#include "app/settings/GeneralSettingsTab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings/CalibrationSection.h"
#include "app/identify/IdentifyPresenter.h"
#include "app/LoginItemManager.h"
#include "app/support/SupportReportPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "knowledge/LearnedDeviceStore.h"
#include "knowledge/ProfileExporter.h"
#include "platform/sim/SimLoginItemService.h"
#include "platform/sim/SimWorkspace.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using testing::FakeWindowSystem;
using LoginStatus = LoginItemService::Status;

// Members initialize in declaration order: makeServices reads settings, windows, queue, worker,
// loginService, devices and coordinator, and the tab needs coordinator and services, so each must
// stay declared above its user.
struct SettingsRig {
  testing::TemporaryFolder folder;
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<ManualSerialQueue> worker = std::make_shared<ManualSerialQueue>();
  std::shared_ptr<SimLoginItemService> loginService = std::make_shared<SimLoginItemService>();
  std::shared_ptr<FakeUiCoordinator> coordinator = std::make_shared<FakeUiCoordinator>();
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  std::shared_ptr<LearnedDeviceStore> devices = LearnedDeviceStore::open(folder.path(), queue, std::make_shared<FakeClock>());
  PanelServices services = makeServices();
  std::unique_ptr<GeneralSettingsTab> tab = std::make_unique<GeneralSettingsTab>(*coordinator, services);

  PanelServices makeServices() {
    PanelServices services;
    services.settings = settings;
    // The identify presenter sees no displays while the setup-window presenter sees one 1920×1080
    // display.
    services.identify = std::make_shared<IdentifyPresenter>(windows, queue, [] { return DisplayTopology(); });
    services.setupWindows = std::make_shared<TouchSetupWindowPresenter>(windows, [] {
      return testing::topology({testing::display(Rect(0, 0, 1920, 1080), testing::displayIdentity(1))});
    });
    services.loginItems = std::make_shared<LoginItemManager>(loginService);
    services.learnedDevices = devices;
    services.workspace = std::make_shared<SimWorkspace>(queue);
    services.supportReports = std::make_shared<SupportReportPresenter>(windows, queue, nullptr);
    // The coordinator doubles as the raw sample source; the support-report test expects it back as
    // the sampler.
    services.rawSampleSource = coordinator;
    services.windows = windows;
    services.mainQueue = queue;
    services.fileWriteQueue = worker;
    return services;
  }
  // The fixed 4095, 4095 and 10 are what the device rows later show as maxX 4095 and slots 10;
  // draining the queue lets the store's update land before the rows are read.
  void record(std::int64_t vendor, std::int64_t product, std::string name) {
    devices->record(vendor, product, std::move(name), 4095, 4095, 10);
    queue->runUntilIdle();
  }
  // Publishes first so coordinator->status() matches what is drawn; true draws the advanced rows
  // expanded, the state in which changes mark the preset.
  void draw(CoordinatorStatus state) {
    coordinator->publish(state);
    tab->redraw(state, true);
  }
};

TEST(GeneralSettingsTab, TuningRowsShowTheirValuesAndMarkHandChangesCustom) {
  SettingsRig rig;
  auto& tab = *rig.tab;
  auto& settings = *rig.settings;
  settings.setScrollMultiplier(2.5);
  settings.setMomentumDecay(0.92);
  settings.setMagnifyDeltaMin(0.003);
  // Values set before the first draw are what the rows start from, so they leave the preset at
  // Normal.
  rig.draw({.tuning = {.canAdjustTouchExperience = true}});
  EXPECT_TRUE(tab.advancedEnabled());
  EXPECT_EQ(tab.scrollSpeed().formatted(), "2.5×");
  EXPECT_EQ(tab.decay().formatted(), "0.92");
  EXPECT_EQ(tab.minPinchDelta().formatted(), "0.003");
  EXPECT_EQ(settings.activePreset(), "Normal");

  tab.scrollSpeed().moveTo(10);  // 5.5×
  tab.redraw(rig.coordinator->status(), true);
  EXPECT_EQ(settings.scrollMultiplier(), 5.5);
  EXPECT_EQ(settings.activePreset(), "Custom");

  // The momentum switch marks as the rows do; "Decay" exists only with momentum.
  settings.setActivePreset("Normal");
  ASSERT_TRUE(tab.showsDecay());
  tab.setMomentum(false);
  tab.redraw(rig.coordinator->status(), true);
  EXPECT_FALSE(tab.showsDecay());
  EXPECT_EQ(settings.activePreset(), "Custom");

  // Reset with the rows on screen: the reset stores "Normal", then the rows it moved mark it.
  tab.resetTouchTuning();
  // The fake only counts the reset request; the defaults are stored here directly, which puts the
  // preset back to Normal before the rows see the moved values.
  EXPECT_EQ(rig.coordinator->tuningResets, 1);
  settings.resetToDefaults();
  EXPECT_EQ(settings.activePreset(), "Normal");
  tab.redraw(rig.coordinator->status(), true);
  EXPECT_EQ(settings.activePreset(), "Custom");

  // Collapsed, then expanded again: what changed meanwhile marks nothing.
  settings.setActivePreset("Normal");
  tab.redraw(rig.coordinator->status(), false);
  settings.setEmaAlpha(0.7);
  settings.setEnableMomentum(true);
  settings.enableTap.set(false);
  tab.redraw(rig.coordinator->status(), true);
  // Nothing is marked although three values changed between the collapsed and the expanded redraw.
  EXPECT_EQ(settings.activePreset(), "Normal");

  // Locked tuning disables the whole group.
  rig.draw({.tuning = {.canAdjustTouchExperience = false}});
  EXPECT_FALSE(tab.advancedEnabled());
}

TEST(GeneralSettingsTab, InteractionControlsFollowTheModeAndItsRecord) {
  SettingsRig rig;
  struct Case {
    bool protectedRecord, canChange, canUndo;
    std::optional<std::string_view> button, note;
    bool enabled, undo;
  };
  // All four records are automatic; a protected record hides the change button, shows the
  // protected note and hides undo even with canUndo set, while the change button's enabled state
  // follows canChange.
  const std::vector<Case> cases = {
      {false, true, false, "Use classic interaction", std::nullopt, true, false},
      {false, false, false, "Use classic interaction", std::nullopt, false, false},
      {false, true, true, "Use classic interaction", std::nullopt, true, true},
      {true, true, true, std::nullopt, InteractionRecoveryControls::kProtectedNote, true, false},
  };
  for (const auto& c : cases) {
    const InteractionRecoveryControls controls{
        .classic = false, .protectedRecord = c.protectedRecord, .canChange = c.canChange, .canUndo = c.canUndo};
    EXPECT_EQ(controls.title(), "Automatic interaction");
    EXPECT_EQ(controls.changeButton(), c.button);
    EXPECT_EQ(controls.note(), c.note);
    EXPECT_EQ(controls.changeEnabled(), c.enabled);
    EXPECT_EQ(controls.showsUndo(), c.undo);
  }

  // The host's values, and a change that asks for the opposite of the mode in force when pressed.
  rig.draw({.tuning = {.canChangeTouchInteraction = true, .canUndoTouchInteraction = true}});
  // The controls copy the host's flags from the drawn status.
  auto controls = rig.tab->interactionControls();
  EXPECT_TRUE(controls.canChange);
  EXPECT_TRUE(controls.canUndo);
  EXPECT_FALSE(controls.classic);
  // ASSERT stops the test if the preference cannot be stored, since the press below depends on the
  // stored classic mode.
  ASSERT_TRUE(rig.settings->setInteractionPreference(TouchInteractionPreference::Mode::classic));
  controls.change();
  controls.undo();
  // The controls were read while automatic, yet the press records false, decided by the stored
  // classic mode; undo is counted once.
  EXPECT_EQ(rig.coordinator->interactionRequests, std::vector<bool>{false});
  EXPECT_EQ(rig.coordinator->interactionUndos, 1);
  // Reading the controls again shows the stored classic mode in the title and button.
  controls = rig.tab->interactionControls();
  EXPECT_EQ(controls.title(), "Classic interaction");
  EXPECT_EQ(controls.changeButton(), "Use automatic interaction");
}

TEST(GeneralSettingsTab, LoginRowsFollowTheStatusReadAgainOnRefresh) {
  SettingsRig rig;
  auto& tab = *rig.tab;
  using Rows = GeneralSettingsTab::LoginItemRows;
  // Only requiresApproval sets the second flag, notFound shows the same rows as notRegistered, and
  // none carries a message.
  for (const auto& [status, rows] : std::vector<std::pair<LoginStatus, Rows>>{
           {LoginStatus::notRegistered, Rows{false, false, std::nullopt}},
           {LoginStatus::enabled, Rows{true, false, std::nullopt}},
           {LoginStatus::requiresApproval, Rows{true, true, std::nullopt}},
           {LoginStatus::notFound, Rows{false, false, std::nullopt}}}) {
    rig.loginService->setStatus(status);
    // Each status reaches the rows through this refresh.
    tab.refreshLoginItem();
    EXPECT_EQ(tab.loginItemRows(), rows) << toString(status);
  }
  tab.openLoginItems();
  EXPECT_EQ(rig.loginService->openSettingsCalls(), 1);

  // The next change fails: the first flag reads false and the service's reason follows the fixed
  // prefix in the message.
  rig.loginService->failNext("The desktop refused.");
  tab.setLaunchAtLogin(false);
  EXPECT_EQ(tab.loginItemRows(),
            (Rows{false, false, "Launch at Login couldn\u2019t be changed. The desktop refused."}));
  // A following success clears the message and sets the first flag.
  tab.setLaunchAtLogin(true);
  EXPECT_EQ(tab.loginItemRows(), (Rows{true, false, std::nullopt}));
}

TEST(GeneralSettingsTab, DeviceHistoryAndTheExportButton) {
  SettingsRig rig;
  auto& tab = *rig.tab;
  EXPECT_EQ(tab.devicesTitle(), "Device History (0 seen)");
  EXPECT_TRUE(tab.deviceRows().empty());

  rig.record(0x27C0, 0x0859, "Panel Touch");
  rig.record(0x0EEF, 0x0001, "Other Touch");
  EXPECT_EQ(tab.devicesTitle(), "Device History (2 seen)");
  const auto rows = tab.deviceRows();
  ASSERT_EQ(rows.size(), 2u);
  // Hex is printed without leading zeros, so product 0x0859 shows as 859 and 0x0001 as 1, with 0x
  // prefixes only in the identifiers text.
  EXPECT_EQ(rows[0].id, "27C0:859");
  EXPECT_EQ(rows[0].name, "Panel Touch");
  EXPECT_EQ(rows[0].identifiers, "0x27C0:0x859");
  EXPECT_EQ(rows[0].slots, "slots 10");
  EXPECT_EQ(rows[0].maxX, "maxX 4095");
  EXPECT_EQ(rows[1].identifiers, "0xEEF:0x1");

  struct Case {
    std::optional<RawDeviceIdentity> primary;
    std::optional<std::string> exported;
  };
  // The export target must match the primary device on both numbers: vendor 0x27C0 with product
  // 0x0001 matches neither recorded device, and no primary gives none.
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt},
                                         {RawDeviceIdentity{0x27C0, 0x0859}, "Panel Touch"},
                                         {RawDeviceIdentity{0x0EEF, 0x0001}, "Other Touch"},
                                         {RawDeviceIdentity{0x27C0, 0x0001}, std::nullopt}}) {
    rig.draw({.setupCheck = {.primaryDeviceID = c.primary}});
    const auto device = tab.exportableDevice();
    EXPECT_EQ(device ? std::optional(device->name) : std::nullopt, c.exported);
  }
}

TEST(GeneralSettingsTab, ExportAsksWhereThenWritesTheProfileOffTheMainThread) {
  SettingsRig rig;
  rig.record(0x27C0, 0x0859, "Panel Touch");
  const auto device = rig.devices->devices().front();
  // The expected file text is built the same way, with no optional parts and the tab's profile
  // notes.
  const auto expected = *ProfileExporter::exportJSON(
      ProfileExporter::buildProfile(device, std::nullopt, std::nullopt, std::string(GeneralSettingsTab::kProfileNotes)));

  // Cancelled: nothing written, nothing shown.
  rig.tab->exportProfile(device);
  ASSERT_EQ(rig.windows->saveDialogs.size(), 1u);
  // The suggested name is the device id with its colon turned into a dash.
  EXPECT_EQ(rig.windows->saveDialogs[0].spec.suggestedName, "27C0-859.json");
  EXPECT_EQ(rig.windows->saveDialogs[0].spec.extension, "json");
  // Completing with nullopt cancels, so no write is queued on the worker.
  rig.windows->saveDialogs[0].done(std::nullopt);
  EXPECT_EQ(rig.worker->pendingCount(), 0u);

  // Confirmed: written by the worker, whole, with no alert.
  const auto destination = rig.folder / "27C0-859.json";
  rig.tab->exportProfile(device);
  rig.windows->saveDialogs[1].done(destination);
  // The file appears only when the worker runs; draining the main queue afterwards lets any report
  // arrive, and none is an alert.
  EXPECT_FALSE(std::filesystem::exists(destination));
  rig.worker->runAll();
  rig.queue->runUntilIdle();
  std::stringstream written;
  written << std::ifstream(destination).rdbuf();
  EXPECT_EQ(written.str(), expected);
  EXPECT_NE(expected.find("Please verify activation bytes"), std::string::npos);
  EXPECT_TRUE(rig.windows->alerts.empty());

  // A folder that is not there: "Export Failed" with the reason, even once the form is gone.
  rig.tab->exportProfile(device);
  rig.windows->saveDialogs[2].done(rig.folder / "missing" / "27C0-859.json");
  // Destroyed while the write is still queued on the worker.
  rig.tab.reset();
  rig.worker->runAll();
  // The failure reaches the alerts only after the main queue drains, so the worker posts its
  // report back to that queue.
  EXPECT_TRUE(rig.windows->alerts.empty());
  rig.queue->runUntilIdle();
  ASSERT_EQ(rig.windows->alerts.size(), 1u);
  EXPECT_EQ(rig.windows->alerts[0].spec.title, "Export Failed");
  EXPECT_NE(rig.windows->alerts[0].spec.message.find("missing"), std::string::npos) << rig.windows->alerts[0].spec.message;
  EXPECT_EQ(rig.windows->alerts[0].spec.buttons, std::vector<std::string>{"OK"});
}

TEST(GeneralSettingsTab, TheSupportReportOpensWithTheCoordinatorAsSampler) {
  SettingsRig rig;
  // One support package is made and the window opens with the coordinator, given as raw sample
  // source, as its sampler.
  rig.tab->reviewSupportReport();
  EXPECT_EQ(rig.coordinator->supportPackagesMade, 1);
  ASSERT_NE(rig.services.supportReports->window(), nullptr);
  EXPECT_EQ(rig.services.supportReports->sampler(), rig.coordinator);
}

TEST(GeneralSettingsTab, TheScreenSectionsWorkOnTheFormsOwnViewState) {
  SettingsRig rig;
  int redraws = 0;
  rig.tab->view().changed = [&redraws] { ++redraws; };
  rig.tab->view().bindingMessage = "An older message.";
  rig.coordinator->activeTouchSequence = true;
  // The context the tab hands out writes into the tab's own view: the older line is replaced and
  // changed fires once.
  startCalibrationWindow(rig.tab->context(), std::nullopt);
  EXPECT_EQ(rig.tab->view().bindingMessage, std::string(TouchSetupWindowPresenter::kTouchStillActive));
  EXPECT_EQ(redraws, 1);

  // With setup offered the wizard starts once and the setup window opens.
  rig.coordinator->canOfferSetup = true;
  startWizardWindow(rig.tab->context());
  EXPECT_EQ(rig.coordinator->wizardStarts, 1);
  EXPECT_TRUE(rig.services.setupWindows->isWindowOpen());

  // A screen change renews the snapshot the sections judge choices against.
  rig.coordinator->topology = testing::topology({testing::display(Rect(0, 0, 800, 600), testing::displayIdentity(4))});
  // The snapshot stays empty until screensChanged copies the coordinator's topology, which
  // context() then reports.
  EXPECT_EQ(rig.tab->view().observedTopology, std::nullopt);
  rig.tab->screensChanged();
  EXPECT_EQ(rig.tab->view().observedTopology, rig.coordinator->topology);
  EXPECT_EQ(rig.tab->context().topology(), rig.coordinator->topology);
}

}  // namespace
}  // namespace orvelo
