#pragma once
// Synthesized input events: the record event output builds, and the port through which such a
// record reaches the window system's input stream.
//
// Event output works the way the window system's event services do: it first asks the port to
// create an event of one kind, fills in the fields it needs, then posts it. Creation is where an
// output says whether it can carry an event at all (an X connection that has gone away, an output
// without any backend): a creation call that answers nothing is the "event cannot be created"
// case every caller already handles by posting nothing. Posting itself has no result.
//
// Coordinates are event coordinates (origin top-left of the primary display, y down) in points.
// Implementations translate what their backend has no field for; the record carries everything
// event output sets, so the simulation and the tests can see it.
//
// Main thread only, like every caller of it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "ports/DesktopIntent.h"
#include "ports/EventFlags.h"

namespace orvelo {

enum class MouseButton : std::uint32_t {
  left = 0,
  right = 1,
  center = 2,
};

enum class ScrollUnit : std::uint32_t {
  pixel = 0,
  line = 1,
};

// One synthesized event. Fields that do not belong to the event's type keep their zero values.
struct SynthEvent {
  // The event types event output uses, with the event services' numbers.
  enum class Type : std::uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    rotate = 18,
    scrollWheel = 22,
  };

  Type type = Type::mouseMoved;
  // Event coordinates, points. Mouse events are created at their position; every other kind is
  // created at (0, 0) and placed by its caller where the position matters.
  Point location{};
  MouseButton button = MouseButton::left;
  // The click count of a mouse event; none leaves the system's own count.
  std::optional<std::int64_t> clickState{};
  EventFlags flags = 0;
  // Virtual key code (ANSI layout) of key and flags-changed events.
  std::uint16_t keyCode = 0;
  // The user-data field: the creating source's user data, where the process marker travels.
  std::int64_t userData = 0;

  // Scroll-wheel events. Axis 1 is vertical, axis 2 horizontal.
  bool isContinuous = false;
  // Phase of a gesture scroll: began 1, changed 2, ended 4, cancelled 8, may begin 128; 0 on
  // momentum events and plain wheel clicks.
  std::int64_t scrollPhase = 0;
  // Momentum phase (begin 1, continue 2, end 3) and its option phase; 0 when unset.
  std::int64_t momentumPhase = 0;
  std::int64_t momentumOptionPhase = 0;
  // Deltas in points and in fixed point (the wheel delta with its fraction).
  double pointDeltaAxis1 = 0;
  double pointDeltaAxis2 = 0;
  double fixedPtDeltaAxis1 = 0;
  double fixedPtDeltaAxis2 = 0;
  ScrollUnit units = ScrollUnit::pixel;
  // Wheels in use (1...3) and their deltas in `units`; wheels beyond the count stay 0.
  std::uint32_t wheelCount = 0;
  std::int32_t wheel1 = 0;
  std::int32_t wheel2 = 0;
  std::int32_t wheel3 = 0;

  // The angle of a rotate event, radians, as gesture recognition reported it.
  double rotation = 0;

  friend bool operator==(const SynthEvent&, const SynthEvent&) = default;
};

// Types 1...6: the mouse events made by createMouseEvent.
constexpr bool isMouseEventType(SynthEvent::Type type) {
  const auto number = static_cast<std::uint32_t>(type);
  return number >= 1 && number <= 6;
}

// Where created events take their defaults from. A source whose state follows the HID system
// gives its events the modifier flags currently held; a private source starts from none. Its
// user data is copied into every event made from it.
struct EventSource {
  enum class State : std::int32_t {
    privateState = -1,
    hidSystem = 1,
  };

  State state = State::hidSystem;
  std::int64_t userData = 0;

  friend bool operator==(const EventSource&, const EventSource&) = default;
};

class EventOutput {
 public:
  virtual ~EventOutput() = default;

  // Creation, one call per kind, each from an optional source. The event carries the source's
  // user data (0 without a source) and the modifier flags currently held (none from a private
  // source). Nothing means this output cannot carry that event now.

  // A mouse event of type 1...6 at `location` (any other type is never created).
  std::optional<SynthEvent> createMouseEvent(const std::optional<EventSource>& source, SynthEvent::Type type,
                                             Point location, MouseButton button);
  // A key-down (type 10) or key-up (type 11) of `keyCode`.
  std::optional<SynthEvent> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                bool keyDown);
  // A scroll-wheel event (type 22) of 1...3 wheels (any other count is never created); the
  // phases, deltas and continuity are left for the caller to set.
  std::optional<SynthEvent> createScrollWheelEvent(const std::optional<EventSource>& source, ScrollUnit units,
                                                   std::uint32_t wheelCount, std::int32_t wheel1,
                                                   std::int32_t wheel2 = 0, std::int32_t wheel3 = 0);
  // An event of `type` with nothing else set (rotate and flags-changed events start here).
  std::optional<SynthEvent> createEvent(const std::optional<EventSource>& source, SynthEvent::Type type);

  // Hands the event to the system's input stream, at the point where hardware events enter it.
  virtual void post(const SynthEvent& event) = 0;
  // Does what the desktop does for a gesture's meaning, as one whole: a chord presses its
  // modifiers once around its key. Nothing to create first; an output that cannot carry it now
  // drops it.
  virtual void postIntent(const DesktopIntent& intent) = 0;
  // Moves the visible cursor without posting an event.
  virtual void warp(Point location) = 0;
  // The cursor position; none when the output cannot tell.
  virtual std::optional<Point> cursorPosition() const = 0;
  // Whether the primary (left) button is down in the combined state of every input source;
  // none when the output cannot tell.
  virtual std::optional<bool> primaryButtonDown() const = 0;
  // The modifier flags currently held.
  virtual EventFlags modifierFlags() const = 0;

 protected:
  // Asked once per creation request that got past the argument checks: whether an event of
  // `type` can be created now.
  virtual bool canCreate(SynthEvent::Type type) = 0;

 private:
  std::optional<SynthEvent> created(const std::optional<EventSource>& source, SynthEvent::Type type);
};

template <>
struct EnumText<SynthEvent::Type> {
  using E = SynthEvent::Type;
  static constexpr std::array<std::pair<E, std::string_view>, 11> entries{{
      {E::leftMouseDown, "leftMouseDown"},
      {E::leftMouseUp, "leftMouseUp"},
      {E::rightMouseDown, "rightMouseDown"},
      {E::rightMouseUp, "rightMouseUp"},
      {E::mouseMoved, "mouseMoved"},
      {E::leftMouseDragged, "leftMouseDragged"},
      {E::keyDown, "keyDown"},
      {E::keyUp, "keyUp"},
      {E::flagsChanged, "flagsChanged"},
      {E::rotate, "rotate"},
      {E::scrollWheel, "scrollWheel"},
  }};
};

template <>
struct EnumText<MouseButton> {
  static constexpr std::array<std::pair<MouseButton, std::string_view>, 3> entries{{
      {MouseButton::left, "left"},
      {MouseButton::right, "right"},
      {MouseButton::center, "center"},
  }};
};

template <>
struct EnumText<ScrollUnit> {
  static constexpr std::array<std::pair<ScrollUnit, std::string_view>, 2> entries{{
      {ScrollUnit::pixel, "pixel"},
      {ScrollUnit::line, "line"},
  }};
};

}  // namespace orvelo
