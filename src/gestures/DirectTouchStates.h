#pragma once
// One finger acting directly on the element under it (a document body, a file object): taps,
// double taps, holds that open a context menu, scrolls of the content, drags, and the file-object
// continuations (second click, menu, object drag). These states never move the pointer. Only the
// pending touch, the tap window and the object-drag start have timed steps.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "gestures/GestureFrame.h"
#include "interaction/FileObjectMenuIdentity.h"
#include "interaction/TouchInteractionScope.h"

namespace orvelo {

class GestureState;
class GestureContext;

// Motion of a direct touch that is not yet confirmed: where travel first reached the motion
// distance (or last changed without confirming) and when.
struct DirectMotionCandidate {
  Point point{};
  double startedAt = 0;

  // `next` confirms the motion: at least 0.5 points beyond the candidate, moving on in the
  // direction from `start` to the candidate, and at least 8 points from `start`.
  bool confirms(Point next, Point start, const GestureContext& ctx) const;

  friend bool operator==(const DirectMotionCandidate&, const DirectMotionCandidate&) = default;
};

// One direct contact before it is known to be a tap, a hold, a menu, a scroll or a drag.
struct DirectTouchPendingState {
  static constexpr double kMotionDistance = 8;  // points from the start that count as motion

  std::uint8_t id = 0;
  Point start{};
  double startedAt = 0;
  Point current{};
  double maximumDistance = 0;
  bool holdReady = false;                   // the hold time passed without motion
  std::int64_t objectClickCount = 1;        // 2 for the second click of a file double click
  bool firstObjectClickDelivered = false;
  std::optional<Point> objectClickAnchor{};
  std::optional<double> objectPreviousRelease{};
  bool objectAnchorVerified = false;
  double holdDuration = 0.5;
  double menuDuration = 1.0;
  std::optional<DirectMotionCandidate> candidate{};

  std::string_view statusDescription() const { return holdReady ? "Hold to drag" : "Touch pending"; }
  // The hold, then the menu moment, while the touch has not moved.
  std::optional<double> scheduledActionAt() const {
    if (maximumDistance >= kMotionDistance) return std::nullopt;
    return startedAt + (holdReady ? menuDuration : holdDuration);
  }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
  GestureState performScheduledAction(GestureContext& ctx) const;
  // The tracked finger at `pos`: followed until its motion is confirmed, then a drag, an edge
  // swipe or a scroll.
  GestureState follow(Point pos, const Rect& screen, GestureContext& ctx) const;
  // Every finger lifted: a menu, a tap or a file click, or the wait for a second tap.
  GestureState lift(GestureContext& ctx) const;
};

// A released direct tap waiting out the double-tap window before it is published.
struct DirectAfterTapState {
  static constexpr double kDoubleTapWindow = 0.3;  // seconds

  Point at{};
  double time = 0;
  std::string_view status = "Tap pending";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return time + kDoubleTapWindow; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
  GestureState performScheduledAction(GestureContext& ctx) const;
};

// The second touch of a direct double tap; confirmed motion becomes a selection drag.
struct DirectSecondTapState {
  std::uint8_t id = 0;
  Point start{};
  Point current{};
  double maximumDistance = 0;
  std::optional<DirectMotionCandidate> candidate{};
  std::string_view status = "Double tap pending";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

struct DirectDraggingState {
  bool committedMotion = true;
  std::uint8_t id = 0;
  Point current{};
  std::string_view status = "Drag";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return committedMotion; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

struct DirectScrollingState {
  bool committedMotion = true;
  std::uint8_t id = 0;
  Point anchor{};  // where scrolling began
  Point current{};
  std::string_view status = "1-Scroll";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return committedMotion; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// Resting state: swallows every frame, publishes nothing, returns to idle when all fingers lift.
struct ConsumedDirectContactsState {
  std::string_view status = "Touch complete";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// Resting state after a context menu opened: like ConsumedDirectContactsState.
struct CompletedDirectMenuState {
  bool committedMotion = true;
  std::string_view status = "Menu opened";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return committedMotion; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// After a click on a file object: a second touch on the same object within the double-click
// interval becomes the second click. No timer: it lasts until the next touch.
struct DirectObjectAfterTapState {
  Point at{};
  double time = 0;
  bool firstDelivered = false;
  std::optional<TouchInteractionScope> scope{};
  std::shared_ptr<const FileObjectMenuIdentity> identity{};
  std::string_view status = "Idle";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// A file object's context menu is open; moving the finger far enough asks to drag the object.
struct DirectObjectMenuState {
  std::uint8_t id = 0;
  Point start{};
  bool committedMotion = true;
  std::string_view status = "Drag or choose a menu action";
  std::optional<Point> candidate{};

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return committedMotion; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// Waiting for the coordinator to answer an object-menu drag request made with `token`.
struct PendingObjectMenuDragState {
  Uuid token{};
  std::uint8_t id = 0;
  Point start{};
  Point firstMovement{};
  Point current{};
  bool committedMotion = true;
  std::string_view status = "Starting drag";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return committedMotion; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

// An accepted object drag being started in two timed steps.
struct StartingObjectDragState {
  static constexpr double kStepInterval = 0.016;  // seconds between the drag-start steps

  std::uint8_t id = 0;
  Point firstMovement{};
  Point current{};
  Point submitted{};  // where the last drag event went
  bool firstSubmitted = false;
  double deadline = 0;
  bool committedMotion = true;
  std::string_view status = "Starting drag";

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return deadline; }
  bool hasCommittedMotion() const { return committedMotion; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
  GestureState performScheduledAction(GestureContext& ctx) const;
};

// The one way a direct gesture hands over to the two-, three- and four-finger states.
struct DirectTouchTransition {
  static GestureState multiple(const GestureFrame& pts, const Rect& screen, GestureContext& ctx, bool suppressTap);
};

}  // namespace orvelo
