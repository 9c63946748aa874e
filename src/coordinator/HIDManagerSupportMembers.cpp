// The coordinator's support-report members that exist so far: the catalog refresh, which the
// device layer runs.

#include "coordinator/HIDManager.h"

namespace orvelo {

void HIDManager::refreshCompatibilityCatalog() { (void)deviceConnection_->refreshCompatibilityCatalog(); }

}  // namespace orvelo
