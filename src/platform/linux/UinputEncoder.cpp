/*
 * Turns synthetic pointer, key and scroll events into evdev writes for a uinput device, each group
 * closed by a SYN_REPORT. Pointer positions are absolute, scaled over the desktop bounds into
 * 0..kAbsoluteMaximum. Keys are posted as chords whose modifiers stay down until that key's
 * release, recorded in keyModifiers_. Scrolls in points pass through accumulators that carry
 * fractions between events. A zoom burst keeps Control held across wheel events and releases it at
 * the first other event or through the afterDispatch hook.
 */
#include "platform/linux/UinputEncoder.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>
#include <utility>

namespace orvelo {

UinputEncoder::UinputEncoder(DesktopBounds desktopBounds, Writer writer, DesktopOutputHooks hooks)
    : desktopBounds_(std::move(desktopBounds)),
      writer_(std::move(writer)),
      intents_(std::move(hooks.lockSession)),
      afterDispatch_(std::move(hooks.afterDispatch)) {}

// Maps [minimum, minimum+extent) linearly onto 0..kAbsoluteMaximum with floor, clamping both ends.
// Scaling by kAbsoluteMaximum + 1 gives each value an equal share, and the right edge clamps to
// the maximum. Non-finite input or a non-positive extent gives none.
std::optional<std::int32_t> UinputEncoder::absoluteValue(double coordinate, double minimum, double extent) {
  if (!std::isfinite(coordinate) || !std::isfinite(minimum) || !std::isfinite(extent) || extent <= 0) {
    return std::nullopt;
  }
  const double scaled = std::floor((coordinate - minimum) * (kAbsoluteMaximum + 1.0) / extent);
  if (!(scaled > 0)) return 0;
  if (scaled >= kAbsoluteMaximum) return kAbsoluteMaximum;
  return static_cast<std::int32_t>(scaled);
}

void UinputEncoder::sync() { write(EV_SYN, SYN_REPORT, 0); }

// Writes ABS_X and ABS_Y without a sync, so callers can add buttons to the same report. Nothing is
// written, and lastPosition_ stays, when the bounds are missing or null or either axis fails.
bool UinputEncoder::writePosition(Point location) {
  const auto bounds = desktopBounds_ ? desktopBounds_() : std::nullopt;
  if (!bounds || bounds->isNull()) return false;
  const auto x = absoluteValue(location.x, bounds->minX(), bounds->width());
  const auto y = absoluteValue(location.y, bounds->minY(), bounds->height());
  if (!x || !y) return false;
  write(EV_ABS, ABS_X, *x);
  write(EV_ABS, ABS_Y, *y);
  lastPosition_ = location;
  return true;
}

void UinputEncoder::moveTo(Point location) {
  if (writePosition(location)) sync();
}

// The flag is cleared before writing, so each hold is released only once.
void UinputEncoder::releaseZoomControl() {
  if (!zoomControlHeld_) return;
  zoomControlHeld_ = false;
  writeModifiers({LinuxModifier::control}, false);
}

// Without a hook, Control is released at once. With one, at most one release is queued per burst;
// the callback holds a weak pointer from self_ and does nothing once that can no longer be locked.
void UinputEncoder::scheduleZoomControlRelease() {
  if (!zoomControlHeld_) return;
  if (!afterDispatch_) {
    releaseZoomControl();
    return;
  }
  if (zoomReleaseScheduled_) return;
  zoomReleaseScheduled_ = true;
  afterDispatch_([weak = std::weak_ptr<UinputEncoder*>(self_)] {
    const auto self = weak.lock();
    if (!self) return;
    (*self)->zoomReleaseScheduled_ = false;
    (*self)->releaseZoomControl();
  });
}

// Presses in the given order and releases in reverse, so Control then Shift go down and Shift then
// Control come up, all in one report. An empty list writes nothing, not even a sync.
void UinputEncoder::writeModifiers(const std::vector<LinuxModifier>& modifiers, bool down) {
  if (modifiers.empty()) return;
  if (down) {
    for (const auto modifier : modifiers) write(EV_KEY, linuxKeyFor(modifier).evdevCode, 1);
  } else {
    for (const auto modifier : modifiers | std::views::reverse) write(EV_KEY, linuxKeyFor(modifier).evdevCode, 0);
  }
  sync();
}

// For points, the delta is scaled to high-resolution units by one accumulator that keeps the
// remainder. Those units then feed a second accumulator that yields whole notches.
UinputEncoder::WheelFrame UinputEncoder::wheelFrame(const WheelMotion& motion) {
  // Horizontal positive is left on the event's axis and right on evdev's.
  WheelFrame frame;
  switch (motion.unit) {
    case WheelMotion::Unit::points:
      frame.verticalUnits = verticalHighResolution_.add(motion.vertical * kHighResolutionPerNotch / kPointsPerNotch);
      frame.horizontalUnits =
          horizontalHighResolution_.add(-motion.horizontal * kHighResolutionPerNotch / kPointsPerNotch);
      frame.verticalNotches = verticalNotches_.add(frame.verticalUnits);
      frame.horizontalNotches = horizontalNotches_.add(frame.horizontalUnits);
      break;
    case WheelMotion::Unit::notches: {
      // Whole notches bypass the accumulators; the event's wheel deltas are 32-bit already.
      const auto units = [](std::int32_t notches) {
        // The product is taken in 64 bits and clamped to int32, so a large notch count cannot
        // overflow.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{notches} * kHighResolutionPerNotch,
                                                                   std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
      };
      // The clamp comes before the cast because converting a double outside the int32 range is
      // undefined.
      const auto notches = [](double value) {
        return static_cast<std::int32_t>(std::clamp<double>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
      };
      frame.verticalNotches = notches(motion.vertical);
      frame.horizontalNotches = notches(-motion.horizontal);
      frame.verticalUnits = units(frame.verticalNotches);
      frame.horizontalUnits = units(frame.horizontalNotches);
      break;
    }
  }
  return frame;
}

// High-resolution codes go before their notch codes, and zero values are left out. The sync is
// written even when both notch counts are zero.
void UinputEncoder::writeWheel(const WheelFrame& frame) {
  if (frame.verticalUnits != 0) write(EV_REL, REL_WHEEL_HI_RES, frame.verticalUnits);
  if (frame.verticalNotches != 0) write(EV_REL, REL_WHEEL, frame.verticalNotches);
  if (frame.horizontalUnits != 0) write(EV_REL, REL_HWHEEL_HI_RES, frame.horizontalUnits);
  if (frame.horizontalNotches != 0) write(EV_REL, REL_HWHEEL, frame.horizontalNotches);
  sync();
}

// chordToPost() may drop the key. A key-up is written and synced before that key's modifiers are
// released.
void UinputEncoder::encodeKey(const SynthEvent& event) {
  const bool down = event.type == SynthEvent::Type::keyDown;
  const auto chord = intents_.chordToPost(event.keyCode, event.flags, down);
  if (!chord) return;
  const auto code = chord->key.evdevCode;
  if (down) {
    // Nothing of ours is ever held, so every modifier of the chord is pressed, and it stays
    // pressed until this key's release: a modifier released and pressed again around the key
    // would be a lone modifier tap (a lone Alt opens the menu bar of many applications).
    releaseKeyModifiers(code);
    writeModifiers(chord->modifiers, true);
    write(EV_KEY, code, 1);
    sync();
    // Recorded so the matching key-up releases exactly the modifiers this press added.
    keyModifiers_[code] = chord->modifiers;
    return;
  }
  write(EV_KEY, code, 0);
  sync();
  releaseKeyModifiers(code);
}

void UinputEncoder::releaseKeyModifiers(std::uint16_t evdevCode) {
  const auto held = keyModifiers_.find(evdevCode);
  if (held == keyModifiers_.end()) return;
  // The entry is moved out and erased before any write.
  const auto modifiers = std::move(held->second);
  keyModifiers_.erase(held);
  writeModifiers(modifiers, false);
}

void UinputEncoder::encode(const DesktopIntent& intent) {
  // Control held for a zoom burst is let go first, so the intent's strokes are not combined with
  // it.
  releaseZoomControl();
  // No modifier of ours outlives its event, and the device sees no other keyboard: every modifier
  // of the chord is pressed.
  for (const auto& stroke : intents_.strokesToPost(intent, [] { return EventFlags{0}; })) {
    write(EV_KEY, stroke.key.evdevCode, stroke.down ? 1 : 0);
    sync();
  }
}

void UinputEncoder::encodeWheel(const SynthEvent& event) {
  // A new gesture starts all four accumulators from zero, so a remainder from the last gesture
  // adds no stray notch.
  if (beginsScrollGesture(event)) {
    verticalHighResolution_.reset();
    horizontalHighResolution_.reset();
    verticalNotches_.reset();
    horizontalNotches_.reset();
  }
  const auto motion = wheelMotionOf(event);
  if (!motion) return;
  const auto frame = wheelFrame(*motion);
  // A frame with no high-resolution unit on either axis writes nothing, not even a move.
  if (frame.verticalUnits == 0 && frame.horizontalUnits == 0) return;
  // Wheel motion goes to the window under the pointer: put it where the gesture is.
  if (lastPosition_ != event.location) moveTo(event.location);
  auto modifiers = linuxModifiersFor(event.flags);
  // Control is pressed once per zoom burst and taken out of the per-event modifiers, so it is not
  // released after this wheel report.
  if (isZoomNotch(event)) {
    std::erase(modifiers, LinuxModifier::control);
    if (!zoomControlHeld_) writeModifiers({LinuxModifier::control}, true);
    zoomControlHeld_ = true;
  }
  writeModifiers(modifiers, true);
  writeWheel(frame);
  writeModifiers(modifiers, false);
}

void UinputEncoder::encode(const SynthEvent& event) {
  using Type = SynthEvent::Type;
  // A zoom burst ends at the first event that is not one of its notches.
  if (!isZoomNotch(event)) releaseZoomControl();
  switch (event.type) {
    case Type::leftMouseDown:
    case Type::leftMouseUp:
    case Type::rightMouseDown:
    case Type::rightMouseUp:
    case Type::mouseMoved:
    case Type::leftMouseDragged: {
      // Nothing of ours is ever held, so everything the flags ask for is pressed.
      const auto modifiers = modifiersToPress(event.flags, 0);
      writeModifiers(modifiers, true);
      const bool positioned = writePosition(event.location);
      bool pressed = false;
      if (event.type == Type::leftMouseDown || event.type == Type::leftMouseUp) {
        write(EV_KEY, BTN_LEFT, event.type == Type::leftMouseDown ? 1 : 0);
        pressed = true;
      } else if (event.type == Type::rightMouseDown || event.type == Type::rightMouseUp) {
        write(EV_KEY, BTN_RIGHT, event.type == Type::rightMouseDown ? 1 : 0);
        pressed = true;
      }
      // A move whose position could not be written produces no report, though its modifiers are
      // still pressed and released.
      if (positioned || pressed) sync();
      writeModifiers(modifiers, false);
      return;
    }
    case Type::keyDown:
    case Type::keyUp:
      encodeKey(event);
      return;
    case Type::scrollWheel:
      encodeWheel(event);
      // Queued after every wheel event; it does nothing unless Control is held.
      scheduleZoomControlRelease();
      return;
    case Type::rotate:
      // Rotations have no evdev output; they are only counted.
      ++droppedRotations_;
      return;
    case Type::flagsChanged:
      return;
  }
}

}  // namespace orvelo
