#pragma once
// The small published record that tells the user interface that the Identify Display state
// changed: whether a confirmation is pending, and a revision that is new on every publication,
// so that two publications with the same flag still differ. A plain value; main thread only.

#include "foundation/Uuid.h"

namespace orvelo {

struct IdentifyUIState {
  bool pendingAvailable = false;
  Uuid revision = Uuid::random();

  friend bool operator==(const IdentifyUIState&, const IdentifyUIState&) = default;
};

}  // namespace orvelo
