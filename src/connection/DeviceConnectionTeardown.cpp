// Disconnection of one captured touchscreen, and the end of the device layer: every device and
// both managers closed, every Device Mode put back, and no delegate call. Callbacks the layer
// hands out hold it weakly and are unregistered here besides, so nothing reaches a freed layer.
// Main thread only.

#include <vector>

#include "connection/DeviceCapturedInput.h"
#include "connection/DeviceCompanionMice.h"
#include "connection/DeviceConnecting.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DevicePassiveListener.h"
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
  if (state_->rawSample && state_->rawSample->key == key)
    discardRawTouchSample(std::nullopt, RawTouchSampleStatus::discarded());

  companionMice_->closeTargeting(key);

  const auto found = state_->connectedDevices.find(key);
  if (found == state_->connectedDevices.end()) {
    runtime().disconnect(key);
    return;
  }
  // Owned here until the end: the buffer must outlive the report callback's registration.
  const ConnectedDevice connection = std::move(found->second);
  state_->connectedDevices.erase(found);
  closeCapturedDevice(connection);

  logger_.info("Released touch capture: {}", connection.name);
  if (const auto delegate = state_->delegate.lock()) {
    delegate->deviceConnectionDidDisconnect(*this, DeviceInfo{connection.name, 0, 0, 0}, key, connection.routingToken);
  }
  runtime().disconnect(key);
  if (connection.inputObservation && connection.inputObservation->usesWCHRawReports()) companionMice_->pair(false);
}

DeviceConnection::~DeviceConnection() {
  state_->tearingDown = true;
  if (state_->managerRetryWork) state_->managerRetryWork->cancel();
  if (state_->compatibilityRefresh) state_->compatibilityRefresh->cancel();
  if (state_->runtime) state_->runtime->sessions().cancelAll();
  companionMice_->closeForTeardown();

  for (const auto& [key, record] : state_->discoveredTouchscreens) {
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
    const auto connection = state_->connectedDevices.find(key);
    if (connection != state_->connectedDevices.end()) {
      modeTrials_->restoreMode(*record, key);
      closeCapturedDevice(connection->second);
    }
  }
  // A connection without an attachment record cannot arise from matching, but its device is
  // closed all the same.
  for (const auto& [key, connection] : state_->connectedDevices) {
    if (!state_->discoveredTouchscreens.contains(key)) closeCapturedDevice(connection);
  }

  for (const auto& manager : {state_->manager, companionMice_->manager()}) {
    if (!manager) continue;
    manager->setMatchingCallback({});
    manager->setRemovalCallback({});
    manager->close();
  }
}

}  // namespace orvelo
