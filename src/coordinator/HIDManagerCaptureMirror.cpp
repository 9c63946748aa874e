// The mirror of the device layer's capture state in the coordinator's published flags. The device
// layer calls it synchronously whenever its capture state may have changed; every flag is
// recomputed from the device layer and written only when it differs, since a write always
// notifies the user interface.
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

// The published input-denied flag as the capture mirror computes it.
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

  publishIfChanged(state_->hasActiveCapturedTouch, connection.hasActiveCapturedTouch());
  publishIfChanged(hasDetectedTouchscreen_, !records.empty());
  publishIfChanged(inputPermissionDenied_, computeInputPermissionDenied(connection));
  publishIfChanged(hasReleasedCapture_, anyOf(records, [](const auto& entry) {
                     return entry.second->captureReleased && !entry.second->openRetry;
                   }));
  publishIfChanged(releasedAfterModeTrial_, releasedBecause(CaptureReleaseReason::modeTrialInconclusive));
  publishIfChanged(releasedAfterUnconfirmedModeWrite_,
                   anyOf(uncaptured, [](const auto& record) { return releasedWithoutConfirmedMode(*record); }));
  publishIfChanged(releasedForUnavailableTarget_, releasedBecause(CaptureReleaseReason::targetUnavailable));
  publishIfChanged(isWatchingForTouchAfterRelease_, anyOf(records, [](const auto& entry) {
                     return entry.second->captureReleased && entry.second->passiveSince.has_value();
                   }));
  publishIfChanged(canRequestCapture_, !choosing && (connection.requestableEndpoint() || !selectable.empty()));
  publishIfChanged(isChoosingTouchscreen_, choosing);
  publishIfChanged(isCheckingTouchMode_, anyOf(records, [](const auto& entry) {
                     const auto& record = *entry.second;
                     return record.automaticModeTrial.has_value() || record.modeTrialOutput.waitingForLift ||
                            record.modeTrialOutput.releasePending;
                   }));
  publishIfChanged(canChooseReleasedTouchscreen_, !selectable.empty());
  // Rows compare field by field, so a change in any one republishes the list. They are rewritten
  // in place, as the mirror runs after every recognised gesture.
  auto& rows = state_->statusRowsScratch;
  connection.writeTouchConnectionStatuses(rows);
  publishIfChanged(touchConnectionStatuses_, rows);
  publishIfChanged(pendingGuidedModeAttachment_, connection.soleRestoredModeDecisionAttachment());
  publishIfChanged(deferredModeRetryAttachment_, connection.soleDeferredModeRetryAttachment());
}

}  // namespace orvelo
