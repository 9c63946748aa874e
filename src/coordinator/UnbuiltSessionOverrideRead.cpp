// Waits for the routing coordinator to let its owner read the session override standing for the
// active controller. Until then the shared display the user interface shows is the stored choice,
// also while a confirmed session override steers pointer output elsewhere.

#include "coordinator/HIDManager.h"

namespace orvelo {

std::optional<DisplayTargetSelection> HIDManager::standingSessionOverrideTarget(MonitorRoutingCoordinator&) {
  return std::nullopt;
}

}  // namespace orvelo
