// The recognizer's side of a deferred interaction decision: frames held back while the
// coordinator finds out how a new contact acts. A deferral starts only through the
// interaction-choice operations of the recognizer, which are not built yet; until they are, no
// deferral is ever pending, so no frame is held, and giving up merely clears the bookkeeping.

#include "gestures/GestureRecognizer.h"

namespace orvelo {

bool GestureRecognizer::holdForDeferredInteraction(const GestureFrame&, const Rect&) { return false; }

void GestureRecognizer::abandonDeferredInteraction() {
  if (!deferredDeadline_) return;
  if (onDeferredInteractionAbandoned) onDeferredInteractionAbandoned();
  deferredDeadline_.reset();
  deferredTimerScheduled_ = false;
  retainReleasedObjectTap_ = false;
  deferredFrames_.clear();
  const auto decision = TouchInteractionDecision::classicWithoutEvidence();
  ctx_.singleFingerBehavior = decision.effective;
  ctx_.interactionScope.reset();
  ctx_.fileObjectIdentity.reset();
}

}  // namespace orvelo
