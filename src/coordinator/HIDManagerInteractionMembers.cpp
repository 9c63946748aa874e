// The coordinator's direct-interaction members as they stand until the interaction policy comes:
// every touch behaves classically. There are no surface probes, no file-interaction timing and no
// input monitors; the front application comes from the workspace. Object-menu drags are refused,
// since no object-menu session can start, and a deferral (none starts yet) would settle classic.

#include <limits>

#include "coordinator/HIDManager.h"

namespace orvelo {

void HIDManager::cancelObjectMenuSession() {
  if (!objectMenuSession_) return;
  objectMenuSession_->lease->deactivate();
  objectMenuSession_.reset();
}

// No selection menu is ever shown by classic touches: nothing to cancel. A check is remembered
// only, so the gesture handler's request can be seen until the menu check itself exists.
void HIDManager::cancelSelectionMenu(SelectionMenuOutcome) {}

void HIDManager::checkSelectionMenu(Point at) { lastSelectionMenuCheck_ = at; }

// Without surface probes nothing can make a pending decision stale.
bool HIDManager::pendingInteractionIsCurrent() const { return pendingInteraction_.has_value(); }

void HIDManager::continueObjectMenuDrag(const Uuid& token, Point) { gestureRecognizer_->resolveObjectMenuDrag(token, false); }

// A classic contact needs nothing prepared: the recognizer starts every sequence classic.
void HIDManager::prepareDirectInteraction(Point) {}

void HIDManager::observeTouchSurface(Point) {}

// Nothing classic can be invalidated by the surface.
bool HIDManager::validateDirectInteraction(bool) { return true; }

void HIDManager::finishPendingInteraction(bool, const std::optional<TouchInteractionRequest>&) {
  if (!pendingInteraction_) return;
  pendingInteraction_.reset();
  const auto decision = TouchInteractionDecision::classicWithoutEvidence();
  gestureRecognizer_->resolveDeferredInteraction(decision, std::nullopt, nullptr);
  recordInteractionDecision(decision);
}

void HIDManager::recordInteractionDecision(const TouchInteractionDecision& decision) {
  if (!logsInteractionDecisions_) return;
  logger_.info("Touch interaction decision: recommended={}, effective={}, region={}, reason={}",
               pub(toString(decision.recommended)), pub(toString(decision.effective)), pub(toString(decision.region)),
               pub(toString(decision.reason)));
}

void HIDManager::traceDirectLifecycle(std::string_view step) {
  if (directLifecycleLogCount_ < std::numeric_limits<std::int64_t>::max()) ++directLifecycleLogCount_;
  logger_.debug("Direct interaction lifecycle: {}", pub(step));
}

// The injector follows the front application itself; classic touches need nothing more.
void HIDManager::noteInteractionApplicationActivated() {}

void HIDManager::stopInteractionInputMonitoring() {}

// No touch-surface probe exists yet, so no observation is cached.
void HIDManager::invalidateTouchSurfaceObservations() {}

std::optional<TouchSurfaceApplication> HIDManager::frontApplication() const {
  if (!services_.workspace) return std::nullopt;
  const auto front = services_.workspace->frontmostApplication();
  if (!front) return std::nullopt;
  return TouchSurfaceApplication{.id = front->bundleIdentifier.value_or(""),
                                 .pid = front->processIdentifier.value_or(0),
                                 .bundleURL = std::nullopt};
}

}  // namespace orvelo
