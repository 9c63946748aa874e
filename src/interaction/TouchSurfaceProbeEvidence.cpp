/*
 * Keeps the probe evidence's two bounded histories and writes the whole record as JSON. Each list
 * appends at the back and drops its front entry once it exceeds its limit, so `recentDecisions`
 * holds at most kRecentDecisionLimit and `collectionFailures` at most kCollectionFailureLimit
 * entries. Optional fields go through `putOptional`.
 */
#include "interaction/TouchSurfaceProbeEvidence.h"

#include <nlohmann/json.hpp>

#include "foundation/JsonCoding.h"

namespace orvelo {

void TouchSurfaceProbeEvidence::recordCollection(const std::optional<TouchSurfaceCollectionEvidence>& collection) {
  // Always replaced, even with none; only outcomes other than collected are kept as failures.
  lastCollection = collection;
  if (!collection || collection->outcome == TouchSurfaceCollectionEvidence::Outcome::collected) return;
  collectionFailures.push_back(*collection);
  // Example: a fifth failure brings the size to 5, which exceeds 4, so the oldest failure goes.
  if (collectionFailures.size() > kCollectionFailureLimit) collectionFailures.erase(collectionFailures.begin());
}

void TouchSurfaceProbeEvidence::append(const TouchInteractionDecision& decision) {
  recentDecisions.push_back(decision);
  // A ninth decision evicts the oldest.
  if (recentDecisions.size() > kRecentDecisionLimit) recentDecisions.erase(recentDecisions.begin());
}

void to_json(nlohmann::json& json, const TouchSurfaceProbeEvidence& evidence) {
  // The fixed fields are written first, then the four optional ones are added.
  json = nlohmann::json{{"mode", evidence.mode},
                        {"requests", evidence.requests},
                        {"completed", evidence.completed},
                        {"timedOut", evidence.timedOut},
                        {"discarded", evidence.discarded},
                        {"busy", evidence.busy},
                        {"cacheHits", evidence.cacheHits},
                        {"watchedContexts", evidence.watchedContexts},
                        {"windowInvalidations", evidence.windowInvalidations},
                        {"surfaceInvalidations", evidence.surfaceInvalidations},
                        {"recentDecisions", evidence.recentDecisions},
                        {"collectionFailures", evidence.collectionFailures}};
  json::putOptional(json, "lastProbeStatus", evidence.lastProbeStatus);
  json::putOptional(json, "lastTextCapabilities", evidence.lastTextCapabilities);
  json::putOptional(json, "lastMonitoring", evidence.lastMonitoring);
  json::putOptional(json, "lastCollection", evidence.lastCollection);
}

}  // namespace orvelo
