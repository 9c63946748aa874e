#pragma once
// The on-screen windows of an X11 session, front to back, as the accessibility port's window
// list gives them; read on an X connection of its own, once per call.
//
// Order. With a window manager (the root window carries _NET_CLIENT_LIST_STACKING) its clients,
// from the top of that list down, and in front of them the root's viewable override-redirect
// children, topmost first: pop-up menus and tooltips, which no window manager manages or lists.
// Without a window manager, the root's viewable children, topmost first. Windows that are not
// viewable (unmapped, iconified, on another workspace) or only take input are not on screen.
//
// Per window:
//   - number: the client window's XID;
//   - owner: _NET_WM_PID; a window without one, or with one beyond the signed 32-bit range, is
//     left out (it has no owner to name);
//   - bounds: the client's inside area in root pixels minus the primary output's root origin, so
//     they are in the pointer's global coordinates (the origin XTest positions are placed by);
//   - alpha: _NET_WM_WINDOW_OPACITY, opaque when absent; a window of opacity 0 is left out;
//   - layer: 0, except desktop windows (_NET_WM_WINDOW_TYPE_DESKTOP) at the desktop-icon level
//     and pop-up and drop-down menus at the pop-up-menu level, the levels NullAccessibility names.
//
// Other clients' windows come and go while they are read: a window that is gone when it is asked
// about is left out (X reports BadWindow, which the process's handler logs at debug level). A
// stacking list that does not decode, or a lost connection, gives no list at all.
//
// Thread-safe: the probes ask from their own queues; every use of the connection holds one lock.
// The origin function is called on the asking thread, outside that lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Logger.h"
#include "foundation/Result.h"
#include "platform/linux/X11WindowProperties.h"
#include "platform/linux/XConnection.h"
#include "ports/Accessibility.h"

namespace orvelo {

class X11WindowList {
 public:
  // The primary output's top-left corner in root-window pixels; called from any thread.
  using PrimaryRootOrigin = std::function<Point()>;

  // Connects to the display (none: $DISPLAY); the error names the display that could not be
  // opened.
  static Expected<std::shared_ptr<X11WindowList>, std::string> connect(const std::optional<std::string>& displayName,
                                                                       PrimaryRootOrigin primaryRootOrigin);

  // The on-screen windows, front to back; none when the list cannot be read.
  std::optional<std::vector<Accessibility::Window>> onScreenWindows() const;

 private:
  struct Private {};

 public:
  X11WindowList(Private, std::unique_ptr<XConnection> connection, PrimaryRootOrigin primaryRootOrigin);

 private:
  // How a window came into the list.
  enum class Listing {
    managedClient,          // named by the window manager; may sit inside a frame
    rootChild,              // a child of the root window, without a window manager
    overrideRedirectChild,  // a child of the root window that only counts when override-redirect
  };

  // Called with the lock held.
  std::optional<std::vector<Accessibility::Window>> readWindows(Point origin) const;
  // The root window's children, topmost first; none when the root cannot be asked.
  std::optional<std::vector<unsigned long>> rootChildrenTopmostFirst() const;
  // One window, when it is on screen, has an owner and is still there.
  std::optional<Accessibility::Window> readWindow(unsigned long window, Listing listing, Point origin) const;

  std::unique_ptr<XConnection> connection_;
  PrimaryRootOrigin primaryRootOrigin_;
  unsigned long stackingAtom_ = 0;
  unsigned long pidAtom_ = 0;
  unsigned long opacityAtom_ = 0;
  unsigned long typeAtom_ = 0;
  std::vector<X11WindowTypeLevel> typeLevels_;
  // Guards every call on the connection and the flags below.
  mutable std::mutex xlib_;
  mutable bool lostLogged_ = false;
  mutable bool malformedLogged_ = false;
  Logger log_{"WindowList"};
};

}  // namespace orvelo
