// The coordinator's reactions to the system: another application coming to the front, the
// machine going to sleep and waking, and a change of the screen configuration. Every handler
// holds the coordinator weakly and does nothing once it is gone; the four subscriptions live as
// long as the coordinator.
//
// Main thread only: the ports announce on the main queue, never inside the subscribe call.

#include <memory>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"

namespace orvelo {

void HIDManager::setupNotifications(bool checkInputMonitoring) {
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  if (services_.workspace) {
    auto& workspace = *services_.workspace;
    interactionApplicationObserver_ = workspace.subscribeApplicationActivation([weak] {
      if (const auto self = weak.lock()) self->interaction_->noteInteractionApplicationActivated();
    });
    willSleepObserver_ = workspace.subscribeWillSleep([weak] {
      if (const auto self = weak.lock()) self->prepareForSystemSleep();
    });
    didWakeObserver_ = workspace.subscribeDidWake([weak, checkInputMonitoring] {
      if (const auto self = weak.lock()) self->systemDidWake(checkInputMonitoring);
    });
  }
  if (services_.displays) {
    screenChangeObserver_ = services_.displays->subscribeScreenChanges([weak] {
      if (const auto self = weak.lock()) self->screenConfigurationChanged();
    });
  }
}

void HIDManager::prepareForSystemSleep() {
  resetPointerInteraction();
  if (setupCheck_->wizardActive().get()) (void)setupCheck_->finishTouchWizard();
  if (isCalibrating_.get()) isCalibrating_.set(false);
  // Drops a pending adaptation, ends an open choice, reports its capture state and ends every
  // running automatic mode trial while the original mode can still be written back.
  deviceConnection_->prepareForSystemSleep();
}

// A changed permission has already been applied by the policy run inside the refresh; only an
// unchanged one leaves the touchscreens to be revalidated after the sleep.
void HIDManager::systemDidWake(bool checkInputMonitoring) {
  logger_.info("System wake — refreshing touchscreen capture");
  const auto reading = readPermissions(checkInputMonitoring);
  if (!refreshPermissions(reading.accessibilityTrusted, reading.inputAccess)) deviceConnection_->reactivateAll();
}

void HIDManager::screenConfigurationChanged() {
  logger_.info("Screen configuration changed");
  interaction_->discardTouchSurfaceObservations();
  detectDisplaysAfterScreenChange();
  applyEagerSelectionSync();
  (void)refreshPointerTarget(currentTopology());
  publishIdentifyState();
}

}  // namespace orvelo
