/*
 * Holds the one table from stored key bindings to named desktop actions, its lookup, and a text
 * form of intents. intentOfBinding scans the rows for an exact key-code and flag match and turns
 * anything unmatched into a KeyShortcut carrying the raw key and flags. describe renders either
 * kind as a single line.
 */
#include "ports/DesktopIntent.h"

#include <algorithm>
#include <cstdio>

namespace orvelo {

namespace {

constexpr EventFlags kCommand = EventFlag::command;
constexpr EventFlags kControl = EventFlag::control;
constexpr EventFlags kCommandShift = EventFlag::command | EventFlag::shift;

// Virtual key codes (ANSI layout) of the bindings the gestures and the keyboard zoom use.
constexpr std::array<KeyBinding, 15> kBindings{{
    {33, kCommand, DesktopAction::back},      // [
    {30, kCommand, DesktopAction::forward},   // ]
    {6, kCommand, DesktopAction::undo},       // Z
    {13, kCommand, DesktopAction::closeWindow},  // W
    {36, 0, DesktopAction::confirm},          // Return
    {24, kCommand, DesktopAction::zoomIn},    // =
    {24, kCommandShift, DesktopAction::zoomIn},
    {27, kCommand, DesktopAction::zoomOut},   // -
    {27, kCommandShift, DesktopAction::zoomOut},
    {126, kControl, DesktopAction::overview},            // Up arrow
    {125, kControl, DesktopAction::applicationWindows},  // Down arrow
    {123, kControl, DesktopAction::workspaceLeft},       // Left arrow
    {124, kControl, DesktopAction::workspaceRight},      // Right arrow
    {45, EventFlag::fn, DesktopAction::notifications},   // N
    {12, EventFlag::control | EventFlag::command, DesktopAction::lockScreen},  // Q
}};

}  // namespace

DesktopIntent intentOfBinding(std::uint16_t keyCode, EventFlags flags) {
  const auto row = std::ranges::find_if(kBindings, [&](const KeyBinding& r) {
    // Flags must match exactly: Command+Shift+= hits only the second zoomIn row, while
    // Command+Option+= matches no row and stays a shortcut.
    return r.keyCode == keyCode && r.flags == flags;
  });
  if (row != kBindings.end()) return row->action;
  return KeyShortcut{keyCode, flags};
}

std::span<const KeyBinding> keyBindings() { return kBindings; }

std::string describe(const DesktopIntent& intent) {
  if (const auto* action = std::get_if<DesktopAction>(&intent)) {
    // The lock intent reads as a request rather than as "intent lockScreen".
    if (*action == DesktopAction::lockScreen) return "lock requested";
    return "intent " + std::string(toString(*action));
  }
  const auto& shortcut = std::get<KeyShortcut>(intent);
  // 64 bytes fit the longest line (five key digits plus sixteen hex digits). For example, key 0
  // with control gives "shortcut key 0 flags 0x40000".
  char text[64];
  std::snprintf(text, sizeof text, "shortcut key %u flags 0x%llx", static_cast<unsigned>(shortcut.keyCode),
                static_cast<unsigned long long>(shortcut.modifiers));
  return text;
}

}  // namespace orvelo
