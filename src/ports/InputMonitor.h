#pragma once
// The user's real pointer and keyboard input as the system reports it, for the parts that must
// notice when someone other than the touch pipeline drives the pointer. Global monitors see the
// input other applications receive; local monitors see the input this application receives (and
// only observe it: a local monitor never swallows an event). Both report the same event record.
//
// An event the program posted itself carries the process marker (InteractionEventIdentity) in
// `userData`, the event-source user-data field.
//
// Main thread: monitors are added and removed there and their handlers are called there.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "foundation/Geometry.h"

namespace orvelo {

class InputMonitor {
 public:
  enum class EventType {
    leftMouseDown,
    leftMouseUp,
    rightMouseDown,
    rightMouseUp,
    mouseMoved,
    leftMouseDragged,
    rightMouseDragged,
    keyDown,
    flagsChanged,
    scrollWheel,
    otherMouseDown,
    otherMouseUp,
    otherMouseDragged,
  };

  struct Event {
    EventType type = EventType::mouseMoved;
    Point location{};                 // global points, y down
    std::optional<double> timestamp;  // seconds of system uptime; none when the system gave none
    std::int64_t userData = 0;        // the event-source user-data field

    friend bool operator==(const Event&, const Event&) = default;
  };

  // Identifies one installed monitor; only meaningful to the port that returned it.
  struct Token {
    std::uint64_t value = 0;
    friend bool operator==(const Token&, const Token&) = default;
  };

  using Handler = std::function<void(const Event&)>;

  virtual ~InputMonitor() = default;

  // Installs a monitor for `types`; none when the system refuses one.
  virtual std::optional<Token> addGlobal(std::span<const EventType> types, Handler handler) = 0;
  virtual std::optional<Token> addLocal(std::span<const EventType> types, Handler handler) = 0;
  // Removes an installed monitor; an unknown or already removed token is ignored.
  virtual void remove(Token token) = 0;

  // The mouse buttons held now (bit 0 the primary button) and the keyboard modifier flags.
  virtual std::uint32_t pressedMouseButtons() const = 0;
  virtual std::uint64_t modifierFlags() const = 0;
};

// Left-button events: the only ones that tell the primary button's state.
constexpr bool suppliesPrimaryButtonState(InputMonitor::EventType type) {
  switch (type) {
    case InputMonitor::EventType::leftMouseDown:
    case InputMonitor::EventType::leftMouseUp:
    case InputMonitor::EventType::leftMouseDragged:
      return true;
    case InputMonitor::EventType::rightMouseDown:
    case InputMonitor::EventType::rightMouseUp:
    case InputMonitor::EventType::mouseMoved:
    case InputMonitor::EventType::rightMouseDragged:
    case InputMonitor::EventType::keyDown:
    case InputMonitor::EventType::flagsChanged:
    case InputMonitor::EventType::scrollWheel:
    case InputMonitor::EventType::otherMouseDown:
    case InputMonitor::EventType::otherMouseUp:
    case InputMonitor::EventType::otherMouseDragged:
      return false;
  }
  return false;
}

}  // namespace orvelo
