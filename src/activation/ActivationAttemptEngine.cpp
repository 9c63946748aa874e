/*
 * Runs the attempt engine's state machine. start checks its input and hands over to tryNext, which
 * walks the candidates until one send is submitted; openWindow then arms the scheduler's timer.
 * observeContactCount and onTimeout each end an open window with a result, while cancel, a new
 * start and destruction end it without one. Every ending passes through deactivate, which advances
 * generation_ so that stale timer callbacks and re-entrant sends can tell they are out of date.
 */
#include "activation/ActivationAttemptEngine.h"

#include <algorithm>
#include <utility>

#include "decoding/DispatchFlushScheduler.h"

namespace orvelo {

std::optional<ActivationCandidate> ActivationAttemptEngine::Result::activatedCandidate() const {
  if (const auto* activated = std::get_if<Activated>(&outcome)) return activated->candidate;
  return std::nullopt;
}

// The byte layout comes from the candidate's reportBytes, and the same Activated test keeps this
// accessor in step with activatedCandidate.
std::optional<std::vector<std::uint8_t>> ActivationAttemptEngine::Result::activationBytes() const {
  if (const auto* activated = std::get_if<Activated>(&outcome)) return activated->candidate.reportBytes();
  return std::nullopt;
}

// The private Passkey lets only this class construct an engine, so each engine is owned by a
// shared_ptr and shared_from_this has an owner to find.
std::shared_ptr<ActivationAttemptEngine> ActivationAttemptEngine::create(std::shared_ptr<FlushScheduler> scheduler) {
  return std::make_shared<ActivationAttemptEngine>(Passkey{}, std::move(scheduler));
}

std::shared_ptr<ActivationAttemptEngine> ActivationAttemptEngine::onMainQueue(std::shared_ptr<MainQueue> mainQueue) {
  return create(std::make_shared<DispatchFlushScheduler>(std::move(mainQueue)));
}

ActivationAttemptEngine::ActivationAttemptEngine(Passkey, std::shared_ptr<FlushScheduler> scheduler)
    : scheduler_(std::move(scheduler)) {}

// Advancing the generation and dropping the handler mean nothing pending can deliver a result once
// destruction has begun.
ActivationAttemptEngine::~ActivationAttemptEngine() {
  ++generation_;
  onResult_ = nullptr;
  if (windowScheduled_ && scheduler_) scheduler_->cancel();
}

void ActivationAttemptEngine::start(std::vector<ActivationCandidate> candidates, std::int64_t baselineContactCount,
                                    Send send, std::int64_t timeoutPerCandidateMs, ResultHandler onResult) {
  // A send or a handler may drop the last outside reference to this engine.
  const auto keepAlive = shared_from_this();
  // A running attempt is torn down first, so its handler is dropped rather than called.
  if (isActive_) deactivate();
  if (candidates.empty()) {
    // Early exits still advance the generation and report before start returns, with no send made.
    ++generation_;
    if (onResult) onResult(Result::inconclusive(Result::EmptyCandidates{}));
    return;
  }
  // A baseline of 0 or 1 contact goes on; at 2 or more, seeing two contacts later would prove
  // nothing about any candidate.
  if (baselineContactCount > 1) {
    ++generation_;
    if (onResult) onResult(Result::inconclusive(Result::BaselineAlreadyMultiTouch{}));
    return;
  }
  candidates_ = std::move(candidates);
  currentIndex_ = 0;
  send_ = std::move(send);
  // A negative timeout is clamped, so -50 becomes a 0 ms window that still waits for the scheduler
  // to fire.
  timeoutMs_ = std::max<std::int64_t>(timeoutPerCandidateMs, 0);
  onResult_ = std::move(onResult);
  failures_.clear();
  isActive_ = true;
  tryNext();
}

// Each refused send is recorded and the loop moves on; the first submitted send stops the loop.
// With three candidates where the first is refused and the second is submitted, failures_ holds
// one entry, currentIndex_ stays at 1, and the third is never sent.
void ActivationAttemptEngine::tryNext() {
  while (isActive_ && currentIndex_ < candidates_.size()) {
    // Without a send function the attempt stays active with no window open, so only cancel or a
    // new start ends it.
    if (!send_) return;
    const std::uint64_t sentIn = generation_;
    // A copy: the send may restart the engine, which replaces the list.
    const ActivationCandidate candidate = candidates_[currentIndex_];
    // Called through a copy: a send that cancels or restarts the engine replaces send_.
    const Send send = send_;
    const ActivationSendResult result = send(candidate);
    if (!isActive_ || generation_ != sentIn) return;  // cancelled or restarted from inside the send
    if (result.isSubmitted()) {
      openWindow(candidate);
      return;
    }
    failures_.push_back(ActivationSendFailure{candidate, result.status()});
    ++currentIndex_;
  }
  // Reached when every candidate was refused. The handler and the failures are moved out before
  // deactivate clears them, so the handler may start a new attempt.
  if (!isActive_) return;
  ResultHandler handler = std::move(onResult_);
  std::vector<ActivationSendFailure> failures = std::move(failures_);
  deactivate();
  if (handler) handler(Result::inconclusive(Result::AllSendsFailed{std::move(failures)}));
}

void ActivationAttemptEngine::openWindow(const ActivationCandidate& candidate) {
  activeCandidate_ = candidate;
  touchObserved_ = false;
  maxContacts_ = 0;
  // The window takes its own token. Any later deactivate or window changes generation_, and the
  // timer lambda then does nothing.
  const std::uint64_t token = ++generation_;
  windowScheduled_ = true;
  std::weak_ptr<ActivationAttemptEngine> weak = weak_from_this();
  if (!scheduler_) return;  // no timer: only contacts or a cancel end the window
  scheduler_->schedule(timeoutMs_, [weak, token] {
    const auto self = weak.lock();
    if (self && self->isActive_ && self->generation_ == token) self->onTimeout();
  });
}

void ActivationAttemptEngine::observeContactCount(std::int64_t count) {
  // Frames before a send is submitted, or after the attempt ends, are ignored.
  if (!isActive_ || !activeCandidate_) return;
  const auto keepAlive = shared_from_this();
  if (count > 0) touchObserved_ = true;
  // Negative counts are floored at zero; for example, counts 1, -3, 1 leave maxContacts_ at 1.
  maxContacts_ = std::max({maxContacts_, count, std::int64_t{0}});
  // One contact only records that a touch happened, and the window keeps waiting for two.
  if (count < 2) return;
  ResultHandler handler = std::move(onResult_);
  ActivationCandidate candidate = std::move(*activeCandidate_);
  deactivate();
  if (handler) handler(Result::activated(std::move(candidate)));
}

void ActivationAttemptEngine::onTimeout() {
  const auto keepAlive = shared_from_this();
  // The timer has already fired, so clearing this first stops deactivate from cancelling the
  // scheduler.
  windowScheduled_ = false;
  Result::Reason reason = Result::NoTouchObserved{};
  // For example, counts 1 then 0 during the window give SingleTouchOnly{1}, while no positive
  // count gives NoTouchObserved.
  if (touchObserved_) reason = Result::SingleTouchOnly{maxContacts_};
  ResultHandler handler = std::move(onResult_);
  deactivate();
  if (handler) handler(Result::inconclusive(std::move(reason)));
}

void ActivationAttemptEngine::cancel() {
  if (isActive_) deactivate();
}

// Resets every per-attempt field and stops a pending timer. It never calls the handler, so callers
// that owe a result take onResult_ before calling this.
void ActivationAttemptEngine::deactivate() {
  ++generation_;
  if (windowScheduled_ && scheduler_) {
    scheduler_->cancel();
    windowScheduled_ = false;
  }
  isActive_ = false;
  onResult_ = nullptr;
  send_ = nullptr;
  candidates_.clear();
  activeCandidate_.reset();
  touchObserved_ = false;
  maxContacts_ = 0;
  failures_.clear();
  currentIndex_ = 0;
}

}  // namespace orvelo
