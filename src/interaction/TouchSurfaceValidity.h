#pragma once
// Whether one surface observation still describes what is under the finger: change monitoring
// is in place, the window is as it was, the touched element is as it was. Shared (by
// std::shared_ptr) by every copy of the observation, in the probe's cache and in the
// coordinator's direct interaction; change monitoring clears it from the main run loop or the
// desktop watch's queue.
//
// Every flag moves one way: monitoringReady false -> true once, windowValid and surfaceValid
// true -> false (a window change clears both). A changed surface needs a new observation with a
// new validity. Each kind of change is announced at most once.
//
// Thread-safe. The lock is held only for field reads and writes; handlers are called after it is
// released, on the thread that invalidated, so a handler may take other locks (the probe's) and
// may register handlers itself. Lock order: a probe's lock may be held while this lock is taken,
// never the other way round.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/Geometry.h"
#include "interaction/TouchInteractionScope.h"

namespace orvelo {

class TouchSurfaceValidity {
 public:
  enum class Change {
    window,   // the window moved, closed or changed; the surface is then invalid too
    surface,  // only the touched element changed
  };
  // Who listens: at most one handler each.
  enum class Consumer {
    cache,        // the probe's cache of observations
    interaction,  // the coordinator's direct interaction in progress
  };
  // Should hold its owner weakly: the validity outlives no one on purpose, but it may outlive a
  // consumer that forgot to unregister.
  using ChangeHandler = std::function<void(Change)>;

  // Flags, scope and bounds as one locked read.
  struct State {
    bool monitoringReady = false;
    bool windowValid = true;
    bool surfaceValid = true;
    TouchInteractionScope scope;
    Rect bounds;
  };

  // Monitoring not yet ready, window and surface valid, no handlers.
  TouchSurfaceValidity(TouchInteractionScope scope, Rect bounds) : scope_(std::move(scope)), bounds_(bounds) {}
  TouchSurfaceValidity(const TouchSurfaceValidity&) = delete;
  TouchSurfaceValidity& operator=(const TouchSurfaceValidity&) = delete;

  // What the validity was set up for; never changes.
  const TouchInteractionScope& scope() const { return scope_; }
  Rect bounds() const { return bounds_; }

  // Clears the flags the change concerns and, when that changed anything, calls every registered
  // handler with it. A second window change, or a surface change after either, does nothing.
  void invalidate(Change change);

  // Marks monitoring as installed and keeps `registration` alive as long as this validity lives.
  // Only the first call counts; later ones keep the first registration.
  void completeMonitoring(std::shared_ptr<const void> registration);

  // True when monitoring is ready, the window is valid, the surface is valid (or the touch has
  // committed to a motion, which tolerates a changed element but never a changed window), and
  // `scope` and `bounds` are exactly the ones this validity was set up for.
  bool validates(const TouchInteractionScope& scope, Rect bounds, bool committedMotion) const;

  // Replaces `consumer`'s handler (an empty function removes it) and leaves the other's alone.
  void setChangeHandler(ChangeHandler handler, Consumer consumer);

  bool monitoringReady() const;
  State state() const;

 private:
  mutable std::mutex mutex_;  // guards the flags, the monitor and the handlers
  const TouchInteractionScope scope_;
  const Rect bounds_;
  bool monitoringReady_ = false;
  bool windowValid_ = true;
  bool surfaceValid_ = true;
  std::shared_ptr<const void> monitor_;
  std::array<ChangeHandler, 2> handlers_;  // indexed by Consumer
};

}  // namespace orvelo
