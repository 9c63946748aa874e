#include "platform/linux/XTestEventOutput.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/linux/XConnection.h"

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvelo {

namespace {

// A runaway wheel delta must not queue millions of button clicks; more notches than this in one
// event are dropped.
constexpr std::int32_t kMaxNotchesPerEvent = 256;

constexpr unsigned int kLeftButton = 1;
constexpr unsigned int kRightButton = 3;
constexpr unsigned int kWheelUp = 4;
constexpr unsigned int kWheelDown = 5;
constexpr unsigned int kWheelLeft = 6;
constexpr unsigned int kWheelRight = 7;
// The modifiers the flags tell.
constexpr unsigned int kFlagModifiers = ShiftMask | ControlMask | Mod1Mask;

EventFlags flagsOf(unsigned int mask) {
  EventFlags flags = 0;
  if ((mask & ShiftMask) != 0) flags |= EventFlag::shift;
  if ((mask & ControlMask) != 0) flags |= EventFlag::control;
  if ((mask & Mod1Mask) != 0) flags |= EventFlag::option;
  return flags;
}

}  // namespace

Expected<std::shared_ptr<XTestEventOutput>, std::string> XTestEventOutput::connect(
    const std::optional<std::string>& displayName, PrimaryRootOrigin primaryRootOrigin, DesktopOutputHooks hooks) {
  const char* name = displayName ? displayName->c_str() : std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return Unexpected(std::string("no X display (DISPLAY is not set)"));
  installXlibErrorHandlers();
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return Unexpected("cannot open the X display " + std::string(name));
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(display);
    return Unexpected("the X display " + std::string(name) + " has no XTest extension");
  }
  return std::make_shared<XTestEventOutput>(Private{}, display, std::move(primaryRootOrigin), std::move(hooks));
}

XTestEventOutput::XTestEventOutput(Private, _XDisplay* display, PrimaryRootOrigin primaryRootOrigin,
                                   DesktopOutputHooks hooks)
    : display_(display),
      primaryRootOrigin_(std::move(primaryRootOrigin)),
      intents_(std::move(hooks.lockSession)),
      afterDispatch_(std::move(hooks.afterDispatch)) {
  XSetIOErrorExitHandler(display_, &XTestEventOutput::onConnectionLost, this);
  int opcode = 0;
  int error = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  constexpr unsigned int kStateDetails = XkbModifierStateMask | XkbCompatStateMask;
  if (XkbQueryExtension(display_, &opcode, &xkbEventBase_, &error, &major, &minor) &&
      XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, kStateDetails, kStateDetails)) {
    watchesModifiers_ = true;
  }
}

XTestEventOutput::~XTestEventOutput() {
  // XTest key state outlives the connection: a Control still held for a zoom burst, or a key of
  // a binding pressed without its release yet (and the modifiers it holds), would stay pressed.
  if (!lost_ && (zoomControlHeld_ || !keyModifiers_.empty())) {
    releaseZoomControl();
    while (!keyModifiers_.empty()) {
      const auto keysym = keyModifiers_.begin()->first;
      pressKey(keysym, false);
      releaseKeyModifiers(keysym);
    }
    XFlush(display_);
  }
  XCloseDisplay(display_);
}

void XTestEventOutput::onConnectionLost(_XDisplay*, void* self) {
  auto* output = static_cast<XTestEventOutput*>(self);
  if (!output->lost_) output->logger_.error("X connection lost; no further events");
  output->lost_ = true;
}

void XTestEventOutput::readPending() const {
  if (lost_) return;
  // Reads without blocking, which is also where a closed connection shows.
  XEventsQueued(display_, QueuedAfterReading);
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (watchesModifiers_ && event.type == xkbEventBase_) {
      const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
      // In the server's order: a notification older than the last query's answer is followed by
      // the ones up to it, and the queue is always read to its end.
      if (xkb.any.xkb_type == XkbStateNotify && heldModifiers_) {
        heldModifiers_ = static_cast<unsigned int>(xkb.state.compat_state) & kFlagModifiers;
      }
    }
  }
}

bool XTestEventOutput::canCreate(SynthEvent::Type) {
  readPending();
  return !lost_;
}

std::optional<XTestEventOutput::PointerState> XTestEventOutput::queryPointer() const {
  if (lost_) return std::nullopt;
  Window root = 0;
  Window child = 0;
  PointerState state;
  int windowX = 0;
  int windowY = 0;
  const Bool sameScreen = XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &state.rootX,
                                        &state.rootY, &windowX, &windowY, &state.mask);
  if (lost_ || !sameScreen) return std::nullopt;
  return state;
}

std::optional<Point> XTestEventOutput::cursorPosition() const {
  const auto state = queryPointer();
  if (!state) return std::nullopt;
  const Point origin = primaryRootOrigin_ ? primaryRootOrigin_() : Point{};
  return Point{state->rootX - origin.x, state->rootY - origin.y};
}

std::optional<bool> XTestEventOutput::primaryButtonDown() const {
  const auto state = queryPointer();
  if (!state) return std::nullopt;
  return (state->mask & Button1Mask) != 0;
}

// Every event created asks for these, so they come from the keyboard's state notifications where
// they can: a query is a round trip to the server, most of the time a pointer event costs.
EventFlags XTestEventOutput::modifierFlags() const {
  if (lost_) return 0;
  if (watchesModifiers_) {
    readPending();
    if (heldModifiers_) return flagsOf(*heldModifiers_);
  }
  // The server answers requests in order: this answer has every key of ours before it.
  const auto state = queryPointer();
  if (!state) return 0;
  if (watchesModifiers_) heldModifiers_ = state->mask & kFlagModifiers;
  return flagsOf(state->mask);
}

std::optional<std::pair<int, int>> XTestEventOutput::rootPixel(Point location) const {
  const Point origin = primaryRootOrigin_ ? primaryRootOrigin_() : Point{};
  const double x = std::floor(location.x + origin.x);
  const double y = std::floor(location.y + origin.y);
  // X coordinates are 16-bit on the wire.
  const auto fits = [](double v) { return std::isfinite(v) && v >= -32768 && v <= 32767; };
  if (!fits(x) || !fits(y)) return std::nullopt;
  return std::pair{static_cast<int>(x), static_cast<int>(y)};
}

void XTestEventOutput::moveTo(Point location) {
  const auto pixel = rootPixel(location);
  if (!pixel) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), pixel->first, pixel->second, CurrentTime);
  lastPixel_ = pixel;
}

void XTestEventOutput::button(unsigned int number, bool down) {
  XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
}

void XTestEventOutput::pressKey(std::uint32_t keysym, bool down) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) {
    logger_.error("No key code for keysym {} in the X keymap; key dropped", keysym);
    return;
  }
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  // Its notification is yet to come: the next question goes to the server.
  heldModifiers_.reset();
}

void XTestEventOutput::pressModifiers(const std::vector<LinuxModifier>& modifiers, bool down) {
  if (down) {
    for (auto it = modifiers.begin(); it != modifiers.end(); ++it) pressKey(linuxKeyFor(*it).keysym, true);
  } else {
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) pressKey(linuxKeyFor(*it).keysym, false);
  }
}

void XTestEventOutput::holdZoomControl() {
  if (zoomControlHeld_ || (modifierFlags() & EventFlag::control) != 0) return;
  pressKey(linuxKeyFor(LinuxModifier::control).keysym, true);
  zoomControlHeld_ = true;
}

void XTestEventOutput::releaseZoomControl() {
  if (!zoomControlHeld_) return;
  zoomControlHeld_ = false;
  pressKey(linuxKeyFor(LinuxModifier::control).keysym, false);
}

void XTestEventOutput::scheduleZoomControlRelease() {
  if (!zoomControlHeld_) return;
  if (!afterDispatch_) {
    releaseZoomControl();
    XFlush(display_);
    return;
  }
  if (zoomReleaseScheduled_) return;
  zoomReleaseScheduled_ = true;
  afterDispatch_([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->zoomReleaseScheduled_ = false;
    self->readPending();
    if (self->lost_) return;
    self->releaseZoomControl();
    XFlush(self->display_);
  });
}

void XTestEventOutput::wheel(const WheelMotion& motion, const SynthEvent& event, bool zoom) {
  std::int32_t vertical = 0;
  std::int32_t horizontal = 0;
  switch (motion.unit) {
    case WheelMotion::Unit::points:
      vertical = verticalNotches_.add(motion.vertical);
      horizontal = horizontalNotches_.add(motion.horizontal);
      break;
    case WheelMotion::Unit::notches:
      vertical = static_cast<std::int32_t>(motion.vertical);
      horizontal = static_cast<std::int32_t>(motion.horizontal);
      break;
  }
  if (vertical == 0 && horizontal == 0) return;
  // Clicks go to the window under the pointer: put it where the gesture is.
  if (const auto pixel = rootPixel(event.location); pixel && pixel != lastPixel_) moveTo(event.location);
  auto wanted = linuxModifiersFor(event.flags);
  if (zoom) {
    std::erase(wanted, LinuxModifier::control);
    holdZoomControl();
  }
  const auto modifiers = modifiersToPress(wanted, wanted.empty() ? 0 : modifierFlags());
  pressModifiers(modifiers, true);
  const auto clicks = [this](std::int32_t notches, unsigned int positive, unsigned int negative) {
    const unsigned int number = notches > 0 ? positive : negative;
    const std::int64_t count = std::min<std::int64_t>(std::abs(std::int64_t{notches}), kMaxNotchesPerEvent);
    for (std::int64_t i = 0; i < count; ++i) {
      button(number, true);
      button(number, false);
    }
  };
  clicks(vertical, kWheelUp, kWheelDown);
  clicks(horizontal, kWheelLeft, kWheelRight);
  pressModifiers(modifiers, false);
}

void XTestEventOutput::key(const SynthEvent& event) {
  const bool down = event.type == SynthEvent::Type::keyDown;
  const auto chord = intents_.chordToPost(event.keyCode, event.flags, down);
  if (!chord) return;
  const auto keysym = chord->key.keysym;
  if (down) {
    // The modifiers stay pressed until this key's release: released and pressed again around it
    // they would be a lone modifier tap (a lone Alt opens the menu bar of many applications).
    releaseKeyModifiers(keysym);
    const auto modifiers = modifiersToPress(chord->modifiers, chord->modifiers.empty() ? 0 : modifierFlags());
    pressModifiers(modifiers, true);
    pressKey(keysym, true);
    keyModifiers_[keysym] = modifiers;
    return;
  }
  pressKey(keysym, false);
  releaseKeyModifiers(keysym);
}

void XTestEventOutput::releaseKeyModifiers(std::uint32_t keysym) {
  const auto held = keyModifiers_.find(keysym);
  if (held == keyModifiers_.end()) return;
  const auto modifiers = std::move(held->second);
  keyModifiers_.erase(held);
  pressModifiers(modifiers, false);
}

void XTestEventOutput::postIntent(const DesktopIntent& intent) {
  readPending();
  if (lost_) return;
  releaseZoomControl();
  for (const auto& stroke : intents_.strokesToPost(intent, [this] { return modifierFlags(); })) {
    pressKey(stroke.key.keysym, stroke.down);
  }
  XFlush(display_);
}

void XTestEventOutput::post(const SynthEvent& event) {
  readPending();
  if (lost_) return;
  const bool zoom = isZoomNotch(event);
  // A zoom burst ends at the first event that is not one of its notches.
  if (!zoom) releaseZoomControl();
  using Type = SynthEvent::Type;
  switch (event.type) {
    case Type::leftMouseDown:
    case Type::leftMouseUp:
    case Type::rightMouseDown:
    case Type::rightMouseUp:
    case Type::mouseMoved:
    case Type::leftMouseDragged: {
      const auto modifiers = modifiersToPress(event.flags, event.flags != 0 ? modifierFlags() : 0);
      pressModifiers(modifiers, true);
      moveTo(event.location);
      if (event.type == Type::leftMouseDown || event.type == Type::leftMouseUp) {
        button(kLeftButton, event.type == Type::leftMouseDown);
      } else if (event.type == Type::rightMouseDown || event.type == Type::rightMouseUp) {
        button(kRightButton, event.type == Type::rightMouseDown);
      }
      pressModifiers(modifiers, false);
      break;
    }
    case Type::keyDown:
    case Type::keyUp:
      key(event);
      break;
    case Type::scrollWheel:
      if (beginsScrollGesture(event)) {
        verticalNotches_.reset();
        horizontalNotches_.reset();
      }
      if (const auto motion = wheelMotionOf(event)) wheel(*motion, event, zoom);
      break;
    case Type::rotate:
      ++droppedRotations_;
      break;
    case Type::flagsChanged:
      break;
  }
  XFlush(display_);
  scheduleZoomControlRelease();
}

void XTestEventOutput::warp(Point location) {
  readPending();
  if (lost_) return;
  const auto pixel = rootPixel(location);
  if (!pixel) return;
  releaseZoomControl();
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, pixel->first, pixel->second);
  lastPixel_ = pixel;
  XFlush(display_);
}

}  // namespace orvelo
