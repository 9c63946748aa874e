#pragma once
// Turns synthesized events into the evdev events of our virtual pointer-and-keyboard device, apart
// from the device itself so that the encoding can be checked without /dev/uinput.
//
// The device reports an absolute pointer: ABS_X and ABS_Y run 0...65535 over the desktop's
// bounding box in event coordinates (read afresh for every positioned event, as displays come and
// go), scaled the way the input stack scales an absolute axis back (value × extent / 65536), so the
// box's left and top edges give 0 and its far edges stay just inside at 65535. Mouse events move
// the pointer and press or release BTN_LEFT or BTN_RIGHT in one frame; the click state has no
// evdev field and is dropped (toolkits count clicks by timing). Wheel motion goes out as
// REL_WHEEL_HI_RES / REL_HWHEEL_HI_RES at 120 per notch (one notch per 40 points) with the whole
// REL_WHEEL / REL_HWHEEL notches they add up to, remainders kept per axis. Wheel motion goes to
// the window under the pointer, so a frame moving the pointer to the event's location comes first
// when that differs from the last position. Zoom notches (isZoomNotch) go out with Control held:
// pressed in a frame before the first notch of a burst, released once the dispatch returns
// (DesktopOutputHooks::afterDispatch; at once without it) or before any other event. Intents and
// keys go through DesktopIntents (their meaning here) and out as evdev codes; a key event's
// modifiers are pressed with its key-down and released after its key-up. Any other event's
// modifier flags are pressed in a frame of their own before it and released in one after it.
// Rotate events have no evdev form and are dropped and counted; flags-changed events need nothing,
// because no modifier of ours outlives its key, event or burst.
//
// Every frame ends with SYN_REPORT. Main thread only, like the output that owns it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Geometry.h"
#include "platform/linux/DesktopIntents.h"
#include "platform/linux/KeyTranslation.h"
#include "platform/linux/WheelTranslation.h"
#include "ports/EventOutput.h"

namespace orvelo {

class UinputEncoder {
 public:
  // Hands one evdev event (type, code, value) to the device.
  using Writer = std::function<void(std::uint16_t type, std::uint16_t code, std::int32_t value)>;
  // The desktop's bounding box in event coordinates; none when unknown (positions are then
  // dropped, buttons and wheels still go out).
  using DesktopBounds = std::function<std::optional<Rect>()>;

  static constexpr std::int32_t kAbsoluteMaximum = 65535;
  static constexpr std::int32_t kHighResolutionPerNotch = 120;
  static constexpr double kPointsPerNotch = 40;

  UinputEncoder(DesktopBounds desktopBounds, Writer writer, DesktopOutputHooks hooks = {});
  UinputEncoder(const UinputEncoder&) = delete;
  UinputEncoder& operator=(const UinputEncoder&) = delete;

  // Writes the evdev frames of one event.
  void encode(const SynthEvent& event);
  // Writes the frames of an intent's chord: its modifiers pressed, the key pressed, the key
  // released, the modifiers released in reverse order, each step a frame of its own.
  void encode(const DesktopIntent& intent);

  // The absolute axis value of one coordinate over [minimum, minimum + extent); none when the
  // extent is not a positive finite number or the coordinate is not finite.
  static std::optional<std::int32_t> absoluteValue(double coordinate, double minimum, double extent);

  // The last position a posted event or warp moved the pointer to.
  std::optional<Point> lastPosition() const { return lastPosition_; }
  // Moves the pointer (the device has no other way to move the cursor).
  void moveTo(Point location);

  // Whether Control is held over a burst of zoom notches, and its release (nothing when not).
  bool holdsZoomControl() const { return zoomControlHeld_; }
  void releaseZoomControl();

  std::size_t droppedRotations() const { return droppedRotations_; }
  // Key events whose virtual key code the table does not know.
  std::size_t droppedKeys() const { return intents_.droppedKeys(); }

 private:
  void write(std::uint16_t type, std::uint16_t code, std::int32_t value) { writer_(type, code, value); }
  void sync();
  // Writes ABS_X/ABS_Y for the location when the bounds allow; answers whether it did.
  bool writePosition(Point location);
  struct WheelFrame {
    std::int32_t verticalUnits = 0;
    std::int32_t verticalNotches = 0;
    std::int32_t horizontalUnits = 0;
    std::int32_t horizontalNotches = 0;
  };
  // Advances the accumulators by the motion; the values to write (all 0: nothing to write).
  WheelFrame wheelFrame(const WheelMotion& motion);
  void writeWheel(const WheelFrame& frame);
  void writeModifiers(const std::vector<LinuxModifier>& modifiers, bool down);
  void encodeKey(const SynthEvent& event);
  // Releases the modifiers a key's press left held, last pressed first (nothing when none).
  void releaseKeyModifiers(std::uint16_t evdevCode);
  void encodeWheel(const SynthEvent& event);
  void scheduleZoomControlRelease();

  DesktopBounds desktopBounds_;
  Writer writer_;
  DesktopIntents intents_;
  std::function<void(std::function<void()>)> afterDispatch_;
  bool zoomControlHeld_ = false;
  bool zoomReleaseScheduled_ = false;
  // Lets a release scheduled on the main loop see whether this encoder still exists.
  std::shared_ptr<UinputEncoder*> self_ = std::make_shared<UinputEncoder*>(this);
  std::optional<Point> lastPosition_;
  // The modifiers each pressed key of a binding holds until its release, by evdev code.
  std::map<std::uint16_t, std::vector<LinuxModifier>> keyModifiers_;
  // High-resolution units per axis (three per point), then notches out of those units.
  StepAccumulator verticalHighResolution_{1};
  StepAccumulator horizontalHighResolution_{1};
  StepAccumulator verticalNotches_{kHighResolutionPerNotch};
  StepAccumulator horizontalNotches_{kHighResolutionPerNotch};
  std::size_t droppedRotations_ = 0;
};

}  // namespace orvelo
