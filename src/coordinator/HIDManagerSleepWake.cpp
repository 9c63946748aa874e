// The coordinator's reactions to the system: another application coming to the front, the
// machine going to sleep and waking, and a change of the screen configuration. Every handler
// holds the coordinator weakly and does nothing once it is gone; the four subscriptions live as
// long as the coordinator.
//
// Main thread only: the ports announce on the main queue, never inside the subscribe call.

#include <memory>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

void HIDManager::State::setupNotifications(HIDManager& m, bool checkInputMonitoring) {
  const std::weak_ptr<HIDManager> weak = m.weak_from_this();
  if (m.services_.workspace) {
    auto& workspace = *m.services_.workspace;
    m.state_->interactionApplicationObserver = workspace.subscribeApplicationActivation([weak] {
      if (const auto self = weak.lock()) self->interaction_->noteInteractionApplicationActivated();
    });
    m.state_->willSleepObserver = workspace.subscribeWillSleep([weak] {
      if (const auto self = weak.lock()) State::prepareForSystemSleep(*self);
    });
    m.state_->didWakeObserver = workspace.subscribeDidWake([weak, checkInputMonitoring] {
      if (const auto self = weak.lock()) State::systemDidWake(*self, checkInputMonitoring);
    });
  }
  if (m.services_.displays) {
    m.state_->screenChangeObserver = m.services_.displays->subscribeScreenChanges([weak] {
      if (const auto self = weak.lock()) State::screenConfigurationChanged(*self);
    });
  }
}

// Gets touch handling out of the way before the machine sleeps: the pointer interaction, the
// setup check and calibration end before the device layer prepares.
void HIDManager::State::prepareForSystemSleep(HIDManager& m) {
  m.resetPointerInteraction();
  if (m.setupCheck_->wizardActive().get()) (void)m.setupCheck_->finishTouchWizard();
  if (m.status_.calibration.active) m.setCalibrating(false);
  // Drops a pending adaptation, ends an open choice, reports its capture state and ends every
  // running automatic mode trial while the original mode can still be written back.
  m.deviceConnection_->prepareForSystemSleep();
}

// A changed permission has already been applied by the policy run inside the refresh; only an
// unchanged one leaves the touchscreens to be revalidated after the sleep.
void HIDManager::State::systemDidWake(HIDManager& m, bool checkInputMonitoring) {
  m.state_->logger.info("System wake — refreshing touchscreen capture");
  const auto reading = readPermissions(m, checkInputMonitoring);
  if (!m.refreshPermissions(reading.accessibilityTrusted, reading.inputAccess)) m.deviceConnection_->reactivateAll();
}

void HIDManager::State::screenConfigurationChanged(HIDManager& m) {
  m.state_->logger.info("Screen configuration changed");
  m.interaction_->discardTouchSurfaceObservations();
  detectDisplaysAfterScreenChange(m);
  m.applyEagerSelectionSync();
  (void)m.refreshPointerTarget(m.currentTopology());
  m.publishIdentifyState();
}

}  // namespace orvelo
