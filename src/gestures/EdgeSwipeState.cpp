/*
 * Decides what a single touch that began in a screen edge zone becomes, frame by frame. `handle`
 * measures inward travel from `startPos` against screen width × `edgeSwipeFactor`. Once that is
 * reached it publishes the edge swipe and hands the rest of the touch to a resting or pointer-only
 * state. A second finger goes to `idleDispatch`, and a lift may publish a tap. Drift or delay
 * falls back to an ordinary one-finger touch.
 */
#include "gestures/EdgeSwipeState.h"

#include <cmath>

#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"
#include "settings/TouchSettings.h"

namespace orvelo {

std::optional<EdgeSwipeState::Edge> EdgeSwipeState::zoneContaining(Point pos, const Rect& screen,
                                                                    const TouchSettings& settings) {
  const double zone = screen.width() * settings.edgeZoneFactor.get();
  // Left is tested first, so where the two zones overlap on a narrow screen the touch counts as
  // left. With width 1000 and factor 0.05, the zone is 50.
  if (pos.x < screen.minX() + zone) return Edge::left;
  if (pos.x > screen.maxX() - zone) return Edge::right;
  return std::nullopt;
}

GestureState EdgeSwipeState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  // Another finger makes it a multi-finger gesture from this frame on.
  if (pts.size() >= 2) {
    ctx.strokeTracker.clear();
    return idleDispatch(pts, screen, ctx);
  }

  const double now = ctx.now();
  const double elapsed = now - startTime;

  if (pts.empty()) {
    // Without a later frame, the finger never moved, so the tap's distance is zero.
    const Point last = lastPos.value_or(startPos);
    const TouchExperience feel = ctx.experience();
    if (ctx.settings.enableTap.get() && elapsed < feel.tapTime && distance(startPos, last) < feel.tapMovement) {
      ctx.publish(GestureEvent::tap(startPos));
    }
    return IdleState{};
  }

  // Any single contact is taken as the same finger.
  const Point pos = pts.front().second;
  const double reach = screen.width() * ctx.settings.edgeSwipeFactor.get();
  // For example, right edge, start x 990, now x 880: inward 110, which reaches a reach of 100
  // (width 1000 × factor 0.1).
  const double inward = edge == Edge::right ? startPos.x - pos.x : pos.x - startPos.x;
  if (inward >= reach) {
    ctx.strokeTracker.clear();
    ctx.publish(edge == Edge::right ? GestureEvent::edgeSwipeFromRight() : GestureEvent::edgeSwipeFromLeft());
    if (usesDirectTouch(ctx.singleFingerBehavior)) return ConsumedDirectContactsState{};
    // The rest of the touch only moves the pointer.
    return OneFingerState{.startPos = pos,
                          .startTime = now,
                          .currentPos = pos,
                          .suppressDrag = true,
                          .suppressStroke = true,
                          .suppressTap = true};
  }
  // Vertical drift is measured against the same reach as the inward swipe.
  if (elapsed > kGiveUpAfter || std::fabs(pos.y - startPos.y) > reach) {
    // An ordinary one-finger touch from where and when it really began.
    return OneFingerState{.startPos = startPos, .startTime = startTime, .currentPos = pos};
  }
  EdgeSwipeState next = *this;
  next.lastPos = pos;
  return next;
}

}  // namespace orvelo
