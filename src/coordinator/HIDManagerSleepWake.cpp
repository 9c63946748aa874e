// The coordinator's watch on the system: the once-a-second permission poll (PermissionPoll.h),
// and its reactions to the system's announcements (SystemAnnouncements.h): another application
// coming to the front, the machine going to sleep and waking, and a change of the screen
// configuration. Both objects live as long as the coordinator; every handler holds the
// coordinator weakly and does nothing once it is gone.
//
// Main thread only: the ports announce on the main queue, never inside the subscribe call.

#include <memory>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "coordinator/RoutingFacade.h"

namespace orvelo {

void HIDManager::watchSystem(bool checkInputMonitoring) {
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  SystemAnnouncements::Handlers handlers;
  handlers.applicationActivated = [weak] {
    if (const auto self = weak.lock()) self->interaction_->noteInteractionApplicationActivated();
  };
  // Gets touch handling out of the way before the machine sleeps: the pointer interaction, the
  // setup check and calibration end before the device layer prepares.
  handlers.willSleep = [weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->resetPointerInteraction();
    if (self->setupCheck_->wizardActive().get()) (void)self->setupCheck_->finishTouchWizard();
    if (self->status_.calibration.active) self->setCalibrating(false);
    // Drops a pending adaptation, ends an open choice, reports its capture state and ends every
    // running automatic mode trial while the original mode can still be written back.
    self->deviceConnection_->prepareForSystemSleep();
  };
  // A changed permission has already been applied by the policy run inside the refresh; only an
  // unchanged one leaves the touchscreens to be revalidated after the sleep.
  handlers.didWake = [weak, checkInputMonitoring] {
    const auto self = weak.lock();
    if (!self) return;
    self->state_->logger.info("System wake — refreshing touchscreen capture");
    const auto reading = PermissionPoll::read(self->services_.permissions.get(), checkInputMonitoring);
    if (!self->refreshPermissions(reading.accessibilityTrusted, reading.inputAccess)) {
      self->deviceConnection_->reactivateAll();
    }
  };
  handlers.screenConfigurationChanged = [weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->state_->logger.info("Screen configuration changed");
    self->interaction_->discardTouchSurfaceObservations();
    self->routingFacade_->detectDisplaysAfterScreenChange();
    self->applyEagerSelectionSync();
    (void)self->refreshPointerTarget(self->currentTopology());
    self->publishIdentifyState();
  };
  state_->announcements =
      std::make_unique<SystemAnnouncements>(services_.workspace.get(), services_.displays.get(), std::move(handlers));

  // Each reading is recorded by refreshPermissions (HIDManagerPermissions.cpp), which publishes.
  const auto record = [weak](const PermissionPoll::Reading& reading) {
    const auto self = weak.lock();
    if (self) (void)self->refreshPermissions(reading.accessibilityTrusted, reading.inputAccess);
  };
  state_->permissionPoll =
      std::make_unique<PermissionPoll>(services_.mainQueue, services_.permissions, checkInputMonitoring, record);
  state_->permissionPoll->start();
}

}  // namespace orvelo
