#pragma once
// The windows' view of the real coordinator: reads its published properties into one
// UiCoordinatorState and forwards every operation unchanged. Holds the coordinator weakly: once
// it is gone the state reads as the default and operations do nothing.
//
// Main thread only.

#include <memory>

#include "app/UiCoordinator.h"

namespace orvelo {

class HIDManager;

class HIDManagerUiCoordinator final : public UiCoordinator {
 public:
  explicit HIDManagerUiCoordinator(std::weak_ptr<HIDManager> manager) : manager_(std::move(manager)) {}

  UiCoordinatorState state() const override;
  Subscription subscribeWillChange(std::function<void()> handler) const override;
  void setTouchCapturePaused(bool paused) override;

 private:
  std::weak_ptr<HIDManager> manager_;
};

}  // namespace orvelo
