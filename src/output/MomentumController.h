#pragma once
// The decaying velocity behind scroll momentum. Once started, a repeating timer on the main queue
// (every 1/60 s, holding the controller weakly) multiplies the velocity by the decay and hands it
// to the tick handler, until the velocity falls below the threshold on both axes, the handler
// answers false, or stop() is called. The position never changes: every tick reports where the
// scroll ended.
//
// Owned through std::shared_ptr (the timer finds the controller through a weak reference, so a
// destroyed controller simply stops ticking). Main thread only.

#include <functional>
#include <memory>

#include "foundation/Geometry.h"
#include "foundation/MainQueue.h"

namespace orvelo {

class MomentumController : public std::enable_shared_from_this<MomentumController> {
 public:
  // Velocity in points per tick and the fixed position; answers whether to keep going.
  using TickHandler = std::function<bool(Point velocity, Point position)>;
  using StopHandler = std::function<void()>;

  static constexpr double kTickInterval = 1.0 / 60.0;  // seconds

  static std::shared_ptr<MomentumController> create(std::shared_ptr<MainQueue> mainQueue);
  ~MomentumController();
  MomentumController(const MomentumController&) = delete;
  MomentumController& operator=(const MomentumController&) = delete;

  // Stores the values and handlers and starts the repeating timer. A run already in progress
  // keeps its timer slot: callers stop it first.
  void start(Point velocity, Point position, double decay, double threshold, TickHandler onTick, StopHandler onStop);

  // One step: decays the velocity; below the threshold on both axes the tick handler sees (0, 0)
  // once and the run stops; otherwise the handler sees the velocity (a missing handler keeps the
  // timer running) and the run stops when it answers false.
  void tick();

  // Only while a timer runs: cancels it, zeroes the velocity, drops both handlers, then calls the
  // former stop handler once.
  void stop();

  bool isRunning() const { return timer_ != nullptr; }
  Point velocity() const { return velocity_; }

 private:
  explicit MomentumController(std::shared_ptr<MainQueue> mainQueue) : mainQueue_(std::move(mainQueue)) {}
  // Arms the next firing `kTickInterval` after `deadline` (main-queue seconds).
  void schedule(double deadline);

  std::shared_ptr<MainQueue> mainQueue_;
  std::shared_ptr<WorkItem> timer_;  // null: no timer
  Point velocity_{};
  Point position_{};
  double decay_ = 0.95;
  double threshold_ = 0.5;
  TickHandler tickHandler_;
  StopHandler onStop_;
};

}  // namespace orvelo
