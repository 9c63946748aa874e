/*
 * Serializes the magnify routing diagnostics into a JSON object, one key per field.
 */
#include "output/MagnifyRoutingEvidence.h"

#include <nlohmann/json.hpp>

namespace orvelo {

void to_json(nlohmann::json& json, const MagnifyRoutingEvidence& evidence) {
  // Reset to an empty object first, so keys from earlier contents never remain.
  json = nlohmann::json::object();
  json["applicationCategory"] = evidence.applicationCategory;
  json["backend"] = evidence.backend;
  json["previewShortcuts"] = evidence.previewShortcuts;
  json["active"] = evidence.active;
  json["foregroundChangeCancellations"] = evidence.foregroundChangeCancellations;
  // Unset optionals leave their key out rather than writing null.
  if (evidence.lastCancelledCategory) json["lastCancelledCategory"] = *evidence.lastCancelledCategory;
  if (evidence.lastCancelledBackend) json["lastCancelledBackend"] = *evidence.lastCancelledBackend;
}

}  // namespace orvelo
