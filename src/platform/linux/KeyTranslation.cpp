/*
 * Translates event output's virtual key codes and modifier flags into the keys both Linux outputs
 * send. Key lookups scan kKeys linearly. The modifier functions walk kLinuxModifiers and test each
 * modifier against its flag mask from flagOf. Their results therefore keep press order, and
 * modifiersToPress drops whatever the held flags already cover.
 */
#include "platform/linux/KeyTranslation.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>

namespace orvelo {

namespace {

// One table row: the virtual key code, then the evdev code and keysym it becomes.
struct KeyRow {
  std::uint16_t virtualKeyCode;
  std::uint16_t evdevCode;
  std::uint32_t keysym;
};

// Virtual key codes of the ANSI layout with the key in the same place on a US keyboard. Letters
// and punctuation name the unshifted keysym: Shift, when an event asks for it, is pressed as a
// modifier like any other.
constexpr KeyRow kKeys[] = {
    {0, KEY_A, XK_a},
    {1, KEY_S, XK_s},
    {2, KEY_D, XK_d},
    {3, KEY_F, XK_f},
    {4, KEY_H, XK_h},
    {5, KEY_G, XK_g},
    {6, KEY_Z, XK_z},
    {7, KEY_X, XK_x},
    {8, KEY_C, XK_c},
    {9, KEY_V, XK_v},
    {11, KEY_B, XK_b},
    {12, KEY_Q, XK_q},
    {13, KEY_W, XK_w},
    {14, KEY_E, XK_e},
    {15, KEY_R, XK_r},
    {16, KEY_Y, XK_y},
    {17, KEY_T, XK_t},
    {18, KEY_1, XK_1},
    {19, KEY_2, XK_2},
    {20, KEY_3, XK_3},
    {21, KEY_4, XK_4},
    {22, KEY_6, XK_6},
    {23, KEY_5, XK_5},
    {24, KEY_EQUAL, XK_equal},
    {25, KEY_9, XK_9},
    {26, KEY_7, XK_7},
    {27, KEY_MINUS, XK_minus},
    {28, KEY_8, XK_8},
    {29, KEY_0, XK_0},
    {30, KEY_RIGHTBRACE, XK_bracketright},
    {31, KEY_O, XK_o},
    {32, KEY_U, XK_u},
    {33, KEY_LEFTBRACE, XK_bracketleft},
    {34, KEY_I, XK_i},
    {35, KEY_P, XK_p},
    {36, KEY_ENTER, XK_Return},
    {37, KEY_L, XK_l},
    {38, KEY_J, XK_j},
    {39, KEY_APOSTROPHE, XK_apostrophe},
    {40, KEY_K, XK_k},
    {41, KEY_SEMICOLON, XK_semicolon},
    {42, KEY_BACKSLASH, XK_backslash},
    {43, KEY_COMMA, XK_comma},
    {44, KEY_SLASH, XK_slash},
    {45, KEY_N, XK_n},
    {46, KEY_M, XK_m},
    {47, KEY_DOT, XK_period},
    {48, KEY_TAB, XK_Tab},
    {49, KEY_SPACE, XK_space},
    {50, KEY_GRAVE, XK_grave},
    {51, KEY_BACKSPACE, XK_BackSpace},
    {53, KEY_ESC, XK_Escape},
    // The Command keys are Control here, like the Command flag.
    {54, KEY_RIGHTCTRL, XK_Control_R},
    {55, KEY_LEFTCTRL, XK_Control_L},
    {56, KEY_LEFTSHIFT, XK_Shift_L},
    {57, KEY_CAPSLOCK, XK_Caps_Lock},
    {58, KEY_LEFTALT, XK_Alt_L},
    {59, KEY_LEFTCTRL, XK_Control_L},
    {60, KEY_RIGHTSHIFT, XK_Shift_R},
    {61, KEY_RIGHTALT, XK_Alt_R},
    {62, KEY_RIGHTCTRL, XK_Control_R},
    {96, KEY_F5, XK_F5},
    {97, KEY_F6, XK_F6},
    {98, KEY_F7, XK_F7},
    {99, KEY_F3, XK_F3},
    {100, KEY_F8, XK_F8},
    {101, KEY_F9, XK_F9},
    {103, KEY_F11, XK_F11},
    {109, KEY_F10, XK_F10},
    {111, KEY_F12, XK_F12},
    {115, KEY_HOME, XK_Home},
    {116, KEY_PAGEUP, XK_Page_Up},
    {117, KEY_DELETE, XK_Delete},
    {118, KEY_F4, XK_F4},
    {119, KEY_END, XK_End},
    {120, KEY_F2, XK_F2},
    {121, KEY_PAGEDOWN, XK_Page_Down},
    {122, KEY_F1, XK_F1},
    {123, KEY_LEFT, XK_Left},
    {124, KEY_RIGHT, XK_Right},
    {125, KEY_DOWN, XK_Down},
    {126, KEY_UP, XK_Up},
};

// Control answers to both the control and command flags. For example, an event with Command while
// Control is held: linuxModifiersFor gives [control], held & (control|command) is nonzero, and
// nothing extra is pressed.
EventFlags flagOf(LinuxModifier modifier) {
  switch (modifier) {
    case LinuxModifier::control:
      return EventFlag::control | EventFlag::command;
    case LinuxModifier::alt:
      return EventFlag::option;
    case LinuxModifier::shift:
      return EventFlag::shift;
  }
  // Reached only for a value outside the enum; such a modifier matches no flag.
  return 0;
}

}  // namespace

// The first matching row wins. Codes with no row, such as 10 or 52, give none, and several codes
// can share a key: 55 and 59 both give left Control.
std::optional<LinuxKey> linuxKeyFor(std::uint16_t virtualKeyCode) {
  const auto row = std::find_if(std::begin(kKeys), std::end(kKeys),
                                [&](const KeyRow& r) { return r.virtualKeyCode == virtualKeyCode; });
  if (row == std::end(kKeys)) return std::nullopt;
  return LinuxKey{row->evdevCode, row->keysym};
}

// Always the left-hand key, whichever side the flag came from. A value outside the enum gives the
// all-zero key.
LinuxKey linuxKeyFor(LinuxModifier modifier) {
  switch (modifier) {
    case LinuxModifier::control:
      return {KEY_LEFTCTRL, XK_Control_L};
    case LinuxModifier::alt:
      return {KEY_LEFTALT, XK_Alt_L};
    case LinuxModifier::shift:
      return {KEY_LEFTSHIFT, XK_Shift_L};
  }
  return {};
}

// Walking the fixed array yields each modifier at most once, in press order; flags with no
// modifier, like Fn, add nothing.
std::vector<LinuxModifier> linuxModifiersFor(EventFlags flags) {
  std::vector<LinuxModifier> modifiers;
  for (const auto modifier : kLinuxModifiers) {
    if ((flags & flagOf(modifier)) != 0) modifiers.push_back(modifier);
  }
  return modifiers;
}

std::vector<LinuxModifier> modifiersToPress(EventFlags eventFlags, EventFlags heldFlags) {
  return modifiersToPress(linuxModifiersFor(eventFlags), heldFlags);
}

// The order of `wanted` is kept, and so are any repeats in it.
std::vector<LinuxModifier> modifiersToPress(const std::vector<LinuxModifier>& wanted, EventFlags heldFlags) {
  std::vector<LinuxModifier> modifiers;
  for (const auto modifier : wanted) {
    if ((heldFlags & flagOf(modifier)) == 0) modifiers.push_back(modifier);
  }
  return modifiers;
}

}  // namespace orvelo
