#include "gestures/TwoFingerStates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

using Mode = TwoFingerState::Mode;

// While both fingers stay within this travel (points) and time (seconds) the contact may still be
// a two-finger tap, and nothing else is considered.
constexpr double kTapTravel = 4;
constexpr double kTapTime = 0.25;
// A tap's finger distance may change by less than this (points).
constexpr double kTapSpreadChange = 10;
// Movement of one finger below this (points) has no direction worth comparing.
constexpr double kAlignmentMinimumMovement = 0.5;
// Cosine above which the fingers move together; below the negative, apart.
constexpr double kAligned = 0.5;
// A pinch candidate: the finger distance changed by more than this (points) and by more than
// this factor of the centroid's travel.
constexpr double kPinchTravel = 6;
constexpr double kPinchOverTravel = 1.5;
// An unconfirmed pinch is confirmed once the distance has grown this much (points) past the
// first remembered change in the same direction.
constexpr double kPinchConfirmation = 0.5;
// A rotation needs this long (seconds) and a finger distance that changed by less than this ratio.
constexpr double kRotationMinimumTime = 0.08;
constexpr double kRotationDistanceRatio = 1.15;
// Scrolling starts at once when the fingers are aligned or clearly not pinching; otherwise only
// after this long (seconds).
constexpr double kScrollSettleTime = 0.04;
// Centroid travel (points) that starts a scroll while the finger distance is practically unchanged.
constexpr double kSteadyScrollThreshold = 2;
constexpr double kSteadyPinchTravel = 1;
// Per-frame rotation published at least (radians); smaller turns accumulate.
constexpr double kRotationStep = 0.0087;
// A two-finger swipe: released within this time (seconds), wider than this (points), and flatter
// than this ratio of height to width.
constexpr double kSwipeTime = 0.4;
constexpr double kSwipeWidth = 60;
constexpr double kSwipeFlatness = 0.3;
// A release flick scrolls when the centroid moved at least this far (points); an axis smaller than
// a quarter of the other is dropped, and a flick needs more than the dead band on one axis.
constexpr double kFlickMinimum = 2;
constexpr double kFlickAxisRatio = 4;
constexpr double kFlickDeadBand = 0.5;
// The one finger left after a two-finger gesture gets a start this far in the past (seconds), so
// that lifting it is never a tap.
constexpr double kRemainingFingerAge = 1;

std::optional<GestureEvent> endEvent(Mode mode, Point at) {
  switch (mode) {
    case Mode::undecided:
      return std::nullopt;
    case Mode::scrolling:
      return GestureEvent::scrollEnded(at);
    case Mode::pinching:
      return GestureEvent::magnifyEnded(at);
    case Mode::rotating:
      return GestureEvent::rotateEnded(at);
  }
  return std::nullopt;
}

double pairDistance(const GestureFrame& frame) {
  if (frame.size() < 2) return 0;
  auto it = frame.begin();
  const Point p0 = it->second;
  const Point p1 = (++it)->second;
  return distance(p0, p1);
}

bool anyMissing(const GestureFrame& expected, const GestureFrame& frame) {
  return std::any_of(expected.begin(), expected.end(), [&](const auto& entry) { return !frame.contains(entry.first); });
}

}  // namespace

TwoFingerState TwoFingerState::fresh(const GestureFrame& pts, const GestureContext& ctx, bool suppressTapOnRelease) {
  const double dist = pairDistance(pts);
  return TwoFingerState{
      .prev = pts,
      .prevDist = dist,
      .gesture = Mode::undecided,
      .startTime = ctx.now(),
      .startDist = dist,
      .startCenter = pts.centroid(),
      .prevAngle = angle(pts).value_or(0),
      .suppressTapOnRelease = suppressTapOnRelease,
  };
}

std::optional<double> TwoFingerState::angle(const GestureFrame& frame) {
  if (frame.size() < 2) return std::nullopt;
  auto it = frame.begin();
  const Point p0 = it->second;
  const Point p1 = (++it)->second;
  return std::atan2(p1.y - p0.y, p1.x - p0.x);
}

std::optional<double> TwoFingerState::motionAlignment(const GestureFrame& from, const GestureFrame& to) {
  if (to.size() != 2) return std::nullopt;
  auto it = to.begin();
  const auto [a, toA] = *it;
  const auto [b, toB] = *++it;
  const Point* fromA = from.find(a);
  const Point* fromB = from.find(b);
  if (fromA == nullptr || fromB == nullptr) return std::nullopt;
  const Point moveA = toA - *fromA;
  const Point moveB = toB - *fromB;
  const double lengthA = moveA.length();
  const double lengthB = moveB.length();
  if (!(lengthA > kAlignmentMinimumMovement && lengthB > kAlignmentMinimumMovement)) return std::nullopt;
  return (moveA.x * moveB.x + moveA.y * moveB.y) / (lengthA * lengthB);
}

std::optional<double> TwoFingerState::maximumTapDistance(const GestureFrame& frame) const {
  if (frame.empty()) return std::nullopt;
  const GestureFrame& origins = intentOrigin ? *intentOrigin : prev;
  double largest = 0;
  for (const auto& [id, point] : frame) {
    const Point* origin = origins.find(id);
    largest = std::max(largest, origin ? distance(*origin, point) : std::numeric_limits<double>::infinity());
  }
  return largest;
}

double TwoFingerState::wrap(double delta, const GestureContext& ctx) {
  const double period = ctx.supportsMapPivot ? std::numbers::pi : 2 * std::numbers::pi;
  double r = std::fmod(delta, period);
  if (r > period / 2) {
    r -= period;
  } else if (r < -period / 2) {
    r += period;
  }
  return r;
}

GestureState TwoFingerState::handle(const GestureFrame& pts, const Rect&, GestureContext& ctx) const {
  const Point prevC = prev.centroid();
  const auto publishEnd = [&] {
    if (auto event = endEvent(gesture, prevC)) ctx.publish(*event);
  };

  if (pts.size() == 3) {
    publishEnd();
    return ThreeFingerState::fresh(pts);
  }
  // A sequence that has had four fingers stays four-finger handling until every finger lifts.
  if (pts.size() >= 4 || (pts.size() == 2 && ctx.peakFingerCount >= 4)) {
    publishEnd();
    return FourFingerState::fresh(pts);
  }
  if (pts.size() != 2) return release(pts, ctx);

  if (anyMissing(prev, pts)) {
    publishEnd();
    return fresh(pts, ctx, true);  // another finger: no tap can come of this contact any more
  }
  const double newDist = pairDistance(pts);
  const Point newC = pts.centroid();
  const Point delta = newC - prevC;
  if (gesture == Mode::undecided) return decideGesture(pts, newDist, newC, delta, ctx);
  return continueGesture(pts, newDist, newC, delta, ctx);
}

TwoFingerState TwoFingerState::decidedAs(Mode mode, const GestureFrame& pts, double newDist, double newAngle) const {
  TwoFingerState next = *this;
  next.gesture = mode;
  next.prev = pts;
  next.prevDist = newDist;
  next.prevAngle = newAngle;
  next.lastEmittedPinchDistance.reset();
  next.suppressTapOnRelease = false;
  next.intentOrigin.reset();
  next.pendingPinchOffset.reset();
  next.tapMaximumDistance = 0;
  return next;
}

TwoFingerState TwoFingerState::continueGesture(const GestureFrame& pts, double newDist, Point newC, Point delta,
                                               GestureContext& ctx) const {
  TwoFingerState next = decidedAs(gesture, pts, newDist, angle(pts).value_or(0));
  switch (gesture) {
    case Mode::undecided:
      break;
    case Mode::scrolling:
      if (delta.x != 0 || delta.y != 0) ctx.publish(GestureEvent::scrollChanged(newC, delta.x, delta.y));
      break;
    case Mode::pinching: {
      const TouchExperience feel = ctx.experience();
      const double s = feel.smoothing;
      const double smoothed = newDist * s + prevDist * (1 - s);
      const double base = lastEmittedPinchDistance.value_or(prevDist);
      const double relative = (smoothed - base) / (base > 1 ? base : 1);
      const bool step = std::fabs(relative) > feel.magnifyDeltaMin;
      if (step) ctx.publish(GestureEvent::magnifyChanged(newC, relative));
      // Small changes accumulate against the last published distance.
      next.lastEmittedPinchDistance = step ? smoothed : base;
      next.prevDist = smoothed;
      break;
    }
    case Mode::rotating: {
      const double t = angle(pts).value_or(prevAngle);
      const double turn = wrap(t - prevAngle, ctx);
      // Small turns accumulate against the last published angle.
      next.prevAngle = prevAngle;
      if (std::fabs(turn) > kRotationStep) {
        ctx.publish(GestureEvent::rotateChanged(newC, turn));
        next.prevAngle = t;
      }
      break;
    }
  }
  return next;
}

bool TwoFingerState::releasesAsTap(const GestureFrame& pts, double elapsed, const GestureContext& ctx) const {
  const double remainingTravel = maximumTapDistance(pts).value_or(0);
  return elapsed <= kTapTime && std::max(remainingTravel, tapMaximumDistance) <= kTapTravel &&
         std::fabs(prevDist - startDist) < kTapSpreadChange && !suppressTapOnRelease &&
         ctx.settings.enableTwoFingerTap.get();
}

GestureState TwoFingerState::release(const GestureFrame& pts, GestureContext& ctx) const {
  // prevC is where the fingers were last seen together.
  const Point prevC = prev.centroid();
  const TouchSettings& settings = ctx.settings;
  const double now = ctx.now();
  const double elapsed = now - startTime;
  bool swiped = false;
  if (gesture == Mode::undecided || gesture == Mode::scrolling) {
    const Point travel = prevC - startCenter;
    if (ctx.permitsTwoFingerNavigation && settings.enableTwoFingerSwipe.get() && elapsed < kSwipeTime &&
        std::fabs(travel.x) > kSwipeWidth && std::fabs(travel.y) < kSwipeFlatness * std::fabs(travel.x)) {
      if (gesture == Mode::scrolling) ctx.publish(GestureEvent::scrollEnded(prevC));
      ctx.publish(travel.x < 0 ? GestureEvent::twoFingerSwipeLeft() : GestureEvent::twoFingerSwipeRight());
      swiped = true;
    }
  }
  if (!swiped) {
    if (auto event = endEvent(gesture, prevC)) ctx.publish(*event);
    if (gesture == Mode::undecided) {
      if (releasesAsTap(pts, elapsed, ctx)) {
        ctx.strokeTracker.clear();
        if (pts.size() == 1) {
          return PendingTwoFingerTapReleaseState{.at = prevC, .remainingIDs = contactIDs(pts), .beganAt = now};
        }
        ctx.publish(GestureEvent::twoFingerTap(prevC));
        return IdleState{};
      }
      Point flick = prevC - startCenter;
      if (!pendingPinchOffset && settings.enableScroll.get() && flick.length() >= kFlickMinimum) {
        if (std::fabs(flick.y) > kFlickAxisRatio * std::fabs(flick.x)) flick.x = 0;
        if (std::fabs(flick.x) > kFlickAxisRatio * std::fabs(flick.y)) flick.y = 0;
        if (std::fabs(flick.x) > kFlickDeadBand || std::fabs(flick.y) > kFlickDeadBand) {
          ctx.publish(GestureEvent::scrollBegan(prevC));
          ctx.publish(GestureEvent::scrollChanged(prevC, flick.x, flick.y));
          ctx.publish(GestureEvent::scrollEnded(prevC));
        }
      }
    }
  }

  if (pts.empty()) return IdleState{};
  if (usesDirectTouch(ctx.singleFingerBehavior)) return ConsumedDirectContactsState{};
  // The remaining finger moves the pointer and may draw a stroke, but neither drags nor taps.
  const Point p = pts.front().second;
  return OneFingerState{.startPos = p, .startTime = now - kRemainingFingerAge, .currentPos = p, .suppressDrag = true};
}

GestureState TwoFingerState::decideGesture(const GestureFrame& pts, double newDist, Point newC, Point delta,
                                           GestureContext& ctx) const {
  const TouchSettings& settings = ctx.settings;
  const double t = angle(pts).value_or(prevAngle);
  const double since = ctx.now() - startTime;
  const GestureFrame& origins = intentOrigin ? *intentOrigin : prev;
  const double tapMax = std::max(tapMaximumDistance, maximumTapDistance(pts).value_or(0));

  const auto undecided = [&](std::optional<double> pinchOffset) {
    TwoFingerState next = *this;
    next.prev = pts;
    next.prevDist = newDist;
    next.prevAngle = t;
    next.intentOrigin = origins;
    next.tapMaximumDistance = tapMax;
    next.lastEmittedPinchDistance.reset();
    next.pendingPinchOffset = pinchOffset;
    return next;
  };
  const auto decided = [&](Mode mode) { return decidedAs(mode, pts, newDist, t); };

  // While the contact can still be a two-finger tap, nothing else is considered.
  if (settings.enableTwoFingerTap.get() && !suppressTapOnRelease && since <= kTapTime && tapMax <= kTapTravel) {
    return undecided(std::nullopt);
  }

  const double rot = wrap(t - angle(origins).value_or(prevAngle), ctx);
  const double turn = std::fabs(rot);
  const double travel = (newC - startCenter).length();
  const double pinchTravel = std::fabs(newDist - startDist);
  const std::optional<double> alignFromOrigin = motionAlignment(origins, pts);
  const std::optional<double> alignFromPrevious = motionAlignment(prev, pts);
  const bool aligned = (alignFromOrigin && *alignFromOrigin > kAligned) || (alignFromPrevious && *alignFromPrevious > kAligned);
  const bool rotateEnabled = settings.enableRotate.get();
  const bool pivot = ctx.supportsMapPivot && rotateEnabled && pinchTravel < startDist * turn && travel < startDist * turn;
  const bool pinchCandidate =
      settings.enablePinch.get() && pinchTravel > kPinchTravel && pinchTravel > kPinchOverTravel * travel && !aligned;
  const bool strongPinch = pinchCandidate && alignFromOrigin && *alignFromOrigin < -kAligned;

  if (rotateEnabled && (alignFromOrigin || pivot) && turn > settings.rotateThresholdRadians.get() &&
      since > kRotationMinimumTime &&
      std::max(newDist, startDist) < kRotationDistanceRatio * std::min(newDist, startDist) &&
      !(strongPinch && pinchTravel >= (newDist + startDist) / 2 * turn)) {
    ctx.publish(GestureEvent::rotateBegan(newC));
    ctx.publish(GestureEvent::rotateChanged(newC, rot));
    return decided(Mode::rotating);
  }

  if (pinchCandidate) {
    const double offset = newDist - startDist;
    bool confirmed = strongPinch;
    std::optional<double> remembered = offset;
    if (pendingPinchOffset && offset * *pendingPinchOffset > 0) {
      // Same direction as the remembered change: confirmed once it has grown past it.
      confirmed = confirmed || std::fabs(*pendingPinchOffset) + kPinchConfirmation < pinchTravel;
      remembered = pendingPinchOffset;
    }
    if (!confirmed) return undecided(remembered);
    ctx.publish(GestureEvent::magnifyBegan(newC));
    return decided(Mode::pinching);
  }

  if (pivot) return undecided(std::nullopt);
  const double threshold = pinchTravel < kSteadyPinchTravel ? kSteadyScrollThreshold : ctx.experience().scrollThreshold;
  if (settings.enableScroll.get() && travel > threshold &&
      (since > kScrollSettleTime || aligned || 2 * pinchTravel < travel)) {
    ctx.publish(GestureEvent::scrollBegan(newC));
    ctx.publish(GestureEvent::scrollChanged(newC, delta.x, delta.y));
    return decided(Mode::scrolling);
  }
  return undecided(std::nullopt);
}

GestureState PendingTwoFingerTapReleaseState::handle(const GestureFrame& pts, const Rect&, GestureContext& ctx) const {
  const double since = ctx.now() - beganAt;
  if (since > kReleaseWindow) {
    if (pts.empty()) return IdleState{};
    return ConsumedDirectContactsState{};
  }
  if (pts.empty()) {
    if (ctx.settings.enableTwoFingerTap.get()) ctx.publish(GestureEvent::twoFingerTap(at));
    return IdleState{};
  }
  const ContactIDSet ids = contactIDs(pts);
  if ((ids & ~remainingIDs).none()) return *this;
  return ConsumedDirectContactsState{};  // a new finger: not a tap any more
}

}  // namespace orvelo
