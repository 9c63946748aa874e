// The Device Mode members of activation that the device layer's own code calls, answering as a
// layer that never wrote a Device Mode: nothing recorded or found, every restore confirmed, no
// trial. The mode history and mode write work replace them.

#include "connection/DeviceConnection.h"

namespace orvelo {

// An identity seen on a second attachment is ambiguous from then on.
void DeviceConnection::observeModeIdentity(const InstanceKey& identity, bool alreadyDiscovered) {
  if (alreadyDiscovered) ambiguousModeUnits_.insert(identity);
}

bool DeviceConnection::hasUniqueModeIdentity(const InstanceKey& identity) const {
  return !ambiguousModeUnits_.contains(identity);
}

}  // namespace orvelo
