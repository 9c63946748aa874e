// Opens refused for lack of the input permission: the queries the coordinator shows, and the one
// reopening after the permission was granted. Such a refusal is never retried on a timer. Main
// thread only.

#include "connection/DeviceConnection.h"

namespace orvelo {

namespace {

constexpr std::int32_t kNotPermitted = statusCode(HidStatus::notPermitted);

}  // namespace

bool DeviceConnection::hasRelevantCompanionPermissionDenial() const {
  for (const auto& [key, connection] : connectedDevices_) {
    const auto& observation = connection.inputObservation;
    if (!observation || !observation->usesWCHRawReports() || observation->maxContacts() != 0) continue;
    if (wchMouseManagerOpenStatus_ == kNotPermitted || observation->mouseOpenStatus() == kNotPermitted) return true;
  }
  return false;
}

bool DeviceConnection::inputPermissionDenied() const {
  if (managerOpenStatus_ == kNotPermitted) return true;
  for (const auto& [key, record] : discoveredTouchscreens_) {
    if (record->openStatus == kNotPermitted) return true;
  }
  return hasRelevantCompanionPermissionDenial();
}

bool DeviceConnection::hasInputPermissionRefusalToRetry() const {
  if (managerOpenStatus_ == kNotPermitted && connectedDevices_.empty()) return true;
  if (!captureAllowed_) return false;
  if (hasRelevantCompanionPermissionDenial()) return true;
  for (const auto& record : uncapturedEndpoints()) {
    if (record->openStatus == kNotPermitted) return true;
  }
  return false;
}

void DeviceConnection::retryInputPermissionDenial() {
  if (manager_ && managerOpenStatus_ == kNotPermitted && connectedDevices_.empty()) {
    const auto status = statusCode(manager_->open());
    managerOpenStatus_ = status;
    if (status != 0) scheduleManagerOpenRetry();
  }
  if (captureAllowed_) {
    for (const auto& record : uncapturedEndpoints()) {
      if (record->openStatus != kNotPermitted) continue;
      startPassiveObservation(record, /*forCaptureSelection=*/false);
      // A seize refused for the permission had marked it released; it was never really captured.
      if (record->passiveSince && !record->lastReleaseReason) record->captureReleased = false;
    }
    if (hasRelevantCompanionPermissionDenial()) {
      if (wchMouseManager_ && wchMouseManagerOpenStatus_ == kNotPermitted) {
        wchMouseManagerOpenStatus_ = statusCode(wchMouseManager_->open());
      }
      pairWCHMouseEndpoints(/*retryDeniedOnly=*/true);
    }
  }
  notifyCaptureStateDidChange();
}

}  // namespace orvelo
