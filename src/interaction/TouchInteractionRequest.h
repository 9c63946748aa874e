#pragma once
// What the interaction policy is asked about one new contact: the scope the touch began in, the
// display bounds and the contact position (global points, y down), the uptime when the request
// was formed, what the surface probe saw under the finger, the built-in approval the rules
// matched for it, and the caller's two switches. A plain value; copies share the observation's
// validity.

#include <optional>

#include "foundation/Geometry.h"
#include "interaction/TouchInteractionApproval.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchSurfaceObservation.h"

namespace orvelo {

struct TouchInteractionRequest {
  TouchInteractionScope scope;
  Rect targetBounds;         // the display the touch maps to
  Point contactPosition;     // where the contact began
  double uptime = 0;         // system uptime, seconds
  std::optional<TouchSurfaceObservation> observation;
  std::optional<TouchInteractionApproval> approval;  // absent when no rule matched
  bool forceClassic = false;
  bool outputAuthorized = false;  // a request says so explicitly; unset, the touch does nothing
};

}  // namespace orvelo
