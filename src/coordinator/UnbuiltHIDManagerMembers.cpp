// Members of the coordinator that later work builds: the device callbacks and the frame
// pipeline, the gesture handler, the capture policy and its mirror, and the permission poll with
// the system's announcements. Until then each does the least that keeps the coordinator
// consistent: connections and frames are not acted on, a gesture goes straight to the injector,
// the policy computes, logs and hands its answer to the device layer, and the mirror copies only the detection flag and
// the status rows. Each piece of work moves its members out of this file; the last removes it.

#include "coordinator/HIDManager.h"

namespace orvelo {

void HIDManager::deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                            const std::optional<TouchscreenFingerprint>&) {}

void HIDManager::deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                               std::optional<DeviceConnectionToken>) {}

void HIDManager::deviceConnectionDidExhaustTokens(DeviceConnection&) {}

void HIDManager::deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame&, HIDDeviceKey) {}

void HIDManager::deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) {}

void HIDManager::deviceConnectionCaptureStateDidChange(DeviceConnection& connection) {
  publishIfChanged(hasDetectedTouchscreen_, connection.hasDetectedTouchscreen());
  publishIfChanged(touchConnectionStatuses_, connection.touchConnectionStatuses());
}

void HIDManager::handleGesture(const GestureEvent& event) { (void)eventInjector_->injectReportingOutput(event); }

void HIDManager::resetPointerInteraction() {
  cancelObjectMenuSession();
  ownPointerEventPosition_.reset();
  pendingInteraction_.reset();
  directInteractionSnapshot_.reset();
  eventInjector_->cancelGestureMotion();
  eventInjector_->cancelActiveInteraction();
  gestureRecognizer_->reset();
  activeGestureSource_.reset();
  lastGestureSource_.reset();
  lastGestureToken_.reset();
  sourcePointerRoute_.reset();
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
