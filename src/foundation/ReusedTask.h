#pragma once
// One main-queue task posted again and again without a heap allocation per post, for work
// posted once per input report or frame. The queue gets a reference to the callable kept here,
// which fits std::function's inline storage where a lambda holding a weak_ptr does not.
//
// Each post() runs the callable once, in posting order with every other post()ed task. The
// callable stays alive for every posting that can still run: when the ReusedTask goes while
// postings wait (or while it runs), one last task posted behind them keeps the callable until
// they have run, so the callable must check that what it works on is still there (a weak_ptr).
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/MainQueue.h"

namespace orvelo {

class ReusedTask final {
 public:
  ReusedTask(std::shared_ptr<MainQueue> queue, std::function<void()> run)
      : queue_(std::move(queue)), body_(std::make_shared<Body>(std::move(run))) {}
  ~ReusedTask() {
    if (body_->waiting > 0 || body_->running > 0) queue_->post([keep = std::move(body_)] {});
  }
  ReusedTask(const ReusedTask&) = delete;
  ReusedTask& operator=(const ReusedTask&) = delete;

  void post() {
    ++body_->waiting;
    queue_->post(std::ref(*body_));
  }

 private:
  struct Body {
    explicit Body(std::function<void()> task) : run(std::move(task)) {}
    void operator()() {
      --waiting;
      ++running;
      run();
      --running;
    }
    std::function<void()> run;
    std::size_t waiting = 0;  // postings not run yet
    std::size_t running = 0;  // runs under way (a run may run the queue)
  };

  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<Body> body_;
};

}  // namespace orvelo
