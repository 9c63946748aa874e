#pragma once
// What the windows of the application see of the coordinator: one value of the published state
// they draw (`UiCoordinatorState`), the will-change announcement that marks them for a redraw,
// and the operations they call. HIDManagerUiCoordinator forwards to the real coordinator; tests
// script a fake. Views take this interface only, so a view model is tested without a device
// layer. Later views add the fields and operations they read to the state and the interface.
//
// Main thread only.

#include <functional>

#include "foundation/Published.h"

namespace orvelo {

struct UiCoordinatorState {
  bool isConnected = false;
  bool hasDetectedTouchscreen = false;
  bool touchCapturePaused = false;
  friend bool operator==(const UiCoordinatorState&, const UiCoordinatorState&) = default;
};

class UiCoordinator {
 public:
  virtual ~UiCoordinator() = default;

  // The published state now.
  virtual UiCoordinatorState state() const = 0;
  // Heard before any published value of the coordinator changes (the old value still in place).
  virtual Subscription subscribeWillChange(std::function<void()> handler) const = 0;

  // Pauses (true) or resumes (false) touch capture; a request equal to the current state is
  // ignored by the coordinator. Pausing hands every touchscreen back to the system.
  virtual void setTouchCapturePaused(bool paused) = 0;
};

}  // namespace orvelo
