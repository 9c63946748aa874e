#include "decoding/DispatchFlushScheduler.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace orvelo {

// Shared between the scheduler and the tasks it posts; the tasks hold it weakly, so destroying
// the scheduler makes every task still queued a no-op.
struct DispatchFlushScheduler::State {
  explicit State(std::shared_ptr<MainQueue> q) : queue(std::move(q)) {}

  const std::shared_ptr<MainQueue> queue;
  mutable std::mutex mutex;

  // Whether `action` is set; written under `mutex`, read without it by a cancel that may have
  // nothing to drop (an assembler cancels on every frame).
  std::atomic<bool> hasAction{false};

  // Guarded by `mutex`.
  // The one action that may still run (empty: none) and its deadline in queue seconds.
  Action action;
  double deadline = 0.0;
  // The queue task responsible for `action`: posted for `postedDeadline` (never later than
  // `deadline` while an action is pending). Other tasks still in the queue are superseded ones;
  // they only run `action` if it happens to be due when they fire.
  std::shared_ptr<WorkItem> posted;
  double postedDeadline = 0.0;
  std::uint64_t postedSequence = 0;

  // Posts the task that will look at the pending action at `at`. Called with `mutex` held.
  void postFor(double at, const std::shared_ptr<State>& self) {
    ++postedSequence;
    postedDeadline = at;
    const double delay = at - queue->now();
    std::weak_ptr<State> weak = self;
    posted = queue->postAfter(delay, [weak, sequence = postedSequence] {
      if (auto state = weak.lock()) state->fire(sequence, state);
    });
  }

  void fire(std::uint64_t sequence, const std::shared_ptr<State>& self) {
    Action toRun;
    {
      std::lock_guard lock(mutex);
      const bool responsible = posted && sequence == postedSequence;
      if (responsible) posted.reset();
      if (!action) return;
      // A clock tick of slack: the queue's own deadline arithmetic may round a hair early.
      constexpr double kSlackSeconds = 1e-9;
      if (deadline > queue->now() + kSlackSeconds) {
        // Pushed back since this task was posted: wait for the newest deadline.
        if (responsible) postFor(deadline, self);
        return;
      }
      toRun = std::move(action);
      action = nullptr;
      hasAction.store(false, std::memory_order_release);
    }
    toRun();
  }
};

DispatchFlushScheduler::DispatchFlushScheduler(std::shared_ptr<MainQueue> queue)
    : state_(std::make_shared<State>(std::move(queue))) {}

DispatchFlushScheduler::~DispatchFlushScheduler() {
  Action dropped;
  std::lock_guard lock(state_->mutex);
  dropped = std::move(state_->action);
  state_->action = nullptr;
  state_->hasAction.store(false, std::memory_order_release);
  if (state_->posted) state_->posted->cancel();
  state_->posted.reset();
}

void DispatchFlushScheduler::schedule(std::int64_t afterMilliseconds, Action action) {
  const double delaySeconds = afterMilliseconds > 0 ? static_cast<double>(afterMilliseconds) / 1000.0 : 0.0;
  Action superseded;  // destroyed after the lock is released: its captures may call back into us
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  const double at = s.queue->now() + delaySeconds;
  superseded = std::move(s.action);
  s.action = std::move(action);
  s.hasAction.store(static_cast<bool>(s.action), std::memory_order_release);
  s.deadline = at;
  if (!s.posted || s.postedDeadline > at) s.postFor(at, state_);
}

void DispatchFlushScheduler::cancel() {
  // Nothing to drop: no lock. A schedule() racing with this cancel on another thread is ordered
  // after it, as it could be with the lock.
  if (!state_->hasAction.load(std::memory_order_acquire)) return;
  Action dropped;
  std::lock_guard lock(state_->mutex);
  dropped = std::move(state_->action);
  state_->action = nullptr;
  state_->hasAction.store(false, std::memory_order_release);
}

}  // namespace orvelo
