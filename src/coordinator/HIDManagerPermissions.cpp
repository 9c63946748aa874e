// The two permissions the driver needs, re-read once a second while it runs: Accessibility trust
// feeds the capture policy directly; Input Monitoring goes through the coordinator's
// InputPermissionRetry, which blocks capture only when the permission is withdrawn after a grant
// and lets each new grant reopen, once, what the missing permission refused.
//
// Main thread only. The poll is a chain of main-queue work items under one handle
// (state_->accessibilityPollTimer); cancelling the handle ends the chain. Each tick holds the
// coordinator weakly and reads the permissions on the next main-queue turn.

#include <memory>
#include <utility>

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
  if (accessibilityTrusted != isAccessibilityTrusted_.get() || inputPermissionRetry_.blocksCapture != blockedBefore) {
    publishIfChanged(isAccessibilityTrusted_, accessibilityTrusted);
    updateTouchCapture();
    publishIfChanged(inputPermissionDenied_, computeInputPermissionDenied(*deviceConnection_));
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
  auto timer = std::make_shared<WorkItem>();
  m.state_->accessibilityPollTimer = timer;
  schedulePermissionPoll(m, std::move(timer), checkInputMonitoring);
}

void HIDManager::State::schedulePermissionPoll(HIDManager& m, std::shared_ptr<WorkItem> timer,
                                               bool checkInputMonitoring) {
  m.services_.mainQueue->postAfter(
      kPermissionPollInterval, [weak = m.weak_from_this(), timer = std::move(timer), checkInputMonitoring]() mutable {
        if (timer->isCancelled()) return;
        const auto self = weak.lock();
        if (!self) return;
        self->services_.mainQueue->post([weak, checkInputMonitoring] {
          const auto current = weak.lock();
          if (!current) return;
          const auto reading = State::readPermissions(*current, checkInputMonitoring);
          (void)current->refreshPermissions(reading.accessibilityTrusted, reading.inputAccess);
        });
        State::schedulePermissionPoll(*self, std::move(timer), checkInputMonitoring);
      });
}

}  // namespace orvelo
