// Opens refused for lack of the input permission: the queries the coordinator shows, and the one
// reopening after the permission was granted. Such a refusal is never retried on a timer. Main
// thread only.

#include "connection/DeviceCompanionMice.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DevicePassiveListener.h"

namespace orvelo {

namespace {

constexpr std::int32_t kNotPermitted = statusCode(HidStatus::notPermitted);

}  // namespace

bool DeviceConnection::hasRelevantCompanionPermissionDenial() const {
  for (const auto& [key, connection] : state_->connectedDevices) {
    const auto& observation = connection.inputObservation;
    if (!observation || !observation->usesWCHRawReports() || observation->maxContacts() != 0) continue;
    if (companionMice_->managerOpenStatus() == kNotPermitted || observation->mouseOpenStatus() == kNotPermitted)
      return true;
  }
  return false;
}

bool DeviceConnection::inputPermissionDenied() const {
  if (state_->managerOpenStatus == kNotPermitted) return true;
  for (const auto& [key, record] : state_->discoveredTouchscreens) {
    if (record->openStatus == kNotPermitted) return true;
  }
  return hasRelevantCompanionPermissionDenial();
}

bool DeviceConnection::hasInputPermissionRefusalToRetry() const {
  if (state_->managerOpenStatus == kNotPermitted && state_->connectedDevices.empty()) return true;
  if (!state_->captureAllowed) return false;
  if (hasRelevantCompanionPermissionDenial()) return true;
  for (const auto& record : uncapturedEndpoints()) {
    if (record->openStatus == kNotPermitted) return true;
  }
  return false;
}

void DeviceConnection::retryInputPermissionDenial() {
  if (state_->manager && state_->managerOpenStatus == kNotPermitted && state_->connectedDevices.empty()) {
    const auto status = statusCode(state_->manager->open());
    state_->managerOpenStatus = status;
    if (status != 0) scheduleManagerOpenRetry();
  }
  if (state_->captureAllowed) {
    for (const auto& record : uncapturedEndpoints()) {
      if (record->openStatus != kNotPermitted) continue;
      passiveListener_->start(record, /*forCaptureSelection=*/false);
      // A seize refused for the permission had marked it released; it was never really captured.
      if (record->passiveSince && !record->lastReleaseReason) record->captureReleased = false;
    }
    if (hasRelevantCompanionPermissionDenial()) {
      companionMice_->reopenManagerIfRefused();
      companionMice_->pair(/*retryDeniedOnly=*/true);
    }
  }
  notifyCaptureStateDidChange();
}

}  // namespace orvelo
