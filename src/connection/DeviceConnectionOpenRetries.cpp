// Retries of opens that failed for a passing reason (busy, held by someone else, out of
// resources, not ready, timed out): the touchscreen manager on its own budget, each attachment on
// its own budget and on the budget all attachments share. A refusal for lack of the input
// permission is never retried on a timer (see DeviceConnectionInputPermission.cpp). Main thread
// only; the retry work items hold the layer and the record weakly.

#include <memory>
#include <optional>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DevicePassiveListener.h"

namespace orvelo {

namespace {

bool isPassingOpenFailure(std::int32_t status) {
  for (const auto passing :
       {HidStatus::busy, HidStatus::exclusiveAccess, HidStatus::noResources, HidStatus::notReady, HidStatus::timeout}) {
    if (status == statusCode(passing)) return true;
  }
  return false;
}

}  // namespace

void DeviceConnection::scheduleManagerOpenRetry() {
  if (state_->managerRetryWork) return;
  if (state_->managerOpenStatus &&
      (*state_->managerOpenStatus == 0 || *state_->managerOpenStatus == statusCode(HidStatus::notPermitted))) {
    return;
  }
  if (!state_->connectedDevices.empty()) return;
  const auto delay = state_->managerRetryBudget.nextDelay(ports_.clock->uptime());
  if (!delay) return;
  state_->managerRetryWork = postAfterIfStillCurrent(*delay, [](const auto& layer) {
    layer->state_->managerRetryWork.reset();
    if (!layer->state_->manager || !layer->state_->connectedDevices.empty()) return;
    if (layer->state_->managerOpenStatus == 0) return;
    const auto status = statusCode(layer->state_->manager->open());
    layer->state_->managerOpenStatus = status;
    layer->notifyCaptureStateDidChange();
    if (status != 0) layer->scheduleManagerOpenRetry();
  });
}

void DeviceConnection::scheduleTouchscreenRetry(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen,
                                                std::int32_t status, bool exclusive, bool explicitlyRequested) {
  if (!touchscreen || touchscreen->openRetry || !isPassingOpenFailure(status)) return;
  const double now = ports_.clock->uptime();
  const auto delay = touchscreen->retryBudget.nextDelay(now);
  if (!delay) return;
  // Many attachments failing at once must not hammer the HID system: the shared budget decides
  // too, after the attachment's own request was counted.
  if (!state_->deviceRetryBudget.nextDelay(now)) return;
  const HIDDeviceKey key = touchscreen->device->key();
  touchscreen->openRetry = postAfterIfStillCurrent(
      *delay,
      [key, exclusive, explicitlyRequested](const auto& layer, const auto& record) {
        // Spent whether or not it acts: a retry left pending would block every later retry and
        // keep the attachment from being requested.
        record->openRetry.reset();
        if (!layer->state_->captureAllowed) return;
        const auto found = layer->state_->discoveredTouchscreens.find(key);
        if (found == layer->state_->discoveredTouchscreens.end() || found->second != record) return;
        if (layer->state_->connectedDevices.contains(key)) return;
        if (exclusive) {
          layer->acquireTouchscreen(record, explicitlyRequested, /*confirmedPassiveLift=*/false,
                                    /*selectedByTouch=*/false, std::nullopt);
        } else {
          layer->passiveListener_->start(record, /*forCaptureSelection=*/false);
        }
        layer->notifyCaptureStateDidChange();
      },
      touchscreen);
}

}  // namespace orvelo
