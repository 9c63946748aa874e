// Whether the world a direct interaction was decided for still exists: the same foreground
// application, the same capture of the same touchscreen, the same output display and frame, the
// same window and surface under the finger, and a mouse cursor nobody else moved. Staleness is
// decided by comparing values, never by time. These tests change nothing.
//
// Main thread only.

#include <cmath>

#include "coordinator/HIDManager.h"
#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchSurfaceValidity.h"

namespace orvelo {

namespace {


}  // namespace

bool HIDManager::interactionCaptureIsOpen() const {
  return gesturesEnabled_ && !touchCapturePaused_.get() && !inputPermissionRetry_.blocksCapture;
}

std::optional<Uuid> HIDManager::interactionInputEpoch(HIDDeviceKey key) const {
  if (interactionEpoch_) {
    if (auto epoch = interactionEpoch_(key)) return epoch;
  }
  return deviceConnection_->captureInputEpoch(key);
}

std::optional<HIDManager::UsablePointerTarget> HIDManager::usablePointerTarget() const {
  const auto target = eventInjector_->interactionPointerTarget();
  if (!target || target->token == PointerTargetToken::empty()) return std::nullopt;
  return UsablePointerTarget{target->token, target->bounds};
}

// The cursor may sit anywhere inside the whole-point box around where the program itself last
// put it: the system rounds posted positions, so a fraction of a point is not someone else's move.
bool HIDManager::interactionCursorMatches(Point cursor) const {
  const Point current = mouseSink_->currentCursor();
  if (current == cursor) return true;
  if (!ownPointerEventPosition_) return false;
  const Point own = *ownPointerEventPosition_;
  return std::floor(own.x) <= current.x && current.x <= std::ceil(own.x) && std::floor(own.y) <= current.y &&
         current.y <= std::ceil(own.y);
}

bool HIDManager::interactionContextIsCurrent(HIDDeviceKey key, const TouchSurfaceProbeSeed& seed) const {
  if (!interactionCaptureIsOpen()) return false;
  const auto application = interactionApplication_();
  if (!application || *application != seed.foregroundApplication.value_or(seed.application)) return false;
  const auto epoch = interactionInputEpoch(key);
  if (!epoch || *epoch != seed.inputEpoch) return false;
  const auto target = usablePointerTarget();
  return target && target->token == seed.displayTarget && target->bounds == seed.targetBounds;
}

bool HIDManager::pendingInteractionIsCurrent() const {
  if (!pendingInteraction_) return false;
  if (!activeGestureSource_ || *activeGestureSource_ != pendingInteraction_->key) return false;
  if (!interactionCursorMatches(pendingInteraction_->cursor)) return false;
  return interactionContextIsCurrent(pendingInteraction_->key, pendingInteraction_->seed);
}

bool HIDManager::validateDirectInteraction(bool requireStationaryPointer) const {
  if (!directInteractionSnapshot_) return false;
  const DirectInteractionSnapshot& snapshot = *directInteractionSnapshot_;
  const TouchInteractionRequest& request = snapshot.request;
  const auto& observation = request.observation;
  if (!interactionCaptureIsOpen()) return false;
  // A scrolling surface stops being direct as soon as scrolling is switched off.
  if (observation && observation->region == TouchInteractionRegion::scrollableContent &&
      !settings_->enableScroll.get()) {
    return false;
  }
  if (settings_->prefersClassicTouchInteraction()) return false;

  // A direct touch on a file manager object may bring the file manager to the front.
  const auto application = interactionApplication_();
  if (application != snapshot.foregroundApplication) {
    const bool expectedActivation = snapshot.acceptsTargetActivation &&
                                    snapshot.application.id == kFileBrowserApplicationID &&
                                    application == snapshot.application;
    if (!expectedActivation) return false;
  }

  const auto epoch = interactionInputEpoch(snapshot.key);
  if (!epoch || *epoch != request.scope.inputEpoch) return false;
  const auto target = usablePointerTarget();
  if (!target || target->token != request.scope.displayTarget || target->bounds != request.targetBounds) return false;

  if (!observation || !observation->validity) return false;
  if (!observation->validity->validates(request.scope, observation->bounds, gestureRecognizer_->hasCommittedMotion())) {
    return false;
  }
  return !requireStationaryPointer || interactionCursorMatches(snapshot.cursor);
}

}  // namespace orvelo
