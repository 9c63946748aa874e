#pragma once
// The desktop session on Linux: the front application from the X11 window manager's properties,
// sleep and wake from logind, and URLs handed to the desktop's opener.
//
// Front application: the root window's _NET_ACTIVE_WINDOW, then on that window the class name
// of WM_CLASS (where another desktop would give a bundle identifier), _NET_WM_PID and
// _NET_WM_NAME; each may be missing. Activation: PropertyNotify of _NET_ACTIVE_WINDOW on the root
// window, read from the connection's socket on the main queue and announced there. Without an X
// display (a Wayland session, no $DISPLAY) nothing is in front and nothing is announced.
//
// Sleep and wake come from LogindPowerEvents; without a bus they are never announced.
//
// Starting things: Linux has no application bundles and the core starts no program of its own
// (the overview is a desktop intent of event output), so `openApplication` and `launch` run nothing and answer false (logged once each). `openURL` takes https URLs only
// and hands them to xdg-open as one argument, without a shell. Without bundles there is no
// running application to find by bundle identifier and no bundle information to read: those
// queries answer empty and none (the front application has no bundle location either).
//
// Main thread only, except frontmostApplication and the bundle queries, which may be asked from
// any thread: every use of the X connection holds one lock (Xlib itself is not made thread-safe).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "platform/linux/LogindPowerEvents.h"
#include "platform/linux/XConnection.h"
#include "ports/Workspace.h"

namespace orvelo {

class X11Workspace final : public Workspace, public std::enable_shared_from_this<X11Workspace> {
 public:
  struct Options {
    // The X display; none: $DISPLAY.
    std::optional<std::string> displayName{};
    // Sleep and wake; none: not announced.
    std::shared_ptr<LogindPowerEvents> powerEvents{};
    // The program URLs go to: a name looked up on PATH or an absolute path.
    std::string urlOpener = "xdg-open";
  };

  // Never fails: what cannot be reached is logged and answered as "none".
  static std::shared_ptr<X11Workspace> create(std::shared_ptr<MainQueue> queue, Options options);
  ~X11Workspace() override;

  std::optional<Application> frontmostApplication() const override;
  Subscription subscribeApplicationActivation(Handler handler) override;
  Subscription subscribeWillSleep(Handler handler) override;
  Subscription subscribeDidWake(Handler handler) override;
  bool fileExists(const std::string& path) const override;
  bool openApplication(const std::string& path) override;
  bool launch(const std::string& program, const std::vector<std::string>& arguments) override;
  bool openURL(const Url& url) override;
  std::vector<Application> runningApplications(std::string_view) const override { return {}; }
  std::optional<std::vector<std::optional<std::string>>> bundleInfoStrings(
      const std::string&, std::span<const std::string_view>) const override {
    return std::nullopt;
  }

  bool hasDisplay() const;

 private:
  struct Private {};

 public:
  X11Workspace(Private, std::shared_ptr<MainQueue> queue, Options options);

 private:
  void attachDisplay();
  // Reads the events waiting on the connection; announces an activation once per batch.
  void takeEvents();
  // Whether an activation was among them. Called with the lock held.
  bool readEvents();
  // Events that replies brought into Xlib's queue do not show on the socket: drain them later.
  // Called with the lock held.
  void drainQueuedLater() const;

  std::shared_ptr<MainQueue> queue_;
  Options options_;
  std::unique_ptr<XConnection> connection_;
  // Guards every call on the connection and its lost flag.
  mutable std::mutex xlib_;
  unsigned long activeWindowAtom_ = 0;
  unsigned long pidAtom_ = 0;
  unsigned long nameAtom_ = 0;
  unsigned long utf8Atom_ = 0;
  std::unique_ptr<FdWatch> watch_;
  Signal<> activation_;
  // Empty signals stand in when there is no bus.
  Signal<> noPowerEvents_;
  bool lostLogged_ = false;
  bool launchLogged_ = false;
  bool openApplicationLogged_ = false;
  Logger log_{"Workspace"};
};

}  // namespace orvelo
