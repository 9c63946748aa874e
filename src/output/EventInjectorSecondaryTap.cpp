// The two-finger tap's secondary click: at the centre of the fingers with the pointer moved there
// first, the submission and its evidence.

#include "output/EventInjector.h"

namespace orvelo {

void EventInjector::twoFingerTap(Point at) {
  endTouchScrollHint();
  stopAllMomentum();
  if (!pointerSequenceIsActive_) {
    SecondaryTapAttempt attempt;
    attempt.anchor = SecondaryTapAttempt::Anchor::currentPointer;
    secondaryTapAttempt_ = attempt;
  }
  const Point p = contextMenuPosition(at);
  movePointerForContextMenu(p);
  submitSecondaryTap(p);
}

Point EventInjector::contextMenuPosition(Point fingers) {
  // On a touchscreen the pointer is wherever the previous touch left it, so a menu anchored there
  // would open for another object than the one under the fingers.
  if (isFinite(fingers)) {
    secondaryTapAttempt_.anchor = SecondaryTapAttempt::Anchor::mappedTouchFallback;
    return clamped(fingers);
  }
  if (pointerSequenceIsActive_) {
    // The anchor kind set when the anchor was chosen stays.
    if (contextMenuAnchor_ && isOnTarget(*contextMenuAnchor_)) return *contextMenuAnchor_;
  } else {
    const Point cursor = mouseSink_->currentCursor();
    if (isOnTarget(cursor)) {
      secondaryTapAttempt_.anchor = SecondaryTapAttempt::Anchor::currentPointer;
      return cursor;
    }
  }
  secondaryTapAttempt_.anchor = SecondaryTapAttempt::Anchor::mappedTouchFallback;
  return clamped(fingers);
}

void EventInjector::movePointerForContextMenu(Point target) {
  // As before a scroll: applications pick the menu's object from the pointer, not the click.
  if (mouseSink_->currentCursor() == target) {
    lastCursorPos_ = target;
    return;
  }
  mouseSink_->warp(target);
  move(target);
  lastCursorPos_ = target;
  lastRawPos_.reset();
  sequenceMovedPointer_ = false;
  ++secondaryTapAttempt_.pointerRestorations;
}

void EventInjector::submitSecondaryTap(Point at) {
  secondaryTapAttempt_.cursorAlignedBeforeSubmission = mouseSink_->currentCursor() == at;
  if (usesSystemInput_) secondaryTapAttempt_.nativePrimaryButtonDownBeforeSubmission = systemPrimaryButtonDown();
  if (!mouseSink_->postSecondaryClick(at)) return;
  secondaryTapEvidence_.record(secondaryTapAttempt_);
  if (usesSystemInput_ && secondaryTapEvidence_.menuSubmissions <= 8) {
    const auto& a = secondaryTapAttempt_;
    logger_.notice(
        "Secondary tap submitted: anchor={}, primaryPresses={}, dragUpdates={}, provisionalMoves={}, "
        "restorations={}, startedAtLastPrimary={}, cursorAligned={}, nativePrimaryDown={}",
        pub(toString(a.anchor)), a.primaryPresses, a.dragUpdates, a.provisionalMoves, a.pointerRestorations,
        pub(stateText(a.beganAtLastPrimaryAction, "unknown")), a.cursorAlignedBeforeSubmission,
        pub(stateText(a.nativePrimaryButtonDownBeforeSubmission, "unobserved")));
  }
}

}  // namespace orvelo
