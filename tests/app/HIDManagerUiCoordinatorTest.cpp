// The windows' view of the real coordinator, over the simulated services: its published state in
// one value, its will-change announcement, its capture operation, and nothing once it is gone
// (a default state, refused operations, no displays).

#include "app/HIDManagerUiCoordinator.h"

#include <gtest/gtest.h>

#include "coordinator/HIDManagerHarness.h"
#include "coordinator/SetupCheckSession.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

// The queue runs once after construction so the first status reads reflect the manager's state.
TEST(HIDManagerUiCoordinator, ReadsAndForwardsTheCoordinator) {
  testsupport::Coordinator rig;
  auto manager = rig.makeWithHardware();
  HIDManagerUiCoordinator coordinator(manager);
  rig.sim.mainQueue->runUntilIdle();
  EXPECT_FALSE(coordinator.status().connection.hasDetectedTouchscreen);
  EXPECT_TRUE(coordinator.status().connection.rows.empty());
  EXPECT_TRUE(coordinator.status().tuning.canAdjustTouchExperience);
  EXPECT_TRUE(coordinator.status().tuning.canChangeTouchInteraction);
  int announcements = 0;
  // The subscription is kept in a local so announcements keep arriving; the plug below must raise
  // at least one, and the exact count is left open.
  const auto subscription = coordinator.subscribeWillChange([&] { ++announcements; });

  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
  rig.sim.hid->plug(std::move(script));
  rig.sim.mainQueue->runUntilIdle();
  const auto plugged = coordinator.status();
  // Fields are compared with the manager's own status instead of fixed values, so the
  // coordinator's status has to match what the manager publishes.
  EXPECT_EQ(plugged.connection.isConnected, manager->status().connection.isConnected);
  EXPECT_TRUE(plugged.connection.hasDetectedTouchscreen);
  EXPECT_FALSE(plugged.capture.paused);
  EXPECT_FALSE(plugged.connection.rows.empty());
  EXPECT_EQ(plugged.connection.rows, manager->status().connection.rows);
  EXPECT_EQ(plugged.permissions.required, manager->status().permissions.required);
  EXPECT_EQ(plugged.setupCheck.active, manager->setupCheck().wizardActive().get());
  EXPECT_EQ(plugged.tuning.canUndoTouchExperience, manager->canUndoTouchExperience());
  EXPECT_TRUE(plugged.tuning.canAdjustTouchExperience);
  EXPECT_TRUE(plugged.tuning.canChangeTouchInteraction);
  EXPECT_FALSE(plugged.tuning.canUndoTouchInteraction);
  EXPECT_EQ(plugged.setupCheck.primaryDeviceID, manager->setupCheck().primaryDeviceID());
  EXPECT_GT(announcements, 0);

  // The tuning and interaction operations reach the coordinator.
  EXPECT_TRUE(coordinator.useClassicTouchInteraction(true));
  EXPECT_TRUE(rig.settings->prefersClassicTouchInteraction());
  EXPECT_TRUE(coordinator.status().tuning.canUndoTouchInteraction);
  EXPECT_TRUE(coordinator.undoTouchInteractionChange());
  EXPECT_FALSE(rig.settings->prefersClassicTouchInteraction());
  // The preset is set directly on the settings so the reset has something to undo: it goes from
  // "Custom" back to "Normal".
  rig.settings->setActivePreset("Custom");
  coordinator.resetTouchTuning();
  EXPECT_EQ(rig.settings->activePreset(), "Normal");

  // The pause request is carried out through the main queue, so the status shows it only after the
  // queue runs.
  coordinator.setTouchCapturePaused(true);
  rig.sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(manager->status().capture.paused);
  EXPECT_TRUE(coordinator.status().capture.paused);
  EXPECT_EQ(coordinator.status().connection.isConnected, manager->status().connection.isConnected);

  manager.reset();
  // Gone: the default status, the same on every read (a view comparing two reads sees no change).
  const auto gone = coordinator.status();
  CoordinatorStatus defaults;
  // The identify revision is copied from the gone status, so the comparison covers every other
  // field against a default-built status.
  defaults.routing.identify.revision = gone.routing.identify.revision;
  EXPECT_EQ(gone, defaults);
  EXPECT_EQ(coordinator.status(), gone);
  coordinator.setTouchCapturePaused(false);
  // Once the manager is gone, the operations that return a result report refusal: false, an empty
  // display list, and an inactive subscription.
  EXPECT_FALSE(coordinator.selectTouchExperience(TouchExperiencePreset::precision));
  EXPECT_TRUE(coordinator.currentDisplayTopology().displays().empty());
  coordinator.resetTouchTuning();
  EXPECT_FALSE(coordinator.useClassicTouchInteraction(true));
  EXPECT_FALSE(coordinator.undoTouchInteractionChange());
  EXPECT_FALSE(coordinator.subscribeWillChange([] {}).isActive());
}

TEST(HIDManagerUiCoordinator, ForwardsTheSettingsPagesMappingAndCalibrationOperations) {
  testsupport::Coordinator rig;
  auto manager = rig.makeWithHardware();
  HIDManagerUiCoordinator coordinator(manager);
  rig.sim.mainQueue->runUntilIdle();
  EXPECT_EQ(coordinator.effectiveTargetSelection(), manager->effectiveTargetSelection());
  EXPECT_EQ(coordinator.status().routing.identify.pendingAvailable, manager->status().routing.identify.pendingAvailable);
  EXPECT_EQ(coordinator.status().routing.identify, manager->status().routing.identify);
  // Nothing runs, so the clear is carried out.
  EXPECT_TRUE(coordinator.clearSharedCalibration());
  // The value is set to the opposite of the current one, so the call is a real change whatever the
  // default is.
  const bool natural = !rig.settings->naturalScroll.get();
  coordinator.setNaturalScrollDirection(natural);
  EXPECT_EQ(rig.settings->naturalScroll.get(), natural);

  manager.reset();
  // After the reset, clears return false, binding options are empty and a manual selection is
  // rejected, even an empty one.
  EXPECT_FALSE(coordinator.clearSharedCalibration());
  EXPECT_FALSE(coordinator.clearDeviceCalibration(DeviceConnectionToken{1}));
  EXPECT_TRUE(coordinator.screenBindingDisplayOptions(DisplayTopology()).empty());
  EXPECT_EQ(coordinator.applyManualDisplaySelection({}).kind(), ManualSelectionOutcome::Kind::rejected);
}

}  // namespace
}  // namespace orvelo
