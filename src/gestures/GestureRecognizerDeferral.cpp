// The recognizer's side of a deferred interaction decision. When a finger lands the coordinator
// may need longer than a frame or two to find out what is under it; the sequence's frames are held
// back meanwhile (at most kDeferralLimit seconds) and replayed once the decision arrives, each with
// its own arrival time as "now", so the states step exactly as if the behaviour had been known at
// touch-down. A released still tap on a file object can be published as a click before the
// decision; the memory of a completed file click is kept while the pointer stays on the object.

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Saturating.h"
#include "gestures/GestureRecognizer.h"
#include "gestures/MapsRotation.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

// Frontmost application for which chooseNavigationForNewContact turns two-finger navigation off;
// only an exact match counts.
constexpr std::string_view kMusicApplicationID = "com.apple.Music";

}  // namespace

// MARK: Choosing the behaviour

void GestureRecognizer::chooseNavigationForNewContact(std::optional<std::string_view> bundleID) {
  // This guard is what limits the three choosing calls to onContactSequenceBegan; outside it the
  // context keeps its earlier values.
  if (!beginningSequence_) return;
  ctx_.supportsMapPivot = usesMapsRotationShortcuts(ctx_.settings, bundleID);
  // No frontmost application (nullopt) permits two-finger navigation; any other bundle ID than the
  // Music one permits it too.
  ctx_.permitsTwoFingerNavigation = !bundleID || *bundleID != kMusicApplicationID;
}

void GestureRecognizer::chooseInteractionForNewContact(const TouchInteractionDecision& decision,
                                                       std::optional<TouchInteractionScope> scope,
                                                       std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity) {
  if (!beginningSequence_) return;
  // The last sequence's held frames were settled before this one began (see process()); a
  // deferral pending here was started earlier in this same callback, and the choice replaces it.
  if (deferredDeadline_ && !abandonDeferredInteraction()) return;
  // Only the decision's effective behaviour is kept in the context.
  ctx_.singleFingerBehavior = decision.effective;
  ctx_.interactionScope = std::move(scope);
  ctx_.fileObjectIdentity = std::move(fileObjectIdentity);
}

void GestureRecognizer::deferInteractionForNewContact(bool retainReleasedTap) {
  if (!beginningSequence_) return;
  // A deferral started earlier in this same callback is given up for this one. A reset meanwhile
  // leaves nothing to defer.
  if (deferredDeadline_ && !abandonDeferredInteraction()) return;
  // Clears the timer flag of any earlier deferral so that the new deadline gets its own timer once
  // scheduleActionIfNeeded runs.
  deferredTimerScheduled_ = false;
  retainReleasedObjectTap_ = retainReleasedTap;
  // For example, a touch-down at now 10.0 gives a deadline of 10.1; the first frame arriving at or
  // after 10.1 gives the deferral up in holdForDeferredInteraction.
  deferredDeadline_ = ctx_.now() + kDeferralLimit;
}

// MARK: Holding frames

bool GestureRecognizer::isAwaitingReleasedInteractionEvidence() const {
  // A deferral with no held frames yet answers false; a held empty frame at the back means the
  // lift has already been held.
  return deferredDeadline_ && !deferredFrames_.empty() && deferredFrames_.back().points.empty();
}

bool GestureRecognizer::deferredContactMoved() const {
  // Only a sequence that began with exactly one contact can count as moved.
  if (deferredFrames_.empty() || deferredFrames_.front().points.size() != 1) return false;
  const auto [id, first] = deferredFrames_.front().points.front();
  // Each later held frame is checked for that contact; frames without it are skipped. Starting at
  // (100,100), a frame at (105,106) is about 7.8 away and does not count, one at (100,108) is
  // exactly 8 and does.
  return std::any_of(deferredFrames_.begin() + 1, deferredFrames_.end(), [&](const DeferredFrame& held) {
    const auto point = held.points.find(id);
    return point && distance(*point, first) >= kDeferredMotionDistance;
  });
}

bool GestureRecognizer::holdForDeferredInteraction(const GestureFrame& frame, const Rect& screen) {
  // No pending deferral: the frame goes through normal processing.
  if (!deferredDeadline_) return false;
  // Past the deadline the held frames are replayed with the classic decision; this frame is then
  // processed normally unless a reset interrupted the replay, which ends its processing here.
  if (ctx_.now() >= *deferredDeadline_) {
    if (onDeferredInteractionExpired) onDeferredInteractionExpired();
    return !abandonDeferredInteraction();
  }
  const bool lastHeldEmpty = !deferredFrames_.empty() && deferredFrames_.back().points.empty();
  bool mayWait = false;
  // One contact may wait unless the lift was already held; an empty frame may wait after a held
  // lift, after motion, or when a released tap is retained; two or more contacts never wait and
  // give the deferral up.
  if (frame.size() == 1) {
    // Contacts after a held lift begin another sequence, which this deferral cannot hold.
    mayWait = !lastHeldEmpty;
  } else if (frame.empty()) {
    mayWait = lastHeldEmpty || deferredContactMoved() || retainReleasedObjectTap_;
  }
  // With 128 frames already held, the next frame gives the deferral up instead of becoming the
  // 129th.
  if (!mayWait || deferredFrames_.size() >= kMaxDeferredFrames) return !abandonDeferredInteraction();

  // Repeated empty frames after a held lift are not stored again, so the lift stays the last held
  // frame and the count does not grow.
  if (!(frame.empty() && lastHeldEmpty)) deferredFrames_.push_back(DeferredFrame{frame, screen, ctx_.now()});
  // Arms the timer for the pending deadline, so the deferral ends even when no further frame
  // arrives.
  scheduleActionIfNeeded();
  return true;
}

// MARK: Ending the deferral

void GestureRecognizer::resolveDeferredInteraction(const TouchInteractionDecision& decision,
                                                   std::optional<TouchInteractionScope> scope,
                                                   std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity) {
  // The answer about an interrupting reset is not needed here; without a pending deferral nothing
  // happens.
  settleDeferredInteraction(decision, std::move(scope), std::move(fileObjectIdentity));
}

bool GestureRecognizer::abandonDeferredInteraction() {
  // No deferral counts as settled, so callers carry on with their own choice.
  if (!deferredDeadline_) return true;
  // The callback may reset the recognizer, which draws a new generation; a changed generation
  // means nothing is left to settle.
  const Uuid generation = actionGeneration_;
  if (onDeferredInteractionAbandoned) onDeferredInteractionAbandoned();
  if (actionGeneration_ != generation) return false;
  // Giving up means the classic behaviour with no scope and no file object identity.
  return settleDeferredInteraction(TouchInteractionDecision::classicWithoutEvidence(), std::nullopt, nullptr);
}

bool GestureRecognizer::settleDeferredInteraction(const TouchInteractionDecision& decision,
                                                  std::optional<TouchInteractionScope> scope,
                                                  std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity) {
  if (!deferredDeadline_) return true;
  // The deferral is cleared before any replay, so frames stepped below, and re-entrant calls from
  // their handlers, are never held again.
  deferredDeadline_.reset();
  deferredTimerScheduled_ = false;
  retainReleasedObjectTap_ = false;
  ctx_.singleFingerBehavior = decision.effective;
  ctx_.interactionScope = scope;
  ctx_.fileObjectIdentity = fileObjectIdentity;
  std::vector<DeferredFrame> held;
  // Swapping leaves deferredFrames_ empty while the held frames are replayed from the local copy.
  held.swap(deferredFrames_);

  if (!earlyFinderClick_) {
    for (const auto& frame : held) {
      // Each replayed frame sees its own arrival time as "now", so timed rules such as tap time
      // measure real intervals.
      ctx_.replayTime = frame.time;
      const Uuid generation = actionGeneration_;
      const GestureState current = state_;
      // The step starts from a copy; its result is kept only if no reset happened meanwhile, so
      // the idle state a reset set up is not overwritten.
      GestureState next = current.handle(frame.points, frame.screen, ctx_);
      if (actionGeneration_ != generation) {
        ctx_.replayTime.reset();
        return false;
      }
      state_ = std::move(next);
      if (state_.hasCommittedMotion()) hasCommittedMotion_ = true;
    }
    ctx_.replayTime.reset();
    // The lift was held, so the sequence's end is reported only now, after the replay has stepped
    // its frames.
    if (!held.empty() && held.back().points.empty() && onContactSequenceEnded) {
      const Uuid generation = actionGeneration_;
      onContactSequenceEnded();
      if (actionGeneration_ != generation) return false;
    }
    scheduleActionIfNeeded();
    return true;
  }

  // After an early file click the held frames are not replayed: the click is already published,
  // and the state is rebuilt from it.
  const EarlyFinderClick click = *earlyFinderClick_;
  earlyFinderClick_.reset();
  state_ = IdleState{};
  // Only a click that was submitted, with double tap enabled, leaves an after-tap state for a
  // possible second click; otherwise the state stays idle.
  if (click.submitted && ctx_.settings.enableDoubleTap.get()) {
    switch (decision.effective) {
      case GestureContext::Behavior::classic:
        state_ = AfterTapState{.at = click.point,
                               .time = click.release,
                               .firstDelivered = true,
                               .doubleClickInterval = ctx_.objectDoubleClickInterval,
                               .status = "After Tap"};
        break;
      case GestureContext::Behavior::directObject:
        state_ = DirectObjectAfterTapState{.at = click.point,
                                           .time = click.release,
                                           .firstDelivered = true,
                                           .scope = std::move(scope),
                                           .identity = std::move(fileObjectIdentity),
                                           .status = "Idle"};
        break;
      case GestureContext::Behavior::directNavigation:
      case GestureContext::Behavior::suppressed:
        break;
    }
  }
  // An early click needs a held lift, so the sequence's end is reported here.
  const Uuid generation = actionGeneration_;
  if (onContactSequenceEnded) onContactSequenceEnded();
  if (actionGeneration_ != generation) return false;
  scheduleActionIfNeeded();
  return true;
}

// MARK: The early file click

bool GestureRecognizer::submitReleasedFinderTapIfReady() {
  // Needs a retaining deferral with no early click yet whose last held frame is the lift.
  if (!retainReleasedObjectTap_ || earlyFinderClick_ || !isAwaitingReleasedInteractionEvidence()) return false;
  if (!ctx_.settings.enableTap.get()) return false;
  const DeferredFrame& first = deferredFrames_.front();
  if (first.points.empty()) return false;
  const auto [id, point] = first.points.front();
  // The lift's arrival time. A touch at 2.00 and a lift at 2.15 with a tap time of 0.2 pass; a
  // negative or NaN interval fails through the negated comparisons.
  const double release = deferredFrames_.back().time;
  const TouchExperience feel = ctx_.experience();
  if (!(release >= first.time) || !(release - first.time < feel.tapTime)) return false;

  // Every held frame except the final lift must hold only the first contact, within the smaller of
  // the feel's tap movement and 8 points of where it began.
  const double tolerance = std::min(feel.tapMovement, kDeferredMotionDistance);
  for (auto held = deferredFrames_.begin(); held + 1 != deferredFrames_.end(); ++held) {
    if (held->points.size() != 1) return false;
    const auto position = held->points.find(id);
    if (!position || !(distance(*position, point) < tolerance)) return false;
  }

  if (const auto* afterClick = state_.as<DirectObjectAfterTapState>()) {
    // Still inside the double-click window, the decision settles this as the second click.
    if (first.time - afterClick->time >= 0 && first.time - afterClick->time < ctx_.objectDoubleClickInterval) {
      return false;
    }
  } else if (!state_.is<IdleState>()) {
    return false;
  }

  const Uuid generation = actionGeneration_;
  // Bus handlers run synchronously and may reset the recognizer; a new generation drops the click
  // record.
  ctx_.publish(GestureEvent::objectClick(point, 1));
  if (actionGeneration_ != generation) return false;
  // An unset submission handler counts as success.
  const bool submitted = ctx_.fileClickSubmissionSucceeded ? ctx_.fileClickSubmissionSucceeded() : true;
  if (actionGeneration_ != generation) return false;
  // Recording the click makes settleDeferredInteraction skip the replay and rebuild the state from
  // the click.
  earlyFinderClick_ = EarlyFinderClick{point, release, submitted};
  return true;
}

// MARK: Completed file clicks

std::optional<Point> GestureRecognizer::pendingFileClickAnchor() const {
  const auto* afterClick = state_.as<DirectObjectAfterTapState>();
  // Needs a clicked file object identity and an elapsed time in [0, objectDoubleClickInterval).
  if (!afterClick || !afterClick->identity) return std::nullopt;
  const double elapsed = ctx_.now() - afterClick->time;
  if (!(elapsed >= 0 && elapsed < ctx_.objectDoubleClickInterval)) return std::nullopt;
  return afterClick->at;
}

bool GestureRecognizer::retainCompletedFileClickForPointerMove(
    Point point, const std::function<std::optional<TouchSurfaceApplication>()>& currentApplication) {
  // Only with no contacts down and no pending deferral.
  if (!previousPositions_.empty() || deferredDeadline_) return false;
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
  const auto* afterClick = state_.as<DirectObjectAfterTapState>();
  // The click's scope must equal the current interaction scope.
  if (!afterClick || !afterClick->scope || !ctx_.interactionScope || !(*afterClick->scope == *ctx_.interactionScope)) {
    return false;
  }
  const TouchInteractionScope& scope = *afterClick->scope;
  if (!afterClick->identity) return false;
  const FileObjectMenuIdentity& identity = *afterClick->identity;
  const TouchSurfaceWindow& window = identity.window;
  // The clicked object's window must be the scope's window: same process, window ID and native
  // identity.
  if (window.pid != scope.applicationPID || window.id != scope.windowID ||
      !(window.nativeIdentity == scope.nativeWindowIdentity)) {
    return false;
  }
  // The original click and the new point must both lie in the object's bounds; the new point must
  // also be within the root and window bounds.
  if (!identity.objectBounds.contains(afterClick->at) || !identity.objectBounds.contains(point) ||
      !identity.rootBounds.contains(point) || !window.bounds.contains(point)) {
    return false;
  }
  const double elapsed = ctx_.now() - afterClick->time;
  if (!(elapsed >= 0 && elapsed < ctx_.objectDoubleClickInterval)) return false;
  // The application is asked only after every cheaper check has passed; it must match the window's
  // process and the scope's application ID.
  if (!currentApplication) return false;
  const auto application = currentApplication();
  if (!application || application->pid != window.pid || application->id != scope.applicationID) return false;
  // The count saturates at its maximum instead of wrapping.
  fileClickDecisionEvidence_.pointerMovesWithinCompletedFile =
      saturatingAdd<std::uint64_t>(fileClickDecisionEvidence_.pointerMovesWithinCompletedFile, 1);
  return true;
}

void GestureRecognizer::discardCompletedObjectClickHistory() {
  // Any other state is left as it is.
  if (state_.is<DirectObjectAfterTapState>()) state_ = IdleState{};
}

// MARK: Object-menu drag

void GestureRecognizer::resolveObjectMenuDrag(const Uuid& token, bool accepted) {
  const auto* pending = state_.as<PendingObjectMenuDragState>();
  // Stale answers are ignored: another token, other than exactly one contact down, or a contact
  // other than the one that asked.
  if (!pending || pending->token != token || previousPositions_.size() != 1 ||
      !previousPositions_.contains(pending->id)) {
    return;
  }
  const PendingObjectMenuDragState menu = *pending;
  // Rejected, or dragging turned off: the menu stays open and the sequence is done.
  if (!(accepted && ctx_.settings.enableDrag.get())) {
    state_ = CompletedDirectMenuState{.committedMotion = true, .status = "Menu opened"};
    return;
  }
  const Uuid generation = actionGeneration_;
  // The drag begins where the menu gesture started; a reset by a handler ends this here.
  ctx_.publish(GestureEvent::dragBegan(menu.start));
  if (actionGeneration_ != generation) return;
  // The first drag step falls due kStepInterval after now; scheduleActionIfNeeded below arms the
  // timer for it.
  state_ = StartingObjectDragState{.id = menu.id,
                                   .firstMovement = menu.firstMovement,
                                   .current = menu.current,
                                   .submitted = menu.start,
                                   .firstSubmitted = false,
                                   .deadline = ctx_.now() + StartingObjectDragState::kStepInterval,
                                   .committedMotion = true,
                                   .status = "Starting drag"};
  hasCommittedMotion_ = true;
  scheduleActionIfNeeded();
}

}  // namespace orvelo
