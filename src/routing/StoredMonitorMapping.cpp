/*
 * Checks whether a stored controller-to-display pairing is usable and whether a newly seen
 * controller contradicts it, and converts the pairing to and from JSON. Both checks read only the
 * record and the given fingerprint. to_json and the decoder match field by field, with the date
 * carried as ISO 8601 text through formatIso8601 and decodeDate.
 */
#include "routing/StoredMonitorMapping.h"

#include "foundation/Iso8601.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

// Only these four exact values pass: 360 or -90 are refused, not normalised.
bool isQuarterTurn(std::int64_t degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

// A non-string fails with the string decoder's own error. A string that does not parse fails as a
// type mismatch naming the expected form.
Expected<std::chrono::system_clock::time_point, JsonError> decodeDate(const json::Json& value) {
  auto text = json::decode<std::string>(value);
  if (!text) return std::unexpected(std::move(text.error()));
  auto date = parseIso8601(*text);
  if (!date) return std::unexpected(json::typeMismatch("an ISO 8601 date", value));
  return *date;
}

}  // namespace

bool StoredMonitorMapping::isStructurallyValid() const {
  if (!isUsbID(instanceKey.vendorID) || !isUsbID(instanceKey.productID)) return false;
  // Valid USB IDs are not enough: a model-only key is refused here.
  if (instanceKey.isModelOnly()) return false;
  if (instanceKey.normalizedComponent.empty()) return false;
  // The key and the model must name the same vendor and product, so one device's key with
  // another's model fails.
  if (instanceKey.vendorID != model.vendorID || instanceKey.productID != model.productID) return false;
  if (provenance == SelectionProvenance::none) return false;
  if (touchRotation && !isQuarterTurn(*touchRotation)) return false;
  // A calibration without a rotation is refused even when the calibration itself is valid.
  if (touchCalibration && (!touchRotation || !touchCalibration->isValid())) return false;
  return true;
}

bool StoredMonitorMapping::conflictsWithFingerprint(const TouchscreenFingerprint& fingerprint) const {
  // A different identity gives nothing to compare, so it never conflicts.
  if (!(instanceKey == fingerprint.instanceKey)) return false;
  const TouchscreenModel& stored = model;
  const TouchscreenModel& current = fingerprint.model;
  // With a stored digest, the digest alone decides: an absent or different current digest
  // conflicts, and ranges and slot counts are not read.
  if (stored.descriptorHash) return current.descriptorHash != stored.descriptorHash;
  // Without a stored digest, only location-transport identities go on to the range checks.
  if (instanceKey.tier != InstanceKeyTier::locationTransport) return false;

  // Compared only when both sides declare a minimum. Then a differing maximum also conflicts, so
  // stored 0..4095 against current 0..32767 conflicts.
  if (stored.logicalMinX && current.logicalMinX &&
      (*stored.logicalMinX != *current.logicalMinX || stored.logicalMaxX != current.logicalMaxX)) {
    return true;
  }
  if (stored.logicalMinY && current.logicalMinY &&
      (*stored.logicalMinY != *current.logicalMinY || stored.logicalMaxY != current.logicalMaxY)) {
    return true;
  }
  // 0 means undeclared and never conflicts.
  const auto differ = [](std::int64_t a, std::int64_t b) { return a >= 1 && b >= 1 && a != b; };
  // Stored max X 4095 against current 0 does not conflict; against 32767 it does. The same holds
  // for Y and for slot counts.
  return differ(stored.logicalMaxX, current.logicalMaxX) || differ(stored.logicalMaxY, current.logicalMaxY) ||
         differ(stored.contactSlotCount, current.contactSlotCount);
}

void to_json(nlohmann::json& json, const StoredMonitorMapping& mapping) {
  // Required keys first; the optional ones below are added only when set.
  json = nlohmann::json{{"instanceKey", mapping.instanceKey},
                        {"model", mapping.model},
                        {"displayIdentity", mapping.displayIdentity},
                        {"provenance", mapping.provenance},
                        {"lastConfirmed", formatIso8601(mapping.lastConfirmed)}};
  json::putOptional(json, "touchRotation", mapping.touchRotation);
  json::putOptional(json, "touchCalibration", mapping.touchCalibration);
}

Expected<StoredMonitorMapping, JsonError> json::JsonDecoder<StoredMonitorMapping>::decode(const Json& value) {
  // Every required field is overwritten by the reads below before the record is returned.
  StoredMonitorMapping mapping{{}, {}, DisplayIdentity(Uuid()), SelectionProvenance::none, {}, std::nullopt, std::nullopt};
  ObjectReader in(value);
  // lastConfirmed is read through decodeDate, which mirrors the ISO text that to_json writes.
  in.required("instanceKey", mapping.instanceKey)
      .required("model", mapping.model)
      .required("displayIdentity", mapping.displayIdentity)
      .required("provenance", mapping.provenance)
      .required("lastConfirmed", mapping.lastConfirmed, &decodeDate)
      .optional("touchRotation", mapping.touchRotation)
      .optional("touchCalibration", mapping.touchCalibration);
  // The result comes from finish; the chained calls above return nothing that is checked here.
  return in.finish(std::move(mapping));
}

}  // namespace orvelo
