#pragma once
// What the interaction policy is asked about one new contact: the scope the touch acts in, the
// region the surface probe found under the finger (none when nothing was observed), and whether
// the caller wants classic behaviour regardless. The interim form of the request: the probe's
// full observation, the matched approval and the output authorisation join it with the policy
// decision. A plain value; main thread only.

#include <optional>

#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionScope.h"

namespace orvelo {

struct TouchInteractionRequest {
  TouchInteractionScope scope;
  std::optional<TouchInteractionRegion> observationRegion;
  bool forceClassic = false;

  friend bool operator==(const TouchInteractionRequest&, const TouchInteractionRequest&) = default;
};

}  // namespace orvelo
