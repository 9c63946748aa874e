// The calibration controls of the Settings page: the readiness gate's reason, the shared form's
// texts and button, the per-touchscreen form, the refused clears, and the windows' reports in the
// page's message line.

#include "app/settings/CalibrationSection.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/identify/IdentifyPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/setup/TouchSetupWizardTexts.h"
#include "foundation/ManualMainQueue.h"
#include "settings/TouchSettings.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using GateReason = CalibrationReadinessView::Reason;

// Four rows in the shape saveCalibration takes; the tests only need hasCalibration to turn true
// once they are saved, and read no single value from them.
const std::vector<std::vector<double>> kSquareCorners{
    {100, 100, 0, 0}, {900, 100, 1920, 0}, {100, 900, 0, 1080}, {900, 900, 1920, 1080}};

// Builds one SettingsPageContext from fakes: a connected status, in-memory settings, a fake window
// system, a manual queue and a single 1920×1080 display. The lambdas given to both presenters
// capture this and read displays on each call, so a later change to displays reaches them, and a
// copied rig would still read the original's displays.
struct CalibrationRig {
  testing::FakeUiCoordinator coordinator;
  CoordinatorStatus state;
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  std::shared_ptr<testing::FakeWindowSystem> windows = std::make_shared<testing::FakeWindowSystem>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  DisplayTopology displays = testing::topology({testing::display(Rect(0, 0, 1920, 1080), testing::displayIdentity(1))});
  std::shared_ptr<IdentifyPresenter> identify =
      std::make_shared<IdentifyPresenter>(windows, queue, [this] { return displays; });
  std::shared_ptr<TouchSetupWindowPresenter> setupWindows =
      std::make_shared<TouchSetupWindowPresenter>(windows, [this] { return displays; });
  std::shared_ptr<SettingsPageViewState> view = std::make_shared<SettingsPageViewState>();

  // Connected by default, so an untouched rig with touch input reaches the ready reason; cases
  // that test disconnection switch it off.
  CalibrationRig() { state.connection.isConnected = true; }
  // Built afresh on each call from the current members, so changes made after an earlier call are
  // seen; the raw pointers are borrowed, so the rig must outlive the context.
  SettingsPageContext context() {
    return {coordinator, state, settings.get(), identify.get(), setupWindows.get(), view};
  }
};

// Cases run in priority order, each on a fresh rig, and the first condition that holds wins. A
// pause beats a missing permission, a missing permission beats a running setup check even with
// touch input, a running check beats missing input, and touch input with nothing pending gives
// ready. The flag in checking is true whenever the setup check runs and false for a mode check
// alone; the flag in needsInput follows the coordinator's canOfferSetup.
TEST(CalibrationReadiness, FirstRuleThatHoldsChoosesTheReason) {
  const struct {
    const char* name;
    void (*set)(CalibrationRig&);
    bool hasTouchInput;
    GateReason expected;
  } cases[] = {
      {"paused wins over a missing permission",
       [](CalibrationRig& r) { r.state.capture.paused = true; r.state.permissions.required = TouchSetupPermission::inputMonitoring; },
       false, GateReason::paused()},
      {"input permission", [](CalibrationRig& r) { r.state.permissions.required = TouchSetupPermission::inputMonitoring; },
       false, GateReason::permission(std::string(TouchSetupWizardTexts::kInputMonitoringPermission))},
      {"control permission over a running check",
       [](CalibrationRig& r) { r.state.permissions.required = TouchSetupPermission::accessibility; r.state.setupCheck.active = true; },
       true, GateReason::permission(std::string(TouchSetupWizardTexts::kAccessibilityPermission))},
      {"mode check in the wizard", [](CalibrationRig& r) { r.state.capture.checkingTouchMode = true; r.state.setupCheck.active = true; },
       false, GateReason::checking(true)},
      {"automatic mode check", [](CalibrationRig& r) { r.state.capture.checkingTouchMode = true; }, false, GateReason::checking(false)},
      {"setup check", [](CalibrationRig& r) { r.state.setupCheck.active = true; }, true, GateReason::checking(true)},
      {"no input, check offered", [](CalibrationRig&) {}, false, GateReason::needsInput(true)},
      {"no input, no check", [](CalibrationRig& r) { r.coordinator.canOfferSetup = false; }, false, GateReason::needsInput(false)},
      {"ready", [](CalibrationRig&) {}, true, GateReason::ready()},
  };
  for (const auto& c : cases) {
    CalibrationRig rig;
    c.set(rig);
    // The case name is streamed into the failure message so a failing row can be told apart.
    EXPECT_EQ(calibrationReadiness(rig.context(), c.hasTouchInput).reason, c.expected) << c.name;
  }
  // An active calibration is not one of the reasons; it only disables the action, checked here
  // without touch input.
  CalibrationRig rig;
  rig.state.calibration.active = true;
  EXPECT_TRUE(calibrationReadiness(rig.context(), false).actionDisabled);
}

// Disconnected or unavailable-display cases show the reconnect text and no gate at all, missing
// touch input shows the slide-first text with a needsInput gate, and the other cases show the
// tap-corners text. The button reads Recalibrate only where a calibration is saved and is enabled
// only in the ready case, so an active calibration keeps it off although its gate reads ready.
TEST(CalibrationSharedForm, TextsGateAndButtonsFollowTheConnectionAndTouchInput) {
  const struct {
    const char* name;
    void (*set)(CalibrationRig&);
    std::string_view instruction;
    std::optional<GateReason::Kind> gate;
    std::string_view calibrate;
    bool enabled;
  } cases[] = {
      {"nothing connected, calibration saved",
       [](CalibrationRig& r) { r.state.connection.isConnected = false; r.settings->saveCalibration(kSquareCorners); },
       CalibrationSection::kReconnect, std::nullopt, CalibrationSection::kRecalibrate, false},
      {"display unavailable", [](CalibrationRig& r) { r.state.routing.targetDisplayUnavailable = true; },
       CalibrationSection::kReconnect, std::nullopt, CalibrationSection::kCalibrate, false},
      {"no touch input yet", [](CalibrationRig& r) { r.coordinator.observedTouchInput = false; },
       CalibrationSection::kSlideFirst, GateReason::Kind::needsInput, CalibrationSection::kCalibrate, false},
      {"paused", [](CalibrationRig& r) { r.state.capture.paused = true; },
       CalibrationSection::kTapCorners, GateReason::Kind::paused, CalibrationSection::kCalibrate, false},
      {"mode check", [](CalibrationRig& r) { r.state.capture.checkingTouchMode = true; },
       CalibrationSection::kTapCorners, GateReason::Kind::checking, CalibrationSection::kCalibrate, false},
      {"calibrating", [](CalibrationRig& r) { r.state.calibration.active = true; },
       CalibrationSection::kTapCorners, GateReason::Kind::ready, CalibrationSection::kCalibrate, false},
      {"ready", [](CalibrationRig&) {}, CalibrationSection::kTapCorners, GateReason::Kind::ready, CalibrationSection::kCalibrate, true},
  };
  for (const auto& c : cases) {
    CalibrationRig rig;
    c.set(rig);
    const auto section = calibrationSection(rig.context());
    EXPECT_EQ(section.instruction, c.instruction) << c.name;
    // Maps a missing gate to nullopt so the no-gate cases compare directly with the expected kind.
    EXPECT_EQ(section.gate ? std::optional(section.gate->reason.kind()) : std::nullopt, c.gate) << c.name;
    EXPECT_EQ(section.calibrateTitle, c.calibrate) << c.name;
    EXPECT_EQ(section.calibrateEnabled, c.enabled) << c.name;
    // Checked in every case: the saved flag mirrors the settings store, which only the first case
    // fills.
    EXPECT_EQ(section.saved, rig.settings->hasCalibration()) << c.name;
  }
}

// While the fake refuses clears and a touch sequence is active, both the shared and the per-device
// clear leave an explanation in the message line; a later success empties it.
TEST(CalibrationClear, RefusalsAreExplainedAndASuccessClearsTheLine) {
  CalibrationRig rig;
  rig.coordinator.clearSucceeds = false;
  rig.coordinator.activeTouchSequence = true;
  clearSharedCalibration(rig.context());
  EXPECT_EQ(rig.view->bindingMessage, CalibrationSection::kClearRefused);
  clearDeviceCalibration(rig.context(), DeviceConnectionToken{4});
  EXPECT_EQ(rig.view->bindingMessage, "Calibration could not be cleared. Lift your fingers, then try again.");
  // The refused device clear still reached the coordinator with its token.
  EXPECT_EQ(rig.coordinator.deviceClears, std::vector{DeviceConnectionToken{4}});

  rig.coordinator.clearSucceeds = true;
  clearSharedCalibration(rig.context());
  EXPECT_EQ(rig.view->bindingMessage, std::nullopt);
  // Two shared clears are counted, so the refused attempt was sent too.
  EXPECT_EQ(rig.coordinator.sharedClears, 2);
}

// The binding targets the rig's own display identity and has a saved calibration the coordinator
// does not list as active, so the form shows the inactive note, titles the button Calibrate and
// offers Clear.
TEST(CalibrationDeviceForm, SavedCalibrationForAnotherSetupAndTheButtonRow) {
  TouchscreenScreenBinding saved{
      .id = DeviceConnectionToken{3}, .name = "", .target = TouchscreenDisplayTarget::stable(testing::displayIdentity(1))};
  saved.hasSavedCalibration = true;
  CalibrationRig rig;
  auto form = deviceCalibrationForm(rig.context(), saved, rig.displays, true);
  EXPECT_TRUE(form.showsInactiveNote);
  EXPECT_EQ(form.calibrateTitle, CalibrationSection::kCalibrate);
  EXPECT_TRUE(form.showsClear);
  EXPECT_TRUE(form.calibrateEnabled);
  EXPECT_TRUE(form.rowEnabled);
  EXPECT_EQ(form.gate.reason, GateReason::ready());

  // Once the coordinator lists token 3 as active, the note goes and the title turns to
  // Recalibrate.
  rig.coordinator.activeDeviceCalibrations.insert(DeviceConnectionToken{3});
  form = deviceCalibrationForm(rig.context(), saved, rig.displays, true);
  EXPECT_FALSE(form.showsInactiveNote);
  EXPECT_EQ(form.calibrateTitle, CalibrationSection::kRecalibrate);

  // An active calibration disables the whole row and a mode check disables the calibrate button;
  // each flag is reset before the next check so one condition is judged at a time.
  rig.state.calibration.active = true;
  EXPECT_FALSE(deviceCalibrationForm(rig.context(), saved, rig.displays, true).rowEnabled);
  rig.state.calibration.active = false;
  rig.state.capture.checkingTouchMode = true;
  EXPECT_FALSE(deviceCalibrationForm(rig.context(), saved, rig.displays, true).calibrateEnabled);
  rig.state.capture.checkingTouchMode = false;
  // A binding with no target and no saved calibration, with false as the last argument: no Clear,
  // no calibrate, and a needsInput gate.
  form = deviceCalibrationForm(rig.context(), TouchscreenScreenBinding{.id = DeviceConnectionToken{3}, .name = "", .target = std::nullopt}, rig.displays, false);
  EXPECT_FALSE(form.calibrateEnabled);
  EXPECT_FALSE(form.showsClear);
  EXPECT_EQ(form.gate.reason.kind(), GateReason::Kind::needsInput);
}

// With a touch sequence still active the start is refused, its report lands in the message line
// and changed fires once.
TEST(CalibrationWindows, TheWindowsReportsReachTheMessageLineWhileTheFormLives) {
  CalibrationRig rig;
  int redraws = 0;
  rig.view->changed = [&redraws] { ++redraws; };
  rig.coordinator.activeTouchSequence = true;
  startCalibrationWindow(rig.context(), std::nullopt);
  EXPECT_EQ(rig.view->bindingMessage, TouchSetupWindowPresenter::kTouchStillActive);
  EXPECT_EQ(redraws, 1);

  // A calibration that starts clears the earlier line.
  rig.coordinator.activeTouchSequence = false;
  // With sharedBegin set and no active touch the start goes ahead; across both starts one begin is
  // recorded.
  rig.coordinator.sharedBegin = CalibrationBegin{Uuid::random(), Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1080)};
  startCalibrationWindow(rig.context(), std::nullopt);
  EXPECT_EQ(rig.view->bindingMessage, std::nullopt);
  EXPECT_EQ(rig.coordinator.calibrationBegins.size(), 1u);
}

TEST(CalibrationWindows, TheGatesButtonOpensTheTouchCheck) {
  CalibrationRig rig;
  // Gives the fake window system one screen before the check is opened.
  rig.windows->screenList = {{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1050), 1, "only"}};
  // The gate may be kept after its form is gone: it keeps no view state alive and still opens
  // the check.
  auto gate = calibrationReadiness(rig.context(), false);
  const std::weak_ptr<SettingsPageViewState> view = rig.view;
  rig.view.reset();
  // Expired as soon as the rig drops its pointer, so nothing else owned the view when the button
  // is pressed.
  EXPECT_TRUE(view.expired());
  gate.pressButton();
  // The press still reaches the coordinator and starts the wizard once.
  EXPECT_EQ(rig.coordinator.wizardStarts, 1);
}

}  // namespace
}  // namespace orvelo
