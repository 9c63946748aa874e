/*
 * Turns rotation deltas into Option-arrow key presses. changed() adds each delta to the carried
 * remainder, and when the sum reaches a whole threshold step it posts one key-down and keeps the
 * matching key-up in pendingRelease_. That key-up is posted either by release(), which the
 * scheduler runs after the delay (or which runs at once when there is no scheduler), or by
 * cancel(). cancel() also clears the counters, the remainder and the pacing time. The press number
 * ties each scheduled release to its own press.
 */
#include "output/MapsRotationBackend.h"

#include <cmath>
#include <utility>

#include "foundation/Saturating.h"

namespace orvelo {

std::shared_ptr<MapsRotationBackend> MapsRotationBackend::make(Dependencies dependencies) {
  return std::shared_ptr<MapsRotationBackend>(new MapsRotationBackend(std::move(dependencies)));
}

MapsRotationBackend::MapsRotationBackend(Dependencies dependencies)
    : settings_(dependencies.settings),
      output_(std::move(dependencies.output)),
      source_(EventSource{dependencies.sourceState}),
      postEvent_(InteractionEventIdentity::poster(std::move(dependencies.postEvent))),
      clock_(std::move(dependencies.clock)),
      commandInterval_(std::move(dependencies.commandInterval)),
      modifierFlags_(std::move(dependencies.modifierFlags)),
      releaseScheduler_(std::move(dependencies.releaseScheduler)) {
  InteractionEventIdentity::tag(*source_);
}

MapsRotationBackend::~MapsRotationBackend() { cancel(); }

void MapsRotationBackend::changed(double angle) {
  const double threshold = settings_.rotateThresholdRadians.get();
  // A non-finite angle, a non-finite threshold or a threshold that is not positive cancels: a held
  // key is released and the accumulation starts over.
  if (!std::isfinite(angle) || !std::isfinite(threshold) || threshold <= 0) {
    cancel();
    return;
  }
  if (angle == 0) return;
  const double sum = angle + remainingAngle_;
  if (!std::isfinite(sum)) {
    cancel();
    return;
  }
  // Remainder with the sign of the sum; whole steps beyond the one press made below are dropped.
  remainingAngle_ = std::fmod(sum, threshold);
  // Worked: with threshold 0.2, remainder 0.05 and angle 0.5, the sum is 0.55, steps is
  // trunc(2.75) = 2 and the remainder becomes 0.15. One press is made and the second step is lost.
  // A sum of -0.55 gives steps -2 and remainder -0.15.
  const double steps = std::trunc(sum / threshold);
  if (steps == 0 || pendingRelease_) return;

  const double now = clock_ ? clock_() : NAN;
  const double interval = commandInterval_ ? commandInterval_() : NAN;
  if (!std::isfinite(interval) || interval < 0) return;
  // The first press after cancel() has no previous time, so the interval never holds it back.
  if (lastSubmission_ && now - *lastSubmission_ < interval) return;

  const bool right = steps > 0;
  const std::uint16_t key = right ? kKeyRightArrow : kKeyLeftArrow;
  auto down = output_->createKeyboardEvent(source_, key, true);
  auto up = output_->createKeyboardEvent(source_, key, false);
  // If either event cannot be created, nothing is posted, but the remainder already updated above
  // stays.
  if (!down || !up) return;
  // The key-down carries only Option. The key-up takes its flags from modifierFlags_ when that is
  // given, and otherwise keeps the flags it was created with.
  down->flags = EventFlag::option;
  if (modifierFlags_) up->flags = modifierFlags_(*up);

  // The key-up is stored before the key-down goes out, so isKeyHeld() is true and later steps are
  // refused until it is released.
  pendingRelease_ = *up;
  const std::uint64_t press = ++pressNumber_;
  postEvent_(*down);
  if (releaseScheduler_) {
    std::weak_ptr<MapsRotationBackend> weak = weak_from_this();
    // The callback holds the backend weakly, so a destroyed backend is not kept alive. It passes
    // its own press number, so release() ignores it if a newer press has been made.
    releaseScheduler_->schedule(kReleaseDelayMilliseconds, [weak, press] {
      if (auto self = weak.lock()) self->release(press);
    });
  } else {
    // Without a timer the key is released at once rather than left held.
    release(press);
  }
  // Counts presses whose key-down was posted, saturating rather than overflowing.
  saturatingIncrement(right ? rightPairs_ : leftPairs_);
  lastSubmission_ = now;
}

void MapsRotationBackend::release(std::uint64_t press) {
  // Posts only for the latest press while its key-up is still pending; a late timer or a release
  // after cancel() does nothing.
  if (!pendingRelease_ || press != pressNumber_) return;
  const SynthEvent up = *pendingRelease_;
  pendingRelease_.reset();
  postEvent_(up);
}

void MapsRotationBackend::cancel() {
  // Cancels the scheduled release, and posts any key-up still pending here at once, so the key is
  // not left down.
  if (releaseScheduler_) releaseScheduler_->cancel();
  if (pendingRelease_) {
    const SynthEvent up = *pendingRelease_;
    pendingRelease_.reset();
    postEvent_(up);
  }
  leftPairs_ = 0;
  rightPairs_ = 0;
  remainingAngle_ = 0;
  lastSubmission_.reset();
}

}  // namespace orvelo
