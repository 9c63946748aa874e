#pragma once
// What a gesture means to the desktop, as this system names it: event output hands these to the
// event output port (EventOutput::postIntent), and each output turns them into what its desktop
// does for them (a key chord, a session lock, or nothing where the desktop has no common way).
//
// Most meanings are named; a key shortcut without a name of ours (a stored binding no row of the
// binding table names) travels as its key and modifiers. Pure values; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/Result.h"
#include "ports/EventFlags.h"

namespace orvelo {

enum class DesktopAction : std::uint8_t {
  back,
  forward,
  overview,
  applicationWindows,
  workspaceLeft,
  workspaceRight,
  lockScreen,
  undo,
  closeWindow,
  confirm,
  zoomIn,
  zoomOut,
  notifications,
};

// A key with modifiers: the virtual key code (ANSI layout) and the modifier flags, as stored.
struct KeyShortcut {
  std::uint16_t keyCode = 0;
  EventFlags modifiers = 0;
  friend bool operator==(const KeyShortcut&, const KeyShortcut&) = default;
};

using DesktopIntent = std::variant<DesktopAction, KeyShortcut>;

// One row of the binding table: a stored key binding and the intent it means.
struct KeyBinding {
  std::uint16_t keyCode = 0;
  EventFlags flags = 0;
  DesktopAction action = DesktopAction::back;
};

// The one table from a stored key binding (virtual key code and exactly these flags) to its
// intent; a binding no row names is a shortcut of its own key and flags.
DesktopIntent intentOfBinding(std::uint16_t keyCode, EventFlags flags);

// Every row of that table, in table order.
std::span<const KeyBinding> keyBindings();

// One stable line for the simulation's output: "intent back", "intent workspaceRight",
// "lock requested", "shortcut key 24 flags 0x100000".
std::string describe(const DesktopIntent& intent);

template <>
struct EnumText<DesktopAction> {
  using A = DesktopAction;
  static constexpr std::array<std::pair<A, std::string_view>, 13> entries{{
      {A::back, "back"},
      {A::forward, "forward"},
      {A::overview, "overview"},
      {A::applicationWindows, "applicationWindows"},
      {A::workspaceLeft, "workspaceLeft"},
      {A::workspaceRight, "workspaceRight"},
      {A::lockScreen, "lockScreen"},
      {A::undo, "undo"},
      {A::closeWindow, "closeWindow"},
      {A::confirm, "confirm"},
      {A::zoomIn, "zoomIn"},
      {A::zoomOut, "zoomOut"},
      {A::notifications, "notifications"},
  }};
};

}  // namespace orvelo
