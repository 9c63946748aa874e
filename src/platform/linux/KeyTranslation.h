#pragma once
// The key table of the Linux event outputs: event output's virtual key codes (ANSI layout) to
// evdev key codes (uinput) and X keysyms (XTest), and its modifier flags to the modifier keys
// that carry them here. Command and Control both become Control (the shortcuts the gestures send,
// Command-[ or Command-plus, are Control shortcuts on Linux desktops), Option becomes Alt, Shift
// stays Shift, and Fn has no key on this side and is dropped. The chords whose meaning differs here
// (back, lock, the overview...) are DesktopIntents' table; this one serves every other chord.
//
// Both outputs apply an event's flags the same way: the modifiers it needs that are not already
// held are pressed just before the event and released, last pressed first, just after it (a key's
// just before its key-down and just after its key-up), so no modifier outlives the event or key
// that asked for it. Pure data; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ports/EventOutput.h"

namespace orvelo {

// A key as both Linux outputs name it.
struct LinuxKey {
  // evdev key code (KEY_...).
  std::uint16_t evdevCode = 0;
  // X keysym (XK_...); the X output looks up the key code that produces it.
  std::uint32_t keysym = 0;
  friend bool operator==(const LinuxKey&, const LinuxKey&) = default;
};

// The translated modifiers in the order they are pressed.
enum class LinuxModifier : std::uint8_t {
  control,
  alt,
  shift,
};

constexpr std::array<LinuxModifier, 3> kLinuxModifiers{LinuxModifier::control, LinuxModifier::alt,
                                                        LinuxModifier::shift};

// The key of a virtual key code; none for a code the table does not know.
std::optional<LinuxKey> linuxKeyFor(std::uint16_t virtualKeyCode);

// The left-hand key of a modifier.
LinuxKey linuxKeyFor(LinuxModifier modifier);

// The modifiers the flags ask for, in press order (each at most once).
std::vector<LinuxModifier> linuxModifiersFor(EventFlags flags);

// The modifiers an event with `eventFlags` needs pressed around it while `heldFlags` are held
// (held flags translated the same way, so a held Control covers a Command shortcut).
std::vector<LinuxModifier> modifiersToPress(EventFlags eventFlags, EventFlags heldFlags);

// The modifiers of `wanted` that `heldFlags` do not already hold, in the same order.
std::vector<LinuxModifier> modifiersToPress(const std::vector<LinuxModifier>& wanted, EventFlags heldFlags);

}  // namespace orvelo
