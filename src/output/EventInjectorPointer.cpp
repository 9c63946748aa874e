// Pointer motion, clicks, drags, the pointer sequence, cancellation and the pointer target.

#include <cmath>

#include "foundation/Saturating.h"
#include "output/EventInjector.h"
#include "output/PointerClamp.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

using Type = SynthEvent::Type;

// A finger that lands farther than this from its last position places the cursor absolutely
// (points).
constexpr double kPointerJumpDistance = 80;

}  // namespace

// Returns false if either coordinate is NaN or infinite.
bool EventInjector::isFinite(Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Turns an unobserved state into the caller's wording, for example "unknown" or "unobserved".
const char* EventInjector::stateText(const std::optional<bool>& state, const char* unknown) {
  if (!state) return unknown;
  return *state ? "true" : "false";
}

Point EventInjector::clamped(Point point) const { return PointerClamp::clamp(point, pointerBounds_); }

// A point counts as on target only when clamping leaves it unchanged. A point that clamping would
// move is off target.
bool EventInjector::isOnTarget(Point point) const { return isFinite(point) && clamped(point) == point; }

// Drags and primary presses are counted toward the secondary-tap evidence only during a pointer
// sequence. Paths that post straight to mouseSink_ count through countPress or their own increment
// instead.
void EventInjector::postMouse(Type type, Point at, MouseButton button, std::int64_t clickState) {
  if (pointerSequenceIsActive_) {
    if (type == Type::leftMouseDragged) ++secondaryTapAttempt_.dragUpdates;
    if (type == Type::leftMouseDown) ++secondaryTapAttempt_.primaryPresses;
  }
  mouseSink_->post(type, at, button, clickState);
}

// A plain move that is never counted as a provisional move.
void EventInjector::move(Point at) { mouseSink_->post(Type::mouseMoved, at, MouseButton::left, 0); }

void EventInjector::countPress() {
  if (pointerSequenceIsActive_) ++secondaryTapAttempt_.primaryPresses;
}

// The next pointer sequence compares the cursor against lastPrimaryActionPosition_ to fill
// beganAtLastPrimaryAction.
void EventInjector::completePrimaryAction(Point at) {
  contextMenuAnchor_ = at;
  lastPrimaryActionPosition_ = at;
  secondaryTapAttempt_.anchor = SecondaryTapAttempt::Anchor::completedPrimaryAction;
  sequenceMovedPointer_ = false;
}

void EventInjector::stopMagnifyMomentum() {
  magnifyMomentumController_->stop();
  magnifyMomentumDelta_ = 0;
}

void EventInjector::stopAllMomentum() {
  stopMagnifyMomentum();
  momentumController_->stop();
}

// ---- Rows of the dispatch ----

void EventInjector::mouseMove(Point to) {
  // With no previous raw position, the move is treated as a jump. Example: from (100,100) to
  // (150,160) the distance is about 78.1, which is not over 80, so the move is relative and
  // accelerated; to (200,200) it is about 141.4, so the cursor is placed absolutely.
  bool jump = true;
  Point delta{};
  if (lastRawPos_) {
    delta = to - *lastRawPos_;
    jump = delta.length() > kPointerJumpDistance;
  }
  const double speed = settings_.pointerSpeedMultiplier();
  // A speed of exactly 1 also places the cursor at the finger, skipping acceleration.
  if (jump || speed == 1) {
    lastCursorPos_ = to;
  } else {
    lastCursorPos_ = PointerClamp::accelerated(lastCursorPos_, delta, speed, pointerBounds_);
  }
  // The raw position is stored even after a jump, so the next move is measured from here.
  lastRawPos_ = to;
  postMouse(Type::mouseMoved, lastCursorPos_, MouseButton::left, 0);
  if (pointerSequenceIsActive_) {
    sequenceMovedPointer_ = true;
    ++secondaryTapAttempt_.provisionalMoves;
  }
}

// The down and up go straight to the sink, so the press is counted once through countPress. Both
// use click state 0.
void EventInjector::tap(Point at) {
  stopMagnifyMomentum();
  mouseSink_->warp(at);
  move(at);
  countPress();
  mouseSink_->post(Type::leftMouseDown, at, MouseButton::left, 0);
  mouseSink_->post(Type::leftMouseUp, at, MouseButton::left, 0);
  completePrimaryAction(at);
}

void EventInjector::doubleTap(Point at) {
  // Cleared first, so if either click fails the flag stays false and no primary action is
  // recorded.
  fileClickPairSubmitted_ = false;
  stopMagnifyMomentum();
  // No warp: the first click of the pair must not look like a jump of the cursor.
  move(at);
  // Each click is counted only after the sink accepts it.
  if (!mouseSink_->postClick(at, 1)) return;
  countPress();
  if (!mouseSink_->postClick(at, 2)) return;
  countPress();
  fileClickPairSubmitted_ = true;
  completePrimaryAction(at);
}

void EventInjector::objectClick(Point at, std::int64_t count) {
  fileClickPairSubmitted_ = false;
  // Counts other than 1 or 2 post nothing and leave the flag false. A count of 2 is still counted
  // as one press.
  if (count != 1 && count != 2) return;
  stopMagnifyMomentum();
  mouseSink_->warp(at);
  move(at);
  if (!mouseSink_->postClick(at, count)) return;
  countPress();
  fileClickPairSubmitted_ = true;
  completePrimaryAction(at);
}

void EventInjector::dragBegan(Point at) {
  stopAllMomentum();
  // A new drag lifts any suppression left by a cancelled or relinquished drag.
  dragSuppressed_ = false;
  isDragging_ = true;
  activeDragClickState_ = 0;
  activeDragPosition_ = at;
  mouseSink_->warp(at);
  countPress();
  mouseSink_->post(Type::leftMouseDown, at, MouseButton::left, 0);
}

void EventInjector::dragChanged(Point to) {
  // A suppressed drag posts nothing until dragBegan or dragEnded clears the suppression.
  if (dragSuppressed_) return;
  activeDragPosition_ = to;
  mouseSink_->warp(to);
  if (pointerSequenceIsActive_) ++secondaryTapAttempt_.dragUpdates;
  mouseSink_->post(Type::leftMouseDragged, to, MouseButton::left, activeDragClickState_);
}

// The up event is posted only for a live drag. Position and suppression are cleared in every case.
void EventInjector::dragEnded(Point at) {
  if (isDragging_) {
    mouseSink_->post(Type::leftMouseUp, at, MouseButton::left, activeDragClickState_);
    isDragging_ = false;
    activeDragClickState_ = 0;
    completePrimaryAction(at);
  }
  activeDragPosition_.reset();
  dragSuppressed_ = false;
}

void EventInjector::contextMenu(Point at) {
  stopAllMomentum();
  const Point p = clamped(at);
  mouseSink_->warp(p);
  move(p);
  // Records whether the sink accepted the secondary click.
  contextMenuPairSubmitted_ = mouseSink_->postSecondaryClick(p);
  lastCursorPos_ = p;
  // Cleared so that the next mouseMove places the cursor absolutely.
  lastRawPos_.reset();
  contextMenuAnchor_ = p;
  sequenceMovedPointer_ = false;
}

void EventInjector::selectionDragBegan(Point at) {
  stopAllMomentum();
  mouseSink_->warp(at);
  move(at);
  // If the sink refuses, isDragging_ stays false and later changes are suppressed. On success,
  // drag events use click state 2 and count as two presses.
  const bool ok = mouseSink_->beginSelectionDrag(at);
  isDragging_ = ok;
  dragSuppressed_ = !ok;
  if (!ok) return;
  activeDragClickState_ = 2;
  activeDragPosition_ = at;
  if (pointerSequenceIsActive_) secondaryTapAttempt_.primaryPresses += 2;
}

void EventInjector::threeFingerDragBegan() {
  stopAllMomentum();
  dragSuppressed_ = false;
  isDragging_ = true;
  activeDragClickState_ = 0;
  // The drag starts where the cursor already is, not under the fingers.
  const Point p = clamped(mouseSink_->currentCursor());
  dragAnchor_ = p;
  lastCursorPos_ = p;
  activeDragPosition_ = p;
  mouseSink_->warp(p);
  countPress();
  mouseSink_->post(Type::leftMouseDown, p, MouseButton::left, 0);
}

void EventInjector::threeFingerDragChanged(Point delta) {
  if (dragSuppressed_) return;
  // The step is taken from the previous anchor, not from the fingers. It goes through postMouse,
  // so it is counted during a sequence.
  const Point p = PointerClamp::dragStep(dragAnchor_, delta, pointerBounds_);
  dragAnchor_ = p;
  lastCursorPos_ = p;
  activeDragPosition_ = p;
  mouseSink_->warp(p);
  postMouse(Type::leftMouseDragged, p, MouseButton::left, 0);
}

void EventInjector::threeFingerDragEnded() {
  if (isDragging_) {
    // Released at the last anchor, where the cursor was left.
    postMouse(Type::leftMouseUp, dragAnchor_, MouseButton::left, 0);
    isDragging_ = false;
    completePrimaryAction(dragAnchor_);
  }
  activeDragPosition_.reset();
  dragSuppressed_ = false;
}

// ---- Pointer sequence ----

void EventInjector::beginPointerSequence() {
  // Leftover pinch contacts from an earlier sequence must not reach the next magnifyBegan.
  initialPinchContacts_.clear();
  momentumController_->stop();
  saturatingIncrement(scrollContactEvidence_.newContactSequences);
  pointerSequenceIsActive_ = true;
  sequenceMovedPointer_ = false;
  const Point cursor = mouseSink_->currentCursor();
  SecondaryTapAttempt attempt;
  if (isOnTarget(cursor)) {
    attempt.anchor = SecondaryTapAttempt::Anchor::pointerAtContact;
    contextMenuAnchor_ = cursor;
  } else {
    attempt.anchor = SecondaryTapAttempt::Anchor::mappedTouchFallback;
    contextMenuAnchor_.reset();
  }
  // Left unset when there has been no primary action yet, so the evidence reads "unknown". The
  // comparison is exact equality.
  if (lastPrimaryActionPosition_) attempt.beganAtLastPrimaryAction = *lastPrimaryActionPosition_ == cursor;
  secondaryTapAttempt_ = attempt;
  // Cleared so that the sequence's first move places the cursor absolutely.
  lastRawPos_.reset();
}

void EventInjector::endPointerSequence() {
  initialPinchContacts_.clear();
  // A pending scroll contact boundary is cancelled when the fingers lift.
  endTouchScrollHint();
  contextMenuAnchor_.reset();
  pointerSequenceIsActive_ = false;
  sequenceMovedPointer_ = false;
}

void EventInjector::previewDirectPointer(Point at) {
  if (!isFinite(at)) return;
  const Point p = clamped(at);
  // When the cursor is already there, nothing is warped and nothing is counted as a move.
  if (mouseSink_->currentCursor() == p) return;
  mouseSink_->warp(p);
  lastCursorPos_ = p;
  lastRawPos_.reset();
  if (pointerSequenceIsActive_) {
    sequenceMovedPointer_ = true;
    ++secondaryTapAttempt_.provisionalMoves;
  }
}

void EventInjector::prepareTwoFingerContext(Point at, std::vector<Point> contacts) {
  // Kept for magnifyBegan, which consumes it.
  initialPinchContacts_ = std::move(contacts);
  prepareTwoFingerRouting(at);
}

// No up event is posted, because another source now owns the button. The suppression stops
// dragChanged from posting.
void EventInjector::relinquishDragToExternalPrimaryButton() {
  if (!isDragging_) return;
  isDragging_ = false;
  activeDragClickState_ = 0;
  activeDragPosition_.reset();
  dragSuppressed_ = true;
}

// ---- Cancellation and the pointer target ----

void EventInjector::cancelGestureMotion() {
  initialPinchContacts_.clear();
  endTouchScrollHint();
  needsSystemScrollContactBoundary_ = false;
  stopAllMomentum();
  // A scroll still in progress is closed with an ended phase at its last location before the trace
  // is completed as cancelled.
  if (scrollingAt_) {
    const Point at = *scrollingAt_;
    scrollingAt_.reset();
    postScroll(0, 0, 4, at);
  }
  completeDirectScrollTrace(true);
  pendingDirectScrollTrace_ = false;
  scrollAccumX_ = scrollAccumY_ = 0;
  momentumVX_ = momentumVY_ = 0;
  isMagnifying_ = false;
  chromePinchAnchor_.reset();
  if (magnifyBackend_) magnifyBackend_->cancel();
  isRotating_ = false;
  mapsRotationBackend_->cancel();
}

void EventInjector::cancelActiveInteraction() {
  if (isDragging_) {
    // The release falls back to the last cursor position when no drag position is known, and is
    // clamped into the current bounds.
    const Point at = clamped(activeDragPosition_.value_or(lastCursorPos_));
    mouseSink_->post(Type::leftMouseUp, at, MouseButton::left, activeDragClickState_);
    isDragging_ = false;
    activeDragClickState_ = 0;
    dragSuppressed_ = true;
  }
  activeDragPosition_.reset();
  lastRawPos_.reset();
  contextMenuAnchor_.reset();
  pointerSequenceIsActive_ = false;
  sequenceMovedPointer_ = false;
}

void EventInjector::prepareForSettingsChange() {
  // Gesture motion is stopped before the drag is released.
  cancelGestureMotion();
  cancelActiveInteraction();
}

void EventInjector::updatePointerTarget(std::optional<Rect> bounds, PointerTargetToken token) {
  // The first call only stores the token; a reset needs a previous token and a verdict from
  // shouldReset.
  if (pointerToken_ && PointerTargetToken::shouldReset(*pointerToken_, token, pointerBounds_, bounds)) {
    cancelGestureMotion();
    contextMenuAnchor_.reset();
    pointerSequenceIsActive_ = false;
    sequenceMovedPointer_ = false;
    lastPrimaryActionPosition_.reset();
    if (isDragging_ && activeDragPosition_) {
      // Released where it was, within the display it was on.
      mouseSink_->post(Type::leftMouseUp, clamped(*activeDragPosition_), MouseButton::left, activeDragClickState_);
      isDragging_ = false;
      activeDragClickState_ = 0;
      activeDragPosition_.reset();
      dragSuppressed_ = true;
    }
    lastRawPos_.reset();
  }
  // Bounds and token are stored on every call, after any release above was clamped to the old
  // bounds.
  pointerBounds_ = bounds;
  pointerToken_ = std::move(token);
}

}  // namespace orvelo
