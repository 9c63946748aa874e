/*
 * Counts log lines for each kind of decision and refuses once either limit is reached.
 */
#include "interaction/TouchInteractionDecisionLogBudget.h"

namespace orvelo {

bool TouchInteractionDecisionLogBudget::take(std::optional<TouchInteractionSurfaceProfile> surfaceProfile,
                                             TouchInteractionRules::Source source,
                                             TouchInteractionDecision::Behavior effective) {
  std::string key(surfaceProfile ? toString(*surfaceProfile) : std::string_view("unclassified"));
  key += '|';
  key += toString(source);
  key += '|';
  key += toString(effective);
  const auto found = counts.find(key);
  if (found != counts.end()) {
    // With kLinesPerKey at 2, a third request for the same key is refused and its count stays at
    // 2.
    if (found->second >= kLinesPerKey) return false;
    ++found->second;
    return true;
  }
  // Once 72 keys exist, a new kind is refused, while existing keys go on counting up to their own
  // limit.
  if (counts.size() >= kMaxKeys) return false;
  counts.emplace(std::move(key), 1);
  return true;
}

}  // namespace orvelo
