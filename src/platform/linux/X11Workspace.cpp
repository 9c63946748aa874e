/*
 * Answers which application is in front by reading window properties over its own X connection,
 * and announces activations from the root window's PropertyNotify events. create builds the object
 * and then attaches the display, because the socket watch needs weak_from_this. Socket readiness
 * on the main queue calls takeEvents, which reads events under the lock and emits outside it.
 * frontmostApplication may run on any thread under the same lock. Its replies can leave events in
 * Xlib's queue without waking the socket, so it posts a later drain. Starting programs is refused;
 * https URLs go to the configured opener.
 */
#include "platform/linux/X11Workspace.h"

#include <filesystem>
#include <span>
#include <utility>

#include "foundation/AsciiText.h"
#include "platform/linux/DetachedProcess.h"
#include "platform/linux/X11PropertyRead.h"
#include "platform/linux/X11WindowProperties.h"

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvelo {

namespace {

// Longest property read, in 32-bit units (names and classes are capped well below this).
constexpr long kPropertyReadLongs = 1024;

// One property of `window` as its reader takes it; format 0 when it is absent or the window is
// gone.
class PropertyRead : public X11PropertyRead {
 public:
  // Every read here asks for one exact type, so a property of another type comes back as format 0.
  PropertyRead(Display* display, Window window, Atom property, Atom type)
      : X11PropertyRead(display, window, property, type, kPropertyReadLongs) {}
};

}  // namespace

std::shared_ptr<X11Workspace> X11Workspace::create(std::shared_ptr<MainQueue> queue, Options options) {
  auto workspace = std::make_shared<X11Workspace>(Private{}, std::move(queue), std::move(options));
  // Runs after make_shared, since weak_from_this is empty inside the constructor.
  workspace->attachDisplay();
  return workspace;
}

X11Workspace::X11Workspace(Private, std::shared_ptr<MainQueue> queue, Options options)
    : queue_(std::move(queue)), options_(std::move(options)) {}

// Drops the socket watch before any other member, the connection included, is destroyed.
X11Workspace::~X11Workspace() { watch_.reset(); }

void X11Workspace::attachDisplay() {
  auto connection = XConnection::open(options_.displayName);
  if (!connection) {
    log_.notice("No front application is known: {}", pub(connection.error()));
    return;
  }
  connection_ = std::move(*connection);
  Display* display = connection_->display();
  activeWindowAtom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  pidAtom_ = XInternAtom(display, "_NET_WM_PID", False);
  nameAtom_ = XInternAtom(display, "_NET_WM_NAME", False);
  utf8Atom_ = XInternAtom(display, "UTF8_STRING", False);
  // Without this selection the root's property changes would never be delivered as events.
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  // Sends the selection now rather than at the next request.
  XFlush(display);
  std::weak_ptr<X11Workspace> weak = weak_from_this();
  // A weak capture, so the watch neither keeps the workspace alive nor calls into it once it is
  // gone.
  watch_ = queue_->watchReadable(connection_->fd(), [weak] {
    if (auto self = weak.lock()) self->takeEvents();
  });
}

bool X11Workspace::hasDisplay() const {
  const std::lock_guard lock(xlib_);
  return connection_ && !connection_->lost();
}

void X11Workspace::takeEvents() {
  // Without a display no watch is registered, but the check also covers a drain posted through
  // drainQueuedLater.
  if (!connection_) return;
  bool activated = false;
  bool lost = false;
  {
    const std::lock_guard lock(xlib_);
    activated = readEvents();
    lost = connection_->lost();
  }
  // Stops watching a socket that no longer delivers events.
  if (lost) watch_.reset();
  // Emitted after the lock is released, so handlers can call frontmostApplication, which takes the
  // same non-recursive mutex.
  if (activated) activation_.emit();
}

bool X11Workspace::readEvents() {
  Display* display = connection_->display();
  bool activated = false;
  // XPending also reads whatever the socket holds, so one call drains both the socket and Xlib's
  // queue. Any number of activation events still gives one announcement.
  while (!connection_->lost() && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == PropertyNotify && event.xproperty.atom == activeWindowAtom_) activated = true;
  }
  if (connection_->lost() && !lostLogged_) {
    lostLogged_ = true;
    log_.error("X connection lost: the front application is no longer known");
  }
  return activated;
}

void X11Workspace::drainQueuedLater() const {
  // XQLength counts only events already in Xlib's queue; none there means nothing is posted.
  if (!connection_ || connection_->lost() || XQLength(connection_->display()) == 0) return;
  std::weak_ptr<const X11Workspace> weak = weak_from_this();
  queue_->post([weak] {
    // weak_from_this in a const method gives a const pointer, and takeEvents is not const.
    if (auto self = weak.lock()) std::const_pointer_cast<X11Workspace>(self)->takeEvents();
  });
}

std::optional<Workspace::Application> X11Workspace::frontmostApplication() const {
  const std::lock_guard lock(xlib_);
  if (!connection_ || connection_->lost()) return std::nullopt;
  Display* display = connection_->display();
  const auto window = [&]() -> std::optional<std::uint32_t> {
    // Each read sits in its own scope, so Xlib's buffer is freed before the next request.
    const PropertyRead active(display, DefaultRootWindow(display), activeWindowAtom_, XA_WINDOW);
    return parseActiveWindow(active.value());
  }();
  if (!window) {
    // Called on both paths, because the property requests may have pulled events into Xlib's
    // queue.
    drainQueuedLater();
    return std::nullopt;
  }
  Application application;
  {
    const PropertyRead wmClass(display, *window, XA_WM_CLASS, XA_STRING);
    // The class name stands in for the bundle identifier. A missing or malformed WM_CLASS leaves
    // it unset.
    if (const auto parsed = parseWmClass(wmClass.value())) application.bundleIdentifier = parsed->className;
  }
  {
    const PropertyRead pid(display, *window, pidAtom_, XA_CARDINAL);
    application.processIdentifier = parseWmPid(pid.value());
  }
  {
    const PropertyRead name(display, *window, nameAtom_, utf8Atom_);
    application.localizedName = parseNetWmName(name.value());
  }
  drainQueuedLater();
  return application;
}

Subscription X11Workspace::subscribeApplicationActivation(Handler handler) {
  return activation_.subscribe(std::move(handler));
}

Subscription X11Workspace::subscribeWillSleep(Handler handler) {
  // Without a power source the handler joins a signal that is never emitted.
  if (!options_.powerEvents) return noPowerEvents_.subscribe(std::move(handler));
  return options_.powerEvents->subscribeWillSleep(std::move(handler));
}

Subscription X11Workspace::subscribeDidWake(Handler handler) {
  if (!options_.powerEvents) return noPowerEvents_.subscribe(std::move(handler));
  return options_.powerEvents->subscribeDidWake(std::move(handler));
}

bool X11Workspace::fileExists(const std::string& path) const {
  std::error_code ignored;
  // The error_code overload answers false for a path it cannot check instead of throwing.
  return std::filesystem::exists(path, ignored);
}

bool X11Workspace::openApplication(const std::string& path) {
  if (!openApplicationLogged_) {
    openApplicationLogged_ = true;
    log_.notice("Not opening {}: there are no application bundles to open here", pub(path));
  }
  return false;
}

bool X11Workspace::launch(const std::string& program, const std::vector<std::string>&) {
  if (!launchLogged_) {
    launchLogged_ = true;
    log_.notice("Not starting {}: it is another desktop's program", pub(program));
  }
  return false;
}

bool X11Workspace::openURL(const Url& url) {
  // The scheme is compared case-insensitively, so "HTTPS" passes. A URL with no host or an empty
  // host is refused.
  if (!url.scheme() || ascii::lowercased(*url.scheme()) != "https" || !url.host() || url.host()->empty()) {
    log_.notice("Not opening a URL that is not https: {}", priv(url.text()));
    return false;
  }
  // The URL is passed as a single argument to the opener.
  const auto started = spawnDetached(options_.urlOpener, {url.text()});
  if (!started) {
    log_.error("Cannot open {}: {}", priv(url.text()), pub(started.error()));
    return false;
  }
  return true;
}

}  // namespace orvelo
