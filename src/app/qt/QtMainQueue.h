#pragma once
// The main queue on Qt's event loop (the tray application's loop). The thread that creates it,
// after the QApplication, is the main thread.
//
// - post(): FIFO, never inline, from any thread: tasks wait in a locked list and one posted
//   event runs those that were waiting when it arrives; a task posted meanwhile runs on a later
//   turn.
// - postAfter(): the deadline is taken from the injected clock when the call is made; a delay of
//   zero (or a negative or NaN one) joins the post() order, a later one becomes a precise
//   single-shot timer. A cancelled item never runs. Any thread.
// - watchReadable(): a read notifier on the descriptor, for as long as the watch lives.
// - now(): the injected clock's uptime, like LoopMainQueue.
// - observePasses(): the event dispatcher's awake and about-to-block announcements.
//
// Destroy it on the main thread, before the QApplication; tasks still waiting are dropped.

#include <memory>

#include "foundation/Clock.h"
#include "foundation/MainQueue.h"

namespace orvelo {

class QtMainQueue final : public MainQueue {
 public:
  explicit QtMainQueue(std::shared_ptr<const Clock> clock = SystemClock::shared());
  ~QtMainQueue() override;
  QtMainQueue(const QtMainQueue&) = delete;
  QtMainQueue& operator=(const QtMainQueue&) = delete;

  void post(Task task) override;
  std::shared_ptr<WorkItem> postAfter(double delaySeconds, Task task) override;
  std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override;
  double now() const override { return clock_->uptime(); }
  std::optional<Subscription> observePasses(Task beforeSources, Task beforeWaiting) override;

 private:
  struct Shared;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvelo
