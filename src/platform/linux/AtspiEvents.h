#pragma once
// Which AT-SPI events stand for which accessibility notification. The core asks for notifications
// by their platform-neutral names ("AXMoved", "AXUIElementDestroyed"…); AT-SPI applications emit
// D-Bus signals (org.a11y.atspi.Event.Window.Activate, Event.Object.StateChanged "focused"…),
// and only the events some listener has registered with the registry, by the registry's event
// names ("window:activate", "object:state-changed:focused"). This table joins the three.
//
// Pure; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

// One kind of AT-SPI event the observers listen for.
enum class AtspiEventKind {
  windowActivated,       // a window became the active one
  windowDeactivated,     // a window stopped being the active one (closed, or another took over)
  windowCreated,         // a window (or dialog) appeared
  windowDestroyed,       // a window was destroyed
  windowMinimized,       // a window was minimized
  boundsChanged,         // an object moved or changed size
  childrenChanged,       // an object gained or lost children (the layout changed)
  focused,               // an object took the keyboard focus
  defunct,               // an object no longer exists (its application says so)
  hidden,                // an object stopped showing (closed, scrolled away, its window hidden)
  textSelectionChanged,  // a text object's selection changed
};

template <>
struct EnumText<AtspiEventKind> {
  static constexpr std::array<std::pair<AtspiEventKind, std::string_view>, 11> entries{{
      {AtspiEventKind::windowActivated, "windowActivated"},
      {AtspiEventKind::windowDeactivated, "windowDeactivated"},
      {AtspiEventKind::windowCreated, "windowCreated"},
      {AtspiEventKind::windowDestroyed, "windowDestroyed"},
      {AtspiEventKind::windowMinimized, "windowMinimized"},
      {AtspiEventKind::boundsChanged, "boundsChanged"},
      {AtspiEventKind::childrenChanged, "childrenChanged"},
      {AtspiEventKind::focused, "focused"},
      {AtspiEventKind::defunct, "defunct"},
      {AtspiEventKind::hidden, "hidden"},
      {AtspiEventKind::textSelectionChanged, "textSelectionChanged"},
  }};
};

// How one kind reaches us: the registry's name for it, and the signal that carries it. A signal
// of StateChanged carries the state in its first argument and whether it was set in the second.
struct AtspiEventSignal {
  std::string_view registryEvent;  // "window:activate"
  // A further registration the kind needs, empty when none: Qt (6.4) sends a window's
  // deactivation only while someone listens for activations.
  std::string_view companionEvent;
  std::string_view interface;      // "org.a11y.atspi.Event.Window"
  std::string_view member;         // "Activate"
  std::string_view state;          // StateChanged only: "focused"; empty otherwise
  std::int32_t stateValue = 0;     // StateChanged only: the second argument that counts (1 set, 0 cleared)
};

const AtspiEventSignal& atspiEventSignal(AtspiEventKind kind);

// The kind a received signal stands for: `detail` and `detail1` are the signal's first two
// arguments (read only for StateChanged). None for a signal no kind stands for.
std::optional<AtspiEventKind> classifyAtspiSignal(std::string_view interface, std::string_view member,
                                                  std::string_view detail, std::int32_t detail1);

// The kinds that stand for `notification`; empty for a notification AT-SPI has no event for.
std::span<const AtspiEventKind> atspiEventsFor(std::string_view notification);

// Whether `kind` stands for `notification` (so an event of that kind is delivered as it).
bool atspiEventMeans(AtspiEventKind kind, std::string_view notification);

}  // namespace orvelo
