#pragma once
// Whether a new contact acts directly on the element under the finger or stays classic. A pure,
// stateless function of the request: every doubt ends classic, and direct behaviour needs a
// built-in approval for exactly this application version, system build, region, policy revision
// and surface profile, on a surface still known to be valid.
//
// Runs on the main thread for every new contact and every probe result, and from the probe for
// its evidence: callable from any thread. It asks no system service and waits only for the
// observation's validity lock, held for a few field reads.

#include "foundation/Geometry.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionRequest.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchSurfaceBounds.h"

namespace orvelo {

struct TouchInteractionPolicy {
  // Oldest observation still used, seconds; exactly this old still counts.
  static constexpr double kMaximumObservationAge = 1.0;

  // The first of the policy's ordered tests that applies decides.
  static TouchInteractionDecision decide(const TouchInteractionRequest& request, bool scrollingEnabled);
  // A process, a window (by number or by accessibility element), non-empty application,
  // version and build texts, and a display target.
  static bool isValidScope(const TouchInteractionScope& scope);
};

}  // namespace orvelo
