#pragma once
// Keeps the per-decision log from flooding: at most kLinesPerKey lines for each kind of decision
// (surface profile, rule source, effective behaviour) and at most kMaxKeys kinds per process.
// Owned by the coordinator from start to exit, main thread only.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionRules.h"
#include "interaction/TouchInteractionSurfaceProfile.h"

namespace orvelo {

struct TouchInteractionDecisionLogBudget {
  static constexpr int kLinesPerKey = 2;
  static constexpr std::size_t kMaxKeys = 72;

  // Lines already admitted, by "profile|source|behaviour" ("unclassified" without a profile).
  std::map<std::string, int> counts;

  // True (and counted) when one more line for this kind may be written; a refusal changes nothing.
  bool take(std::optional<TouchInteractionSurfaceProfile> surfaceProfile, TouchInteractionRules::Source source,
            TouchInteractionDecision::Behavior effective);
};

}  // namespace orvelo
