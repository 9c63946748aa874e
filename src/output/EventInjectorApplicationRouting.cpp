// Following the front application and routing pinches: the application's category and magnify
// backend, the pinches cut short by a change of application, the browser's page routing, and the
// evidence the support report shows.

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "output/EventInjector.h"
#include "output/KeyboardMagnifyBackend.h"
#include "output/MagnifyBackendFactory.h"
#include "output/ScrollWheelMagnifyBackend.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// Upper bound for magnifyForegroundCancellations_: the increment at the application switch is
// clamped with std::min, so the count stops at one million rather than growing without bound.
constexpr std::int64_t kMaxForegroundCancellations = 1'000'000;
// The browser pinch is routed only while the user's magnify backend setting reads exactly this
// text; any other setting leaves browser pinches to the ordinary backend.
constexpr std::string_view kAutoMode = "Auto";
constexpr std::string_view kChromeApplicationID = ChromePageZoomTarget::kApplicationID;

}  // namespace

// Reads the front application once if a provider is set; without one the stored bundle ID and pid
// are kept. The backend must be built before configureKeyboardMagnify, because that step inspects
// the new backend object.
void EventInjector::startApplicationRouting() {
  if (foregroundApplication_) {
    const ForegroundApplication front = foregroundApplication_();
    currentBundleID_ = front.bundleID;
    currentApplicationPID_ = front.pid;
  }
  // No bundle ID is looked up as the empty string, so an unknown front application still gets a
  // category.
  currentCategory_ = AppCategoryDetector::category(currentBundleID_.value_or(""));
  buildMagnifyBackend(gestureRouter_.magnifyBackendMode(currentCategory_, currentBundleID_));
  configureKeyboardMagnify();
  if (usesSystemInput_ && services_.workspace) {
    // The observer holds only a weak reference, so a notice arriving after the injector is gone
    // does nothing. weak_from_this needs the injector to be owned by a shared_ptr.
    std::weak_ptr<EventInjector> weak = weak_from_this();
    appSwitchObserver_ = services_.workspace->subscribeApplicationActivation([weak] {
      if (auto self = weak.lock()) self->refreshForegroundApplication();
    });
  }
  prepareChromePageZoomIfNeeded();
}

// Called at every magnify phase, so an application switch is seen even if the activation notice
// comes late.
void EventInjector::refreshForegroundApplication() {
  if (!foregroundApplication_) return;
  ForegroundApplication front = foregroundApplication_();
  updateForegroundApplication(std::move(front.bundleID), front.pid);
}

void EventInjector::updateForegroundApplication(std::optional<std::string> bundleID, std::optional<std::int32_t> pid) {
  // Repeated polls with the same application return here. Without this, each magnifyChanged would
  // rebuild the backend and cut the pinch short.
  if (bundleID == currentBundleID_ && pid == currentApplicationPID_) return;
  // Recorded before the fields below are overwritten, so the route kept is the old application's
  // category and backend kind.
  if (isMagnifying_) {
    lastCancelledMagnifyRoute_ = CancelledMagnifyRoute{
        currentCategory_, hasKeyboardMagnifyBackend() ? MagnifyBackendMode::keyboard : MagnifyBackendMode::native};
    magnifyForegroundCancellations_ = std::min(magnifyForegroundCancellations_ + 1, kMaxForegroundCancellations);
  }
  currentBundleID_ = std::move(bundleID);
  currentApplicationPID_ = pid;
  currentCategory_ = AppCategoryDetector::category(currentBundleID_.value_or(""));
  // updateMagnifyBackend cancels gesture motion, which clears isMagnifying_. Any later phase of
  // the interrupted pinch then returns early.
  updateMagnifyBackend();
  logger_.info("Switched to {} — magnify: {}", pub(toString(currentCategory_)),
               pub(toString(gestureRouter_.magnifyBackendMode(currentCategory_, currentBundleID_))));
}

void EventInjector::updateMagnifyBackend() {
  // The running gesture is cancelled on the old backend before that backend is replaced.
  cancelGestureMotion();
  buildMagnifyBackend(gestureRouter_.magnifyBackendMode(currentCategory_, currentBundleID_));
  configureKeyboardMagnify();
  prepareChromePageZoomIfNeeded();
}

void EventInjector::buildMagnifyBackend(MagnifyBackendMode mode) {
  // The uptime callback reads the clock service taken here, not through the injector.
  const auto clock = services_.clock;
  magnifyBackend_ = MagnifyBackendFactory::make(mode, {settings_, services_.output, services_.mainQueue,
                                                       services_.inputPreferences, services_.displays,
                                                       [clock] { return clock->uptime(); }, sourceState_,
                                                       postGestureEvent_});
}

bool EventInjector::hasKeyboardMagnifyBackend() const {
  // Only the keyboard backend counts. Every other backend, including the scroll-wheel one, is
  // reported as native here and in the evidence.
  return dynamic_cast<const KeyboardMagnifyBackend*>(magnifyBackend_.get()) != nullptr;
}

void EventInjector::configureKeyboardMagnify() {
  auto* keyboard = dynamic_cast<KeyboardMagnifyBackend*>(magnifyBackend_.get());
  if (!keyboard) return;
  // requiresShift depends on these two flags, so they must be set first. For example, a
  // photo-category application that is neither Preview nor Photos gets requiresShift true.
  keyboard->usesPreviewShortcuts = currentBundleID_ == GestureRouter::kPreviewApplicationID;
  keyboard->usesPhotosShortcuts = currentBundleID_ == GestureRouter::kPhotosApplicationID;
  // Other photo applications take their zoom shortcuts with Shift.
  keyboard->requiresShift = currentCategory_ == AppCategory::photo && !keyboard->usesPreviewShortcuts &&
                            !keyboard->usesPhotosShortcuts && !keyboard->usesChromePageShortcuts;
}

bool EventInjector::routesBrowserPinch() const {
  // The pid is required because callers dereference currentApplicationPID_ once this returns true.
  return currentBundleID_ == kChromeApplicationID && settings_.magnifyBackendMode.get() == kAutoMode &&
         currentApplicationPID_.has_value();
}

ChromePageZoomTarget::Environment EventInjector::pageProbeEnvironment() const {
  const auto workspace = services_.workspace;
  // The probe treats the browser as front only when both the pid and the bundle ID match the
  // workspace's frontmost application. A missing workspace always reads as not front.
  return {services_.accessibility, services_.clock, [workspace](std::int32_t pid) {
            const auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
            return front && front->processIdentifier == pid && front->bundleIdentifier == kChromeApplicationID;
          }};
}

void EventInjector::prepareChromePageZoomIfNeeded() {
  // Starts page probing ahead of any pinch, on startup and on every backend rebuild.
  if (!usesSystemInput_ || !routesBrowserPinch() || !services_.pageProbeQueue) return;
  ChromePageZoomTarget::prepare(pageProbeEnvironment(), *services_.pageProbeQueue, *currentApplicationPID_);
}

void EventInjector::prepareTwoFingerRouting(Point at) {
  // Unlike the page preparation above, the hit probe at the fingers also requires pinch to be
  // enabled.
  if (!usesSystemInput_ || !routesBrowserPinch() || !settings_.enablePinch.get() || !services_.pageProbeQueue) return;
  ChromePageZoomTarget::prepareHit(pageProbeEnvironment(), *services_.pageProbeQueue, at, *currentApplicationPID_);
}

void EventInjector::magnifyBegan(Point at) {
  // The stored contacts are taken and cleared, so each set is used by at most one pinch.
  const std::vector<Point> contacts = std::exchange(initialPinchContacts_, {});
  // The front application is refreshed first, so routing decisions use the current application.
  refreshForegroundApplication();
  stopAllMomentum();
  if (usesSystemInput_ && currentBundleID_ == GestureRouter::kMapsApplicationID) {
    logger_.info("Maps gesture began as magnify");
  }

  ChromePageZoomTarget target;
  const bool routed = routesBrowserPinch();
  if (routed) {
    target = chromeZoomTarget_(at, *currentApplicationPID_, contacts).acceptingInitialContacts(contacts);
    if (target.isSuppressed()) {
      // A dialog, sheet, menu or a map that refuses touch zoom: this pinch delivers nothing.
      magnifyBackend_->cancel();
      // With isMagnifying_ false, magnifyChanged and magnifyEnded return early for the rest of
      // this pinch.
      isMagnifying_ = false;
      chromePinchAnchor_.reset();
      return;
    }
    chromePinchAnchor_ = at;
    // A page document is zoomed with keyboard shortcuts; any other target uses the native backend.
    // The backend is rebuilt only when its kind differs from the one needed.
    const MagnifyBackendMode wanted = std::holds_alternative<ChromePageZoomTarget::Document>(target.value)
                                          ? MagnifyBackendMode::keyboard
                                          : MagnifyBackendMode::native;
    if ((wanted == MagnifyBackendMode::keyboard) != hasKeyboardMagnifyBackend()) {
      magnifyBackend_->cancel();
      buildMagnifyBackend(wanted);
    }
  }

  // Set before the backend begins, so an application switch during the pinch is recorded as a
  // cancellation.
  isMagnifying_ = true;
  magnifyBackend_->magnifyBegan(at);

  // Pinches that are not routed take no browser flags. The casts below do nothing if the backend
  // is not of the matching kind.
  if (!routed) return;
  if (const auto* document = std::get_if<ChromePageZoomTarget::Document>(&target.value)) {
    if (auto* keyboard = dynamic_cast<KeyboardMagnifyBackend*>(magnifyBackend_.get())) {
      keyboard->usesChromePageShortcuts = true;
      keyboard->chromePageStatus = document->status;
    }
  } else if (const auto* element = std::get_if<ChromePageZoomTarget::WheelOnElement>(&target.value)) {
    if (auto* wheel = dynamic_cast<ScrollWheelMagnifyBackend*>(magnifyBackend_.get())) {
      wheel->chromeElementStatus = element->status;
      wheel->chromeWheelMode = element->mode;
    }
  }
}

std::optional<TouchGestureOutput> EventInjector::magnifyChanged(Point at, double delta) {
  // The refresh comes before the check: if the application changed, the pinch has just been
  // cancelled and this returns nothing.
  refreshForegroundApplication();
  if (!isMagnifying_) return std::nullopt;
  // A browser pinch stays anchored where it began.
  magnifyBackend_->magnifyChanged(chromePinchAnchor_.value_or(at), delta);
  // Momentum keeps the finger position, not the anchor.
  magnifyMomentumDelta_ = delta;
  magnifyMomentumPos_ = at;
  // Reports a zoom only when the backend says an event was actually submitted.
  return magnifyBackend_->didSubmitChange() ? std::optional(TouchGestureOutput::zoom) : std::nullopt;
}

void EventInjector::magnifyEnded(Point at) {
  // Same order as magnifyChanged: a switch detected here has already ended the pinch.
  refreshForegroundApplication();
  if (!isMagnifying_) return;
  isMagnifying_ = false;
  magnifyBackend_->magnifyEnded(at);
  chromePinchAnchor_.reset();
}

MagnifyRoutingEvidence EventInjector::magnifyRoutingEvidence() const {
  const auto* keyboard = dynamic_cast<const KeyboardMagnifyBackend*>(magnifyBackend_.get());
  MagnifyRoutingEvidence evidence;
  evidence.applicationCategory = std::string(toString(currentCategory_));
  evidence.backend = std::string(toString(keyboard ? MagnifyBackendMode::keyboard : MagnifyBackendMode::native));
  evidence.previewShortcuts = keyboard && keyboard->usesPreviewShortcuts;
  evidence.active = isMagnifying_;
  evidence.foregroundChangeCancellations = magnifyForegroundCancellations_;
  // The last-cancelled fields stay empty until some pinch has been cut short by an application
  // switch.
  if (lastCancelledMagnifyRoute_) {
    evidence.lastCancelledCategory = std::string(toString(lastCancelledMagnifyRoute_->category));
    evidence.lastCancelledBackend = std::string(toString(lastCancelledMagnifyRoute_->backend));
  }
  return evidence;
}

}  // namespace orvelo
