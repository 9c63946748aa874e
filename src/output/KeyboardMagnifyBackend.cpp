/*
 * Drives pinch zoom as key presses. magnifyChanged turns each change into whole steps through the
 * accumulator, then takes one of two paths: with application shortcuts it posts at most one paced
 * key, checking a browser page's status first; otherwise it posts one key per step and starts a
 * repeat timer that keeps pressing the pending direction. cancel() resets the per-gesture state
 * and runs on begin, on end and on unusable input; magnifyEnded also releases Command in generic
 * mode.
 */
#include "output/KeyboardMagnifyBackend.h"

#include <algorithm>
#include <cmath>

namespace orvelo {

// Built only through here because the repeat timer needs weak_from_this, which works only on a
// backend owned by a shared_ptr.
std::shared_ptr<KeyboardMagnifyBackend> KeyboardMagnifyBackend::make(Dependencies dependencies) {
  return std::shared_ptr<KeyboardMagnifyBackend>(new KeyboardMagnifyBackend(std::move(dependencies)));
}

KeyboardMagnifyBackend::KeyboardMagnifyBackend(Dependencies dependencies)
    : settings_(dependencies.settings),
      output_(std::move(dependencies.output)),
      queue_(std::move(dependencies.queue)),
      inputPreferences_(std::move(dependencies.inputPreferences)),
      src_(EventSource{dependencies.sourceState}),
      postEvent_(InteractionEventIdentity::poster(std::move(dependencies.postEvent))),
      modifierFlags_(std::move(dependencies.modifierFlags)),
      clock_(std::move(dependencies.clock)) {
  // Tagged so every event created from the source already carries the process marker.
  InteractionEventIdentity::tag(*src_);
}

// Cancels the pending repeat work item along with the timer.
KeyboardMagnifyBackend::~KeyboardMagnifyBackend() { stopRepeat(); }

EventFlags KeyboardMagnifyBackend::genericFlags() const {
  return requiresShift ? EventFlag::command | EventFlag::shift : EventFlag::command;
}

void KeyboardMagnifyBackend::magnifyBegan(Point) { cancel(); }

// Resets all per-gesture state, the browser page status function included, so the injector has to
// set that again after magnifyBegan.
void KeyboardMagnifyBackend::cancel() {
  chromePageStatus = nullptr;
  stopRepeat();
  accumulator_.remaining = 0;
  lastPreviewStepAt_.reset();
  previewMotionWasPositive_.reset();
  pendingDirection_ = PendingDirection::none;
  didSubmitChange_ = false;
}

void KeyboardMagnifyBackend::magnifyChanged(Point, double x) {
  didSubmitChange_ = false;
  const bool shortcuts = usesApplicationShortcuts();

  double step = settings_.magnifyStep();
  // Application shortcuts take half a step until a key has been posted in the gesture. Outside
  // Photos a fast change shrinks the step: x = 0.1 keeps 0.8 of it, x of 0.25 or more keeps half.
  if (shortcuts) step *= lastPreviewStepAt_ ? 1.0 : 0.5;
  // Fast pinches need less motion per key, at most half.
  if (!usesPhotosShortcuts) step *= 1 - std::min(2 * std::fabs(x), 0.5);

  double now = 0;
  bool ready = true;
  // Pacing: a key may follow the previous one only after 0.09 s, or in Photos after half the
  // user's key repeat delay when that is longer (a 0.5 s delay gives 0.25 s).
  if (shortcuts) {
    now = clock_();
    double minimumInterval = kMinimumShortcutInterval;
    if (usesPhotosShortcuts && inputPreferences_) {
      minimumInterval = std::max(0.5 * inputPreferences_->keyRepeatDelay(), kMinimumShortcutInterval);
    }
    ready = !lastPreviewStepAt_ || now - *lastPreviewStepAt_ >= minimumInterval;
  }

  // In shortcut mode a reversal discards the remainder of the old direction instead of spending
  // motion to bring it back.
  if (shortcuts && std::isfinite(x) && x != 0) {
    if (previewMotionWasPositive_ && *previewMotionWasPositive_ != (x > 0)) accumulator_.remaining = 0;
    previewMotionWasPositive_ = x > 0;
  }

  // Turning around stops the repeat of the old direction at once; it restarts for the new one
  // when that direction reaches a whole step.
  if (!shortcuts && std::isfinite(x) && x != 0 && pendingDirection_ != PendingDirection::none &&
      (x > 0) != (pendingDirection_ == PendingDirection::zoomIn)) {
    stopRepeat();
  }

  // While not ready the accumulator drops whole steps and keeps only the fraction, so motion
  // during the pacing interval is not stored up.
  const bool canSubmit = !shortcuts || (ready && x != 0);
  const auto steps = accumulator_.consume(x, step, canSubmit);
  // An unusable sum or step ends everything, the repeat included.
  if (!steps) {
    cancel();
    return;
  }
  const std::int64_t n = *steps;
  if (n == 0) return;
  const std::uint16_t key = n < 0 ? kKeyMinus : kKeyEquals;

  // n may exceed one here, but a single key is posted; the equals key always gets Shift as well.
  if (shortcuts) {
    if (usesChromePageShortcuts) {
      if (!chromePageStatus) return;
      // recheck skips this change; changed drops the status function, so no key goes to that page
      // again until the injector sets one.
      switch (chromePageStatus()) {
        case ChromePageZoomTarget::ReceiverStatus::current:
          break;
        case ChromePageZoomTarget::ReceiverStatus::recheck:
          return;
        case ChromePageZoomTarget::ReceiverStatus::changed:
          chromePageStatus = nullptr;
          return;
      }
    }
    const EventFlags flags =
        requiresShift || key == kKeyEquals ? EventFlag::command | EventFlag::shift : EventFlag::command;
    didSubmitChange_ = postKey(key, flags);
    // Only a posted key restarts the pacing interval.
    if (didSubmitChange_) lastPreviewStepAt_ = now;
    return;
  }

  const auto direction = n < 0 ? PendingDirection::zoomOut : PendingDirection::zoomIn;
  // A new direction stops the old repeat; the repeat reads pendingDirection_ at each tick, so once
  // restarted it presses the new key.
  if (direction != pendingDirection_) stopRepeat();
  pendingDirection_ = direction;
  const EventFlags flags = genericFlags();
  bool posted = false;
  // One press per step; any successful press counts as submitted and starts the repeat.
  for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i) posted = postKey(key, flags) || posted;
  didSubmitChange_ = posted;
  if (posted) startRepeatIfNeeded(direction);
}

void KeyboardMagnifyBackend::magnifyEnded(Point) {
  cancel();
  // Application shortcuts already set their modifiers on each key-up.
  if (usesApplicationShortcuts()) return;
  // Releases Command, which the generic shortcuts left logically held between keys.
  auto release = output_->createKeyboardEvent(src_, kKeyLeftCommand, false);
  if (!release) return;
  release->type = SynthEvent::Type::flagsChanged;
  release->flags = 0;
  postEvent_(*release);
}

// Both events are created before either is posted, so a failed creation posts nothing. In generic
// mode the key-up keeps the flags, which leaves Command logically held until magnifyEnded; with
// application shortcuts and no modifierFlags function the key-up keeps the flags it was created
// with.
bool KeyboardMagnifyBackend::postKey(std::uint16_t keyCode, EventFlags flags) {
  auto down = output_->createKeyboardEvent(src_, keyCode, true);
  auto up = output_->createKeyboardEvent(src_, keyCode, false);
  if (!down || !up) return false;
  down->flags = flags;
  if (!usesApplicationShortcuts()) {
    up->flags = flags;
  } else if (modifierFlags_) {
    // The shortcut must not leave Command or Shift logically held after it.
    up->flags = modifierFlags_(*up);
  }
  postEvent_(*down);
  postEvent_(*up);
  return true;
}

void KeyboardMagnifyBackend::startRepeatIfNeeded(PendingDirection) {
  // No main queue means no repeat; an existing timer keeps running whatever the direction.
  if (repeatTimer_ || !queue_) return;
  repeatTimer_ = std::make_shared<RepeatTimer>();
  scheduleRepeatTick(repeatTimer_, kRepeatDelay, false);
}

void KeyboardMagnifyBackend::scheduleRepeatTick(const std::shared_ptr<RepeatTimer>& timer, double delay,
                                                bool posts) {
  // Weak captures: a destroyed backend or a released timer makes the callback do nothing.
  std::weak_ptr<KeyboardMagnifyBackend> weak = weak_from_this();
  std::weak_ptr<RepeatTimer> weakTimer = timer;
  timer->item = queue_->postAfter(delay, [weak, weakTimer, posts] {
    auto self = weak.lock();
    auto tick = weakTimer.lock();
    if (!self || !tick) return;
    self->repeatTick(tick, posts);
  });
}

void KeyboardMagnifyBackend::repeatTick(const std::shared_ptr<RepeatTimer>& timer, bool posts) {
  // A stale timer, replaced or stopped, cancels its own work and stops rescheduling.
  if (timer != repeatTimer_) {
    if (timer->item) timer->item->cancel();
    return;
  }
  // The end of the initial delay only turns the timer into the repeating one; keys come with
  // each interval after it.
  scheduleRepeatTick(timer, kRepeatInterval, true);
  // The first tick, at 0.2 s, posts nothing, so the first repeated key comes at 0.28 s and then
  // every 0.08 s.
  if (!posts) return;
  switch (pendingDirection_) {
    case PendingDirection::none:
      return;
    case PendingDirection::zoomIn:
      postKey(kKeyEquals, genericFlags());
      return;
    case PendingDirection::zoomOut:
      postKey(kKeyMinus, genericFlags());
      return;
  }
}

// Cancelling the item and dropping the pointer both make any tick already queued find itself
// stale.
void KeyboardMagnifyBackend::stopRepeat() {
  if (repeatTimer_ && repeatTimer_->item) repeatTimer_->item->cancel();
  repeatTimer_.reset();
}

}  // namespace orvelo
