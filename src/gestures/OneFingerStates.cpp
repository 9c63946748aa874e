#include "gestures/OneFingerStates.h"

#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

using Behavior = TouchInteractionDecision::Behavior;

// Hold and menu times of a direct touch that is not on a file object (seconds).
constexpr double kDirectHoldDuration = 0.5;
constexpr double kDirectMenuDuration = 1.0;

// The frame holds two, three, or four and more contacts: the state of that many fingers.
GestureState multipleFingers(const GestureFrame& pts, GestureContext& ctx) {
  switch (pts.size()) {
    case 2:
      return TwoFingerState::fresh(pts, ctx);
    case 3:
      return ThreeFingerState::fresh(pts);
    default:
      return FourFingerState::fresh(pts);
  }
}

}  // namespace

GestureState idleDispatch(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) {
  return IdleState{}.handle(pts, screen, ctx);
}

GestureState IdleState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  // An empty frame first: a second empty frame after a suppressed touch still finds the context
  // marked suppressed, and must not put the resting state in place of idle, where it would
  // swallow the next sequence's first frame.
  if (pts.empty()) return *this;
  const Behavior behavior = ctx.singleFingerBehavior;
  if (behavior == Behavior::suppressed) return ConsumedDirectContactsState{};
  if (pts.size() >= 2) return multipleFingers(pts, ctx);

  const auto [id, p] = pts.front();
  const double now = ctx.now();
  const TouchSettings& settings = ctx.settings;
  if (behavior == Behavior::classic) ctx.publish(GestureEvent::mouseMove(p));

  if (settings.enableEdgeGestures.get() && behavior != Behavior::directObject) {
    if (const auto edge = EdgeSwipeState::zoneContaining(p, screen, settings)) {
      // A classic contact has already moved the pointer there.
      if (usesDirectTouch(behavior)) ctx.publish(GestureEvent::mouseMove(p));
      return EdgeSwipeState{.startPos = p, .startTime = now, .edge = *edge, .screenRect = screen, .lastPos = std::nullopt};
    }
  }

  if (usesDirectTouch(behavior)) {
    const bool object = behavior == Behavior::directObject;
    return DirectTouchPendingState{
        .id = id,
        .start = p,
        .startedAt = now,
        .current = p,
        .holdDuration = object ? ctx.objectPressDuration : kDirectHoldDuration,
        .menuDuration = object ? ctx.objectPressDuration : kDirectMenuDuration,
    };
  }
  return OneFingerState{.startPos = p, .startTime = now, .currentPos = p};
}

GestureState OneFingerState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.size() >= 2) {
    ctx.strokeTracker.clear();
    return multipleFingers(pts, ctx);
  }
  const TouchSettings& settings = ctx.settings;

  if (pts.size() == 1) {
    const Point p = pts.front().second;
    ctx.publish(GestureEvent::mouseMove(p));
    if (!suppressStroke) ctx.strokeTracker.append(p);
    if (!suppressDrag && settings.enableDrag.get() && distance(startPos, p) > ctx.experience().dragThreshold) {
      ctx.publish(GestureEvent::dragBegan(p));
      return DraggingState{.currentPos = p};
    }
    OneFingerState next = *this;
    next.currentPos = p;
    return next;
  }

  // The finger lifted. The tap is judged by where it lifted, not by how far it wandered.
  const double now = ctx.now();
  const double elapsed = now - startTime;
  if (!suppressStroke) ctx.strokeTracker.checkAndEmit(ctx, screen);
  ctx.strokeTracker.clear();
  if (suppressTap) return IdleState{};
  const TouchExperience feel = ctx.experience();
  if (!(distance(startPos, currentPos) < feel.tapMovement && elapsed < feel.tapTime)) return IdleState{};
  const bool tapEnabled = settings.enableTap.get();
  if (tapEnabled) ctx.publish(GestureEvent::tap(currentPos));
  if (settings.enableDoubleTap.get()) {
    return AfterTapState{.at = currentPos, .time = now, .firstDelivered = tapEnabled};
  }
  return IdleState{};
}

bool AfterTapState::canContinue(Point point, const GestureContext& ctx) const {
  const double elapsed = ctx.now() - time;
  // A negative or undefined elapsed time fails the first comparison.
  return elapsed >= 0 && elapsed < doubleClickInterval && distance(at, point) < kSecondTouchRadius;
}

GestureState AfterTapState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.empty()) {
    if (ctx.now() - time >= doubleClickInterval) return IdleState{};
    return *this;
  }
  if (pts.size() == 1 && canContinue(pts.front().second, ctx)) {
    const Point p = pts.front().second;
    ctx.publish(GestureEvent::mouseMove(p));
    return ClassicSecondTapState{.start = p, .time = ctx.now(), .current = p, .firstDelivered = firstDelivered};
  }
  // Too late, too far, or several fingers: the new contacts start over.
  return idleDispatch(pts, screen, ctx);
}

GestureState ClassicSecondTapState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.size() >= 2) {
    ctx.strokeTracker.clear();
    return idleDispatch(pts, screen, ctx);
  }
  const TouchSettings& settings = ctx.settings;

  if (pts.size() == 1) {
    const Point p = pts.front().second;
    ctx.publish(GestureEvent::mouseMove(p));
    ctx.strokeTracker.append(p);
    const double moved = distance(start, p);
    if (settings.enableDrag.get() && moved > ctx.experience().dragThreshold) {
      ctx.publish(GestureEvent::dragBegan(p));
      return DraggingState{.currentPos = p};
    }
    ClassicSecondTapState next = *this;
    next.current = p;
    next.maximumDistance = std::max(maximumDistance, moved);
    return next;
  }

  // Lifted. Unlike the first tap, the second is judged by the farthest it wandered.
  ctx.strokeTracker.checkAndEmit(ctx, screen);
  ctx.strokeTracker.clear();
  const TouchExperience feel = ctx.experience();
  if (maximumDistance < feel.tapMovement && ctx.now() - time < feel.tapTime && settings.enableDoubleTap.get()) {
    // With the first click already sent, this is the second click of a double click.
    ctx.publish(firstDelivered ? GestureEvent::objectClick(current, 2) : GestureEvent::doubleTap(current));
  }
  return IdleState{};
}

GestureState DraggingState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  if (pts.size() == 1) {
    const Point p = pts.front().second;
    ctx.strokeTracker.append(p);
    ctx.publish(GestureEvent::dragChanged(p, p - currentPos));
    return DraggingState{.currentPos = p};
  }
  if (pts.empty()) {
    // A stroke recognised at the end of a drag comes before the drag's end.
    ctx.strokeTracker.checkAndEmit(ctx, screen);
    ctx.strokeTracker.clear();
    ctx.publish(GestureEvent::dragEnded(currentPos));
    return IdleState{};
  }
  ctx.strokeTracker.clear();
  ctx.publish(GestureEvent::dragEnded(currentPos));
  if (pts.size() == 2) return TwoFingerState::fresh(pts, ctx);
  return IdleState{};  // the next frame is dispatched by idle
}

}  // namespace orvelo
