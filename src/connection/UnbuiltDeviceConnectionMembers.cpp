// Members of the device layer that later work of this layer builds. Each answers as a layer that
// does nothing yet: no retries, no capture selection, no listening and no capture. Each piece of
// work moves its members out of this file; the last one removes it.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::scheduleManagerOpenRetry() {}

void DeviceConnection::finishCaptureSelection(const std::optional<Uuid>&) {}

void DeviceConnection::prepareTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>&) {}

void DeviceConnection::stopPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>&) {}

void DeviceConnection::releaseTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>&) {}

// Teardown: until the connection teardown exists there is nothing open but the companion
// endpoints and the managers.
void DeviceConnection::closeEverything() {
  closeWCHMouseEndpointsForTeardown();
  if (manager_) manager_->close();
  if (wchMouseManager_) wchMouseManager_->close();
}

// Frame delivery, in the least form the other input sources need: a frame of a connected,
// admitted attachment whose lease holds is counted and handed to the delegate.
void DeviceConnection::onTouchFrame(const TouchFrame& points, HIDDeviceKey deviceKey,
                                    ObservedFrameOrigins::Origin origin) {
  if (!captureAllowed_) return;
  const auto found = connectedDevices_.find(deviceKey);
  if (found == connectedDevices_.end() || !found->second.inputObservation) return;
  const auto input = found->second.inputObservation;
  const auto record = attachment(deviceKey);
  if (input->isAwaitingLift() || !record || record->modeTrialOutput.releasePending) return;
  if (record->captureLease && record->captureLease->hasExpired(ports_.clock->uptime())) return;
  bool active = false;
  for (const auto& point : points) active = active || point.tipSwitch;
  record->contactDown = active;
  input->observeFrame(points, true, origin);
  if (inDiagnosticsMode()) return;
  if (auto delegate = delegate_.lock()) delegate->deviceConnectionDidReceivePoints(*this, points, deviceKey);
}

// Capture expiry, in the least form: the attachment records why its capture ended.
void DeviceConnection::expireCapture(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey,
                                     CaptureReleaseReason reason, bool) {
  if (!touchscreen) return;
  touchscreen->captureReleased = true;
  touchscreen->lastReleaseReason = reason;
}

}  // namespace orvelo
