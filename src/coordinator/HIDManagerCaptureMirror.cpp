// The mirror of the device layer's capture state in the coordinator's status. The device layer
// calls it synchronously whenever its capture state may have changed; every field is recomputed
// from the device layer, and the status changes only when one differs.
//
// Main thread only.

#include <algorithm>

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

namespace {

constexpr std::int32_t kNotPermitted = statusCode(HidStatus::notPermitted);

template <class Records, class Predicate>
bool anyOf(const Records& records, Predicate predicate) {
  return std::any_of(records.begin(), records.end(), predicate);
}

// A release after an unconfirmed mode write counts unless the recovery confirmed a known mode;
// no recovery at all is unconfirmed.
bool releasedWithoutConfirmedMode(const DiscoveredTouchscreen& record) {
  if (record.lastReleaseReason != CaptureReleaseReason::modeWriteUnconfirmed) return false;
  const auto& recovery = record.interruptedModeRecovery;
  return !recovery || (*recovery != ModeWriteJournal::Recovery::originalModeConfirmed &&
                       *recovery != ModeWriteJournal::Recovery::profileBaselineConfirmed);
}

}  // namespace

// The input-denied flag of the status as the capture mirror computes it.
bool HIDManager::computeInputPermissionDenied(const DeviceConnection& connection) const {
  if (inputPermissionRetry_.blocksCapture) return true;
  if (connection.managerOpenStatus() == kNotPermitted) return true;
  if (anyOf(connection.discoveredTouchscreens(),
            [](const auto& entry) { return entry.second->openStatus == kNotPermitted; })) {
    return true;
  }
  return connection.hasRelevantCompanionPermissionDenial();
}

void HIDManager::deviceConnectionCaptureStateDidChange(DeviceConnection& connection) {
  const auto& records = connection.discoveredTouchscreens();
  const auto uncaptured = connection.uncapturedEndpoints();
  const auto releasedBecause = [&](CaptureReleaseReason reason) {
    return anyOf(uncaptured, [reason](const auto& record) { return record->lastReleaseReason == reason; });
  };
  const bool choosing = connection.captureSelection().has_value();
  const auto selectable = connection.selectableReleasedEndpoints();

  // The captured touch closes the tuning gates: a change of it refreshes them with the rest.
  const bool capturedTouchChanged = state_->hasActiveCapturedTouch.get() != connection.hasActiveCapturedTouch();
  publishIfChanged(state_->hasActiveCapturedTouch, connection.hasActiveCapturedTouch());

  CoordinatorStatus::Capture capture = status_.capture;
  capture.releases.set(CaptureRelease::released, anyOf(records, [](const auto& entry) {
                         return entry.second->captureReleased && !entry.second->openRetry;
                       }));
  capture.releases.set(CaptureRelease::modeTrial, releasedBecause(CaptureReleaseReason::modeTrialInconclusive));
  capture.releases.set(CaptureRelease::unconfirmedModeWrite, anyOf(uncaptured, [](const auto& record) {
                         return releasedWithoutConfirmedMode(*record);
                       }));
  capture.releases.set(CaptureRelease::unavailableTarget, releasedBecause(CaptureReleaseReason::targetUnavailable));
  capture.watchingForTouchAfterRelease = anyOf(records, [](const auto& entry) {
    return entry.second->captureReleased && entry.second->passiveSince.has_value();
  });
  capture.canRequest = !choosing && (connection.requestableEndpoint() || !selectable.empty());
  capture.choosingTouchscreen = choosing;
  capture.checkingTouchMode = anyOf(records, [](const auto& entry) {
    const auto& record = *entry.second;
    return record.automaticModeTrial.has_value() || record.modeTrialOutput.waitingForLift ||
           record.modeTrialOutput.releasePending;
  });
  capture.canChooseReleasedTouchscreen = !selectable.empty();
  const bool detected = !records.empty();
  const bool inputDenied = computeInputPermissionDenied(connection);
  const auto pendingGuided = connection.soleRestoredModeDecisionAttachment();
  const auto deferredRetry = connection.soleDeferredModeRetryAttachment();
  // Rows compare field by field, so a change in any one changes the status. They are rewritten
  // in place and compared before anything is copied, as the mirror runs after every recognised
  // gesture.
  auto& rows = state_->statusRowsScratch;
  connection.writeTouchConnectionStatuses(rows);

  const auto& now = status_;
  const bool unchanged = capture == now.capture && detected == now.connection.hasDetectedTouchscreen &&
                         inputDenied == now.permissions.inputPermissionDenied && rows == now.connection.rows &&
                         pendingGuided == now.connection.pendingGuidedModeAttachment &&
                         deferredRetry == now.connection.deferredModeRetryAttachment;
  if (unchanged && !capturedTouchChanged) return;
  // One status update for the whole mirror.
  changeStatus(
      [&](CoordinatorStatus& next) {
        next.capture = capture;
        next.connection.hasDetectedTouchscreen = detected;
        next.permissions.inputPermissionDenied = inputDenied;
        next.connection.rows = rows;
        next.connection.pendingGuidedModeAttachment = pendingGuided;
        next.connection.deferredModeRetryAttachment = deferredRetry;
      },
      capturedTouchChanged);
}

}  // namespace orvelo
