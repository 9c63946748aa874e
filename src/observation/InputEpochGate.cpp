#include "observation/InputEpochGate.h"

#include <algorithm>

#include "foundation/Saturating.h"

namespace orvelo {

bool InputEpochGate::admit(std::uint64_t timestamp) {
  if (minimumTimestamp_ != 0 && timestamp < minimumTimestamp_) {
    saturatingIncrement(rejected_);
    return false;
  }
  return true;
}

void InputEpochGate::begin(std::uint64_t at) {
  generation_ = Uuid::random();
  minimumTimestamp_ = std::max(minimumTimestamp_, at);
  rejected_ = 0;
}

}  // namespace orvelo
