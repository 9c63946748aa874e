#pragma once
// A scripted coordinator for the view models: a test sets the published state (will-change is
// announced first, as the real coordinator does) and reads back every operation the views asked
// for, in order. Operations act like the coordinator's: a capture request equal to the current
// state is recorded and otherwise ignored.

#include <vector>

#include "app/UiCoordinator.h"

namespace orvelo::testing {

class FakeUiCoordinator final : public UiCoordinator {
 public:
  UiCoordinatorState state() const override { return state_; }
  Subscription subscribeWillChange(std::function<void()> handler) const override {
    return willChange_.subscribe(std::move(handler));
  }
  void setTouchCapturePaused(bool paused) override {
    capturePausedRequests.push_back(paused);
    if (state_.touchCapturePaused == paused) return;
    auto next = state_;
    next.touchCapturePaused = paused;
    setState(next);
  }

  void setState(const UiCoordinatorState& state) {
    willChange_.emit();
    state_ = state;
  }

  // Every setTouchCapturePaused argument, in order.
  std::vector<bool> capturePausedRequests;

 private:
  UiCoordinatorState state_;
  Signal<> willChange_;
};

}  // namespace orvelo::testing
