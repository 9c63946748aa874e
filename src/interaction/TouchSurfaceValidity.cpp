#include "interaction/TouchSurfaceValidity.h"

#include <cstddef>
#include <utility>

namespace orvelo {

namespace {
std::size_t slot(TouchSurfaceValidity::Consumer consumer) {
  switch (consumer) {
    case TouchSurfaceValidity::Consumer::cache:
      return 0;
    case TouchSurfaceValidity::Consumer::interaction:
      return 1;
  }
  return 0;
}
}  // namespace

void TouchSurfaceValidity::invalidate(Change change) {
  std::array<ChangeHandler, 2> handlers;
  {
    std::lock_guard lock(mutex_);
    switch (change) {
      case Change::surface:
        if (!surfaceValid_) return;
        surfaceValid_ = false;
        break;
      case Change::window:
        if (!windowValid_) return;
        windowValid_ = false;
        surfaceValid_ = false;
        break;
    }
    handlers = handlers_;
  }
  for (const auto& handler : handlers) {
    if (handler) handler(change);
  }
}

void TouchSurfaceValidity::completeMonitoring(std::shared_ptr<const void> registration) {
  std::shared_ptr<const void> unused;  // released after the lock, should its owner call back
  std::lock_guard lock(mutex_);
  if (monitoringReady_) {
    unused = std::move(registration);
    return;
  }
  monitor_ = std::move(registration);
  monitoringReady_ = true;
}

bool TouchSurfaceValidity::validates(const TouchInteractionScope& scope, Rect bounds, bool committedMotion) const {
  // Scope and bounds never change, so they are compared outside the lock: comparing window
  // elements asks the accessibility port, and nothing calls out while the lock is held.
  if (!(scope_ == scope) || !(bounds_ == bounds)) return false;
  std::lock_guard lock(mutex_);
  return monitoringReady_ && windowValid_ && (surfaceValid_ || committedMotion);
}

void TouchSurfaceValidity::setChangeHandler(ChangeHandler handler, Consumer consumer) {
  ChangeHandler previous;  // destroyed after the lock: it may own objects whose teardown locks
  std::lock_guard lock(mutex_);
  previous = std::exchange(handlers_[slot(consumer)], std::move(handler));
}

bool TouchSurfaceValidity::monitoringReady() const {
  std::lock_guard lock(mutex_);
  return monitoringReady_;
}

TouchSurfaceValidity::State TouchSurfaceValidity::state() const {
  std::lock_guard lock(mutex_);
  return State{monitoringReady_, windowValid_, surfaceValid_, scope_, bounds_};
}

}  // namespace orvelo
