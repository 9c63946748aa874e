/*
 * Installs accessibility notifications for one surface observation and ties their lifetime to that
 * observation's validity. `install` puts the observed elements in a CallbackBox and creates an
 * observer for the process whose callback reaches the box only weakly. On the desktop it attaches
 * the window watch. It then registers kRegistrations in order, checking the deadline before each
 * one, and attaches the observer to the main queue only after every registration has succeeded.
 * Each delivery goes through `change`, which decides whether it is a window change, a surface
 * change or nothing. If a step fails after the observer exists, the early return drops the only
 * reference to the Handle, and its destructor stops the observer.
 */
#include "interaction/AXTouchSurfaceMonitor.h"

#include <array>
#include <utility>
#include <vector>

namespace orvelo {

namespace {

using MonitoringEvidence = TouchSurfaceMonitoringEvidence;
using MonitoringStep = MonitoringEvidence::Step;
using Change = TouchSurfaceValidity::Change;

// Picks which element a registration is added to: the application is always used, the window and
// the surface are skipped on the desktop, and the selected text is used only when it is present.
enum class Target { application, window, surface, selectedText };

struct Registration {
  // The step reported in the evidence when this registration times out or fails.
  MonitoringStep step;
  Target target;
  std::string_view notification;
};

// In the order they are made; the desktop skips the window's and the surface's, and only an
// observation with selected text adds the last two.
constexpr std::array<Registration, 14> kRegistrations{{
    {MonitoringStep::focusedWindow, Target::application, "AXFocusedWindowChanged"},
    {MonitoringStep::focusedElement, Target::application, "AXFocusedUIElementChanged"},
    {MonitoringStep::layout, Target::application, "AXLayoutChanged"},
    {MonitoringStep::mainWindow, Target::application, "AXMainWindowChanged"},
    {MonitoringStep::windowCreated, Target::application, "AXWindowCreated"},
    {MonitoringStep::sheetCreated, Target::application, "AXSheetCreated"},
    {MonitoringStep::hidden, Target::application, "AXApplicationHidden"},
    {MonitoringStep::deactivated, Target::application, "AXApplicationDeactivated"},
    {MonitoringStep::moved, Target::window, "AXMoved"},
    {MonitoringStep::resized, Target::window, "AXResized"},
    {MonitoringStep::windowDestroyed, Target::window, "AXUIElementDestroyed"},
    {MonitoringStep::surfaceDestroyed, Target::surface, "AXUIElementDestroyed"},
    {MonitoringStep::selectionChanged, Target::selectedText, "AXSelectedTextChanged"},
    {MonitoringStep::textDestroyed, Target::selectedText, "AXUIElementDestroyed"},
}};

// What every notification is checked against. Read on the main queue only.
struct CallbackBox {
  // Held weakly so the box never keeps the validity alive; once the validity is gone, deliveries
  // are dropped.
  std::weak_ptr<TouchSurfaceValidity> validity;
  AccessibilityElementRef window;
  AccessibilityElementRef surface;
  AccessibilityElementRef selectedText;
  bool fileBrowser = false;

  void deliver(const AccessibilityElementRef& element, std::string_view notification) const {
    const bool isWindow = sameElement(element, window);
    // The selected text counts as the surface, so its destruction is a surface change. It is
    // compared only when such an element exists.
    const bool isSurface = sameElement(element, surface) || (selectedText && sameElement(element, selectedText));
    const auto change = AXTouchSurfaceMonitor::change(notification, isWindow, isSurface, fileBrowser);
    if (!change) return;
    if (const auto live = validity.lock()) live->invalidate(*change);
  }
};

// The registration. Released, it stops notifications at once; the box goes on the main queue, so
// a delivery already running there ends on a live box.
class Handle {
 public:
  Handle(std::shared_ptr<AccessibilityObserver> observer, std::shared_ptr<CallbackBox> box,
         std::shared_ptr<MainQueue> mainQueue)
      : observer_(std::move(observer)), box_(std::move(box)), mainQueue_(std::move(mainQueue)) {}

  // The observer is invalidated first so no new notifications start. The observer and the box are
  // then moved into an empty task on the main queue, so their last references drop there, after
  // any delivery already running. Without a main queue they are released in this destructor.
  ~Handle() {
    observer_->invalidate();
    if (mainQueue_) {
      mainQueue_->post([observer = std::move(observer_), box = std::move(box_)] {});
    }
    desktopWatch_.reset();
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  AccessibilityObserver& observer() const { return *observer_; }
  void setDesktopWatch(std::unique_ptr<DesktopTouchSurfaceWatch::Handle> watch) { desktopWatch_ = std::move(watch); }

 private:
  std::shared_ptr<AccessibilityObserver> observer_;
  std::shared_ptr<CallbackBox> box_;
  std::shared_ptr<MainQueue> mainQueue_;
  std::unique_ptr<DesktopTouchSurfaceWatch::Handle> desktopWatch_;
};

}  // namespace

TouchSurfaceMonitoringEvidence AXTouchSurfaceMonitor::install(
    const Services& services, const std::shared_ptr<TouchSurfaceValidity>& validity,
    const AccessibilityElementRef& application, const AccessibilityElementRef& window,
    const AccessibilityElementRef& surface, std::int32_t pid, double deadline,
    const AccessibilityElementRef& selectedText, bool desktop, bool fileBrowser,
    const std::optional<TouchSurfaceWindow>& desktopWindow) {
  const AXAccess& access = services.access;
  // Without a validity there is nothing to invalidate, so this reports unavailable at the create
  // step before any observer exists.
  if (!validity) return {MonitoringEvidence::State::unavailable, MonitoringStep::create};
  auto box = std::make_shared<CallbackBox>(CallbackBox{validity, window, surface, selectedText, fileBrowser});
  // The callback holds the box weakly, and the Handle holds it strongly, so deliveries reach the
  // box only while the registration lives.
  auto created = access.port().createObserver(
      pid, [weakBox = std::weak_ptr<const CallbackBox>(box)](const AccessibilityElementRef& element,
                                                            const std::string& notification) {
        if (const auto live = weakBox.lock()) live->deliver(element, notification);
      });
  if (!created) return failure(access, created.error(), MonitoringStep::create, deadline);
  // The port call succeeded but returned no observer; this is reported as a generic failure.
  if (!*created) return failure(access, AXError::failure, MonitoringStep::create, deadline);
  auto handle = std::make_shared<Handle>(std::move(*created), box, services.mainQueue);

  if (desktop) {
    // The desktop needs both the window to watch and the watch service. A missing one is reported
    // at the windowDestroyed step, because the watch stands in for the window's notifications.
    if (!desktopWindow || !services.desktopWatch) return {MonitoringEvidence::State::unavailable, MonitoringStep::windowDestroyed};
    auto watch = services.desktopWatch->watch(validity, *desktopWindow);
    if (!watch) return {MonitoringEvidence::State::unavailable, MonitoringStep::windowDestroyed};
    handle->setDesktopWatch(std::move(watch));
  }

  // The order matters: a timeout or failure reports the step of the first registration that did
  // not complete.
  for (const auto& registration : kRegistrations) {
    const AccessibilityElementRef* element = nullptr;
    switch (registration.target) {
      case Target::application:
        element = &application;
        break;
      case Target::window:
      case Target::surface:
        // On the desktop the watch covers the window, and the surface's own destruction
        // notification is skipped as well.
        if (desktop) continue;
        element = registration.target == Target::window ? &window : &surface;
        break;
      case Target::selectedText:
        if (!selectedText) continue;
        element = &selectedText;
        break;
    }
    if (access.isPast(deadline)) return {MonitoringEvidence::State::timedOut, registration.step};
    if (const auto error = access.port().setMessagingTimeout(*element, kElementTimeout); error != AXError::success) {
      return failure(access, error, registration.step, deadline);
    }
    const auto error = handle->observer().addNotification(*element, registration.notification);
    // An already-registered notification is accepted. For example, when the surface and the
    // selected text are the same element, AXUIElementDestroyed is added to it twice.
    if (error != AXError::success && error != AXError::notificationAlreadyRegistered) {
      return failure(access, error, registration.step, deadline);
    }
  }

  // Last deadline check; no step is named because every registration has completed.
  if (access.isPast(deadline)) return {MonitoringEvidence::State::timedOut, std::nullopt};
  handle->observer().attach(services.mainQueue);
  // The validity takes ownership of the registration, and from here on its lifetime decides how
  // long notifications are delivered.
  validity->completeMonitoring(std::move(handle));
  return {MonitoringEvidence::State::monitoring, std::nullopt};
}

// Only moves, resizes and destructions depend on the source. For example, AXMoved from the window
// gives a window change and AXMoved from the surface gives nothing. AXUIElementDestroyed from the
// selected text, passed as isSurface, gives a surface change. Names that are not listed give
// nothing.
std::optional<TouchSurfaceValidity::Change> AXTouchSurfaceMonitor::change(std::string_view notification,
                                                                          bool isWindow, bool isSurface,
                                                                          bool fileBrowser) {
  if (notification == "AXFocusedWindowChanged" || notification == "AXMainWindowChanged") {
    // The file browser moves focus between its windows and the desktop while the touched object
    // stays where it is: only the surface is in doubt.
    return fileBrowser ? Change::surface : Change::window;
  }
  if (notification == "AXWindowCreated" || notification == "AXSheetCreated" ||
      notification == "AXApplicationHidden" || notification == "AXApplicationDeactivated") {
    return Change::window;
  }
  if (notification == "AXMoved" || notification == "AXResized") {
    if (isWindow) return Change::window;
    return std::nullopt;
  }
  if (notification == "AXUIElementDestroyed") {
    if (isWindow) return Change::window;
    if (isSurface) return Change::surface;
    return std::nullopt;
  }
  if (notification == "AXLayoutChanged" || notification == "AXFocusedUIElementChanged" ||
      notification == "AXSelectedTextChanged") {
    return Change::surface;
  }
  return std::nullopt;
}

TouchSurfaceMonitoringEvidence AXTouchSurfaceMonitor::failure(const AXAccess& access, AXError error,
                                                              TouchSurfaceMonitoringEvidence::Step step,
                                                              double deadline) {
  // The deadline is checked before the error. For example, apiDisabled reported after the deadline
  // becomes timedOut, not permissionDenied.
  if (access.isPast(deadline)) return {MonitoringEvidence::State::timedOut, step};
  switch (error) {
    case AXError::apiDisabled:
      return {MonitoringEvidence::State::permissionDenied, step};
    case AXError::notImplemented:
    case AXError::notificationUnsupported:
      return {MonitoringEvidence::State::unsupported, step};
    default:
      return {MonitoringEvidence::State::unavailable, step};
  }
}

}  // namespace orvelo
