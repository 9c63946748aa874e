#include "app/HIDManagerUiCoordinator.h"

#include "coordinator/HIDManager.h"

namespace orvelo {

UiCoordinatorState HIDManagerUiCoordinator::state() const {
  const auto manager = manager_.lock();
  if (!manager) return {};
  return {
      .isConnected = manager->isConnected().get(),
      .hasDetectedTouchscreen = manager->hasDetectedTouchscreen().get(),
      .touchCapturePaused = manager->touchCapturePaused().get(),
  };
}

Subscription HIDManagerUiCoordinator::subscribeWillChange(std::function<void()> handler) const {
  const auto manager = manager_.lock();
  if (!manager) return {};
  return manager->subscribeWillChange(std::move(handler));
}

void HIDManagerUiCoordinator::setTouchCapturePaused(bool paused) {
  if (const auto manager = manager_.lock()) manager->setTouchCapturePaused(paused);
}

}  // namespace orvelo
