// The two permissions the driver needs, re-read once a second while it runs: Accessibility trust
// feeds the capture policy directly; Input Monitoring goes through the coordinator's
// InputPermissionRetry, which blocks capture only when the permission is withdrawn after a grant
// and lets each new grant reopen, once, what the missing permission refused.
//
// Main thread only. The poll is a chain of main-queue work items under one handle
// (state_->accessibilityPollTimer); cancelling the handle ends the chain. Each tick holds the
// coordinator weakly and reads the permissions on the next main-queue turn.

#include <functional>
#include <memory>

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

namespace {

// Seconds between two permission reads.
constexpr double kPermissionPollInterval = 1.0;

}  // namespace

HIDManager::State::PermissionReading HIDManager::State::readPermissions(const HIDManager& m,
                                                                        bool checkInputMonitoring) {
  PermissionReading reading;
  const auto& permissions = m.services_.permissions;
  reading.accessibilityTrusted = permissions && permissions->isAccessibilityTrusted();
  if (checkInputMonitoring) {
    reading.inputAccess = permissions ? permissions->inputMonitoringAccess() : InputPermissionRetry::Access::unknown;
  }
  return reading;
}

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

// A repeating 1 s poll on the main queue; each tick reads on the next turn.
void HIDManager::State::startPermissionPolling(HIDManager& m, bool checkInputMonitoring) {
  if (m.state_->accessibilityPollTimer) m.state_->accessibilityPollTimer->cancel();
  m.state_->accessibilityPollTimer = std::make_shared<WorkItem>();
  const std::weak_ptr<HIDManager> weak = m.weak_from_this();
  m.state_->permissionRead = std::make_unique<ReusedTask>(m.services_.mainQueue, [weak, checkInputMonitoring] {
    const auto current = weak.lock();
    if (!current) return;
    const auto reading = State::readPermissions(*current, checkInputMonitoring);
    (void)current->refreshPermissions(reading.accessibilityTrusted, reading.inputAccess);
  });
  m.state_->permissionPollTick = [weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->state_->permissionRead->post();
    State::schedulePermissionPoll(*self);
  };
  schedulePermissionPoll(m);
}

void HIDManager::State::schedulePermissionPoll(HIDManager& m) {
  // By reference, so the queue's task needs no allocation; the handle guards it.
  m.services_.mainQueue->postAfterUnder(kPermissionPollInterval, m.state_->accessibilityPollTimer,
                                        std::ref(m.state_->permissionPollTick));
}

}  // namespace orvelo
