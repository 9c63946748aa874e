#pragma once
// A MainQueue for tests: posted work runs only when the test asks, and time is virtual. If a
// FakeClock is given, advancing the queue advances that clock too, so code that reads the clock
// and code that schedules on the queue agree on "now".
//
// Each task or watch callback it runs is one pass of the loop: pass observers hear
// `beforeSources` right before it and `beforeWaiting` right after it.

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/MainLoopPassObservers.h"
#include "foundation/MainQueue.h"

namespace orvelo {

class ManualMainQueue final : public MainQueue {
 public:
  explicit ManualMainQueue(std::shared_ptr<FakeClock> clock = nullptr);

  void post(Task task) override;
  std::shared_ptr<WorkItem> postAfter(double delaySeconds, Task task) override;
  void postAfterUnder(double delaySeconds, std::shared_ptr<WorkItem> handle, Task task) override;
  std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override;
  double now() const override;
  std::optional<Subscription> observePasses(Task beforeSources, Task beforeWaiting) override;

  // Runs every task that is due now, including tasks those tasks post for now. Returns how many
  // ran (cancelled items are dropped without counting).
  std::size_t runUntilIdle();

  // Moves virtual time forward by `seconds`, running each delayed task at its own deadline in
  // deadline order (ties in posting order), then everything due at the end.
  std::size_t advance(double seconds);
  // The same up to the given uptime (not before now): a long run in steps, each ending on a
  // time worked out once, ends where a single advance would.
  std::size_t advanceTo(double uptime);

  // Runs the fd watch callbacks registered for `fd` (as if it became readable). Returns how many.
  std::size_t signalReadable(int fd);
  // Runs the watch callbacks of every watched descriptor that really is readable (or closed),
  // waiting at most `waitMilliseconds` for one to become so: for tests over real sockets and
  // pipes, whose peer may be another thread. Returns how many ran.
  std::size_t runReadable(int waitMilliseconds = 0);

  // Tasks not yet run (cancelled ones excluded).
  std::size_t pendingCount() const;
  // Deadline of the earliest pending delayed task, if any.
  std::optional<double> nextDeadline() const;

 private:
  struct Entry {
    double deadline;
    std::uint64_t sequence;
    std::shared_ptr<WorkItem> item;  // null for post(): nothing can cancel it
    Task task;
    bool isCancelled() const { return item && item->isCancelled(); }
  };
  // Orders the heap so that its front is the earliest deadline, ties in posting order.
  static bool runsLater(const Entry& a, const Entry& b);
  void push(Entry entry);
  // Takes the earliest task due at `at`; when none is, and `settleWhenIdle`, moves time to `at`.
  bool popDue(double at, Entry& out, bool settleWhenIdle);
  void runPass(const Task& task);
  void setNow(double t);

  mutable std::mutex mutex_;
  std::shared_ptr<FakeClock> clock_;
  std::atomic<double> now_;  // written under mutex_, read without it
  std::uint64_t sequence_ = 0;
  std::vector<Entry> entries_;  // a binary heap by runsLater
  struct WatchRecord;
  std::shared_ptr<std::vector<std::shared_ptr<WatchRecord>>> watches_;
  MainLoopPassObservers passes_;
};

}  // namespace orvelo
