// The twelve callbacks through which the recognizer reaches back into the coordinator, and the
// start of a contact sequence. Each holds the coordinator weakly and does nothing once it is gone
// (the two that answer then answer false).

#include <utility>
#include <vector>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

namespace {

// Wraps `body` so that it runs with the coordinator while it lives.
template <class Body>
auto whileAlive(const std::weak_ptr<HIDManager>& weak, Body body) {
  return [weak, body = std::move(body)](auto&&... args) {
    if (auto self = weak.lock()) body(*self, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

void HIDManager::installRecognizerCallbacks() {
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  GestureRecognizer& recognizer = *gestureRecognizer_;

  // 1.
  recognizer.setFileClickSubmissionSucceeded([weak] {
    auto self = weak.lock();
    return self && self->eventInjector_->fileClickPairSubmitted();
  });
  // 2.
  recognizer.setOnGesture(whileAlive(weak, [](HIDManager& self, const GestureEvent& event) {
    self.state_->framePipeline->noteGesture(event.kind());
    self.handleGesture(event);
  }));
  // 3.
  recognizer.onContactSequenceBegan = whileAlive(weak, [](HIDManager& self, Point point) { self.contactSequenceBegan(point); });
  // 4.
  recognizer.setOnDirectScrollTarget(whileAlive(weak, [](HIDManager& self, Point point) {
    self.eventInjector_->prepareDirectScrollTarget(point);
    self.interaction_->traceDirectLifecycle(DirectLifecycleStep::scrollTargetNotified);
  }));
  // 5.
  recognizer.onContactSequenceEnded = whileAlive(weak, [](HIDManager& self) {
    self.interaction_->cancelObjectMenuSession();
    self.eventInjector_->endPointerSequence();
  });
  // 6. The drag continues from the first point; the second is not used.
  recognizer.setOnObjectMenuDrag(whileAlive(
      weak, [](HIDManager& self, const Uuid& token, Point start, Point) { self.interaction_->continueObjectMenuDrag(token, start); }));
  // 7.
  recognizer.onTwoFingerContactsDetected =
      whileAlive(weak, [](HIDManager& self, Point centroid, const std::vector<Point>& contacts) {
        self.interaction_->cancelObjectMenuSession();
        self.eventInjector_->prepareTwoFingerContext(centroid, contacts);
      });
  // 8. Starting an object drag may move the pointer; every other timed step needs it still.
  recognizer.validateScheduledInteraction = [weak] {
    auto self = weak.lock();
    return self && self->interaction_->validateDirectInteraction(!self->gestureRecognizer_->isStartingObjectDrag());
  };
  // 9.
  recognizer.onScheduledInteractionInvalidated = whileAlive(weak, [](HIDManager& self) { self.resetPointerInteraction(); });
  // 10.
  recognizer.onDeferredInteractionExpired =
      whileAlive(weak, [](HIDManager& self) { self.interaction_->finishPendingInteraction(true, std::nullopt); });
  // 11. A deferral given up without a decision is recorded as classic without evidence.
  recognizer.onDeferredInteractionAbandoned =
      whileAlive(weak, [](HIDManager& self) { self.interaction_->abandonPendingInteraction(); });
  // 12.
  recognizer.onScheduledActionFinished = whileAlive(weak, [](HIDManager& self) {
    if (!self.state_->framePipeline->activeSource() && !self.gestureRecognizer_->hasScheduledAction()) {
      self.interaction_->snapshot().reset();
    }
  });
}

void HIDManager::contactSequenceBegan(Point point) {
  const auto application = state_->interactionApplication();
  gestureRecognizer_->chooseNavigationForNewContact(application ? std::optional<std::string_view>(application->id)
                                                                : std::nullopt);
  interaction_->cancelObjectMenuSession();
  interaction_->ownPointerEventPosition().reset();
  interaction_->prepareDirectInteraction(point);
  // A suppressed contact posts nothing, so it announces no scroll boundary either.
  if (gestureRecognizer_->isInteractionSuppressed()) return;
  interaction_->ownPointerEventPosition() = eventInjector_->beginTouchScrollHint(point);
  interaction_->observeTouchSurface(point);
}

}  // namespace orvelo
