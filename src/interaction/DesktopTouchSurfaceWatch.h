#pragma once
// Watches the file browser's desktop surfaces, which have no accessibility window to observe:
// every kInterval seconds one window list is compared with the desktop window each watched
// observation remembers, and a window that moved, was resized, changed layer, disappeared or is
// listed twice invalidates that observation's window once, after which it is no longer watched.
// At most kCapacity observations are watched at once; the poll runs only while one is.
//
// One per process, owned by the collector's standard environment. All state lives on the watch's
// serial queue: `watch` enters it synchronously (post and wait, so it must not be called from
// that queue), `sample` and `remove` run there, and releasing a handle only schedules its removal
// there. The poll's timer is injected: a timer thread in production, a test's own trigger in
// tests (or none, and the owner calls `sample` itself).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/SerialQueue.h"
#include "interaction/TouchSurfaceValidity.h"
#include "interaction/TouchSurfaceWindow.h"

namespace orvelo {

class DesktopTouchSurfaceWatch {
 public:
  static constexpr std::string_view kQueueLabel = "com.orvelo.desktop-window-watch";
  static constexpr double kInterval = 0.2;  // seconds between polls, no leeway
  static constexpr std::size_t kCapacity = 16;

  // The on-screen windows now, front to back.
  using Snapshot = std::function<std::vector<TouchSurfaceWindow>()>;

  // A running repeating timer; destroying it stops it (no call starts after the destructor
  // returns).
  class Timer {
   public:
    virtual ~Timer() = default;
  };
  // Starts a timer calling `fire` every `interval` seconds, the first time one interval from now,
  // from any thread.
  using StartTimer = std::function<std::unique_ptr<Timer>(double interval, std::function<void()> fire)>;

  // One watched observation; releasing it ends the watch (asynchronously, on the queue).
  class Handle {
   public:
    explicit Handle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Handle() {
      if (cancel_) cancel_();
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

   private:
    std::function<void()> cancel_;
  };

  // An empty `startTimer` starts no timer: the owner polls with `sample`.
  DesktopTouchSurfaceWatch(std::shared_ptr<SerialQueue> queue, Snapshot snapshot, StartTimer startTimer);
  ~DesktopTouchSurfaceWatch();
  DesktopTouchSurfaceWatch(const DesktopTouchSurfaceWatch&) = delete;
  DesktopTouchSurfaceWatch& operator=(const DesktopTouchSurfaceWatch&) = delete;

  // A watch on its own thread queue, polled by a timer thread.
  static std::shared_ptr<DesktopTouchSurfaceWatch> standard(Snapshot snapshot);
  // A timer that runs `fire` on its own thread.
  static std::unique_ptr<Timer> startThreadTimer(double interval, std::function<void()> fire);

  // Watches `window` for `validity` (held weakly). None when kCapacity live observations are
  // watched already.
  std::unique_ptr<Handle> watch(const std::shared_ptr<TouchSurfaceValidity>& validity, TouchSurfaceWindow window);
  // One poll, on the queue.
  void sample();

  struct Core;

 private:
  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<Core> core_;
};

}  // namespace orvelo
