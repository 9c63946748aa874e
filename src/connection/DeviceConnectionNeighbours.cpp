// Members of the device layer that the setup wizard specifies, in the form the layer's own code
// needs them now.

#include "connection/DeviceConnection.h"

namespace orvelo {

// Until the wizard's Device Mode and route work exists there is nothing to restore on the device
// side; the check ends by losing its target.
void DeviceConnection::cancelWizardSession() {
  if (runtime_) runtime_->clearWizardTarget();
}

}  // namespace orvelo
