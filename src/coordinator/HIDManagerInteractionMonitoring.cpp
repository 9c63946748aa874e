// The watch on the user's real pointer and keyboard input and on application activation. A
// direct or pending touch interaction is trusted only while nobody else drives the pointer or the
// keyboard and the foreground application stays the observed one; direct behaviour is chosen
// only while the watch is in place. The monitors are installed lazily by the first contact that
// needs them and stay installed until the preference turns classic or the coordinator goes.
//
// Main thread only: the port calls the monitor handlers there, and the workspace's activation
// announcement arrives on the main queue.

#include <array>
#include <cmath>
#include <limits>

#include "coordinator/HIDManager.h"
#include "foundation/Saturating.h"
#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchSurfaceProbe.h"
#include "output/InteractionEventIdentity.h"

namespace orvelo {

namespace {


using EventType = InputMonitor::EventType;
constexpr std::array<EventType, 13> kWatchedEvents{
    EventType::leftMouseDown,     EventType::leftMouseUp,       EventType::rightMouseDown, EventType::rightMouseUp,
    EventType::mouseMoved,        EventType::leftMouseDragged,  EventType::rightMouseDragged, EventType::keyDown,
    EventType::flagsChanged,      EventType::scrollWheel,       EventType::otherMouseDown, EventType::otherMouseUp,
    EventType::otherMouseDragged,
};

}  // namespace

bool HIDManager::ensureInteractionInputMonitoring() {
  if (inputMonitoringOverride_) return inputMonitoringOverride_();
  if (!usesNativeInputMonitoring_) return true;
  // A desktop without monitors (none offered yet) can never watch: direct touch stays off.
  if (!services_.inputMonitor) return false;
  InputMonitor& monitor = *services_.inputMonitor;
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  const auto handler = [weak](const InputMonitor::Event& event) {
    if (const auto self = weak.lock()) {
      self->noteInteractionInputEvent(event, event.timestamp, suppliesPrimaryButtonState(event.type));
    }
  };
  if (!interactionGlobalInputMonitor_) interactionGlobalInputMonitor_ = monitor.addGlobal(kWatchedEvents, handler);
  if (!interactionLocalInputMonitor_) interactionLocalInputMonitor_ = monitor.addLocal(kWatchedEvents, handler);
  if (interactionGlobalInputMonitor_ && interactionLocalInputMonitor_) return true;
  // Half a watch is no watch: leave nothing installed, so the next contact tries again.
  stopInteractionInputMonitoring();
  return false;
}

void HIDManager::stopInteractionInputMonitoring() {
  if (services_.inputMonitor) {
    if (interactionGlobalInputMonitor_) services_.inputMonitor->remove(*interactionGlobalInputMonitor_);
    if (interactionLocalInputMonitor_) services_.inputMonitor->remove(*interactionLocalInputMonitor_);
  }
  interactionGlobalInputMonitor_.reset();
  interactionLocalInputMonitor_.reset();
}

void HIDManager::noteInteractionInputEvent(const std::optional<InputMonitor::Event>& event,
                                           std::optional<double> timestamp,
                                           std::optional<bool> suppliesPrimaryButton) {
  if (event) {
    // What the program posted itself is never outside input.
    if (event->userData == InteractionEventIdentity::marker()) return;
    if (!timestamp) timestamp = event->timestamp;
  }
  // Only a usable timestamp is screened: zero, negative or non-finite ones say nothing.
  if (timestamp && std::isfinite(*timestamp) && *timestamp > 0 && interactionInputBeganAt_ &&
      *timestamp < *interactionInputBeganAt_) {
    return;  // it happened before the current contact began
  }
  const bool active =
      directInteractionSnapshot_.has_value() || pendingInteraction_.has_value() || pendingSelectionMenu_.has_value();
  if (!active && event && event->type == EventType::mouseMoved &&
      gestureRecognizer_->retainCompletedFileClickForPointerMove(event->location, interactionApplication_)) {
    return;  // the completed file click may still become a double click
  }
  const bool primary = suppliesPrimaryButton.value_or(event && suppliesPrimaryButtonState(event->type));
  noteExternalInteractionInput(primary);
}

void HIDManager::noteExternalInteractionInput(bool suppliesPrimaryButton) {
  gestureRecognizer_->discardCompletedObjectClickHistory();
  cancelSelectionMenu(SelectionMenuOutcome::cancelled);
  if (!directInteractionSnapshot_ && !pendingInteraction_) return;
  // The real button now holds the press: drop the touch drag without posting a release.
  if (suppliesPrimaryButton && eventInjector_->isDragging()) eventInjector_->relinquishDragToExternalPrimaryButton();
  saturatingIncrement(interactionRuntimeEvidence_.externalInputCancellations);
  traceDirectLifecycle(DirectLifecycleStep::externalInput);
  resetPointerInteraction();
}

void HIDManager::noteInteractionApplicationActivated() {
  // Observations made under the previous foreground application are never reused.
  discardTouchSurfaceObservations();
  cancelSelectionMenu(SelectionMenuOutcome::contextChanged);
  if (directInteractionSnapshot_ && directInteractionSnapshot_->acceptsTargetActivation &&
      directInteractionSnapshot_->application.id == kFileBrowserApplicationID &&
      interactionApplication_() == directInteractionSnapshot_->application) {
    return;  // the file manager came forward because of the direct touch on its object
  }
  if (directInteractionSnapshot_ || pendingInteraction_) resetPointerInteraction();
}

}  // namespace orvelo
