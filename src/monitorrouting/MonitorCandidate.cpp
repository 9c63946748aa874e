/*
 * Builds candidates whose reasons are kept in text order and answers whether a candidate carries a
 * given reason.
 */
#include "monitorrouting/MonitorCandidate.h"

#include <algorithm>

namespace orvelo {

MonitorCandidate::MonitorCandidate(std::optional<DisplayIdentity> identity, std::int64_t snapshotIndex,
                                   std::int64_t score, std::vector<MonitorMatchReason> reasons)
    : identity(std::move(identity)), snapshotIndex(snapshotIndex), score(score), reasons(std::move(reasons)) {
  // Sorting here makes the defaulted equality independent of the order in which scoring appended
  // reasons.
  std::ranges::stable_sort(this->reasons, ReasonTextOrder{});
}

bool MonitorCandidate::has(MonitorMatchReason reason) const {
  return std::ranges::find(reasons, reason) != reasons.end();
}

}  // namespace orvelo
