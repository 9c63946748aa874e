#pragma once
// The durable pairing of one physical touch controller with one display: the controller's
// identity and model when the pairing was written, how it was decided, when it was last
// confirmed, and the touchscreen's own rotation and calibration. The mapping store keeps one per
// controller identity; users replace records as a whole.
//
// JSON: "instanceKey" (object), "model" (object), "displayIdentity" (UUID text), "provenance"
// (case name), "lastConfirmed" (ISO 8601 UTC text, whole seconds) are required; "touchRotation"
// (integer) and "touchCalibration" (object) are written only when present and optional when
// reading. A malformed display UUID fails decoding.

#include <chrono>
#include <cstdint>
#include <optional>

#include "calibration/DeviceTouchCalibration.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "routing/DisplayIdentity.h"
#include "routing/InstanceKey.h"
#include "routing/SelectionProvenance.h"
#include "routing/TouchscreenFingerprint.h"
#include "routing/TouchscreenModel.h"

namespace orvelo {

struct StoredMonitorMapping {
  InstanceKey instanceKey;
  TouchscreenModel model;
  DisplayIdentity displayIdentity;
  SelectionProvenance provenance = SelectionProvenance::none;
  std::chrono::system_clock::time_point lastConfirmed;
  // The touchscreen's own rotation in degrees; absent when none was chosen.
  std::optional<std::int64_t> touchRotation;
  std::optional<DeviceTouchCalibration> touchCalibration;

  // A durable pairing needs a stable controller identity (not model-only, with a component)
  // whose USB IDs are valid and match the model, a recorded decision, a quarter-turn rotation if
  // any, and a calibration only together with a rotation and only when the calibration is valid.
  bool isStructurallyValid() const;

  // Whether the controller now seen under this mapping's identity is evidently another one: a
  // stored descriptor digest that is missing or different now; for location-based identities
  // without a stored digest, declared ranges or slot counts that differ. Other identities never
  // conflict. Not symmetric: only the stored side's digest matters.
  bool conflictsWithFingerprint(const TouchscreenFingerprint& fingerprint) const;

  friend bool operator==(const StoredMonitorMapping&, const StoredMonitorMapping&) = default;
};

void to_json(nlohmann::json& json, const StoredMonitorMapping& mapping);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<StoredMonitorMapping> {
  static Expected<StoredMonitorMapping, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
