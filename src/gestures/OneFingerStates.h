#pragma once
// The resting state and the classic (mouse-like) handling of one finger. Each state is a value;
// a step returns the next state and publishes on the context's bus. None schedules a timed step:
// tap and double-tap windows are compared with "now" when a frame arrives.

#include <optional>
#include <string_view>

#include "foundation/Geometry.h"
#include "gestures/GestureFrame.h"

namespace orvelo {

class GestureState;
class GestureContext;

// Waits for contacts and dispatches a new contact set by its size and by the single-finger
// behaviour of the sequence: a suppressed sequence is consumed; one finger becomes a classic
// one-finger touch, a direct touch or an edge swipe; two, three and four or more fingers go to
// their states.
struct IdleState {
  std::string_view status = "Idle";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// Idle dispatch: the frame handled as a fresh idle state would handle it. States whose contact set
// starts over return its result as their own.
GestureState idleDispatch(const GestureFrame& pts, const Rect& screen, GestureContext& ctx);

// Follows one classic finger: moves the pointer, starts a drag beyond the drag threshold, and
// ends as a tap when it lifts quickly and close to where it touched down. Collects the stroke path.
struct OneFingerState {
  Point startPos{};
  double startTime = 0;  // seconds on the recognizer's clock
  Point currentPos{};
  bool suppressDrag = false;
  bool suppressStroke = false;
  bool suppressTap = false;
  std::string_view status = "1 Finger";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// After a classic tap: waits for a second touch near it within the double-click window.
struct AfterTapState {
  static constexpr double kDoubleClickInterval = 0.3;  // seconds, after a classic tap
  static constexpr double kSecondTouchRadius = 20;     // points

  Point at{};           // where the first tap ended
  double time = 0;    // when it ended
  bool firstDelivered = false;  // a tap event was published for it
  double doubleClickInterval = kDoubleClickInterval;
  std::string_view status = "After Tap";

  // The second touch at `point` continues the double tap: less than `doubleClickInterval`
  // since the first tap (a negative or undefined elapsed time never does) and less than 20 points
  // from it.
  bool canContinue(Point point, const GestureContext& ctx) const;

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// The second touch of a classic double tap; judged by its largest distance from its start.
struct ClassicSecondTapState {
  Point start{};
  double time = 0;
  Point current{};
  double maximumDistance = 0;
  bool firstDelivered = false;
  std::string_view status = "Touch pending";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// A one-finger classic drag: publishes each movement until the finger lifts or more arrive.
struct DraggingState {
  Point currentPos{};
  std::string_view status = "Drag";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

}  // namespace orvelo
