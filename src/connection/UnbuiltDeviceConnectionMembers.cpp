// Members of the device layer that later work of this layer builds. Each answers as a layer that
// does nothing yet: no companion manager, no retries, no capture selection, no hybrid selection,
// and a connection that is only recorded with its routing token. Each piece of work moves its
// members out of this file; the last one removes it.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::setupWCHMouseManager() {}

void DeviceConnection::scheduleManagerOpenRetry() {}

void DeviceConnection::finishCaptureSelection(const std::optional<Uuid>&) {}

// Without the released-capture rules, an explicit request may always try again.
bool DeviceConnection::canRetryCapture(const DiscoveredTouchscreen&) const { return true; }

void DeviceConnection::scheduleTouchscreenRetry(const std::shared_ptr<DiscoveredTouchscreen>&, std::int32_t, bool,
                                                bool) {}

void DeviceConnection::scheduleVerifiedHybridInput(const ConnectedDevice&, HIDDeviceKey) {}

// Until connecting exists, a seized touchscreen is recorded as a connection with its routing
// token, and nothing reads its input.
void DeviceConnection::onDeviceConnected(const std::shared_ptr<HidDevice>& device, HIDDeviceKey key, bool, bool,
                                         const std::optional<std::vector<std::uint8_t>>&,
                                         std::optional<HybridTouchObservation>, bool) {
  ConnectedDevice connection;
  connection.device = device;
  connection.routingToken = tokenAllocator_.allocate();
  connectedDevices_.insert_or_assign(key, std::move(connection));
}

void DeviceConnection::onDeviceDisconnected(const std::shared_ptr<HidDevice>& device) {
  if (!device) return;
  const auto found = connectedDevices_.find(device->key());
  if (found == connectedDevices_.end()) return;
  if (found->second.device) found->second.device->close(HidOpenMode::seize);
  connectedDevices_.erase(found);
}

// Teardown: until the connection teardown exists there is nothing open but the managers.
void DeviceConnection::closeEverything() {
  if (manager_) manager_->close();
  if (wchMouseManager_) wchMouseManager_->close();
}

}  // namespace orvelo
