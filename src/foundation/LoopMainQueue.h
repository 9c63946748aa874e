#pragma once
// A real main loop for the command-line programs: poll() over the watched descriptors and an
// eventfd that a post writes to while the loop waits (a post made while it runs is seen before
// it waits again). run() returns after stop().
//
// A pass is the work between two waits: pass observers hear `beforeSources` when run() starts and
// each time poll() returns, and `beforeWaiting` right before each poll().

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>

#include "foundation/Clock.h"
#include "foundation/MainLoopPassObservers.h"
#include "foundation/MainQueue.h"

namespace orvelo {

class LoopMainQueue final : public MainQueue {
 public:
  explicit LoopMainQueue(std::shared_ptr<const Clock> clock = SystemClock::shared());
  ~LoopMainQueue() override;
  LoopMainQueue(const LoopMainQueue&) = delete;
  LoopMainQueue& operator=(const LoopMainQueue&) = delete;

  void post(Task task) override;
  std::shared_ptr<WorkItem> postAfter(double delaySeconds, Task task) override;
  void postAfterUnder(double delaySeconds, std::shared_ptr<WorkItem> handle, Task task) override;
  std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override;
  double now() const override { return clock_->uptime(); }
  std::optional<Subscription> observePasses(Task beforeSources, Task beforeWaiting) override;

  // Runs the loop on the calling thread (which becomes the main thread) until stop().
  void run();
  // Makes run() return after the current task. Safe from any thread.
  void stop();

 private:
  struct Timer {
    double deadline;
    std::uint64_t sequence;
    std::shared_ptr<WorkItem> item;  // null for post(): nothing can cancel it
    Task task;
    bool isCancelled() const { return item && item->isCancelled(); }
  };
  // Orders the heap so that its front is the earliest deadline, ties in posting order.
  static bool runsLater(const Timer& a, const Timer& b);
  void push(Timer timer);
  bool popDue(Timer& out);
  int pollTimeoutMs();
  struct Watch {
    int fd;
    Task callback;
    bool active;
  };
  bool takeWake();
  void wake();
  void drainWake();

  std::shared_ptr<const Clock> clock_;
  int wakeFd_ = -1;
  std::mutex mutex_;
  std::vector<Timer> timers_;  // a binary heap by runsLater
  std::uint64_t sequence_ = 0;
  bool stopRequested_ = false;
  bool waiting_ = false;  // in poll(), or about to be; under mutex_
  bool woken_ = false;    // the wake for this wait is written; under mutex_
  std::shared_ptr<std::vector<std::shared_ptr<Watch>>> watches_;
  // Main thread only.
  std::vector<std::shared_ptr<Watch>> snapshot_;
  std::vector<pollfd> fds_;
  MainLoopPassObservers passes_;
};

}  // namespace orvelo
