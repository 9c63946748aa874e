#pragma once
// What one surface probe did, for the support report: how many contacts it was asked about, how
// its collections ended, how often its cache answered and change monitoring invalidated it, the
// last few decisions and failed collections, and what the last result looked like. Changed under
// the probe's lock; the support package reads a copy. Counters saturate at the largest value.
//
// JSON: keys equal to the field names, absent optional fields left out, enumerations as their
// case names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchSurfaceCollectionEvidence.h"
#include "interaction/TouchSurfaceMonitoringEvidence.h"
#include "interaction/TouchSurfaceObservation.h"
#include "interaction/TouchTextCapabilities.h"

namespace orvelo {

struct TouchSurfaceProbeEvidence {
  static constexpr std::size_t kRecentDecisionLimit = 8;
  static constexpr std::size_t kCollectionFailureLimit = 4;

  std::string mode = "observationOnly";  // the probe only observes; it never acts itself
  std::int64_t requests = 0;             // observe calls with a valid seed
  std::int64_t completed = 0;            // results processed at delivery
  std::int64_t timedOut = 0;             // jobs past their time (by the timeout or at delivery)
  std::int64_t discarded = 0;            // delivered results thrown away
  std::int64_t busy = 0;                 // observe calls turned away because a job ran
  std::int64_t cacheHits = 0;            // observe calls answered from the cache
  std::int64_t watchedContexts = 0;      // delivered observations whose monitoring was ready
  std::int64_t windowInvalidations = 0;  // window changes of watched observations
  std::int64_t surfaceInvalidations = 0;  // element changes of watched observations
  std::vector<TouchInteractionDecision> recentDecisions;  // oldest first
  std::optional<TouchSurfaceObservation::Status> lastProbeStatus;
  std::optional<TouchTextCapabilities> lastTextCapabilities;
  std::optional<TouchSurfaceMonitoringEvidence> lastMonitoring;
  std::optional<TouchSurfaceCollectionEvidence> lastCollection;
  std::vector<TouchSurfaceCollectionEvidence> collectionFailures;  // oldest first

  // Sets `lastCollection` (also to none) and keeps a failed one among the last few failures.
  void recordCollection(const std::optional<TouchSurfaceCollectionEvidence>& collection);
  // Keeps `decision` among the last few decisions.
  void append(const TouchInteractionDecision& decision);

  friend bool operator==(const TouchSurfaceProbeEvidence&, const TouchSurfaceProbeEvidence&) = default;
};

void to_json(nlohmann::json& json, const TouchSurfaceProbeEvidence& evidence);

}  // namespace orvelo
