/*
 * Builds a mode preference evidence value from a status and an optional instance key, deriving the
 * scope from the key's tier. It converts that value to and from JSON, writing the scope only when
 * it is present.
 */
#include "activation/ModePreferenceEvidence.h"

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

// A missing or structurally invalid key, or a model-only key, yields no scope. A unique ID or
// serial number names one controller, and a location names a port.
std::optional<ModePreferenceEvidence::Scope> scopeOf(const std::optional<InstanceKey>& identity) {
  if (!identity || !identity->isStructurallyValid()) return std::nullopt;
  switch (identity->tier) {
    case InstanceKeyTier::physicalDeviceUniqueID:
    case InstanceKeyTier::serialNumber:
      return ModePreferenceEvidence::Scope::deviceInstance;
    case InstanceKeyTier::locationTransport:
      return ModePreferenceEvidence::Scope::port;
    case InstanceKeyTier::modelOnly:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

ModePreferenceEvidence::ModePreferenceEvidence(Status status, const std::optional<InstanceKey>& identity)
    : status(status), scope(scopeOf(identity)) {}

void to_json(nlohmann::json& json, const ModePreferenceEvidence& evidence) {
  json = nlohmann::json{{"status", evidence.status}};
  json::putOptional(json, "scope", evidence.scope);
}

Expected<ModePreferenceEvidence, JsonError> json::JsonDecoder<ModePreferenceEvidence>::decode(const Json& value) {
  ModePreferenceEvidence evidence;
  ObjectReader in(value);
  // The status is required and the scope is optional, so both forms that to_json writes decode.
  in.required("status", evidence.status).optional("scope", evidence.scope);
  return in.finish(std::move(evidence));
}

}  // namespace orvelo
