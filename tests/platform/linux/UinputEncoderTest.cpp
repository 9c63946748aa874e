/*
 * Drives UinputEncoder, which turns each SynthEvent into evdev writes of type, code and value,
 * passed one at a time to a callback and grouped into frames closed by a sync report. Positions
 * are scaled from desktop points to the absolute axis range through a bounds provider; Recorder
 * supplies fixed bounds and collects the writes, and small builders make mouse, key, scroll and
 * line-wheel events. The table test compares whole write sequences per event list, and the second
 * test covers the remembered cursor, counted rotations and a desktop of unknown size.
 */
#include "platform/linux/UinputEncoder.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvelo {
namespace {

using Type = SynthEvent::Type;

// One recorded callback call; the defaulted equality lets vectors be compared whole, and the
// printer below shows mismatches.
struct Write {
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
  friend bool operator==(const Write&, const Write&) = default;
};

std::ostream& operator<<(std::ostream& out, const Write& write) {
  return out << "{" << write.type << ", " << write.code << ", " << write.value << "}";
}

constexpr Write kSync{EV_SYN, SYN_REPORT, 0};
// The pointer moved to (0, 0), the primary display's origin, before wheel motion there.
constexpr Write kOriginX{EV_ABS, ABS_X, 26214};
// On kDesktop x = 0 lies 1280 of 3200 points from the left edge, 0.4 of the range that ends at
// 65535, hence 26214; y = 0 is the top edge, hence 0.
constexpr Write kOriginY{EV_ABS, ABS_Y, 0};

SynthEvent mouse(Type type, Point location, EventFlags flags = 0) {
  SynthEvent event;
  event.type = type;
  event.location = location;
  event.flags = flags;
  // A click state is set so the click cases can show that it produces no write of its own.
  event.clickState = 2;
  return event;
}

SynthEvent keyEvent(std::uint16_t code, bool down, EventFlags flags) {
  SynthEvent event;
  event.type = down ? Type::keyDown : Type::keyUp;
  event.keyCode = code;
  event.flags = flags;
  return event;
}

// Pixel scroll events carry both point deltas, which drive the writes in the expected sequences
// below at three high-resolution units per point, and wheel counts of a tenth of them. The default
// location (0, 0) is the primary display's origin, which is why most scroll cases begin with
// kOriginX and kOriginY.
SynthEvent scroll(std::int64_t phase, double vertical, double horizontal, std::int64_t momentumPhase = 0,
                  Point location = {}) {
  SynthEvent event;
  event.location = location;
  event.isContinuous = true;
  event.type = Type::scrollWheel;
  event.units = ScrollUnit::pixel;
  event.wheelCount = 2;
  event.wheel1 = static_cast<std::int32_t>(vertical / 10);
  event.wheel2 = static_cast<std::int32_t>(horizontal / 10);
  event.scrollPhase = phase;
  event.momentumPhase = momentumPhase;
  event.pointDeltaAxis1 = vertical;
  event.pointDeltaAxis2 = horizontal;
  return event;
}

// The expected writes for a line wheel also begin by moving the pointer to the origin.
SynthEvent lineWheel(std::int32_t lines, EventFlags flags = 0) {
  SynthEvent event;
  event.type = Type::scrollWheel;
  event.units = ScrollUnit::line;
  event.wheelCount = 1;
  event.wheel1 = lines;
  event.flags = flags;
  return event;
}

SynthEvent ofType(Type type) {
  SynthEvent event;
  event.type = type;
  return event;
}

// The write callback captures this, so a copy of a Recorder would keep recording into the
// original's writes.
struct Recorder {
  std::vector<Write> writes;
  UinputEncoder encoder;

  // Passing std::nullopt makes the encoder see a desktop of unknown size.
  explicit Recorder(std::optional<Rect> bounds)
      : encoder([bounds] { return bounds; },
                [this](std::uint16_t type, std::uint16_t code, std::int32_t value) {
                  writes.push_back({type, code, value});
                }) {}
};

// A desktop of two displays side by side, the second left of the primary one.
const Rect kDesktop(-1280, 0, 3200, 1080);

TEST(UinputEncoderTest, EncodesEachEventKindIntoEvdevFrames) {
  struct Case {
    const char* name;
    std::vector<SynthEvent> events;
    std::vector<Write> expected;
  };
  // Scroll arithmetic in the cases: 90 points give 270 high-resolution units, two notches of 120
  // and a rest of 30; the next 30 points add 90 to that rest, reaching 120 for one more notch.
  // After a new gesture begins, 10 points give only 30 units and no notch, because the earlier 90
  // were forgotten.
  const std::vector<Case> cases{
      {"left edge and top edge give 0",
       {mouse(Type::mouseMoved, {-1280, 0})},
       {{EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, kSync}},
      {"just inside the far edges gives the maximum",
       {mouse(Type::mouseMoved, {1919.999, 1079.999})},
       {{EV_ABS, ABS_X, 65535}, {EV_ABS, ABS_Y, 65535}, kSync}},
      {"outside the box clamps to the edges",
       {mouse(Type::leftMouseDragged, {5000, -20})},
       {{EV_ABS, ABS_X, 65535}, {EV_ABS, ABS_Y, 0}, kSync}},
      {"the primary display's origin lies 1280 of 3200 points in",
       {mouse(Type::mouseMoved, {0, 540})},
       {{EV_ABS, ABS_X, 26214}, {EV_ABS, ABS_Y, 32768}, kSync}},
      {"a click pair moves and presses in one frame each; the click state has no field",
       {mouse(Type::leftMouseDown, {-1280, 0}), mouse(Type::leftMouseUp, {-1280, 0})},
       {{EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, {EV_KEY, BTN_LEFT, 1}, kSync,
        {EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, {EV_KEY, BTN_LEFT, 0}, kSync}},
      {"right button",
       {mouse(Type::rightMouseDown, {-1280, 0}), mouse(Type::rightMouseUp, {-1280, 0})},
       {{EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, {EV_KEY, BTN_RIGHT, 1}, kSync,
        {EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, {EV_KEY, BTN_RIGHT, 0}, kSync}},
      {"90 points: 270 high-resolution units, two notches, 30 units kept for the next 30 points",
       {scroll(1, 0, 0), scroll(2, 90, 0), scroll(2, 30, 0), scroll(4, 0, 0)},
       {kOriginX, kOriginY, kSync, {EV_REL, REL_WHEEL_HI_RES, 270}, {EV_REL, REL_WHEEL, 2}, kSync,
        {EV_REL, REL_WHEEL_HI_RES, 90}, {EV_REL, REL_WHEEL, 1}, kSync}},
      {"horizontal positive is left, which is negative on evdev; momentum events are wheel motion",
       {scroll(0, 0, 50, 1), scroll(0, 0, 0, 3)},
       {kOriginX, kOriginY, kSync, {EV_REL, REL_HWHEEL_HI_RES, -150}, {EV_REL, REL_HWHEEL, -1}, kSync}},
      {"a new gesture forgets the rest of the last",
       {scroll(2, 30, 0), scroll(1, 0, 0), scroll(2, 10, 0)},
       {kOriginX, kOriginY, kSync, {EV_REL, REL_WHEEL_HI_RES, 90}, kSync, {EV_REL, REL_WHEEL_HI_RES, 30}, kSync}},
      {"wheel motion elsewhere moves the pointer there first, once; motion without units moves nothing",
       {scroll(2, 40, 0, 0, {-1280, 540}), scroll(2, 40, 0, 0, {-1280, 540}), scroll(2, 0, 0, 0, {0, 0})},
       {{EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 32768}, kSync, {EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1},
        kSync, {EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}, kSync}},
      {"may-begin and cancelled move nothing",
       {scroll(128, 0, 0), scroll(8, 0, 0)},
       {}},
      {"line units are zoom notches: Control held around them, Command adding nothing",
       {lineWheel(-1, EventFlag::command)},
       {kOriginX, kOriginY, kSync, {EV_KEY, KEY_LEFTCTRL, 1}, kSync, {EV_REL, REL_WHEEL_HI_RES, -120}, {EV_REL, REL_WHEEL, -1}, kSync,
        {EV_KEY, KEY_LEFTCTRL, 0}, kSync}},
      {"a key with Command and Shift: both pressed with its key-down, released last first after its "
       "key-up; Fn dropped",
       {keyEvent(24, true, EventFlag::command | EventFlag::shift | EventFlag::fn), keyEvent(24, false, 0)},
       {{EV_KEY, KEY_LEFTCTRL, 1}, {EV_KEY, KEY_LEFTSHIFT, 1}, kSync,
        {EV_KEY, KEY_EQUAL, 1}, kSync,
        {EV_KEY, KEY_EQUAL, 0}, kSync,
        {EV_KEY, KEY_LEFTSHIFT, 0}, {EV_KEY, KEY_LEFTCTRL, 0}, kSync}},
      {"Command and Control together press Control once; Option is Alt; held until the key-up",
       {keyEvent(123, true, EventFlag::command | EventFlag::control | EventFlag::option),
        keyEvent(123, false, EventFlag::command | EventFlag::control | EventFlag::option)},
       {{EV_KEY, KEY_LEFTCTRL, 1}, {EV_KEY, KEY_LEFTALT, 1}, kSync,
        {EV_KEY, KEY_LEFT, 1}, kSync,
        {EV_KEY, KEY_LEFT, 0}, kSync,
        {EV_KEY, KEY_LEFTALT, 0}, {EV_KEY, KEY_LEFTCTRL, 0}, kSync}},
      {"a key pressed again before its release lets go of the modifiers of its first press first",
       {keyEvent(123, true, EventFlag::option), keyEvent(123, true, EventFlag::control)},
       {{EV_KEY, KEY_LEFTALT, 1}, kSync, {EV_KEY, KEY_LEFT, 1}, kSync,
        {EV_KEY, KEY_LEFTALT, 0}, kSync,
        {EV_KEY, KEY_LEFTCTRL, 1}, {EV_KEY, KEY_LEFTALT, 1}, kSync, {EV_KEY, KEY_LEFT, 1}, kSync}},
      {"rotate, flags-changed and an unknown key write nothing",
       {ofType(Type::rotate), ofType(Type::flagsChanged), keyEvent(10, true, 0)},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh encoder per case, so no scroll rest, held key or known pointer position carries over
    // from an earlier case.
    Recorder recorder(kDesktop);
    for (const auto& event : c.events) recorder.encoder.encode(event);
    EXPECT_EQ(recorder.writes, c.expected);
  }
}

TEST(UinputEncoderTest, TheCursorIsTheLastPositionPostedAndNeedsKnownBounds) {
  Recorder recorder(kDesktop);
  EXPECT_EQ(recorder.encoder.lastPosition(), std::nullopt);
  recorder.encoder.encode(mouse(Type::mouseMoved, {10.5, 20.25}));
  // moveTo replaces the position from the encode above, and lastPosition reports it in desktop
  // points rather than scaled units.
  recorder.encoder.moveTo({-3, 4});
  EXPECT_EQ(recorder.encoder.lastPosition(), (Point{-3, 4}));
  // A rotation writes nothing, as the table shows, but is counted.
  recorder.encoder.encode(ofType(Type::rotate));
  EXPECT_EQ(recorder.encoder.droppedRotations(), 1u);

  // Without a desktop box positions cannot be scaled: a click still presses where the pointer is.
  Recorder unknown(std::nullopt);
  // With no bounds the click writes only the button and a sync, and no position is remembered.
  unknown.encoder.encode(mouse(Type::leftMouseDown, {1, 1}));
  EXPECT_EQ(unknown.writes, (std::vector<Write>{{EV_KEY, BTN_LEFT, 1}, kSync}));
  EXPECT_EQ(unknown.encoder.lastPosition(), std::nullopt);
}

}  // namespace
}  // namespace orvelo
