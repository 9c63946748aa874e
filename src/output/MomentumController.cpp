/*
 * Runs scroll momentum on the main queue. start() stores the run and arms the first firing; each
 * firing re-arms the next through schedule() and then calls tick(). tick() decays the velocity and
 * reports it until stop() ends the run. timer_ names the one live work item, and a firing that is
 * not that item does nothing, so leftover items from earlier runs are ignored.
 */
#include "output/MomentumController.h"

#include <cmath>
#include <utility>

namespace orvelo {

std::shared_ptr<MomentumController> MomentumController::create(std::shared_ptr<MainQueue> mainQueue) {
  return std::shared_ptr<MomentumController>(new MomentumController(std::move(mainQueue)));
}

MomentumController::~MomentumController() {
  // Cancels the outstanding work item; the item's closure holds the controller only weakly.
  if (timer_) timer_->cancel();
}

void MomentumController::start(Point velocity, Point position, double decay, double threshold, TickHandler onTick,
                               StopHandler onStop) {
  velocity_ = velocity;
  position_ = position;
  decay_ = decay;
  threshold_ = threshold;
  tickHandler_ = std::move(onTick);
  onStop_ = std::move(onStop);
  // Cancelling the old item, and replacing timer_ in schedule(), leaves any earlier firing inert.
  if (timer_) timer_->cancel();
  schedule(mainQueue_->now());
}

void MomentumController::schedule(double deadline) {
  // Each firing arms the next one from its own deadline, so the ticks keep their 1/60 s rhythm;
  // firings that a busy main thread missed are skipped rather than run back to back.
  double next = deadline + kTickInterval;
  const double now = mainQueue_->now();
  // Worked: deadline 0 and now 0.04. next starts at 0.01667, which is 0.0233 late, or 1.4
  // intervals. ceil gives 2, so next becomes 0.05.
  if (next < now) next += std::ceil((now - next) / kTickInterval) * kTickInterval;
  std::weak_ptr<MomentumController> weak = weak_from_this();
  // The work item reaches its own handle through this shared slot, which is filled after postAfter
  // returns. The firing moves the handle out, breaking the cycle, and compares it with timer_.
  auto item = std::make_shared<std::shared_ptr<WorkItem>>();
  *item = mainQueue_->postAfter(next - now, [weak, next, item] {
    auto self = weak.lock();
    const std::shared_ptr<WorkItem> fired = std::move(*item);
    if (!self || self->timer_ != fired) return;
    // Re-armed before tick(), so a stop() from tick() or from its handler cancels and clears the
    // new item.
    self->schedule(next);
    self->tick();
  });
  timer_ = *item;
}

void MomentumController::tick() {
  velocity_ = velocity_ * decay_;
  if (std::fabs(velocity_.x) < threshold_ && std::fabs(velocity_.y) < threshold_) {
    if (tickHandler_) {
      // A copy is called because stop() inside the handler clears tickHandler_.
      auto handler = tickHandler_;
      handler(Point{}, position_);
    }
    stop();
    return;
  }
  if (!tickHandler_) return;
  auto handler = tickHandler_;
  if (!handler(velocity_, position_)) stop();
}

void MomentumController::stop() {
  if (!timer_) return;
  timer_->cancel();
  timer_.reset();
  velocity_ = Point{};
  tickHandler_ = nullptr;
  // onStop_ is taken out and cleared before it is called, so a start() made from inside the stop
  // handler keeps its new handler.
  auto former = std::move(onStop_);
  onStop_ = nullptr;
  if (former) former();
}

}  // namespace orvelo
