/*
 * Writes monitoring evidence as JSON: the state always, the failed step only when set.
 */
#include "interaction/TouchSurfaceMonitoringEvidence.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

void to_json(nlohmann::json& json, const TouchSurfaceMonitoringEvidence& evidence) {
  json = nlohmann::json{{"state", evidence.state}};
  json::putOptional(json, "failedStep", evidence.failedStep);
}

}  // namespace orvelo
