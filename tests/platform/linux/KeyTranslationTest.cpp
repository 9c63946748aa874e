/*
 * Tests two mappings. linuxKeyFor turns a 16-bit virtual key code into a Linux key (an evdev code
 * and an X keysym) and gives nullopt for codes without an entry. modifiersToPress turns event
 * flags into the Linux modifiers still to press, leaving out those already held.
 */
#include "platform/linux/KeyTranslation.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace orvelo {
namespace {

// The keys event output posts (swipe, stroke, zoom and map shortcuts) land on the keys a US
// keyboard has in the same place.
TEST(KeyTranslationTest, KeysOfTheShortcutsEventOutputSends) {
  struct Case {
    std::uint16_t virtualKeyCode;
    LinuxKey expected;
  };
  const Case cases[] = {
      {33, {KEY_LEFTBRACE, XK_bracketleft}}, {30, {KEY_RIGHTBRACE, XK_bracketright}},
      {126, {KEY_UP, XK_Up}},                {125, {KEY_DOWN, XK_Down}},
      {123, {KEY_LEFT, XK_Left}},            {124, {KEY_RIGHT, XK_Right}},
      {45, {KEY_N, XK_n}},                   {12, {KEY_Q, XK_q}},
      {6, {KEY_Z, XK_z}},                    {13, {KEY_W, XK_w}},
      {36, {KEY_ENTER, XK_Return}},          {24, {KEY_EQUAL, XK_equal}},
      {27, {KEY_MINUS, XK_minus}},           {55, {KEY_LEFTCTRL, XK_Control_L}},
      {53, {KEY_ESC, XK_Escape}},
  };
  for (const auto& c : cases) {
    // Each failure then names the code under test, since the loop's failures would otherwise all
    // point at one line.
    SCOPED_TRACE(c.virtualKeyCode);
    EXPECT_EQ(linuxKeyFor(c.virtualKeyCode), c.expected);
  }
  // Code 10 lies within the range of listed codes yet has no entry; 0xffff is the largest
  // uint16_t.
  EXPECT_EQ(linuxKeyFor(std::uint16_t{10}), std::nullopt);
  EXPECT_EQ(linuxKeyFor(std::uint16_t{0xffff}), std::nullopt);
}

TEST(KeyTranslationTest, ModifiersToPressLeaveOutWhatIsHeld) {
  using M = LinuxModifier;
  struct Case {
    EventFlags event;
    EventFlags held;
    std::vector<LinuxModifier> expected;
  };
  // With all five flags and nothing held, the result is control, alt, shift, in that order;
  // command maps to control, and fn adds nothing. A held control therefore covers command, giving
  // an empty list.
  const Case cases[] = {
      {EventFlag::command | EventFlag::control | EventFlag::option | EventFlag::shift | EventFlag::fn, 0,
       {M::control, M::alt, M::shift}},
      {EventFlag::command, EventFlag::control, {}},
      {EventFlag::command | EventFlag::shift, EventFlag::shift, {M::control}},
      {EventFlag::fn, 0, {}},
      {0, EventFlag::control, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(modifiersToPress(c.event, c.held), c.expected);
  }
}

}  // namespace
}  // namespace orvelo
