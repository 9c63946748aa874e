// The capture policy's front: gathers the policy's inputs as published now, applies its decision
// (coordinator/CapturePolicy.h) to the device layer and publishes what follows. A refusal ends
// everything that depends on touch input before the device layer hands every touchscreen back.
// Also the user's pause control and the explicit capture request.
//
// Main thread only.

#include "coordinator/CapturePolicy.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

SupportDiagnosticPackage::OutputPolicy HIDManager::supportOutputPolicy() const {
  return CapturePolicy::answer({.accessibilityTrusted = status_.permissions.accessibilityTrusted,
                                .gesturesEnabled = gesturesEnabled_,
                                .paused = status_.capture.paused,
                                .inputMonitoringBlocked = inputPermissionRetry_.blocksCapture,
                                .calibrationActive = status_.calibration.active,
                                .touchCheckActive = setupCheck_->wizardActive().get()});
}

void HIDManager::setTouchCapturePaused(bool paused) {
  if (paused == status_.capture.paused) return;
  changeStatus([paused](CoordinatorStatus& next) { next.capture.paused = paused; });
  updateTouchCapture();
}

void HIDManager::requestTouchCapture() {
  (void)refreshPointerTarget(currentTopology());
  deviceConnection_->requestCapture();
}

void HIDManager::cancelTouchCaptureSelection() {
  deviceConnection_->finishCaptureSelection(std::nullopt);
  // The device layer tells its delegate nothing here; its delegate is this coordinator.
  if (const auto delegate = deviceConnection_->delegate()) {
    delegate->deviceConnectionCaptureStateDidChange(*deviceConnection_);
  }
}

// The line is written on every run, also when nothing changes, so a support log shows each
// decision with the inputs that made it.
void HIDManager::updateTouchCapture() {
  const auto policy = supportOutputPolicy();
  const bool allowed = policy.captureAllowedByPolicy;
  state_->logger.info("Touch capture policy: allowed={}, accessibility={}, gestures={}, paused={}, inputBlocked={}",
                      allowed, policy.runtimeAccessibilityTrusted, policy.gesturesEnabled, policy.paused,
                      policy.inputMonitoringBlocked);
  if (CapturePolicy::decide(policy) == CapturePolicy::Decision::capture) {
    // A repeated value does nothing; a change prepares every touchscreen and mirrors the state.
    deviceConnection_->setCaptureAllowed(true);
    return;
  }
  // A calibration or setup check survives while capture is allowed; without input it cannot go on.
  if (setupCheck_->wizardActive().get()) (void)setupCheck_->finishTouchWizard();
  if (status_.calibration.active) setCalibrating(false);
  resetPointerInteraction();
  contactTracker_.forceIdle();
  updateHasActiveTouchContacts();
  state_->framePipeline->setWaitForLift(false);
  // Releases every touchscreen; the mirror runs inside, before the published touch data clears.
  deviceConnection_->setCaptureAllowed(false);
  touchPoints_.set({});
  rawReportData_.set(std::nullopt);
  gestureStatus_.set("Idle");
}

}  // namespace orvelo
