/*
 * Tries the identifying properties from strongest to weakest and returns a key of the first tier
 * whose inputs all normalise to text.
 */
#include "routing/InstanceKeyDerivation.h"

namespace orvelo {
namespace {

std::optional<std::string> normalizedProperty(const std::map<HIDInstanceProperty, HIDPropertyValue>& properties,
                                              HIDInstanceProperty property) {
  const auto found = properties.find(property);
  // An absent property and one that normalises to nothing both give nothing, so both fall through
  // to the next tier.
  if (found == properties.end()) return std::nullopt;
  return HIDInstanceNormalization::normalized(found->second);
}

}  // namespace

std::optional<InstanceKey> InstanceKeyDerivation::derive(
    const RawDeviceIdentity& identity, const std::map<HIDInstanceProperty, HIDPropertyValue>& properties) {
  if (!identity.isValid()) return std::nullopt;
  const auto key = [&](InstanceKeyTier tier, std::string component) {
    return InstanceKey{tier, identity.vendorID, identity.productID, std::move(component)};
  };
  if (auto unique = normalizedProperty(properties, HIDInstanceProperty::physicalDeviceUniqueID)) {
    return key(InstanceKeyTier::physicalDeviceUniqueID, std::move(*unique));
  }
  if (auto serial = normalizedProperty(properties, HIDInstanceProperty::serialNumber)) {
    return key(InstanceKeyTier::serialNumber, std::move(*serial));
  }
  const auto location = normalizedProperty(properties, HIDInstanceProperty::locationID);
  const auto transport = normalizedProperty(properties, HIDInstanceProperty::transport);
  // Both parts are needed: a locationID of 0x14100000 held as a number and a transport of "USB"
  // give "14100000:USB"; with either one missing, the key drops to modelOnly.
  if (location && transport) return key(InstanceKeyTier::locationTransport, *location + ":" + *transport);
  // The empty component is what makes a modelOnly key structurally valid.
  return key(InstanceKeyTier::modelOnly, "");
}

}  // namespace orvelo
