// The two permissions the driver needs, re-read once a second while it runs (PermissionPoll.h):
// Accessibility trust feeds the capture policy directly; Input Monitoring goes through the
// coordinator's InputPermissionRetry, which blocks capture only when the permission is withdrawn
// after a grant and lets each new grant reopen, once, what the missing permission refused.
//
// Main thread only. The poll (started in HIDManagerSleepWake.cpp) hands each reading here.

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

bool HIDManager::refreshPermissions(bool accessibilityTrusted, std::optional<InputPermissionRetry::Access> inputAccess) {
  const bool blockedBefore = inputPermissionRetry_.blocksCapture;
  if (inputAccess) inputPermissionRetry_.record(*inputAccess);

  bool changed = false;
  if (accessibilityTrusted != status_.permissions.accessibilityTrusted || inputPermissionRetry_.blocksCapture != blockedBefore) {
    changeStatus([&](CoordinatorStatus& next) { next.permissions.accessibilityTrusted = accessibilityTrusted; });
    updateTouchCapture();
    const bool denied = computeInputPermissionDenied(*deviceConnection_);
    changeStatus([denied](CoordinatorStatus& next) { next.permissions.inputPermissionDenied = denied; });
    changed = true;
  }

  if (inputPermissionRetry_.isRetryDue(inputAccess.has_value(), deviceConnection_->hasInputPermissionRefusalToRetry())) {
    inputPermissionRetry_.retried = true;
    // Reopens what failed and reports its capture state, so the mirror runs.
    deviceConnection_->retryInputPermissionDenial();
  }
  return changed;
}

}  // namespace orvelo
