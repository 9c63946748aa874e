/*
 * Default behaviour shared by MainQueue implementations: no pass reporting, a cancellable delay
 * layered on postAfter, and the clamp every queue applies to delays before computing deadlines.
 */
#include "foundation/MainQueue.h"

#include <cmath>

namespace orvelo {

std::optional<Subscription> MainQueue::observePasses(Task, Task) { return std::nullopt; }

void MainQueue::postAfterUnder(double delaySeconds, std::shared_ptr<WorkItem> handle, Task task) {
  postAfter(delaySeconds, [handle = std::move(handle), task = std::move(task)] {
    if (!handle->isCancelled()) task();
  });
}

double clampDelay(double delaySeconds) {
  if (!(delaySeconds > 0)) return 0.0;  // negative, zero or NaN
  // Infinity becomes a large finite delay, so now plus the delay stays a finite deadline.
  if (std::isinf(delaySeconds)) return 1e12;
  return delaySeconds;
}

}  // namespace orvelo
