#pragma once
// Two fingers: undecided until a tap, rotation, pinch or scroll becomes clear, then the continuous
// events of that gesture each frame; a swipe, tap or scroll flick may end it. Neither state
// schedules a timed step.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "gestures/ContactIDSet.h"
#include "gestures/GestureFrame.h"

namespace orvelo {

class GestureState;
class GestureContext;

struct TwoFingerState {
  enum class Mode { undecided, scrolling, pinching, rotating };

  GestureFrame prev{};      // the contacts of the previous frame
  double prevDist = 0;    // their distance (while pinching: the smoothed distance)
  Mode gesture = Mode::undecided;
  double startTime = 0;
  double startDist = 0;
  Point startCenter{};
  double prevAngle = 0;   // radians
  std::optional<double> lastEmittedPinchDistance{};
  bool suppressTapOnRelease = false;
  std::optional<GestureFrame> intentOrigin{};  // positions the undecided gesture measures from
  std::optional<double> pendingPinchOffset{};  // signed distance change of an unconfirmed pinch
  double tapMaximumDistance = 0;             // largest finger travel while a tap candidate

  // The state another state enters for a frame of exactly two contacts.
  static TwoFingerState fresh(const GestureFrame& pts, const GestureContext& ctx, bool suppressTapOnRelease = false);

  // atan2 of the pair (lower id first, then the next); nothing with fewer than two contacts.
  static std::optional<double> angle(const GestureFrame& frame);
  // Cosine between the two fingers' movements from `from` to `to` (exactly two contacts in `to`,
  // both present in `from`, both moving more than 0.5 points); nothing otherwise.
  static std::optional<double> motionAlignment(const GestureFrame& from, const GestureFrame& to);
  // Largest distance of a contact from its origin (`intentOrigin`, else `prev`; a contact without
  // an origin is infinitely far); nothing for an empty frame.
  std::optional<double> maximumTapDistance(const GestureFrame& frame) const;
  // The angle difference folded into (-P/2, P/2], P a half turn with map pivot, else a full turn.
  static double wrap(double delta, const GestureContext& ctx);

  GestureState decideGesture(const GestureFrame& pts, double newDist, Point newC, Point delta,
                             GestureContext& ctx) const;
  // The next state after a frame of the same two contacts, `newAngle` its pair angle: in `mode`,
  // with everything the undecided gesture measured dropped.
  TwoFingerState decidedAs(Mode mode, const GestureFrame& pts, double newDist, double newAngle) const;
  // The continuous events of the decided gesture for a frame of the same two contacts.
  TwoFingerState continueGesture(const GestureFrame& pts, double newDist, Point newC, Point delta,
                                 GestureContext& ctx) const;
  // At most one finger is left: a swipe, the gesture's end, a tap or a scroll flick.
  GestureState release(const GestureFrame& pts, GestureContext& ctx) const;
  // Whether an undecided contact released now is a two-finger tap.
  bool releasesAsTap(const GestureFrame& pts, double elapsed, const GestureContext& ctx) const;

  std::string_view statusDescription() const {
    switch (gesture) {
      case Mode::undecided: return "2 Fingers";
      case Mode::scrolling: return "Scroll";
      case Mode::pinching: return "Pinch";
      case Mode::rotating: return "Rotate";
    }
    return "2 Fingers";
  }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return gesture != Mode::undecided; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// A two-finger tap whose first finger has lifted: published when the rest lift in time.
struct PendingTwoFingerTapReleaseState {
  static constexpr double kReleaseWindow = 0.25;  // seconds

  Point at{};
  ContactIDSet remainingIDs{};
  double beganAt = 0;
  bool committedMotion = true;
  std::string_view status = "2-Finger Tap";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return committedMotion; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

template <>
struct EnumText<TwoFingerState::Mode> {
  using M = TwoFingerState::Mode;
  static constexpr std::array<std::pair<M, std::string_view>, 4> entries{{
      {M::undecided, "undecided"}, {M::scrolling, "scrolling"}, {M::pinching, "pinching"}, {M::rotating, "rotating"}}};
};

}  // namespace orvelo
