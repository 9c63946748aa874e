#pragma once
// The main loop as a port. All state of the device layer, coordinator, recognizer, output,
// routing, settings and UI lives on the thread that runs the main queue; other threads hand their
// results back with post(), which is safe from any thread.
//
// Implementations: LoopMainQueue (a poll() loop for the command-line programs), the Qt event
// loop in the application, and ManualMainQueue for tests (virtual time, never sleeps).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Published.h"

namespace orvelo {

// A delayed task that can be cancelled before it runs. Cancelling from any thread is safe; a task
// already running is not interrupted.
class WorkItem {
 public:
  void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Keeps a file-descriptor watch alive; destroying it stops the watch.
class FdWatch {
 public:
  virtual ~FdWatch() = default;
};

class MainQueue {
 public:
  using Task = std::function<void()>;

  virtual ~MainQueue() = default;

  // Runs `task` on the main thread after the tasks already posted. Never runs it inline.
  virtual void post(Task task) = 0;

  // Runs `task` on the main thread once `delaySeconds` have passed. A negative (or NaN) delay is
  // treated as zero: deadlines already past fire on the next turn.
  virtual std::shared_ptr<WorkItem> postAfter(double delaySeconds, Task task) = 0;
  // postAfter() under a handle the caller already has: cancelling `handle` stops the task. For
  // work that re-arms itself at a steady rate under one handle; the queues the driver runs on take
  // it without allocating (the default wraps the task and calls postAfter).
  virtual void postAfterUnder(double delaySeconds, std::shared_ptr<WorkItem> handle, Task task);

  // Calls `onReadable` on the main thread whenever `fd` has data to read (device I/O).
  // Main thread only.
  virtual std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) = 0;

  // Seconds on the clock that delays are measured against.
  virtual double now() const = 0;

  // Reports the loop's passes for as long as the subscription lives: `beforeSources` when the loop
  // starts a pass of work, `beforeWaiting` when it is about to wait again. None where this loop
  // cannot report passes (the default). Main thread only; the callbacks run on the main thread.
  virtual std::optional<Subscription> observePasses(Task beforeSources, Task beforeWaiting);
};

// Clamps a delay to a non-negative finite number of seconds.
double clampDelay(double delaySeconds);

}  // namespace orvelo
