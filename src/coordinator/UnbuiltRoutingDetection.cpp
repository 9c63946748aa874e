// Waits for the automatic detection runs and the Identify flow of the routing coordinator: until
// they exist, a connect, a disconnect or a screen change detects nothing, and no decision waits
// for the user's confirmation.

#include "coordinator/HIDManager.h"

namespace orvelo {

void HIDManager::runAutomaticDetection() {}

bool HIDManager::identifyPendingDecisionExists(const MonitorRoutingCoordinator&) { return false; }

}  // namespace orvelo
