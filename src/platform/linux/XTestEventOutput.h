#pragma once
// Event output on an X11 display through the XTest extension, one X connection of its own.
//
// Positions: event coordinates plus the primary output's origin in the root window (asked of the
// function given at construction for every event, as outputs move), whole pixels taken by
// rounding down so a position just inside a display's right or bottom edge stays on it. Mouse
// events move the pointer there and press or release button 1 (left) or 3 (right); the click
// state has no X field and is dropped (toolkits count clicks by timing, so two quick click pairs
// are a double click). Wheel motion becomes clicks of buttons 4/5 (up/down) and 6/7 (left/right),
// one per 40 points accumulated per axis with the rest kept; scroll phases post nothing. Wheel
// clicks go to the window under the pointer, so the pointer is first moved to the event's
// location when that differs from where this output last put it. Zoom notches (isZoomNotch) are
// clicked with Control held, pressed before the first notch of a burst and released once the
// dispatch returns (DesktopOutputHooks::afterDispatch) or before any other event. Intents and keys
// go through DesktopIntents (their meaning here), then the keysym and the key code the server's
// keymap gives it; an intent's chord is posted whole, its modifiers pressed once around the key's
// press and release, and a key event's modifiers are pressed with its key-down and released after
// its key-up. Any other event's modifier keys are pressed around it when the pointer state does
// not already show them held. Rotate events have no X form and are dropped and counted; flags-changed events
// need nothing, because no modifier of ours outlives its key, event or burst. XFlush after every event.
//
// The cursor (root position minus the primary origin) and the left button are asked of the
// server each time (XQueryPointer). The held modifiers (Shift, Control, Alt), which every event
// created asks for, follow the keyboard's XKB state notifications without a round trip; the
// server is asked when that is unknown: at first, without XKB, and after a key of our own (whose
// notification is yet to come).
//
// Creation fails once the connection is lost. Xlib's default reaction to a lost connection or a
// protocol error is to end the process; the first connection installs process-wide handlers that
// log instead, and marks its own display lost through Xlib's per-display exit handler. Other Xlib
// connections of the process keep Xlib's default exit on a lost connection.
//
// Our own events are recognised by their source device, the server's XTest device: the process
// marker does not travel through X. Main thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/Result.h"
#include "platform/linux/DesktopIntents.h"
#include "platform/linux/KeyTranslation.h"
#include "platform/linux/WheelTranslation.h"
#include "ports/EventOutput.h"

struct _XDisplay;

namespace orvelo {

class XTestEventOutput final : public EventOutput, public std::enable_shared_from_this<XTestEventOutput> {
 public:
  // The primary output's top-left corner in root-window pixels.
  using PrimaryRootOrigin = std::function<Point()>;

  // The name the X server gives the device its XTest pointer events come from.
  static constexpr const char* kSourceDeviceName = "Virtual core XTEST pointer";
  static constexpr double kPointsPerNotch = 40;

  // Connects to the display (none: $DISPLAY) and checks for XTest; the error says which failed.
  static Expected<std::shared_ptr<XTestEventOutput>, std::string> connect(const std::optional<std::string>& displayName,
                                                                          PrimaryRootOrigin primaryRootOrigin,
                                                                          DesktopOutputHooks hooks = {});
  ~XTestEventOutput() override;
  XTestEventOutput(const XTestEventOutput&) = delete;
  XTestEventOutput& operator=(const XTestEventOutput&) = delete;

  void post(const SynthEvent& event) override;
  void postIntent(const DesktopIntent& intent) override;
  void warp(Point location) override;
  std::optional<Point> cursorPosition() const override;
  std::optional<bool> primaryButtonDown() const override;
  EventFlags modifierFlags() const override;

  bool connectionLost() const { return lost_; }
  std::size_t droppedRotations() const { return droppedRotations_; }

 protected:
  bool canCreate(SynthEvent::Type type) override;

 private:
  struct Private {};

 public:
  XTestEventOutput(Private, _XDisplay* display, PrimaryRootOrigin primaryRootOrigin, DesktopOutputHooks hooks);

 private:
  struct PointerState {
    int rootX = 0;
    int rootY = 0;
    unsigned int mask = 0;
  };
  static void onConnectionLost(_XDisplay* display, void* self);

  // Reads what the server sent (answering keymap changes, following the held modifiers) and
  // notices a closed connection.
  void readPending() const;
  std::optional<PointerState> queryPointer() const;
  // Root pixel of an event position.
  std::optional<std::pair<int, int>> rootPixel(Point location) const;
  void moveTo(Point location);
  void pressKey(std::uint32_t keysym, bool down);
  void pressModifiers(const std::vector<LinuxModifier>& modifiers, bool down);
  void button(unsigned int number, bool down);
  void key(const SynthEvent& event);
  // Releases the modifiers a key's press left held, last pressed first (nothing when none).
  void releaseKeyModifiers(std::uint32_t keysym);
  void wheel(const WheelMotion& motion, const SynthEvent& event, bool zoom);
  // Control over a burst of zoom notches: pressed unless the user holds it, released once.
  void holdZoomControl();
  void releaseZoomControl();
  void scheduleZoomControlRelease();

  _XDisplay* display_;
  PrimaryRootOrigin primaryRootOrigin_;
  DesktopIntents intents_;
  std::function<void(std::function<void()>)> afterDispatch_;
  bool lost_ = false;
  // The held modifiers (an X modifier mask) as the notifications tell them; none while unknown.
  bool watchesModifiers_ = false;
  int xkbEventBase_ = 0;
  mutable std::optional<unsigned int> heldModifiers_;
  // The root pixel this output last moved the pointer to.
  std::optional<std::pair<int, int>> lastPixel_;
  bool zoomControlHeld_ = false;
  // The modifiers each pressed key of a binding holds until its release, by keysym.
  std::map<std::uint32_t, std::vector<LinuxModifier>> keyModifiers_;
  bool zoomReleaseScheduled_ = false;
  StepAccumulator verticalNotches_{kPointsPerNotch};
  StepAccumulator horizontalNotches_{kPointsPerNotch};
  std::size_t droppedRotations_ = 0;
  Logger logger_{"EventOutput"};
};

}  // namespace orvelo
