#pragma once
// Keeps one surface observation honest: registers the accessibility notifications of the observed
// application, window, touched surface and selected text, maps each to a window change, a surface
// change or nothing, and hands the registration to the observation's validity, which clears
// itself when a change arrives. On the file browser's desktop, which has no window to observe,
// the desktop window watch stands in for the window's notifications.
//
// `install` runs on the collector's queue within the collection's deadline and never throws: how
// it ended is its evidence. Notifications arrive on the main queue. The registration lives as
// long as the validity keeps it; releasing it stops notifications at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/MainQueue.h"
#include "interaction/AXAccess.h"
#include "interaction/DesktopTouchSurfaceWatch.h"
#include "interaction/TouchSurfaceMonitoringEvidence.h"
#include "interaction/TouchSurfaceValidity.h"
#include "interaction/TouchSurfaceWindow.h"
#include "ports/AccessibilityElement.h"

namespace orvelo {

struct AXTouchSurfaceMonitor {
  // Messaging timeout set on every element before a notification is registered on it, seconds.
  static constexpr double kElementTimeout = 0.02;

  // What an installation needs of the system: the accessibility port and uptime clock, the main
  // queue notifications are delivered on, and the process's desktop window watch (none: desktop
  // surfaces cannot be monitored).
  struct Services {
    AXAccess access;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<DesktopTouchSurfaceWatch> desktopWatch;
  };

  // Registers the notifications for `validity` and, when every one is in place before `deadline`
  // (uptime seconds), completes its monitoring with the registration. `desktop`: the surface is
  // the desktop, watched through `desktopWindow` instead of a window element. `fileBrowser`: the
  // observed region is a file-browser region. Any failure leaves the validity not ready and
  // releases what was registered.
  static TouchSurfaceMonitoringEvidence install(const Services& services,
                                                const std::shared_ptr<TouchSurfaceValidity>& validity,
                                                const AccessibilityElementRef& application,
                                                const AccessibilityElementRef& window,
                                                const AccessibilityElementRef& surface, std::int32_t pid,
                                                double deadline, const AccessibilityElementRef& selectedText,
                                                bool desktop, bool fileBrowser,
                                                const std::optional<TouchSurfaceWindow>& desktopWindow);

  // What a notification means for the observation: `isWindow` when it came from the observed
  // window, `isSurface` from the touched surface or the selected text.
  static std::optional<TouchSurfaceValidity::Change> change(std::string_view notification, bool isWindow,
                                                            bool isSurface, bool fileBrowser);

  // The evidence of a registration that failed with `error` at `step`: timedOut once the deadline
  // has passed, whatever the error.
  static TouchSurfaceMonitoringEvidence failure(const AXAccess& access, AXError error,
                                                TouchSurfaceMonitoringEvidence::Step step, double deadline);
};

}  // namespace orvelo
