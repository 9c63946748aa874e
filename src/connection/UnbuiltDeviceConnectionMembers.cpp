// Members of the device layer that later work of this layer builds. Each answers as a layer that
// does nothing yet: no companion manager, no retries, no capture selection, no listening and no
// capture. Each piece of work moves its members out of this file; the last one removes it.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::setupWCHMouseManager() {}

void DeviceConnection::scheduleManagerOpenRetry() {}

void DeviceConnection::finishCaptureSelection(const std::optional<Uuid>&) {}

void DeviceConnection::prepareTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>&) {}

void DeviceConnection::stopPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>&) {}

void DeviceConnection::releaseTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>&) {}

// No input is verified idle until frame delivery exists.
std::optional<DeviceConnection::VerifiedIdleInput> DeviceConnection::verifiedIdleInput(HIDDeviceKey) const {
  return std::nullopt;
}

// Teardown: until the connection teardown exists there is nothing open but the managers.
void DeviceConnection::closeEverything() {
  if (manager_) manager_->close();
  if (wchMouseManager_) wchMouseManager_->close();
}

}  // namespace orvelo
