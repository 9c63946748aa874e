// The capture policy: touch is captured only while gestures are enabled, the process is trusted
// for Accessibility, Input Monitoring has not been withdrawn after a grant and the user has not
// paused capture. A refusal ends everything that depends on touch input before the device layer
// hands every touchscreen back. Also the user's pause control and the explicit capture request.
//
// The policy keeps no state: every run recomputes the answer from its inputs. Main thread only.

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

SupportDiagnosticPackage::OutputPolicy HIDManager::supportOutputPolicy() const {
  SupportDiagnosticPackage::OutputPolicy policy;
  policy.runtimeAccessibilityTrusted = isAccessibilityTrusted_.get();
  policy.gesturesEnabled = gesturesEnabled_;
  policy.paused = touchCapturePaused_.get();
  policy.inputMonitoringBlocked = inputPermissionRetry_.blocksCapture;
  policy.calibrationActive = isCalibrating_.get();
  policy.touchCheckActive = setupCheck_->wizardActive().get();
  policy.captureAllowedByPolicy = policy.gesturesEnabled && policy.runtimeAccessibilityTrusted &&
                                  !policy.inputMonitoringBlocked && !policy.paused;
  return policy;
}

void HIDManager::setTouchCapturePaused(bool paused) {
  if (paused == touchCapturePaused_.get()) return;
  touchCapturePaused_.set(paused);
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
  if (allowed) {
    // A repeated value does nothing; a change prepares every touchscreen and mirrors the state.
    deviceConnection_->setCaptureAllowed(true);
    return;
  }
  // A calibration or setup check survives while capture is allowed; without input it cannot go on.
  if (setupCheck_->wizardActive().get()) (void)setupCheck_->finishTouchWizard();
  if (isCalibrating_.get()) isCalibrating_.set(false);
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
