#pragma once
// A connected touchscreen as display routing knows it: which physical controller (InstanceKey)
// and what kind (TouchscreenModel). The device layer builds one per matched touchscreen and
// drops it unless it is structurally valid.
//
// JSON: {"instanceKey": {...}, "model": {...}}, both required.

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "routing/InstanceKey.h"
#include "routing/TouchscreenModel.h"

namespace orvelo {

struct TouchscreenFingerprint {
  InstanceKey instanceKey;
  TouchscreenModel model;

  bool isModelOnly() const { return instanceKey.isModelOnly(); }
  // The key is structurally valid and names the same vendor and product as the model.
  bool isStructurallyValid() const;

  friend bool operator==(const TouchscreenFingerprint&, const TouchscreenFingerprint&) = default;
};

void to_json(nlohmann::json& json, const TouchscreenFingerprint& fingerprint);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<TouchscreenFingerprint> {
  static Expected<TouchscreenFingerprint, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
