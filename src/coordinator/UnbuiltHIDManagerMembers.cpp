// Members of the coordinator that later work builds: the capture policy and its mirror, and the
// permission poll with the system's announcements. Until then each does the least that keeps the
// coordinator consistent: the policy computes, logs and hands its answer to the device layer, and
// the mirror copies only the detection flag and the status rows. Each piece of work moves its
// members out of this file; the last removes it.

#include "coordinator/HIDManager.h"

namespace orvelo {

void HIDManager::deviceConnectionCaptureStateDidChange(DeviceConnection& connection) {
  publishIfChanged(hasDetectedTouchscreen_, connection.hasDetectedTouchscreen());
  publishIfChanged(touchConnectionStatuses_, connection.touchConnectionStatuses());
}

void HIDManager::setTouchCapturePaused(bool paused) {
  if (paused == touchCapturePaused_.get()) return;
  touchCapturePaused_.set(paused);
  updateTouchCapture();
}

// The answer is logged on every run and handed to the device layer's capture gate, which ignores
// a repeated value.
void HIDManager::updateTouchCapture() {
  const bool inputBlocked = inputPermissionRetry_.blocksCapture;
  const bool allowed =
      gesturesEnabled_ && isAccessibilityTrusted_.get() && !inputBlocked && !touchCapturePaused_.get();
  logger_.info("Touch capture policy: allowed={}, accessibility={}, gestures={}, paused={}, inputBlocked={}", allowed,
               isAccessibilityTrusted_.get(), gesturesEnabled_, touchCapturePaused_.get(), inputBlocked);
  if (deviceConnection_) deviceConnection_->setCaptureAllowed(allowed);
}

void HIDManager::setupNotifications(bool) {}

void HIDManager::startPermissionPolling(bool) {}

}  // namespace orvelo
