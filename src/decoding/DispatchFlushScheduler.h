#pragma once
// FlushScheduler on a MainQueue: actions run on that queue (in the application, the main
// thread), one after another with all other work of the queue.
//
// Threading: schedule() and cancel() are safe from any thread; the shared request state is
// guarded by a mutex, and actions run after it has been released, so an action may schedule or
// cancel again. Lock order: this scheduler's mutex, then the queue's own.
//
// Cost: a stream of requests whose deadlines only move later (a watchdog pushed back by every
// input value) reuses the task already posted on the queue instead of posting one per request;
// when that task comes due early it re-posts itself for the newest deadline. So a debounce
// costs a mutex and a clock read per request, and one queue task per period.

#include <cstdint>
#include <memory>

#include "decoding/FlushScheduler.h"
#include "foundation/MainQueue.h"

namespace orvelo {

class DispatchFlushScheduler final : public FlushScheduler {
 public:
  explicit DispatchFlushScheduler(std::shared_ptr<MainQueue> queue);
  // Drops the pending action and withdraws the task posted for it.
  ~DispatchFlushScheduler() override;
  DispatchFlushScheduler(const DispatchFlushScheduler&) = delete;
  DispatchFlushScheduler& operator=(const DispatchFlushScheduler&) = delete;

  void schedule(std::int64_t afterMilliseconds, Action action) override;
  void cancel() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvelo
