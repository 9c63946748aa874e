// Members of the device layer that later work of this layer builds. Each does the least its
// callers need to stay coherent: shared listening is a plain shared open, a capture a plain seize
// with a connection record, its loss the seize closed, a route refresh the lease's route update,
// a new input epoch the observation's; everything else does nothing. Each piece of work moves its
// members out of this file; the last one removes it.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::setupWCHMouseManager() {}

void DeviceConnection::prepareTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>&) {}

void DeviceConnection::stopPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen) {
  if (!touchscreen || !touchscreen->passiveSince) return;
  touchscreen->passiveSince.reset();
  touchscreen->passiveModeReadbackRetry = ModeReadbackRetry{};
  touchscreen->pressedTips.clear();
  touchscreen->passiveTipsNeedFreshPress = false;
  touchscreen->passiveDescriptorInput.reset();
  touchscreen->device->close(HidOpenMode::shared);
}

void DeviceConnection::releaseTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen) {
  if (!touchscreen) return;
  const auto key = touchscreen->device->key();
  touchscreen->captureLease.reset();
  if (connectedDevices_.erase(key) > 0) touchscreen->device->close(HidOpenMode::seize);
}

// Teardown: until the connection teardown exists there is nothing open but the managers.
void DeviceConnection::closeEverything() {
  if (manager_) manager_->close();
  if (wchMouseManager_) wchMouseManager_->close();
}

std::vector<std::shared_ptr<DiscoveredTouchscreen>> DeviceConnection::uncapturedEndpoints() const {
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> uncaptured;
  for (const auto& [key, record] : discoveredTouchscreens_) {
    if (!connectedDevices_.contains(key)) uncaptured.push_back(record);
  }
  return uncaptured;
}

void DeviceConnection::acquireTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen,
                                          bool explicitlyRequested, bool, bool,
                                          const std::optional<std::vector<std::uint8_t>>&) {
  const auto key = touchscreen->device->key();
  if (connectedDevices_.contains(key)) return;
  stopPassiveObservation(touchscreen);
  const auto status = statusCode(touchscreen->device->open(HidOpenMode::seize));
  touchscreen->openStatus = status;
  if (status != 0) {
    touchscreen->captureReleased = true;
    scheduleTouchscreenRetry(touchscreen, status, /*exclusive=*/true, explicitlyRequested);
    return;
  }
  touchscreen->captureReleased = false;
  touchscreen->lastReleaseReason.reset();
  touchscreen->captureLease = TouchCaptureLease::capturedAt(ports_.clock->uptime());
  ConnectedDevice connection;
  connection.device = touchscreen->device;
  connection.inputObservation = InputStreamObservation::create(usesWCHRawReports(*touchscreen->device), 0, false);
  connection.routingToken = tokenAllocator_.allocate();
  connectedDevices_.insert_or_assign(key, std::move(connection));
}

void DeviceConnection::expireCapture(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey,
                                     CaptureReleaseReason reason, bool) {
  releaseTouchscreen(touchscreen);
  touchscreen->captureReleased = true;
  touchscreen->lastReleaseReason = reason;
}

void DeviceConnection::refreshCaptureRoute(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key) {
  const double now = ports_.clock->uptime();
  const auto connection = connectedDevices_.find(key);
  if (!touchscreen->captureLease || connection == connectedDevices_.end()) return;
  const auto& token = connection->second.routingToken;
  const bool available = !availableOutputTokens_ || (token && availableOutputTokens_->contains(*token));
  touchscreen->captureLease->updateOutputRoute(available, now, /*pendingModeTrialForConfirmedDisplay=*/false);
}

void DeviceConnection::startPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen,
                                               bool forCaptureSelection) {
  if (!touchscreen || touchscreen->passiveSince) return;
  const auto status = statusCode(touchscreen->device->open(HidOpenMode::shared));
  touchscreen->openStatus = status;
  if (status != 0) {
    if (!forCaptureSelection) scheduleTouchscreenRetry(touchscreen, status, /*exclusive=*/false, false);
    return;
  }
  touchscreen->device->schedule();
  touchscreen->passiveSince = ports_.clock->hostTicks();
  touchscreen->passiveTouchProgress = SupportDiagnosticPackage::PassiveTouchProgress::waitingForInput;
}

void DeviceConnection::retryPassiveModeReadback(const std::shared_ptr<DiscoveredTouchscreen>&, HIDDeviceKey) {}

bool DeviceConnection::resumeDiscoveryAfterVerifiedMode(const std::shared_ptr<DiscoveredTouchscreen>&) { return false; }

void DeviceConnection::discardPendingAdaptation() {}

void DeviceConnection::resetDeviceInput(const ConnectedDevice& connection, HIDDeviceKey, bool restartingGuidedObservation,
                                        bool requireNewLift, bool restartingAfterWake) {
  if (!connection.inputObservation) return;
  connection.inputObservation->beginInputEpoch(
      ports_.clock->hostTicks(), InputStreamObservation::EpochStart{.restartingGuidedObservation = restartingGuidedObservation,
                                                                    .requireNewLift = requireNewLift,
                                                                    .restartingAfterWake = restartingAfterWake});
}

void DeviceConnection::scheduleAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>&, HIDDeviceKey,
                                                            const ConnectedDevice&, bool) {}

void DeviceConnection::scheduleVerifiedHybridInput(const ConnectedDevice&, HIDDeviceKey) {}

void DeviceConnection::completeDescriptorComparison(const ConnectedDevice&, HIDDeviceKey) {}

void DeviceConnection::pairWCHMouseEndpoints(bool) {}

}  // namespace orvelo
