/*
 * Validity checks and JSON coding for the controller identity types; encoding writes all four
 * fields and decoding requires all four.
 */
#include "routing/InstanceKey.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

bool RawDeviceIdentity::isValid() const { return isUsbID(vendorID) && isUsbID(productID); }

bool InstanceKey::isStructurallyValid() const {
  if (!isUsbID(vendorID) || !isUsbID(productID)) return false;
  return isModelOnly() ? normalizedComponent.empty() : !normalizedComponent.empty();
}

// The tier goes out as its EnumText case name.
void to_json(nlohmann::json& json, const InstanceKey& key) {
  json = nlohmann::json{{"tier", key.tier},
                        {"vendorID", key.vendorID},
                        {"productID", key.productID},
                        {"normalizedComponent", key.normalizedComponent}};
}

// Each required field is read in turn; finish yields the key or the failure the reader recorded.
Expected<InstanceKey, JsonError> json::JsonDecoder<InstanceKey>::decode(const Json& value) {
  InstanceKey key;
  ObjectReader in(value);
  in.required("tier", key.tier)
      .required("vendorID", key.vendorID)
      .required("productID", key.productID)
      .required("normalizedComponent", key.normalizedComponent);
  return in.finish(std::move(key));
}

}  // namespace orvelo
