// Retries of opens that failed for a passing reason (busy, held by someone else, out of
// resources, not ready, timed out): the touchscreen manager on its own budget, each attachment on
// its own budget and on the budget all attachments share. A refusal for lack of the input
// permission is never retried on a timer (see DeviceConnectionInputPermission.cpp). Main thread
// only; the retry work items hold the layer and the record weakly.

#include <memory>
#include <optional>

#include "connection/DeviceConnection.h"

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
  if (managerRetryWork_) return;
  if (managerOpenStatus_ &&
      (*managerOpenStatus_ == 0 || *managerOpenStatus_ == statusCode(HidStatus::notPermitted))) {
    return;
  }
  if (!connectedDevices_.empty()) return;
  const auto delay = managerRetryBudget_.nextDelay(ports_.clock->uptime());
  if (!delay) return;
  managerRetryWork_ = postAfterIfStillCurrent(*delay, [](const auto& layer) {
    layer->managerRetryWork_.reset();
    if (!layer->manager_ || !layer->connectedDevices_.empty()) return;
    if (layer->managerOpenStatus_ == 0) return;
    const auto status = statusCode(layer->manager_->open());
    layer->managerOpenStatus_ = status;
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
  if (!deviceRetryBudget_.nextDelay(now)) return;
  const HIDDeviceKey key = touchscreen->device->key();
  touchscreen->openRetry = postAfterIfStillCurrent(
      *delay,
      [key, exclusive, explicitlyRequested](const auto& layer, const auto& record) {
        // Spent whether or not it acts: a retry left pending would block every later retry and
        // keep the attachment from being requested.
        record->openRetry.reset();
        if (!layer->captureAllowed_) return;
        const auto found = layer->discoveredTouchscreens_.find(key);
        if (found == layer->discoveredTouchscreens_.end() || found->second != record) return;
        if (layer->connectedDevices_.contains(key)) return;
        if (exclusive) {
          layer->acquireTouchscreen(record, explicitlyRequested, /*confirmedPassiveLift=*/false,
                                    /*selectedByTouch=*/false, std::nullopt);
        } else {
          layer->startPassiveObservation(record, /*forCaptureSelection=*/false);
        }
        layer->notifyCaptureStateDidChange();
      },
      touchscreen);
}

}  // namespace orvelo
