#pragma once
// Derives a controller's InstanceKey from its USB IDs and identifying properties, strongest
// tier first: unique ID, then serial number, then location and transport together, else the
// model alone. A property that is present but normalises to nothing (a placeholder, zero,
// all-zero bytes) counts as missing.

#include <map>
#include <optional>

#include "routing/HIDInstanceNormalization.h"
#include "routing/InstanceKey.h"

namespace orvelo {

class InstanceKeyDerivation {
 public:
  InstanceKeyDerivation() = delete;

  // Nothing only when the vendor or product ID lies outside 1...65535.
  static std::optional<InstanceKey> derive(const RawDeviceIdentity& identity,
                                           const std::map<HIDInstanceProperty, HIDPropertyValue>& properties);
};

}  // namespace orvelo
