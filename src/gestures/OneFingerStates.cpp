#include "gestures/OneFingerStates.h"

#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"

namespace orvelo {

bool AfterTapState::canContinue(Point point, const GestureContext& ctx) const {
  const double elapsed = ctx.now() - time;
  // A negative or undefined elapsed time fails the first comparison.
  return elapsed >= 0 && elapsed < doubleClickInterval && distance(at, point) < kSecondTouchRadius;
}

}  // namespace orvelo
