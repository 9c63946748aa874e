#include "platform/linux/XInput2InputMonitor.h"

#include <algorithm>
#include <span>
#include <utility>

#include "output/InteractionEventIdentity.h"

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace orvelo {

namespace {

// Longest list of device buttons the pointer mapping is read for (X allows 255).
constexpr int kMaxMappedButtons = 256;

// The XInput version whose raw events reach every client regardless of grabs and which this
// adapter speaks.
constexpr int kXInputMajor = 2;
constexpr int kXInputMinor = 2;

// The server's time now, in its 32-bit milliseconds: the timestamp of a property change on a
// window of our own, which changes nothing (zero bytes appended). None when no answer came.
std::optional<std::uint32_t> readXServerTime(Display* display) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                     CopyFromParent, CWEventMask, &attributes);
  XChangeProperty(display, probe, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  // The event is queued before the reply that ends the round trip.
  XSync(display, False);
  XEvent event;
  const bool answered = XCheckTypedWindowEvent(display, probe, PropertyNotify, &event) == True;
  XDestroyWindow(display, probe);
  XFlush(display);
  if (!answered) return std::nullopt;
  return static_cast<std::uint32_t>(event.xproperty.time);
}

}  // namespace

std::shared_ptr<XInput2InputMonitor> XInput2InputMonitor::create(std::shared_ptr<MainQueue> queue,
                                                                 std::shared_ptr<const Clock> clock, Options options) {
  auto monitor = std::make_shared<XInput2InputMonitor>(Private{}, std::move(queue), std::move(clock), std::move(options));
  monitor->attachDisplay();
  return monitor;
}

XInput2InputMonitor::XInput2InputMonitor(Private, std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock,
                                         Options options)
    : queue_(std::move(queue)), clock_(std::move(clock)), options_(std::move(options)) {}

XInput2InputMonitor::~XInput2InputMonitor() { watch_.reset(); }

bool XInput2InputMonitor::isXTestDevice(std::string_view deviceName) {
  return deviceName.ends_with(" XTEST pointer") || deviceName.ends_with(" XTEST keyboard");
}

void XInput2InputMonitor::attachDisplay() {
  auto connection = XConnection::open(options_.displayName);
  if (!connection) {
    unavailable_ = connection.error();
    log_.notice("Outside input is not watched: {}", pub(*unavailable_));
    return;
  }
  Display* display = (*connection)->display();
  int firstEvent = 0;
  int firstError = 0;
  if (XQueryExtension(display, "XInputExtension", &xinputOpcode_, &firstEvent, &firstError) != True) {
    unavailable_ = "the X server has no XInput extension";
    log_.notice("Outside input is not watched: {}", pub(*unavailable_));
    return;
  }
  int major = kXInputMajor;
  int minor = kXInputMinor;
  // The server answers with the version it speaks when that is older than the one asked for.
  const Status status = XIQueryVersion(display, &major, &minor);
  if (status != Success || major < kXInputMajor || (major == kXInputMajor && minor < kXInputMinor)) {
    unavailable_ = "the X server offers XInput " + std::to_string(major) + "." + std::to_string(minor) +
                   ", not 2.2";
    log_.notice("Outside input is not watched: {}", pub(*unavailable_));
    return;
  }
  connection_ = std::move(*connection);

  const auto serverTime = readXServerTime(display);
  serverClockIsUptime_ = serverTime && xServerClockIsUptime(*serverTime, clock_->uptime());
  if (!serverClockIsUptime_) {
    log_.notice("The X server's clock is not this machine's uptime: outside input carries no timestamps");
  }
  readMappings();
  std::weak_ptr<XInput2InputMonitor> weak = weak_from_this();
  watch_ = queue_->watchReadable(connection_->fd(), [weak] {
    if (auto self = weak.lock()) self->takeEvents();
  });
}

bool XInput2InputMonitor::usable() const { return connection_ && !connection_->lost(); }

std::optional<std::string> XInput2InputMonitor::unavailableReason() const {
  if (unavailable_) return unavailable_;
  if (connection_ && connection_->lost()) return std::string("the X connection was lost");
  return std::nullopt;
}

std::optional<InputMonitor::Token> XInput2InputMonitor::addGlobal(std::span<const EventType> types, Handler handler) {
  if (!usable()) return std::nullopt;
  const std::uint64_t value = nextToken_++;
  monitors_[value] = Monitor{false, std::vector<EventType>(types.begin(), types.end()),
                             std::make_shared<const Handler>(std::move(handler))};
  if (!selected_) selectRawEvents(true);
  return Token{value};
}

std::optional<InputMonitor::Token> XInput2InputMonitor::addLocal(std::span<const EventType> types, Handler handler) {
  if (!usable()) return std::nullopt;
  // Kept only to be removed: the global selection already hears our own windows' input.
  const std::uint64_t value = nextToken_++;
  monitors_[value] = Monitor{true, std::vector<EventType>(types.begin(), types.end()),
                             std::make_shared<const Handler>(std::move(handler))};
  return Token{value};
}

void XInput2InputMonitor::remove(Token token) {
  if (monitors_.erase(token.value) == 0) return;
  if (selected_ && globalCount() == 0 && usable()) selectRawEvents(false);
}

std::size_t XInput2InputMonitor::globalCount() const {
  return static_cast<std::size_t>(
      std::count_if(monitors_.begin(), monitors_.end(), [](const auto& entry) { return !entry.second.local; }));
}

void XInput2InputMonitor::selectRawEvents(bool on) {
  Display* display = connection_->display();
  unsigned char raw[XIMaskLen(XI_LASTEVENT)] = {};
  unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) {
    XISetMask(raw, XI_RawMotion);
    XISetMask(raw, XI_RawButtonPress);
    XISetMask(raw, XI_RawButtonRelease);
    XISetMask(raw, XI_RawKeyPress);
    XISetMask(raw, XI_RawKeyRelease);
    XISetMask(hierarchy, XI_HierarchyChanged);
  }
  // Raw events of the master devices name the slave that produced them as their source; a
  // selection on every device would bring each event twice. Device changes are announced for
  // every device.
  XIEventMask masks[2] = {{XIAllMasterDevices, static_cast<int>(sizeof raw), raw},
                          {XIAllDevices, static_cast<int>(sizeof hierarchy), hierarchy}};
  XISelectEvents(display, DefaultRootWindow(display), masks, 2);
  XFlush(display);
  selected_ = on;
  devices_.clear();
  // Buttons already held when the watch starts are only in the pointer state.
  if (on) resetHeldButtons();
}

void XInput2InputMonitor::takeEvents() {
  if (!connection_) return;
  Display* display = connection_->display();
  std::vector<PendingInput> batch;
  while (!connection_->lost() && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      readMappings();
      continue;
    }
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != xinputOpcode_) continue;
    if (XGetEventData(display, &cookie) != True) continue;
    readXInputEvent(cookie.evtype, cookie.data, batch);
    XFreeEventData(display, &cookie);
  }
  if (connection_->lost()) {
    noteLost();
    return;
  }
  if (!batch.empty() && selected_) {
    // Raw events carry no position: every event of the batch is placed where the pointer is now.
    const auto pointer = queryPointer();
    Point location{};
    if (pointer) {
      const Point origin = options_.primaryRootOrigin ? options_.primaryRootOrigin() : Point{};
      location = {pointer->rootX - origin.x, pointer->rootY - origin.y};
    }
    const double now = clock_->uptime();
    for (const auto& pending : batch) {
      if (pending.devicesChanged) {
        resetHeldButtons();
        continue;
      }
      const auto type = monitorEventType(pending.input, held_);
      if (pending.input.kind == XRawInputKind::buttonPress) held_.press(pending.input.detail);
      if (pending.input.kind == XRawInputKind::buttonRelease) held_.release(pending.input.detail);
      if (!type) continue;
      Event event;
      event.type = *type;
      event.location = location;
      if (serverClockIsUptime_) event.timestamp = uptimeOfXServerTime(pending.serverTime, now);
      event.userData = pending.ours ? InteractionEventIdentity::marker() : 0;
      deliver(event);
    }
  }
  takeQueuedLater();
}

void XInput2InputMonitor::readXInputEvent(int evtype, void* cookieData, std::vector<PendingInput>& batch) {
  XRawInputKind kind{};
  switch (evtype) {
    case XI_HierarchyChanged:
      // Device numbers are reused: read the names again when they are next needed. A vanished
      // device may have taken its releases with it.
      devices_.clear();
      batch.push_back(PendingInput{.devicesChanged = true});
      return;
    case XI_RawMotion:
      kind = XRawInputKind::motion;
      break;
    case XI_RawButtonPress:
      kind = XRawInputKind::buttonPress;
      break;
    case XI_RawButtonRelease:
      kind = XRawInputKind::buttonRelease;
      break;
    case XI_RawKeyPress:
      kind = XRawInputKind::keyPress;
      break;
    case XI_RawKeyRelease:
      kind = XRawInputKind::keyRelease;
      break;
    default:
      return;
  }
  const auto* raw = static_cast<const XIRawEvent*>(cookieData);
  const Device& source = device(raw->sourceid);
  PendingInput pending;
  pending.ours = source.ours;
  pending.serverTime = static_cast<std::uint32_t>(raw->time);
  const std::span<const std::uint8_t> mask(raw->valuators.mask, static_cast<std::size_t>(std::max(raw->valuators.mask_len, 0)));
  pending.input = readRawInput(kind, raw->detail, mask, source.scrollValuators, pointerMapping_, modifierKeys_);
  batch.push_back(pending);
}

void XInput2InputMonitor::resetHeldButtons() {
  const auto pointer = queryPointer();
  held_.resetTo(pointer ? (pointer->mask >> 8) & 0x7u : 0u);
}

void XInput2InputMonitor::deliver(const Event& event) {
  // A handler may remove monitors: call each one only while it is still installed.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const Handler>>> targets;
  for (const auto& [value, monitor] : monitors_) {
    if (monitor.local) continue;
    if (std::find(monitor.types.begin(), monitor.types.end(), event.type) == monitor.types.end()) continue;
    targets.emplace_back(value, monitor.handler);
  }
  for (const auto& [value, handler] : targets) {
    if (monitors_.contains(value)) (*handler)(event);
  }
}

const XInput2InputMonitor::Device& XInput2InputMonitor::device(int deviceId) {
  if (const auto found = devices_.find(deviceId); found != devices_.end()) return found->second;
  readDevices();
  // A device the server no longer knows is not ours; it is asked about once.
  return devices_[deviceId];
}

void XInput2InputMonitor::readDevices() {
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(connection_->display(), XIAllDevices, &count);
  if (info == nullptr) return;
  for (int i = 0; i < count; ++i) {
    Device device;
    device.ours = options_.ownDevice && info[i].name != nullptr && options_.ownDevice(info[i].name);
    for (int c = 0; c < info[i].num_classes; ++c) {
      if (info[i].classes[c]->type != XIScrollClass) continue;
      device.scrollValuators.push_back(reinterpret_cast<const XIScrollClassInfo*>(info[i].classes[c])->number);
    }
    devices_[info[i].deviceid] = std::move(device);
  }
  XIFreeDeviceInfo(info);
}

void XInput2InputMonitor::readMappings() {
  Display* display = connection_->display();
  unsigned char map[kMaxMappedButtons] = {};
  const int buttons = XGetPointerMapping(display, map, kMaxMappedButtons);
  pointerMapping_.assign(map, map + std::clamp(buttons, 0, kMaxMappedButtons));
  modifierKeys_.reset();
  if (XModifierKeymap* keymap = XGetModifierMapping(display)) {
    const std::size_t places = 8 * static_cast<std::size_t>(std::max(keymap->max_keypermod, 0));
    modifierKeys_ = modifierKeycodes({keymap->modifiermap, places});
    XFreeModifiermap(keymap);
  }
}

std::optional<XInput2InputMonitor::PointerState> XInput2InputMonitor::queryPointer() const {
  if (!usable()) return std::nullopt;
  Display* display = connection_->display();
  Window root = 0;
  Window child = 0;
  int windowX = 0;
  int windowY = 0;
  PointerState state;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.rootX, &state.rootY, &windowX, &windowY,
                &state.mask);
  if (connection_->lost()) return std::nullopt;
  return state;
}

std::uint32_t XInput2InputMonitor::pressedMouseButtons() const {
  const auto pointer = queryPointer();
  takeQueuedLater();
  if (!pointer) return 0;
  std::uint32_t buttons = 0;
  if ((pointer->mask & Button1Mask) != 0) buttons |= 1u << 0;
  if ((pointer->mask & Button3Mask) != 0) buttons |= 1u << 1;
  if ((pointer->mask & Button2Mask) != 0) buttons |= 1u << 2;
  return buttons;
}

std::uint64_t XInput2InputMonitor::modifierFlags() const {
  const auto pointer = queryPointer();
  takeQueuedLater();
  if (!pointer) return 0;
  EventFlags flags = 0;
  if ((pointer->mask & ShiftMask) != 0) flags |= EventFlag::shift;
  if ((pointer->mask & ControlMask) != 0) flags |= EventFlag::control;
  if ((pointer->mask & Mod1Mask) != 0) flags |= EventFlag::option;
  if ((pointer->mask & Mod4Mask) != 0) flags |= EventFlag::command;
  return flags;
}

void XInput2InputMonitor::takeQueuedLater() const {
  if (!usable() || XQLength(connection_->display()) == 0) return;
  std::weak_ptr<const XInput2InputMonitor> weak = weak_from_this();
  queue_->post([weak] {
    if (auto self = weak.lock()) std::const_pointer_cast<XInput2InputMonitor>(self)->takeEvents();
  });
}

void XInput2InputMonitor::noteLost() {
  watch_.reset();
  if (lostLogged_) return;
  lostLogged_ = true;
  log_.error("X connection lost: outside input is no longer watched");
}

}  // namespace orvelo
