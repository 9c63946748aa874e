#pragma once
// The port for one delayed action that a newer request supersedes or a cancel drops: "run this
// once, N milliseconds from now, unless something newer came first". The element-value frame
// assembler uses it as its watchdog; the gesture recognizer, event output, coordinator and
// touch-mode activation use it for their own timers. Consumers see only this interface, so a
// caller may hand in any implementation (DispatchFlushScheduler on the main queue in the
// application, ManualFlushScheduler from tests/support in tests).
//
// Contract every implementation keeps:
// - at most one action can still run: the one from the most recent schedule(), and only if no
//   cancel() followed it (repeated scheduling is a debounce);
// - an action never runs inside schedule() or cancel(), even with a delay of 0 or less;
// - once cancel() has returned on the thread the actions run on, no earlier action runs; owners
//   rely on this when they cancel from their destructor;
// - destroying the scheduler drops whatever is pending;
// - an action may call schedule() or cancel() on the same scheduler.
//
// Consumers hold it as std::shared_ptr<FlushScheduler> (absent: no timer).

#include <cstdint>
#include <functional>

namespace orvelo {

class FlushScheduler {
 public:
  using Action = std::function<void()>;

  virtual ~FlushScheduler() = default;

  // Runs `action` once, `afterMilliseconds` from now (a negative delay counts as 0), superseding
  // every action scheduled earlier on this scheduler.
  virtual void schedule(std::int64_t afterMilliseconds, Action action) = 0;

  // Supersedes every action scheduled so far. Harmless with nothing pending.
  virtual void cancel() = 0;
};

}  // namespace orvelo
