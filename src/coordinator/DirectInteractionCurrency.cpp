// Whether the world a direct interaction was decided for still exists: the same foreground
// application, the same capture of the same touchscreen, the same output display and frame, the
// same window and surface under the finger, and a mouse cursor nobody else moved. Staleness is
// decided by comparing values, never by time. These tests change nothing.
//
// Main thread only.

#include <cmath>

#include "coordinator/DirectInteraction.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchSurfaceValidity.h"
#include "output/EventInjector.h"
#include "output/MouseEventSink.h"
#include "settings/TouchSettings.h"

namespace orvelo {

std::optional<Uuid> DirectInteraction::interactionInputEpoch(HIDDeviceKey key) const {
  if (deps_.interactionEpoch) {
    if (auto epoch = deps_.interactionEpoch(key)) return epoch;
  }
  return host_.captureInputEpoch(key);
}

std::optional<DirectInteraction::UsablePointerTarget> DirectInteraction::usablePointerTarget() const {
  const auto target = deps_.injector->interactionPointerTarget();
  if (!target || target->token == PointerTargetToken::empty()) return std::nullopt;
  return UsablePointerTarget{target->token, target->bounds};
}

// The cursor may sit anywhere inside the whole-point box around where the program itself last
// put it: the system rounds posted positions, so a fraction of a point is not someone else's move.
bool DirectInteraction::interactionCursorMatches(Point cursor) const {
  const Point current = deps_.mouseSink->currentCursor();
  if (current == cursor) return true;
  if (!ownPointerEventPosition_) return false;
  const Point own = *ownPointerEventPosition_;
  return std::floor(own.x) <= current.x && current.x <= std::ceil(own.x) && std::floor(own.y) <= current.y &&
         current.y <= std::ceil(own.y);
}

bool DirectInteraction::interactionContextIsCurrent(HIDDeviceKey key, const TouchSurfaceProbeSeed& seed) const {
  if (!host_.captureIsOpen()) return false;
  const auto application = deps_.interactionApplication();
  if (!application || *application != seed.foregroundApplication.value_or(seed.application)) return false;
  const auto epoch = interactionInputEpoch(key);
  if (!epoch || *epoch != seed.inputEpoch) return false;
  const auto target = usablePointerTarget();
  return target && target->token == seed.displayTarget && target->bounds == seed.targetBounds;
}

bool DirectInteraction::pendingInteractionIsCurrent() const {
  if (!pending_) return false;
  const auto source = host_.activeGestureSource();
  if (!source || *source != pending_->key) return false;
  if (!interactionCursorMatches(pending_->cursor)) return false;
  return interactionContextIsCurrent(pending_->key, pending_->seed);
}

bool DirectInteraction::validateDirectInteraction(bool requireStationaryPointer) const {
  if (!snapshot_) return false;
  const Snapshot& snapshot = *snapshot_;
  const TouchInteractionRequest& request = snapshot.request;
  const auto& observation = request.observation;
  if (!host_.captureIsOpen()) return false;
  // A scrolling surface stops being direct as soon as scrolling is switched off.
  if (observation && observation->region == TouchInteractionRegion::scrollableContent &&
      !deps_.settings->enableScroll.get()) {
    return false;
  }
  if (deps_.settings->prefersClassicTouchInteraction()) return false;

  // A direct touch on a file manager object may bring the file manager to the front.
  const auto application = deps_.interactionApplication();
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
  if (!observation->validity->validates(request.scope, observation->bounds, deps_.recognizer->hasCommittedMotion())) {
    return false;
  }
  return !requireStationaryPointer || interactionCursorMatches(snapshot.cursor);
}

}  // namespace orvelo
