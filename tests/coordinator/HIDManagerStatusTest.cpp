// The coordinator's status as one value: a change is announced once and delivered once with the
// value before and after, an equal write announces nothing, and the derived parts (the permission
// asked for, the setup check, the tuning gates) follow their inputs.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::Coordinator;
using Access = HIDManagerTestAccess;

// A touchscreen plugged, opened and connected to the coordinator's device layer.
std::shared_ptr<SimHidDevice> connectTouchscreen(Coordinator& c, HIDManager& manager) {
  // The vendor and product properties give the touchscreen its identity. The queue runs after
  // plugging and again after connecting so queued notifications reach the coordinator before the
  // device is returned.
  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
  script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                       {"ProductID", HidProperty{std::int64_t{0x00C4}}}};
  auto device = c.sim.hid->plug(std::move(script));
  c.sim.mainQueue->runUntilIdle();
  // The device must open in seize mode before the device layer is told of it.
  EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
  DeviceConnectionTestAccess::connect(*manager.deviceConnection(), device);
  c.sim.mainQueue->runUntilIdle();
  return device;
}

struct StatusRig {
  Coordinator c;
  std::shared_ptr<HIDManager> manager;
  // Counts will-change signals, while deliveries keeps a copy of each before/after pair in arrival
  // order.
  std::size_t announcements = 0;
  std::vector<std::pair<CoordinatorStatus, CoordinatorStatus>> deliveries;
  // What the status held while the will-change signal ran.
  std::vector<bool> calibratingWhenAnnounced;
  Subscription willChange;
  Subscription changes;

  StatusRig() {
    manager = c.make(false);
    willChange = manager->subscribeWillChange([this] {
      ++announcements;
      // Recording calibration.active here shows whether the signal ran before the new value was
      // written.
      calibratingWhenAnnounced.push_back(manager->status().calibration.active);
    });
    changes = manager->subscribeStatus([this](const CoordinatorStatus& before, const CoordinatorStatus& after) {
      deliveries.emplace_back(before, after);
    });
  }
  HIDManager& m() { return *manager; }
  // A touchscreen the device layer discovered, with the capture mirror run over it.
  DiscoveredTouchscreen& discover() {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    // The record is stamped at uptime 0.0 and added straight to the device layer, and the mirror
    // runs so the status sees it.
    auto record = std::make_shared<DiscoveredTouchscreen>(c.sim.hid->plug(std::move(script)), 0.0);
    DeviceConnectionTestAccess::addAttachment(*manager->deviceConnection(), record);
    mirror();
    return *record;
  }
  // Asks the coordinator to re-read the device layer's capture state, as the device layer would
  // after a change.
  void mirror() { manager->deviceConnectionCaptureStateDidChange(*manager->deviceConnection()); }
};

TEST(HIDManagerStatus, AChangeIsAnnouncedThenDeliveredOnceAndAnEqualWriteIsNeither) {
  StatusRig r;
  // One real change must produce exactly one announcement and one delivery, and the delivery's
  // after value must equal the live status.
  r.m().setCalibrating(true);
  ASSERT_EQ(r.announcements, 1u);
  // Announced while the old value was still in place.
  EXPECT_EQ(r.calibratingWhenAnnounced, std::vector<bool>{false});
  ASSERT_EQ(r.deliveries.size(), 1u);
  EXPECT_FALSE(r.deliveries[0].first.calibration.active);
  EXPECT_TRUE(r.deliveries[0].second.calibration.active);
  EXPECT_EQ(r.deliveries[0].second, r.m().status());
  // The derived gates moved with it in the same delivery.
  EXPECT_TRUE(r.deliveries[0].first.tuning.canAdjustTouchExperience);
  EXPECT_FALSE(r.deliveries[0].second.tuning.canAdjustTouchExperience);

  // Each write repeats a value already in place, so none may announce or deliver; both counts stay
  // at 1.
  const auto equalWrites = std::vector<std::function<void(HIDManager&)>>{
      [](HIDManager& m) { m.setCalibrating(true); },
      [](HIDManager& m) { m.setConnectionMode(ConnectionMode::singlePointMouse); },
      [](HIDManager& m) { m.deviceConnectionCaptureStateDidChange(*m.deviceConnection()); },
  };
  for (const auto& write : equalWrites) write(r.m());
  EXPECT_EQ(r.announcements, 1u);
  EXPECT_EQ(r.deliveries.size(), 1u);
}

TEST(HIDManagerStatus, AnEqualCalibrationWriteStillRunsTheCalibrationObserver) {
  StatusRig r;
  Access::openBothCalibrationSessions(r.m());
  // The status does not change, so nothing is announced, yet both calibration sessions are closed
  // by the observer.
  r.m().setCalibrating(false);  // already false: nothing is announced, the sessions still go
  EXPECT_EQ(r.announcements, 0u);
  EXPECT_FALSE(Access::hasSharedCalibration(r.m()));
  EXPECT_FALSE(Access::hasDeviceCalibration(r.m()));
}

TEST(HIDManagerStatus, ASubscriberThatChangesTheStatusAgainLeavesTheFirstDeliveryIntact) {
  StatusRig r;
  std::vector<std::pair<bool, bool>> seenByLater;
  // On the move into calibrating, this subscriber switches the mode and so starts a nested change
  // inside the outer delivery.
  const auto first = r.m().subscribeStatus([&](const CoordinatorStatus& before, const CoordinatorStatus& after) {
    if (!before.calibration.active && after.calibration.active) r.m().setConnectionMode(ConnectionMode::diagnostics);
  });
  // `later` records each before value as a pair of calibrating and in-diagnostics.
  const auto later = r.m().subscribeStatus([&](const CoordinatorStatus& before, const CoordinatorStatus&) {
    seenByLater.emplace_back(before.calibration.active, before.connection.mode == ConnectionMode::diagnostics);
  });
  r.m().setCalibrating(true);
  EXPECT_EQ(r.m().status().connection.mode, ConnectionMode::diagnostics);
  EXPECT_TRUE(r.m().status().calibration.active);
  // The nested change (calibrating, now diagnostics) reached `later` first; the outer one still
  // hands `later` the value from before calibration began.
  EXPECT_EQ(seenByLater, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

// One input of a derived part changes (after `setUp`): `holdsAfter` is false before, true after.
struct DerivedCase {
  // setUp may be empty and is run only when set, and holdsAfter must be false before change and
  // true after.
  const char* name;
  std::function<void(StatusRig&)> setUp;
  std::function<void(StatusRig&)> change;
  std::function<bool(const CoordinatorStatus&)> holdsAfter;
};

std::vector<DerivedCase> derivedCases() {
  // Serves as setUp in some cases and as the change in others.
  const auto detected = [](StatusRig& r) { r.discover(); };
  return {
      {"a detected touchscreen asks for Accessibility", {}, detected,
       [](const CoordinatorStatus& s) { return s.permissions.required == TouchSetupPermission::accessibility; }},
      {"trust granted asks for nothing", detected,
       [](StatusRig& r) { Access::publishAccessibilityTrust(r.m(), true); },
       [](const CoordinatorStatus& s) { return !s.permissions.required.has_value(); }},
      {"a refused open asks for Input Monitoring", detected,
       [](StatusRig& r) {
         // Marking the first discovered touchscreen's open as not permitted, then mirroring, moves
         // the asked permission from Accessibility to Input Monitoring.
         r.m().deviceConnection()->discoveredTouchscreens().begin()->second->openStatus =
             statusCode(HidStatus::notPermitted);
         r.mirror();
       },
       [](const CoordinatorStatus& s) { return s.permissions.required == TouchSetupPermission::inputMonitoring; }},
      {"the setup check starts", {}, [](StatusRig& r) { r.m().setupCheck().wizardActive().set(true); },
       [](const CoordinatorStatus& s) { return s.setupCheck.active && !s.tuning.canAdjustTouchExperience; }},
      {"the setup check counts contacts", {}, [](StatusRig& r) { r.m().setupCheck().wizardContactCount().set(2); },
       [](const CoordinatorStatus& s) { return s.setupCheck.contactCount == 2; }},
      {"the setup check shows a step", {},
       [](StatusRig& r) { r.m().setupCheck().wizardStep().set(TouchSetupWizardStep::checkingCurrentMultitouch()); },
       [](const CoordinatorStatus& s) { return s.setupCheck.step == TouchSetupWizardStep::checkingCurrentMultitouch(); }},
      {"calibrating closes the gates", {}, [](StatusRig& r) { r.m().setCalibrating(true); },
       [](const CoordinatorStatus& s) {
         // Calibrating must close both gates, not only the experience gate.
         return !s.tuning.canAdjustTouchExperience && !s.tuning.canChangeTouchInteraction;
       }},
      {"a contact down closes the gates", {}, [](StatusRig& r) { Access::setActiveContacts(r.m(), HIDDeviceKey{4}, 1); },
       [](const CoordinatorStatus& s) { return !s.tuning.canAdjustTouchExperience; }},
      {"a contact lifted opens them", [](StatusRig& r) { Access::setActiveContacts(r.m(), HIDDeviceKey{4}, 1); },
       [](StatusRig& r) { Access::setActiveContacts(r.m(), HIDDeviceKey{4}, 0); },
       [](const CoordinatorStatus& s) { return s.tuning.canAdjustTouchExperience; }},
      {"a touch-mode trial closes the gates", {},
       [](StatusRig& r) {
         // discover has already mirrored, so the trial set afterwards needs a second mirror to
         // reach the status.
         r.discover().automaticModeTrial = AdaptationTrial{};
         r.mirror();
       },
       [](const CoordinatorStatus& s) { return s.capture.checkingTouchMode && !s.tuning.canAdjustTouchExperience; }},
      {"a selected preset can be undone", {},
       [](StatusRig& r) { ASSERT_TRUE(r.m().selectTouchExperience(TouchExperiencePreset::reading)); },
       [](const CoordinatorStatus& s) { return s.tuning.canUndoTouchExperience; }},
      {"an undone preset cannot", [](StatusRig& r) { (void)r.m().selectTouchExperience(TouchExperiencePreset::reading); },
       [](StatusRig& r) { ASSERT_TRUE(r.m().undoTouchExperience()); },
       [](const CoordinatorStatus& s) { return !s.tuning.canUndoTouchExperience; }},
      {"a changed setting ends the preset's undo",
       [](StatusRig& r) { (void)r.m().selectTouchExperience(TouchExperiencePreset::reading); },
       [](StatusRig& r) { r.c.settings->setTapMaxMovement(r.c.settings->tapMaxMovement() + 1); },
       [](const CoordinatorStatus& s) { return !s.tuning.canUndoTouchExperience; }},
      {"a captured touch closes the gates",
       [](StatusRig& r) {
         // The touchscreen is both connected to the device layer and recorded as a discovered
         // attachment before the mirror runs.
         auto record = std::make_shared<DiscoveredTouchscreen>(connectTouchscreen(r.c, r.m()), 0.0);
         DeviceConnectionTestAccess::addAttachment(*r.m().deviceConnection(), record);
         r.mirror();
       },
       [](StatusRig& r) {
         // Nothing else the mirror reads changes with it.
         r.m().deviceConnection()->discoveredTouchscreens().begin()->second->contactDown = true;
         r.mirror();
       },
       [](const CoordinatorStatus& s) { return !s.tuning.canAdjustTouchExperience; }},
      {"a switched interaction mode can be undone", {},
       [](StatusRig& r) { ASSERT_TRUE(r.m().useClassicTouchInteraction(true)); },
       [](const CoordinatorStatus& s) { return s.tuning.canUndoTouchInteraction; }},
      {"a mode set elsewhere ends the interaction undo",
       [](StatusRig& r) { (void)r.m().useClassicTouchInteraction(true); },
       [](StatusRig& r) { (void)r.c.settings->setInteractionPreference(TouchInteractionPreference::Mode::automatic); },
       [](const CoordinatorStatus& s) { return !s.tuning.canUndoTouchInteraction; }},
  };
}

TEST(HIDManagerStatus, DerivedPartsFollowTheirInputs) {
  const auto cases = derivedCases();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets a fresh rig, so no case sees another's state.
    StatusRig r;
    if (test.setUp) test.setUp(r);
    EXPECT_FALSE(test.holdsAfter(r.m().status()));
    test.change(r);
    const CoordinatorStatus& status = r.m().status();
    EXPECT_TRUE(test.holdsAfter(status));
    // Whatever the input, the stored gates are the ones the coordinator computes now.
    EXPECT_EQ(status.tuning, (CoordinatorStatus::Tuning{
                                 .canAdjustTouchExperience = r.m().canAdjustTouchExperience(),
                                 .canUndoTouchExperience = r.m().canUndoTouchExperience(),
                                 .canChangeTouchInteraction = r.m().canChangeTouchInteraction(),
                                 .canUndoTouchInteraction = r.m().canUndoTouchInteraction(),
                             }));
    // The published setup-check flag must equal the wizard's own flag.
    EXPECT_EQ(status.setupCheck.active, r.m().setupCheck().wizardActive().get());
  }
}

TEST(HIDManagerStatus, TheConnectedTouchscreenIsTheSetupChecksPrimaryDeviceOneTurnLater) {
  Coordinator c;
  // Accessibility is trusted before the manager is made, and the queue then runs until idle before
  // the first check.
  c.sim.permissions->setAccessibilityTrusted(true);
  const auto manager = c.make(true);
  c.sim.mainQueue->runUntilIdle();
  ASSERT_FALSE(manager->status().setupCheck.primaryDeviceID.has_value());

  const auto device = connectTouchscreen(c, *manager);
  const auto& status = manager->status();
  EXPECT_TRUE(status.connection.isConnected);
  // connectTouchscreen has run the queue until idle, so the published primary device must already
  // equal what the setup check reports.
  EXPECT_EQ(status.setupCheck.primaryDeviceID, manager->setupCheck().primaryDeviceID());
  ASSERT_TRUE(status.setupCheck.primaryDeviceID.has_value());

  DeviceConnectionTestAccess::disconnect(*manager->deviceConnection(), device);
  // The queue must run before the disconnection shows, and then both the connection and the
  // primary device are cleared.
  c.sim.mainQueue->runUntilIdle();
  EXPECT_FALSE(manager->status().connection.isConnected);
  EXPECT_FALSE(manager->status().setupCheck.primaryDeviceID.has_value());
}

}  // namespace
}  // namespace orvelo
