/*
 * Checks that a fingerprint's key and model agree and converts fingerprints to and from JSON. The
 * decoder reads both members as required fields through one ObjectReader and lets finish produce
 * either the fingerprint or the reader's error.
 */
#include "routing/TouchscreenFingerprint.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

bool TouchscreenFingerprint::isStructurallyValid() const {
  return instanceKey.isStructurallyValid() && instanceKey.vendorID == model.vendorID &&
         instanceKey.productID == model.productID;
}

void to_json(nlohmann::json& json, const TouchscreenFingerprint& fingerprint) {
  json = nlohmann::json{{"instanceKey", fingerprint.instanceKey}, {"model", fingerprint.model}};
}

Expected<TouchscreenFingerprint, JsonError> json::JsonDecoder<TouchscreenFingerprint>::decode(const Json& value) {
  TouchscreenFingerprint fingerprint;
  ObjectReader in(value);
  in.required("instanceKey", fingerprint.instanceKey).required("model", fingerprint.model);
  return in.finish(std::move(fingerprint));
}

}  // namespace orvelo
