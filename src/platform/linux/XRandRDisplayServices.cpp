#include "platform/linux/XRandRDisplayServices.h"

#include <algorithm>
#include <span>
#include <utility>

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace orvelo {

namespace {

// Screen resources and the primary output came with RandR 1.3.
constexpr int kMinimumMinorVersion = 3;
// EDID base block and extensions stay well inside this (in 32-bit units, as Xlib counts).
constexpr long kEdidReadLongs = 256;

}  // namespace

Expected<std::shared_ptr<XRandRDisplayServices>, std::string> XRandRDisplayServices::connect(
    std::shared_ptr<MainQueue> queue, const std::optional<std::string>& displayName) {
  auto connection = XConnection::open(displayName);
  if (!connection) return Unexpected(connection.error());
  Display* display = (*connection)->display();
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < kMinimumMinorVersion)) {
    return Unexpected(std::string("the X display has no RandR 1.3 extension"));
  }
  auto services = std::make_shared<XRandRDisplayServices>(Private{}, queue, std::move(*connection), eventBase);
  std::weak_ptr<XRandRDisplayServices> weak = services;
  services->watch_ = queue->watchReadable(services->connection_->fd(), [weak] {
    if (auto self = weak.lock()) self->takeEvents();
  });
  return services;
}

XRandRDisplayServices::XRandRDisplayServices(Private, std::shared_ptr<MainQueue> queue,
                                             std::unique_ptr<XConnection> connection, int eventBase)
    : queue_(std::move(queue)), connection_(std::move(connection)), eventBase_(eventBase) {
  Display* display = connection_->display();
  XRRSelectInput(display, DefaultRootWindow(display),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                     RROutputPropertyNotifyMask);
  refresh();
}

XRandRDisplayServices::~XRandRDisplayServices() { watch_.reset(); }

bool XRandRDisplayServices::takeEvents() const {
  Display* display = connection_->display();
  bool changed = false;
  // Replies read while refreshing can bring further events into Xlib's queue, which the socket
  // no longer shows: go round until both are empty.
  for (;;) {
    bool randr = false;
    while (!connection_->lost() && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == eventBase_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        randr = true;
      } else if (event.type == eventBase_ + RRNotify) {
        randr = true;
      }
    }
    if (connection_->lost()) {
      watch_.reset();
      if (!displays_.empty()) {
        log_.error("X connection lost: no screens are known");
        displays_.clear();
        const std::lock_guard lock(originLock_);
        primaryRootOrigin_ = {};
        changed = true;
      }
      break;
    }
    if (!randr) break;
    refresh();
    changed = true;
  }
  if (changed) {
    ++factsGeneration_;
    log_.info("Screen configuration changed: {} screen(s)", displays_.size());
    // Announced from the queue, so a read that took the events in never calls back into its caller.
    queue_->post([signal = changes_] { signal.emit(); });
  }
  return changed;
}

std::vector<RandrOutput> XRandRDisplayServices::readOutputs() const {
  Display* display = connection_->display();
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr) return {};
  const RROutput primary = XRRGetOutputPrimary(display, root);
  // Only ask for EDID when some driver has made the property.
  const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
  std::vector<RandrOutput> outputs;
  for (int i = 0; i < resources->noutput; ++i) {
    const RROutput id = resources->outputs[i];
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, id);
    if (info == nullptr) continue;
    if (info->connection != RR_Connected || info->crtc == 0) {
      XRRFreeOutputInfo(info);
      continue;
    }
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
    if (crtc == nullptr || crtc->mode == 0 || crtc->width == 0 || crtc->height == 0) {
      if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
      XRRFreeOutputInfo(info);
      continue;
    }
    RandrOutput output;
    output.name.assign(info->name, static_cast<std::size_t>(std::max(info->nameLen, 0)));
    output.id = static_cast<std::uint32_t>(id);
    output.x = crtc->x;
    output.y = crtc->y;
    output.width = crtc->width;
    output.height = crtc->height;
    output.rotation = crtc->rotation;
    output.primary = id == primary;
    XRRFreeCrtcInfo(crtc);
    XRRFreeOutputInfo(info);

    if (edidAtom != 0) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XRRGetOutputProperty(display, id, edidAtom, 0, kEdidReadLongs, False, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
          data != nullptr && format == 8) {
        auto edid = EdidInfo::parse(std::span<const std::uint8_t>(data, count));
        if (edid) {
          output.edid = std::move(*edid);
        } else {
          log_.notice("EDID of output {} not usable: {}", pub(output.name), pub(edid.error().describe()));
        }
      }
      if (data != nullptr) XFree(data);
    }
    outputs.push_back(std::move(output));
  }
  XRRFreeScreenResources(resources);
  return outputs;
}

void XRandRDisplayServices::refresh() const {
  if (connection_->lost()) return;
  const auto outputs = readOutputs();
  displays_ = layoutDisplays(outputs);
  Point origin{};
  if (!outputs.empty()) {
    const auto marked = std::find_if(outputs.begin(), outputs.end(), [](const RandrOutput& o) { return o.primary; });
    const RandrOutput& primary = marked != outputs.end() ? *marked : outputs.front();
    origin = Point{static_cast<double>(primary.x), static_cast<double>(primary.y)};
  }
  const std::lock_guard lock(originLock_);
  primaryRootOrigin_ = origin;
}

std::vector<DisplayServices::Screen> XRandRDisplayServices::screens() const {
  takeEvents();
  std::vector<Screen> out;
  out.reserve(displays_.size());
  for (const auto& display : displays_) out.push_back(display.screen);
  return out;
}

std::optional<std::uint64_t> XRandRDisplayServices::factsGeneration() const {
  takeEvents();
  return factsGeneration_;
}

Subscription XRandRDisplayServices::subscribeScreenChanges(Handler handler) const {
  return changes_.subscribe(std::move(handler));
}

Point XRandRDisplayServices::primaryRootOrigin() const {
  takeEvents();
  return primaryRootOrigin_;
}

Point XRandRDisplayServices::lastPrimaryRootOrigin() const {
  const std::lock_guard lock(originLock_);
  return primaryRootOrigin_;
}

const RandrDisplay* XRandRDisplayServices::find(std::uint32_t displayID) const {
  const auto it = std::find_if(displays_.begin(), displays_.end(),
                               [&](const RandrDisplay& d) { return d.screen.displayID == displayID; });
  return it != displays_.end() ? &*it : nullptr;
}

std::uint32_t XRandRDisplayServices::vendorNumber(std::uint32_t displayID) const {
  const auto* display = find(displayID);
  return display ? display->vendorNumber : 0;
}

std::uint32_t XRandRDisplayServices::modelNumber(std::uint32_t displayID) const {
  const auto* display = find(displayID);
  return display ? display->modelNumber : 0;
}

bool XRandRDisplayServices::isBuiltin(std::uint32_t displayID) const {
  const auto* display = find(displayID);
  return display && display->builtin;
}

double XRandRDisplayServices::rotation(std::uint32_t displayID) const {
  const auto* display = find(displayID);
  return display ? display->rotation : 0;
}

std::optional<std::string> XRandRDisplayServices::uuidString(std::uint32_t displayID) const {
  const auto* display = find(displayID);
  return display ? display->uuid : std::nullopt;
}

double XRandRDisplayServices::backingScaleFactor(std::uint32_t displayID) const {
  return find(displayID) ? 1 : 0;
}

}  // namespace orvelo
