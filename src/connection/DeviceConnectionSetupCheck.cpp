// The catalog's display hints of a connection, which the setup check and the routing coordinator
// both read. Main thread only.

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"

namespace orvelo {

std::optional<std::vector<CompatibilityHint::Display>> DeviceConnection::catalogDisplayHints(
    DeviceConnectionToken token) const {
  for (const auto& [key, connection] : state_->connectedDevices) {
    if (connection.routingToken == token) return catalogDisplayHintsOf(key);
  }
  return std::nullopt;
}

std::optional<std::vector<CompatibilityHint::Display>> DeviceConnection::catalogDisplayHintsOf(HIDDeviceKey key) const {
  if (!state_->runtime || !state_->connectedDevices.contains(key)) return std::nullopt;
  const auto* state = state_->runtime->state(key);
  if (!state || !state->diagnostic) return std::nullopt;
  std::vector<CompatibilityHint::Display> displays;
  if (const auto& hints = state->diagnostic->compatibilityHints) {
    for (const auto& hint : *hints) {
      displays.insert(displays.end(), hint.possibleDisplays.begin(), hint.possibleDisplays.end());
    }
  }
  return displays;
}

}  // namespace orvelo
