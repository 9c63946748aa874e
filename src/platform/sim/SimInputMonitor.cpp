// The scripted input monitors.

#include "platform/sim/SimInputMonitor.h"

#include <algorithm>

namespace orvelo {

// Refused requests are counted too but use no token. Tokens start at 1 and only rise, so a removed
// token is never handed out again.
std::optional<InputMonitor::Token> SimInputMonitor::add(std::span<const EventType> types, Handler handler,
                                                        bool local) {
  ++installRequests_;
  if (local ? refusesLocal_ : refusesGlobal_) return std::nullopt;
  const std::uint64_t value = nextToken_++;
  monitors_[value] = Monitor{local, std::vector<EventType>(types.begin(), types.end()),
                             std::make_shared<const Handler>(std::move(handler))};
  return Token{value};
}

// An unknown or already removed token changes nothing and is not counted.
void SimInputMonitor::remove(Token token) {
  if (monitors_.erase(token.value) > 0) ++removals_;
}

// Types are checked at send time, and each matching monitor gets its own task. Because tokens are
// never reused, the contains() check drops the event for a removed monitor.
void SimInputMonitor::send(const Event& event, bool local) {
  for (const auto& [value, monitor] : monitors_) {
    if (monitor.local != local) continue;
    if (std::find(monitor.types.begin(), monitor.types.end(), event.type) == monitor.types.end()) continue;
    // Delivered only while the monitor is still installed when the queue runs the task.
    queue_->post([weak = weak_from_this(), value = value, handler = monitor.handler, event] {
      const auto self = weak.lock();
      if (self && self->monitors_.contains(value)) (*handler)(event);
    });
  }
}

std::size_t SimInputMonitor::count(bool local) const {
  return static_cast<std::size_t>(
      std::count_if(monitors_.begin(), monitors_.end(), [local](const auto& entry) { return entry.second.local == local; }));
}

}  // namespace orvelo
