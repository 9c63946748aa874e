// The watch on the user's real pointer and keyboard input and on application activation. A
// direct or pending touch interaction is trusted only while nobody else drives the pointer or the
// keyboard and the foreground application stays the observed one; direct behaviour is chosen
// only while the watch is in place. The monitors are installed lazily by the first contact that
// needs them and stay installed until the preference turns classic or this object goes.
//
// Main thread only: the port calls the monitor handlers there, and the workspace's activation
// announcement arrives on the main queue.

#include <array>
#include <cmath>
#include <limits>

#include "coordinator/DirectInteraction.h"
#include "foundation/Saturating.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchSurfaceProbe.h"
#include "output/EventInjector.h"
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

bool DirectInteraction::ensureInteractionInputMonitoring() {
  if (deps_.inputMonitoringOverride) return deps_.inputMonitoringOverride();
  if (!deps_.usesNativeInputMonitoring) return true;
  // A desktop without monitors (none offered yet) can never watch: direct touch stays off.
  if (!deps_.services.inputMonitor) return false;
  InputMonitor& monitor = *deps_.services.inputMonitor;
  const std::weak_ptr<DirectInteraction> weak = weak_from_this();
  const auto handler = [weak](const InputMonitor::Event& event) {
    if (const auto self = weak.lock()) {
      self->noteInteractionInputEvent(event, event.timestamp, suppliesPrimaryButtonState(event.type));
    }
  };
  if (!globalInputMonitor_) globalInputMonitor_ = monitor.addGlobal(kWatchedEvents, handler);
  if (!localInputMonitor_) localInputMonitor_ = monitor.addLocal(kWatchedEvents, handler);
  if (globalInputMonitor_ && localInputMonitor_) return true;
  // Half a watch is no watch: leave nothing installed, so the next contact tries again.
  stopInteractionInputMonitoring();
  return false;
}

void DirectInteraction::stopInteractionInputMonitoring() {
  if (deps_.services.inputMonitor) {
    if (globalInputMonitor_) deps_.services.inputMonitor->remove(*globalInputMonitor_);
    if (localInputMonitor_) deps_.services.inputMonitor->remove(*localInputMonitor_);
  }
  globalInputMonitor_.reset();
  localInputMonitor_.reset();
}

void DirectInteraction::noteInteractionInputEvent(const std::optional<InputMonitor::Event>& event,
                                           std::optional<double> timestamp,
                                           std::optional<bool> suppliesPrimaryButton) {
  if (event) {
    // What the program posted itself is never outside input.
    if (event->userData == InteractionEventIdentity::marker()) return;
    if (!timestamp) timestamp = event->timestamp;
  }
  // Only a usable timestamp is screened: zero, negative or non-finite ones say nothing.
  if (timestamp && std::isfinite(*timestamp) && *timestamp > 0 && inputBeganAt_ &&
      *timestamp < *inputBeganAt_) {
    return;  // it happened before the current contact began
  }
  const bool active =
      snapshot_.has_value() || pending_.has_value() || pendingSelectionMenu_.has_value();
  if (!active && event && event->type == EventType::mouseMoved &&
      deps_.recognizer->retainCompletedFileClickForPointerMove(event->location, deps_.interactionApplication)) {
    return;  // the completed file click may still become a double click
  }
  const bool primary = suppliesPrimaryButton.value_or(event && suppliesPrimaryButtonState(event->type));
  noteExternalInteractionInput(primary);
}

void DirectInteraction::noteExternalInteractionInput(bool suppliesPrimaryButton) {
  deps_.recognizer->discardCompletedObjectClickHistory();
  cancelSelectionMenu(SelectionMenuOutcome::cancelled);
  if (!snapshot_ && !pending_) return;
  // The real button now holds the press: drop the touch drag without posting a release.
  if (suppliesPrimaryButton && deps_.injector->isDragging()) deps_.injector->relinquishDragToExternalPrimaryButton();
  saturatingIncrement(runtimeEvidence_.externalInputCancellations);
  traceDirectLifecycle(DirectLifecycleStep::externalInput);
  host_.resetPointerInteraction();
}

void DirectInteraction::noteInteractionApplicationActivated() {
  // Observations made under the previous foreground application are never reused.
  discardTouchSurfaceObservations();
  cancelSelectionMenu(SelectionMenuOutcome::contextChanged);
  if (snapshot_ && snapshot_->acceptsTargetActivation &&
      snapshot_->application.id == kFileBrowserApplicationID &&
      deps_.interactionApplication() == snapshot_->application) {
    return;  // the file manager came forward because of the direct touch on its object
  }
  if (snapshot_ || pending_) host_.resetPointerInteraction();
}

}  // namespace orvelo
