#include "gestures/DirectTouchStates.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/Uuid.h"
#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

using Behavior = TouchInteractionDecision::Behavior;

constexpr double kMotionDistance = DirectTouchPendingState::kMotionDistance;  // points
constexpr double kTapTolerance = 12;       // points: largest travel of a tap, checked at the lift
constexpr double kConfirmationStep = 0.5;  // points beyond the candidate that confirm it
constexpr double kScrollDeadBand = 0.1;    // points per axis below which a scroll frame is dropped
constexpr double kDoubleTapRadius = 20;    // points between a tap and the touch that doubles it

// Follows the tracked contact of a touch that has not committed to a motion (`next` is a copy of
// the state, with `start`, `current`, `maximumDistance` and `candidate`) to `pos`; true when the
// frame confirms the candidate's motion. Below the motion distance the candidate is forgotten; an
// unconfirmed frame records a new candidate where the finger now is, unless it has not moved at
// all (then the old one keeps its time).
template <class PendingTouch>
bool followToConfirmedMotion(PendingTouch& next, Point pos, const GestureContext& ctx) {
  const double travel = distance(next.start, pos);
  next.current = pos;
  next.maximumDistance = std::max(next.maximumDistance, travel);
  if (travel < kMotionDistance) {
    next.candidate.reset();
    return false;
  }
  if (next.candidate && next.candidate->confirms(pos, next.start, ctx)) return true;
  if (!next.candidate || next.candidate->point != pos) {
    next.candidate = DirectMotionCandidate{.point = pos, .startedAt = ctx.now()};
  }
  return false;
}

// Where a touch goes once a frame ends its committed motion (the closing event is published):
// idle when every finger lifted, the multi-finger states without a tap for extra fingers, and
// the resting state for a lost or disabled contact.
GestureState afterCommittedMotion(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) {
  if (pts.empty()) return IdleState{};
  if (pts.size() >= 2) return DirectTouchTransition::multiple(pts, screen, ctx, true);
  return ConsumedDirectContactsState{};
}

}  // namespace

bool DirectMotionCandidate::confirms(Point next, Point start, const GestureContext&) const {
  const Point onward = next - point;
  const Point before = point - start;
  const double dot = onward.x * before.x + onward.y * before.y;
  return distance(point, next) >= kConfirmationStep && dot > 0 && distance(start, next) >= kMotionDistance;
}

GestureState DirectTouchTransition::multiple(const GestureFrame& pts, const Rect& screen, GestureContext& ctx,
                                             bool suppressTap) {
  ctx.strokeTracker.clear();
  if (pts.size() == 2) return TwoFingerState::fresh(pts, ctx, suppressTap);
  return idleDispatch(pts, screen, ctx);
}

// MARK: the pending touch

GestureState DirectTouchPendingState::performScheduledAction(GestureContext& ctx) const {
  if (maximumDistance >= kMotionDistance) return *this;
  const double elapsed = ctx.now() - startedAt;
  if (elapsed < menuDuration) {
    DirectTouchPendingState next = *this;
    if (elapsed >= holdDuration) next.holdReady = true;
    return next;
  }
  const bool object = ctx.singleFingerBehavior == Behavior::directObject;
  if (object && ctx.commitFileAction) ctx.commitFileAction();
  ctx.publish(GestureEvent::contextMenu(start));
  if (object) return DirectObjectMenuState{.id = id, .start = start, .committedMotion = true};
  return CompletedDirectMenuState{.committedMotion = true};
}

GestureState DirectTouchPendingState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.size() >= 2) return DirectTouchTransition::multiple(pts, screen, ctx, false);
  if (pts.empty()) return lift(ctx);
  const Point* found = pts.find(id);
  if (!found) return ConsumedDirectContactsState{};
  return follow(*found, screen, ctx);
}

GestureState DirectTouchPendingState::follow(Point pos, const Rect& screen, GestureContext& ctx) const {
  const TouchSettings& settings = ctx.settings;
  DirectTouchPendingState next = *this;
  if (!followToConfirmedMotion(next, pos, ctx)) return next;

  // How long the finger rested before it began to move decides between a drag and the rest.
  const double rested = candidate->startedAt - startedAt;
  if (rested >= holdDuration) {
    if (!settings.enableDrag.get()) return ConsumedDirectContactsState{};
    ctx.publish(GestureEvent::dragBegan(start));
    ctx.publish(GestureEvent::dragChanged(pos, pos - start));
    return DirectDraggingState{.committedMotion = true, .id = id, .current = pos};
  }
  if (ctx.singleFingerBehavior == Behavior::directObject) {
    if (settings.enableEdgeGestures.get()) {
      using Edge = EdgeSwipeState::Edge;
      if (const auto edge = EdgeSwipeState::zoneContaining(start, screen, settings)) {
        const double reach = screen.width() * settings.edgeSwipeFactor.get();
        const double inward = *edge == Edge::right ? start.x - pos.x : pos.x - start.x;
        if (inward >= reach) {
          ctx.publish(*edge == Edge::right ? GestureEvent::edgeSwipeFromRight() : GestureEvent::edgeSwipeFromLeft());
          return ConsumedDirectContactsState{};
        }
      }
    }
    // Early motion on a file object never becomes a drag: follow it and wait for a hold.
    next.candidate->point = pos;
    return next;
  }
  if (!settings.enableScroll.get()) return ConsumedDirectContactsState{};
  if (ctx.prepareDirectScrollTarget) ctx.prepareDirectScrollTarget(start);
  ctx.publish(GestureEvent::scrollBegan(start));
  ctx.publish(GestureEvent::scrollChanged(start, pos.x - start.x, pos.y - start.y));
  return DirectScrollingState{.committedMotion = true, .id = id, .anchor = start, .current = pos};
}

GestureState DirectTouchPendingState::lift(GestureContext& ctx) const {
  const TouchSettings& settings = ctx.settings;
  const bool object = ctx.singleFingerBehavior == Behavior::directObject;
  const double now = ctx.now();
  const double elapsed = now - startedAt;
  if (maximumDistance < kMotionDistance && elapsed >= holdDuration) {
    // Held still but lifted before the menu's own timer ran.
    if (object && ctx.commitFileAction) ctx.commitFileAction();
    ctx.publish(GestureEvent::contextMenu(start));
    return IdleState{};
  }
  if (!(maximumDistance <= kTapTolerance && elapsed < holdDuration)) return IdleState{};

  const bool tapEnabled = settings.enableTap.get();
  const bool doubleTapEnabled = settings.enableDoubleTap.get();
  const bool identityPresent = ctx.fileObjectIdentity != nullptr;
  if (object && objectClickCount == 2) {
    if (!doubleTapEnabled) return IdleState{};
    const Point anchor = objectClickAnchor.value_or(start);
    if (ctx.observeFileClick) {
      std::optional<double> gap;
      if (objectPreviousRelease) gap = startedAt - *objectPreviousRelease;
      ctx.observeFileClick(FileClickDecisionEvidence::Sample::fromDurations(
          2, elapsed, gap, ctx.objectDoubleClickInterval, identityPresent, objectAnchorVerified));
    }
    // Without the first click delivered, the pair can only be announced as a double tap.
    ctx.publish(firstObjectClickDelivered ? GestureEvent::objectClick(anchor, 2) : GestureEvent::doubleTap(anchor));
    return IdleState{};
  }
  if (object) {
    if (tapEnabled) {
      if (ctx.observeFileClick) {
        ctx.observeFileClick(FileClickDecisionEvidence::Sample::fromDurations(
            1, elapsed, std::nullopt, ctx.objectDoubleClickInterval, identityPresent, false));
      }
      ctx.publish(GestureEvent::objectClick(start, 1));
      // A click that never reached its target cannot be the first of a double click.
      if (ctx.fileClickSubmissionSucceeded && !ctx.fileClickSubmissionSucceeded()) return IdleState{};
    }
    if (!doubleTapEnabled) return IdleState{};
    return DirectObjectAfterTapState{.at = start,
                                     .time = now,
                                     .firstDelivered = tapEnabled,
                                     .scope = ctx.interactionScope,
                                     .identity = ctx.fileObjectIdentity,
                                     .status = "Idle"};
  }
  if (doubleTapEnabled) return DirectAfterTapState{.at = current, .time = now};
  if (tapEnabled) ctx.publish(GestureEvent::tap(current));
  return IdleState{};
}

// MARK: double tap

GestureState DirectAfterTapState::performScheduledAction(GestureContext& ctx) const {
  if (ctx.now() < time + kDoubleTapWindow) return *this;
  if (ctx.settings.enableTap.get()) ctx.publish(GestureEvent::tap(at));
  return IdleState{};
}

GestureState DirectAfterTapState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.empty()) return performScheduledAction(ctx);
  // A clock stepped back gives a negative elapsed time, which is no second tap.
  const double elapsed = ctx.now() - time;
  if (pts.size() == 1 && usesDirectTouch(ctx.singleFingerBehavior) && ctx.settings.enableDoubleTap.get() &&
      elapsed >= 0 && elapsed < kDoubleTapWindow && distance(at, pts.front().second) < kDoubleTapRadius) {
    const auto [id, p] = pts.front();
    return DirectSecondTapState{.id = id, .start = p, .current = p};
  }
  // The new touch starts afresh; the first tap is single.
  if (ctx.settings.enableTap.get()) ctx.publish(GestureEvent::tap(at));
  return idleDispatch(pts, screen, ctx);
}

GestureState DirectSecondTapState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.size() >= 2) return DirectTouchTransition::multiple(pts, screen, ctx, false);
  const TouchSettings& settings = ctx.settings;

  if (pts.size() == 1) {
    const Point* found = pts.find(id);
    if (!found) return ConsumedDirectContactsState{};
    const Point pos = *found;
    DirectSecondTapState next = *this;
    if (!followToConfirmedMotion(next, pos, ctx)) return next;
    if (ctx.singleFingerBehavior != Behavior::directObject && settings.enableDoubleTap.get() &&
        settings.enableDrag.get()) {
      ctx.publish(GestureEvent::selectionDragBegan(start));
      ctx.publish(GestureEvent::dragChanged(pos, pos - start));
      return DirectDraggingState{.committedMotion = true, .id = id, .current = pos};
    }
    return ConsumedDirectContactsState{};
  }

  if (maximumDistance <= kTapTolerance && settings.enableDoubleTap.get()) {
    ctx.publish(GestureEvent::doubleTap(current));
  }
  return IdleState{};
}

// MARK: committed motion

GestureState DirectScrollingState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  const Point* found = pts.size() == 1 ? pts.find(id) : nullptr;
  if (!found || !ctx.settings.enableScroll.get()) {
    ctx.publish(pts.empty() ? GestureEvent::scrollEnded(anchor) : GestureEvent::scrollCancelled(anchor));
    return afterCommittedMotion(pts, screen, ctx);
  }
  const Point pos = *found;
  const Point d = pos - current;
  // A change inside the dead band is dropped, not carried into the next frame.
  if (std::abs(d.x) > kScrollDeadBand || std::abs(d.y) > kScrollDeadBand) {
    ctx.publish(GestureEvent::scrollChanged(anchor, d.x, d.y));
  }
  DirectScrollingState next = *this;
  next.current = pos;
  return next;
}

GestureState DirectDraggingState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  const Point* found = pts.size() == 1 ? pts.find(id) : nullptr;
  if (!found || !ctx.settings.enableDrag.get()) {
    ctx.publish(GestureEvent::dragEnded(current));
    return afterCommittedMotion(pts, screen, ctx);
  }
  const Point pos = *found;
  if (pos != current) ctx.publish(GestureEvent::dragChanged(pos, pos - current));
  DirectDraggingState next = *this;
  next.current = pos;
  return next;
}

// MARK: resting states

GestureState ConsumedDirectContactsState::handle(const GestureFrame& pts, const Rect&, GestureContext&) const {
  if (pts.empty()) return IdleState{};
  return *this;
}

GestureState CompletedDirectMenuState::handle(const GestureFrame& pts, const Rect&, GestureContext&) const {
  if (pts.empty()) return IdleState{};
  return *this;
}

// MARK: file objects

GestureState DirectObjectAfterTapState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.empty()) return *this;
  const auto continuesClick = [&] {
    if (ctx.singleFingerBehavior != Behavior::directObject || !ctx.settings.enableDoubleTap.get()) return false;
    if (ctx.interactionScope != scope || pts.size() != 1) return false;
    const double gap = ctx.now() - time;
    if (!(gap >= 0 && gap < ctx.objectDoubleClickInterval)) return false;
    const Point contact = pts.front().second;
    if (!identity) return ctx.fileObjectIdentity == nullptr && distance(at, contact) < kDoubleTapRadius;
    return ctx.fileObjectIdentity != nullptr && ctx.fileObjectIdentity->matchesClickTarget(*identity, at, contact);
  };
  if (!continuesClick()) return idleDispatch(pts, screen, ctx);

  const auto [id, p] = pts.front();
  const bool anchorVerified = ctx.fileObjectIdentity && ctx.fileObjectIdentity->verifiedClickAnchor == at;
  return DirectTouchPendingState{.id = id,
                                 .start = p,
                                 .startedAt = ctx.now(),
                                 .current = p,
                                 .maximumDistance = 0,
                                 .holdReady = false,
                                 .objectClickCount = 2,
                                 .firstObjectClickDelivered = firstDelivered,
                                 .objectClickAnchor = at,
                                 .objectPreviousRelease = time,
                                 .objectAnchorVerified = anchorVerified,
                                 .holdDuration = ctx.objectPressDuration,
                                 .menuDuration = ctx.objectPressDuration,
                                 .candidate = std::nullopt};
}

GestureState DirectObjectMenuState::handle(const GestureFrame& pts, const Rect&, GestureContext& ctx) const {
  // The menu opened by the hold stays for the user to use or dismiss.
  if (pts.empty()) return IdleState{};
  const Point* found = pts.size() == 1 ? pts.find(id) : nullptr;
  if (!found) return ConsumedDirectContactsState{};
  const Point pos = *found;
  if (!ctx.settings.enableDrag.get() || distance(start, pos) < kMotionDistance) return *this;
  if (candidate && distance(*candidate, pos) >= kConfirmationStep && ctx.requestObjectMenuDrag) {
    const Uuid token = Uuid::random();
    ctx.requestObjectMenuDrag(token, start, pos);
    return PendingObjectMenuDragState{
        .token = token, .id = id, .start = start, .firstMovement = *candidate, .current = pos, .committedMotion = true};
  }
  DirectObjectMenuState next = *this;
  next.candidate = pos;
  return next;
}

GestureState PendingObjectMenuDragState::handle(const GestureFrame& pts, const Rect&, GestureContext&) const {
  if (pts.empty()) return IdleState{};
  const Point* found = pts.size() == 1 ? pts.find(id) : nullptr;
  if (!found) return ConsumedDirectContactsState{};
  PendingObjectMenuDragState next = *this;
  next.current = *found;
  return next;
}

GestureState StartingObjectDragState::performScheduledAction(GestureContext& ctx) const {
  const double now = ctx.now();
  if (now < deadline) return *this;
  const Point target = firstSubmitted ? current : firstMovement;
  ctx.publish(GestureEvent::dragChanged(target, target - submitted));
  if (firstSubmitted) return DirectDraggingState{.committedMotion = true, .id = id, .current = current};
  return StartingObjectDragState{.id = id,
                                 .firstMovement = firstMovement,
                                 .current = current,
                                 .submitted = target,
                                 .firstSubmitted = true,
                                 .deadline = now + kStepInterval,
                                 .committedMotion = true};
}

GestureState StartingObjectDragState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  const Point* found = pts.size() == 1 ? pts.find(id) : nullptr;
  if (found && ctx.settings.enableDrag.get()) {
    StartingObjectDragState next = *this;
    next.current = *found;  // the timer publishes
    return next;
  }
  ctx.publish(GestureEvent::dragEnded(submitted));
  return afterCommittedMotion(pts, screen, ctx);
}

}  // namespace orvelo
