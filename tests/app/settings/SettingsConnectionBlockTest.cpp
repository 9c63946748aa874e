// The connection part of the Settings page: the device section by the statuses the coordinator
// publishes, the permission row, the touch check button and which screen block shows.

#include "app/settings/SettingsConnectionBlock.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/shell/OnboardingView.h"
#include "settings/TouchSettings.h"
#include "support/FakeUiCoordinator.h"

namespace orvelo {
namespace {

using Capture = DeviceSection::CaptureControl;
using BlockKind = ScreenBlock::Kind;

TouchConnectionStatus connectionStatus(std::optional<std::string> name, TouchConnectionStatus::State state,
                                       std::optional<TouchConnectionStatus::OutputRoute> route = std::nullopt) {
  TouchConnectionStatus status;
  // A random id per status keeps the rows of several statuses distinct.
  status.id = Uuid::random();
  status.name = std::move(name);
  status.state = state;
  status.outputRoute = route;
  return status;
}

TEST(SettingsDeviceSection, LinesAndCaptureControlByTheStatuses) {
  // Nothing seen.
  CoordinatorStatus state;
  // A default status means no touchscreen was seen: the cable symbol, a fixed label, no title
  // line, no evidence and no capture control.
  auto section = deviceSection(state);
  EXPECT_EQ(section.symbol, "cable.connector");
  EXPECT_EQ(section.label, "No touchscreen detected");
  EXPECT_EQ(section.titleLine, std::nullopt);
  EXPECT_TRUE(section.evidence.empty());
  EXPECT_EQ(section.capture, Capture::none);

  // One status without a name: its title is the label, and there is no second line.
  state.connection.rows = {connectionStatus(std::nullopt, TouchConnectionStatus::State::basicTouch,
                                                    TouchConnectionStatus::OutputRoute::waitingForDisplay)};
  // With capture requestable and the mode trial released, a basic touch row offers reconnecting
  // for basic touch.
  state.capture.canRequest = true;
  state.capture.releases.set(CaptureRelease::modeTrial, true);
  section = deviceSection(state);
  EXPECT_EQ(section.label, "Basic touch detected");
  EXPECT_EQ(section.titleLine, std::nullopt);
  EXPECT_EQ(section.routeLine, "Waiting for a display · touch output paused");
  EXPECT_EQ(section.capture, Capture::reconnectForBasicTouch);

  // A named one, connected, with its recovery pending.
  state.connection.isConnected = true;
  state.connection.rows[0].name = "Desk Panel";
  // A named status moves its state text to the title line. The pending recovery adds the note.
  state.connection.rows[0].modeRecoveryPending = true;
  section = deviceSection(state);
  EXPECT_EQ(section.symbol, "display");
  EXPECT_EQ(section.label, "Desk Panel");
  EXPECT_EQ(section.titleLine, "Basic touch detected");
  EXPECT_TRUE(section.showsRecoveryNote);

  // Two statuses: the list replaces the lines; after a mode trial the button still offers capture.
  state.connection.rows.push_back(connectionStatus("Wall", TouchConnectionStatus::State::observing));
  section = deviceSection(state);
  EXPECT_EQ(section.statusRows.size(), 2u);
  EXPECT_TRUE(section.label.empty());
  EXPECT_EQ(section.capture, Capture::tryTouchCapture);

  // Choosing wins; paused shows nothing.
  state.capture.choosingTouchscreen = true;
  EXPECT_EQ(deviceSection(state).capture, Capture::choosing);
  EXPECT_EQ(captureButtonTitle(Capture::choosing), "Cancel Selection");
  state.capture.choosingTouchscreen = false;
  state.capture.paused = true;
  EXPECT_EQ(deviceSection(state).capture, Capture::none);
}

struct ConnectionRig {
  testing::FakeUiCoordinator coordinator;
  CoordinatorStatus state;
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  std::shared_ptr<SettingsPageViewState> view = std::make_shared<SettingsPageViewState>();
  SettingsPageContext context() {
    // This context has no Identify presenter, unlike the screen mapping rig.
    return {coordinator, state, settings.get(), nullptr, nullptr, view};
  }
};

TEST(SettingsConnectionBlock, PausedCaptureHidesThePermissionRowAndTheTouchCheck) {
  ConnectionRig rig;
  rig.state.permissions.required = TouchSetupPermission::inputMonitoring;
  const auto row = settingsPermissionRow(rig.state);
  ASSERT_TRUE(row.has_value());
  // The permission row's title is the one the onboarding view gives for the same permission.
  EXPECT_EQ(row->title, (OnboardingView{TouchSetupPermission::inputMonitoring, {}}.title()));
  EXPECT_TRUE(touchCheckButton(rig.context()).has_value());
  // A pause hides both the permission row and the touch check button.
  rig.state.capture.paused = true;
  EXPECT_EQ(settingsPermissionRow(rig.state), std::nullopt);
  EXPECT_EQ(touchCheckButton(rig.context()), std::nullopt);
}

TEST(SettingsConnectionBlock, TouchCheckButtonTitleAndEnabling) {
  const struct {
    const char* name;
    bool wizard, checkingMode, calibrating, canOffer;
    std::optional<TouchCheckButton> expected;
  } cases[] = {
      {"offered", false, false, false, true, TouchCheckButton{"Check Touch Input…", true}},
      {"not offered", false, false, false, false, std::nullopt},
      {"mode check without the window", false, true, false, true, TouchCheckButton{"Check Touch Input…", false}},
      {"mode check in the window", true, true, false, false, TouchCheckButton{"Show Touch Check", true}},
      {"calibrating", true, false, true, true, TouchCheckButton{"Show Touch Check", false}},
  };
  // The title depends on whether the touch check window is active. A mode check outside that
  // window, or a running calibration, disables the button. Without the window and without an
  // offer, there is no button.
  for (const auto& c : cases) {
    ConnectionRig rig;
    rig.state.setupCheck.active = c.wizard;
    rig.state.capture.checkingTouchMode = c.checkingMode;
    rig.state.calibration.active = c.calibrating;
    rig.coordinator.canOfferSetup = c.canOffer;
    EXPECT_EQ(touchCheckButton(rig.context()), c.expected) << c.name;
  }
}

// The cases show that a saved calibration sets the flag on the collapsed block and a connection
// sets it on the shared block.
TEST(SettingsConnectionBlock, ScreenBlockByTheFirstRuleThatHolds) {
  const struct {
    const char* name;
    void (*set)(ConnectionRig&);
    ScreenBlock expected;
  } cases[] = {
      {"nothing seen", [](ConnectionRig&) {}, {BlockKind::collapsedMapping, false}},
      {"nothing seen, calibration saved",
       [](ConnectionRig& r) { r.settings->saveCalibration({{100, 100, 0, 0}, {900, 100, 1920, 0}, {100, 900, 0, 1080}, {900, 900, 1920, 1080}}); },
       {BlockKind::collapsedMapping, true}},
      {"detected", [](ConnectionRig& r) { r.state.connection.hasDetectedTouchscreen = true; }, {BlockKind::sharedSection, false}},
      {"connected", [](ConnectionRig& r) { r.state.connection.isConnected = true; }, {BlockKind::sharedSection, true}},
      {"bindings", [](ConnectionRig& r) { r.state.connection.isConnected = true; r.state.routing.usesDeviceScreenBindings = true; },
       {BlockKind::deviceBindings, false}},
      {"waiting for the display",
       [](ConnectionRig& r) {
         // A released status that is waiting for a display picks the reconnecting block, even
         // without a connection and with per-touchscreen bindings on.
         r.state.routing.usesDeviceScreenBindings = true;
         r.state.connection.rows = {connectionStatus("T", TouchConnectionStatus::State::released,
                                                             TouchConnectionStatus::OutputRoute::waitingForDisplay)};
       },
       {BlockKind::reconnecting, false}},
  };
  for (const auto& c : cases) {
    ConnectionRig rig;
    c.set(rig);
    EXPECT_EQ(screenBlock(rig.context()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
