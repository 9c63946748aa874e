// Disconnection of one captured touchscreen, and the end of the device layer: every device and
// both managers closed, every Device Mode put back, and no delegate call. Callbacks the layer
// hands out hold it weakly and are unregistered here besides, so nothing reaches a freed layer.
// Main thread only.

#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

namespace {

// Stops a captured device's input and closes it with the option its capture was opened with.
void closeCapturedDevice(const ConnectedDevice& connection) {
  if (connection.parser) connection.parser->resetInputState();
  if (!connection.device) return;
  connection.device->setInputValueCallback({});
  std::span<std::uint8_t> buffer;
  if (connection.capture) buffer = connection.capture->bytes();
  connection.device->setInputReportCallback(buffer, {});
  connection.device->unschedule();
  connection.device->close(HidOpenMode::seize);
}

}  // namespace

void DeviceConnection::onDeviceDisconnected(const std::shared_ptr<HidDevice>& device) {
  if (!device) return;
  const auto self = shared_from_this();
  const HIDDeviceKey key = device->key();
  if (rawSample_ && rawSample_->key == key) discardRawTouchSample(std::nullopt, RawTouchSampleStatus::discarded());

  std::vector<std::shared_ptr<WCHMouseEndpoint>> companions;
  for (const auto& [endpointKey, endpoint] : wchMouseEndpoints_) {
    if (endpoint && endpoint->target == key) companions.push_back(endpoint);
  }
  for (const auto& endpoint : companions) closeWCHMouse(endpoint, true);

  const auto found = connectedDevices_.find(key);
  if (found == connectedDevices_.end()) {
    runtime().disconnect(key);
    return;
  }
  // Owned here until the end: the buffer must outlive the report callback's registration.
  const ConnectedDevice connection = std::move(found->second);
  connectedDevices_.erase(found);
  closeCapturedDevice(connection);

  logger_.info("Released touch capture: {}", connection.name);
  if (const auto delegate = delegate_.lock()) {
    delegate->deviceConnectionDidDisconnect(*this, DeviceInfo{connection.name, 0, 0, 0}, key, connection.routingToken);
  }
  runtime().disconnect(key);
  if (connection.inputObservation && connection.inputObservation->usesWCHRawReports()) pairWCHMouseEndpoints(false);
}

DeviceConnection::~DeviceConnection() {
  tearingDown_ = true;
  if (managerRetryWork_) managerRetryWork_->cancel();
  if (compatibilityRefresh_) compatibilityRefresh_->cancel();
  if (runtime_) runtime_->sessions().cancelAll();
  closeWCHMouseEndpointsForTeardown();

  for (const auto& [key, record] : discoveredTouchscreens_) {
    if (record->openRetry) record->openRetry->cancel();
    if (record->leaseExpiry) record->leaseExpiry->cancel();
    if (record->passiveSince) {
      record->passiveSince.reset();
      record->passiveModeReadbackRetry = {};
      record->pressedTips.clear();
      record->passiveTipsNeedFreshPress = false;
      if (record->device) {
        record->device->setInputValueCallback({});
        if (record->passiveDescriptorInput) {
          record->device->setInputReportCallback(record->passiveDescriptorInput->buffer.bytes(), {});
        }
        record->device->unschedule();
        record->device->close(HidOpenMode::shared);
      }
      record->passiveDescriptorInput.reset();
    }
    const auto connection = connectedDevices_.find(key);
    if (connection != connectedDevices_.end()) {
      modeTrials_->restoreMode(*record, key);
      closeCapturedDevice(connection->second);
    }
  }
  // A connection without an attachment record cannot arise from matching, but its device is
  // closed all the same.
  for (const auto& [key, connection] : connectedDevices_) {
    if (!discoveredTouchscreens_.contains(key)) closeCapturedDevice(connection);
  }

  for (const auto& manager : {manager_, wchMouseManager_}) {
    if (!manager) continue;
    manager->setMatchingCallback({});
    manager->setRemovalCallback({});
    manager->close();
  }
}

}  // namespace orvelo
