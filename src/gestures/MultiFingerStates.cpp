/*
 * Steps contacts of three and of four or more fingers. A three-finger contact starts undecided:
 * with the "drag" mode setting it begins a drag on its first steady frame and follows the fingers'
 * mean movement, and otherwise it tracks how far the centroid has travelled and may publish one
 * swipe when every finger lifts. A fourth finger ends any drag and hands over to a fresh
 * four-finger state, which publishes at most one swipe while its contact set stays the same. Both
 * states share the context's finger count and gesture start time, which a drag sets and every exit
 * resets.
 */
#include "gestures/MultiFingerStates.h"

#include <algorithm>
#include <cmath>

#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

// Per-axis mean finger movement (points) below which a three-finger drag frame is dropped.
constexpr double kDragDeadBand = 0.1;
// A four-finger swipe's dominant axis must exceed the other by this factor.
constexpr double kFourSwipeDominance = 1.5;

}  // namespace

ThreeFingerState ThreeFingerState::fresh(const GestureFrame& pts) {
  const Point centroid = pts.centroid();
  return ThreeFingerState{.startCentroid = centroid, .currentCentroid = centroid, .previousPositions = pts};
}

// The count is raised before any other check, so it already holds this frame's value when the drag
// or four-finger branches replace it.
GestureState ThreeFingerState::handle(const GestureFrame& pts, const Rect&, GestureContext& ctx) const {
  const auto count = static_cast<std::int64_t>(pts.size());
  ctx.maxFingerCount = std::max(ctx.maxFingerCount, count);
  if (pts.empty()) return liftAll(currentCentroid, ctx);
  if (count >= 4) {
    if (mode == Mode::dragging) ctx.publish(GestureEvent::threeFingerDragEnded(currentCentroid));
    ctx.gestureStartTime.reset();
    ctx.maxFingerCount = 4;
    return FourFingerState::fresh(pts);
  }
  if (mode == Mode::dragging) return continueDrag(pts, ctx);

  // Exactly three contacts, each of them already in the previous frame, means the finger set is
  // unchanged.
  const bool sameThree = count == 3 && std::all_of(previousPositions.begin(), previousPositions.end(),
                                                   [&](const auto& entry) { return pts.contains(entry.first); });
  if (swipeInterrupted || !sameThree) {
    // Frozen: the lift reports what the contact was when its finger set first changed.
    ThreeFingerState next = *this;
    next.swipeInterrupted = true;
    return next;
  }

  const Point c = pts.centroid();
  ThreeFingerState next = *this;
  if (mode == Mode::undecided && ctx.settings.threeFingerMode.get() == "drag") {
    // A drag begins on the first frame of the same three fingers, with no movement threshold.
    ctx.publish(GestureEvent::threeFingerDragBegan(c));
    ctx.gestureStartTime = ctx.now();
    ctx.maxFingerCount = 3;
    next.mode = Mode::dragging;
    next.currentCentroid = c;
    next.previousPositions = pts;
    return next;
  }
  if (mode == Mode::undecided) {
    const double threshold = ctx.settings.threeSwipeThreshold.get();
    // Until one axis passes the threshold, currentCentroid stays at the start, so a lift before
    // then sees no travel; for example, with a threshold of 50 a move of 60 in x switches to
    // swiping.
    if (threshold < std::fabs(c.x - startCentroid.x) || threshold < std::fabs(c.y - startCentroid.y)) {
      next.mode = Mode::swiping;
      next.currentCentroid = c;
    }
    return next;
  }
  next.currentCentroid = c;  // swiping
  return next;
}

GestureState ThreeFingerState::liftAll(Point at, GestureContext& ctx) const {
  if (mode == Mode::dragging) {
    ctx.publish(GestureEvent::threeFingerDragEnded(at));
  } else if (ctx.settings.threeFingerMode.get() == "swipe") {
    const Point travel = currentCentroid - startCentroid;
    const double threshold = ctx.settings.threeSwipeThreshold.get();
    if (threshold < std::fabs(travel.x) || threshold < std::fabs(travel.y)) {
      // For example, travel (-30, 30) is horizontal and publishes a left swipe.
      if (std::fabs(travel.x) >= std::fabs(travel.y)) {  // a tie counts as horizontal
        ctx.publish(travel.x < 0 ? GestureEvent::threeFingerSwipeLeft() : GestureEvent::threeFingerSwipeRight());
      } else {
        ctx.publish(travel.y < 0 ? GestureEvent::threeFingerSwipeUp() : GestureEvent::threeFingerSwipeDown());
      }
    }
  }
  ctx.maxFingerCount = 0;
  ctx.gestureStartTime.reset();
  return IdleState{};
}

GestureState ThreeFingerState::continueDrag(const GestureFrame& positions, GestureContext& ctx) const {
  // Without a recorded start time there is no grace, and the drag is not ended here either.
  const bool grace = ctx.gestureStartTime && ctx.now() - *ctx.gestureStartTime < kDragGrace;
  if (positions.size() < 2 && !grace && ctx.gestureStartTime) {
    ctx.publish(GestureEvent::threeFingerDragEnded(currentCentroid));
    ctx.maxFingerCount = 0;
    ctx.gestureStartTime.reset();
    return IdleState{};
  }
  // Follow the mean movement of the fingers present in both frames.
  Point sum;
  int matched = 0;
  for (const auto& [id, point] : positions) {
    if (const Point* before = previousPositions.find(id)) {
      sum += point - *before;
      ++matched;
    }
  }
  ThreeFingerState next = *this;
  // Positions advance on every frame, so movement dropped by the dead band is lost rather than
  // carried into the next frame.
  next.previousPositions = positions;
  if (matched > 0) {
    // For example, per-finger movements of (1, 0), (0.2, 0) and (0.1, 0) give a mean of about
    // (0.43, 0), which passes the dead band.
    const Point mean{sum.x / matched, sum.y / matched};
    // Smaller movements are dropped, not accumulated.
    if (std::fabs(mean.x) > kDragDeadBand || std::fabs(mean.y) > kDragDeadBand) {
      next.currentCentroid += mean;
      ctx.publish(GestureEvent::threeFingerDragChanged(next.currentCentroid, mean));
    }
  }
  return next;
}

FourFingerState FourFingerState::fresh(const GestureFrame& pts) {
  return FourFingerState{.startCentroid = pts.centroid(), .contactIDs = orvelo::contactIDs(pts)};
}

GestureState FourFingerState::handle(const GestureFrame& pts, const Rect&, GestureContext& ctx) const {
  if (pts.empty()) {
    ctx.peakFingerCount = 0;
    return IdleState{};
  }
  // Both flags hold until the empty frame, so a contact whose fingers change never swipes, even if
  // the original fingers return.
  if (interrupted || emitted) return *this;
  // A set that started with fewer than four identifiers can never swipe.
  if (contactIDs.count() < 4 || orvelo::contactIDs(pts) != contactIDs) {
    FourFingerState next = *this;
    next.interrupted = true;
    return next;
  }
  if (!ctx.settings.enableFourFingerSwipe.get()) return *this;
  const Point travel = pts.centroid() - startCentroid;
  const double major = std::max(std::fabs(travel.x), std::fabs(travel.y));
  const double minor = std::min(std::fabs(travel.x), std::fabs(travel.y));
  // For example, with a threshold of 80, travel (100, 60) swipes right because 90 < 100; travel
  // (100, 70) waits, since 105 is not below 100, and later frames may still qualify.
  if (!(ctx.settings.fourSwipeThreshold.get() < major && kFourSwipeDominance * minor < major)) return *this;
  if (std::fabs(travel.y) < std::fabs(travel.x)) {
    ctx.publish(travel.x < 0 ? GestureEvent::fourFingerSwipeLeft() : GestureEvent::fourFingerSwipeRight());
  } else {  // a tie counts as vertical
    ctx.publish(travel.y < 0 ? GestureEvent::fourFingerSwipeUp() : GestureEvent::fourFingerSwipeDown());
  }
  FourFingerState next = *this;
  next.emitted = true;
  return next;
}

}  // namespace orvelo
