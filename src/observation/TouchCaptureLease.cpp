/*
 * Works out when a capture's lease ends and applies display-route changes to it: a lost route
 * starts a grace period, and a returning route clears it and may grant one probation extension.
 */
#include "observation/TouchCaptureLease.h"

namespace orvelo {

std::optional<double> TouchCaptureLease::effectiveDeadline() const {
  if (guidedInputActive) return std::nullopt;
  if (verified) return routeLossDeadline;
  return deadline;
}

bool TouchCaptureLease::hasExpired(double now) const {
  const auto end = effectiveDeadline();
  return end && *end <= now;
}

void TouchCaptureLease::updateOutputRoute(bool available, double now, bool pendingModeTrialForConfirmedDisplay) {
  if (!guidedInputActive) {
    if (!verified) {
      // Once the probation or a running grace has lapsed, route reports are ignored, so a lapsed
      // lease is not revived.
      if (now >= deadline) return;
    } else if (routeLossDeadline) {
      if (now >= *routeLossDeadline) return;
    } else {
      if (!available) routeLossDeadline = now + kRouteLossGrace;
      return;
    }
  }
  if (!available) {
    if (!routeLossDeadline) routeLossDeadline = now + kRouteLossGrace;
    return;
  }
  const bool hadRouteLoss = routeLossDeadline.has_value();
  routeLossDeadline.reset();
  // Example: deadline 100, route back at 95 with a trial pending; 5 s left is within 8.1, so the
  // deadline becomes 115, once.
  if (hadRouteLoss && pendingModeTrialForConfirmedDisplay && !verified && !guidedInputActive &&
      !offeredModeTrialTime && deadline - now <= kModeTrialExtensionWindow) {
    offeredModeTrialTime = true;
    deadline = now + kProbation;
  }
}

}  // namespace orvelo
