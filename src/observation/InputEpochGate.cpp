/*
 * Implements the gate's count of stale arrivals and its reset to a new epoch.
 */
#include "observation/InputEpochGate.h"

#include <algorithm>

#include "foundation/Saturating.h"

namespace orvelo {

bool InputEpochGate::reject() {
  saturatingIncrement(rejected_);
  return false;
}

void InputEpochGate::begin(std::uint64_t at) {
  generation_ = Uuid::random();
  // With a minimum of 100, begin(50) keeps 100.
  minimumTimestamp_ = std::max(minimumTimestamp_, at);
  rejected_ = 0;
}

}  // namespace orvelo
