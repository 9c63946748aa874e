#pragma once
// A FlushScheduler for tests: nothing runs until the test says so. fire() runs the pending action
// at once; advance() moves a virtual millisecond clock and runs the pending action when its delay
// has passed (including actions scheduled by actions, within the same advance). Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "decoding/FlushScheduler.h"
#include "foundation/Saturating.h"

namespace orvelo {

class ManualFlushScheduler final : public FlushScheduler {
 public:
  void schedule(std::int64_t afterMilliseconds, Action action) override {
    ++scheduleCount_;
    const std::int64_t delay = afterMilliseconds > 0 ? afterMilliseconds : 0;
    pending_ = Pending{afterMilliseconds, saturatingAdd(nowMs_, delay), std::move(action)};
  }

  void cancel() override {
    ++cancelCount_;
    pending_.reset();
  }

  bool isPending() const { return pending_.has_value(); }

  // The delay the pending request asked for, as given (negative included); nothing when idle.
  std::optional<std::int64_t> pendingDelayMs() const {
    return pending_ ? std::optional<std::int64_t>(pending_->requestedMs) : std::nullopt;
  }

  // Runs the pending action now, whatever its delay. The request is cleared first, so the action
  // may schedule again. Returns whether an action ran.
  bool fire() {
    if (!pending_) return false;
    Action action = std::move(pending_->action);
    pending_.reset();
    action();
    return true;
  }

  // Moves the virtual clock on by `milliseconds`, running each request at its own deadline.
  // Returns how many actions ran.
  std::size_t advance(std::int64_t milliseconds) {
    const std::int64_t target = saturatingAdd(nowMs_, milliseconds > 0 ? milliseconds : std::int64_t{0});
    std::size_t ran = 0;
    while (pending_ && pending_->deadlineMs <= target) {
      nowMs_ = pending_->deadlineMs;
      fire();
      ++ran;
    }
    nowMs_ = target;
    return ran;
  }

  std::int64_t nowMs() const { return nowMs_; }
  std::size_t scheduleCount() const { return scheduleCount_; }
  std::size_t cancelCount() const { return cancelCount_; }

 private:
  struct Pending {
    std::int64_t requestedMs;
    std::int64_t deadlineMs;
    Action action;
  };
  std::optional<Pending> pending_;
  std::int64_t nowMs_ = 0;
  std::size_t scheduleCount_ = 0;
  std::size_t cancelCount_ = 0;
};

}  // namespace orvelo
