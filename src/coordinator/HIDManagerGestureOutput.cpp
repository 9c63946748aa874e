// The gesture handler: every event the recognizer publishes goes to the injector, with the
// bookkeeping around it: Finder file clicks tied to the direct-interaction decision, a swipe or
// stroke ending a direct interaction, the object-menu session after a context menu, what the
// device layer learns per touchscreen, the selection-menu check after a double-click drag, and the
// status text.
//
// Main thread only, synchronously inside the recognizer's process() or one of its scheduled
// actions. It re-enters the injector and the device layer, never the recognizer's process().

#include <cstdint>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "interaction/FileInteractionTiming.h"
#include "interaction/ShippedInteractionSurfaces.h"

namespace orvelo {

namespace {

using Kind = GestureEvent::Kind;

bool activatesFileTarget(Kind kind) {
  switch (kind) {
    case Kind::tap:
    case Kind::doubleTap:
    case Kind::objectClick:
    case Kind::dragBegan:
    case Kind::contextMenu:
    case Kind::threeFingerDragBegan:
      return true;
    default:
      return false;
  }
}

// Strokes and the swipes that have no position take over from a direct interaction.
bool takesOverDirectInteraction(Kind kind) {
  switch (kind) {
    case Kind::strokeRecognized:
    case Kind::twoFingerSwipeLeft:
    case Kind::twoFingerSwipeRight:
    case Kind::threeFingerSwipeLeft:
    case Kind::threeFingerSwipeRight:
    case Kind::threeFingerSwipeUp:
    case Kind::threeFingerSwipeDown:
    case Kind::fourFingerSwipeUp:
    case Kind::fourFingerSwipeDown:
    case Kind::fourFingerSwipeLeft:
    case Kind::fourFingerSwipeRight:
    case Kind::edgeSwipeFromLeft:
    case Kind::edgeSwipeFromRight:
      return true;
    default:
      return false;
  }
}

}  // namespace

void HIDManager::handleGesture(const GestureEvent& event) {
  const Kind kind = event.kind();

  auto& snapshot = interaction_->snapshot();
  const bool finderFileRequest = snapshot && snapshot->request.scope.applicationID == kFileBrowserApplicationID &&
                                 snapshot->request.observation &&
                                 isFileBrowserRegion(snapshot->request.observation->region);
  if (finderFileRequest && activatesFileTarget(kind)) snapshot->acceptsTargetActivation = true;

  const bool hadSnapshot = snapshot.has_value();
  std::optional<std::int64_t> clickCount;
  if (const auto* click = event.as<GestureEvent::ObjectClick>()) {
    clickCount = click->count;
  } else if (kind == Kind::doubleTap && finderFileRequest) {
    clickCount = 2;
  }
  const std::int64_t routeSequence = snapshot ? snapshot->routeSequence : 0;

  // The takeover cancels the direct interaction's motion before the swipe's own output.
  if (takesOverDirectInteraction(kind) && snapshot) {
    snapshot.reset();
    eventInjector_->cancelGestureMotion();
    eventInjector_->cancelActiveInteraction();
  }

  const bool doubleClickDrag = eventInjector_->hasActiveSelectionDrag();

  // The hand-over to the event output is the mouse-output stage of file interaction timing.
  const auto timing = state_->fileInteractionTiming;
  const double outputSince = timing ? timing->now() : 0;
  const auto output = eventInjector_->injectReportingOutput(event);
  if (timing) timing->finish(FileInteractionTiming::Stage::mouseOutput, outputSince);

  if (hadSnapshot && clickCount) {
    const bool submitted = eventInjector_->fileClickPairSubmitted();
    interaction_->runtimeEvidence().noteFileClickOutput(*clickCount, submitted, routeSequence);
    if (interaction_->logsDecisions()) {
      state_->fileClickTrace.note(*clickCount, submitted, routeSequence,
                                  gestureRecognizer_->fileClickDecisionEvidence());
    }
  }

  if (kind == Kind::contextMenu) interaction_->noteContextMenuPosted();

  if (const auto& active = state_->framePipeline->activeSource()) {
    const HIDDeviceKey source = *active;
    if (output) deviceConnection_->noteGestureOutput(*output, source);
    deviceConnection_->noteRecognizedGesture(event, source);
  }

  if (doubleClickDrag && contactTracker_.globalActiveContacts() == 0) {
    if (const auto* ended = event.as<GestureEvent::DragEnded>()) interaction_->checkSelectionMenu(ended->at);
  }

  gestureStatus_.set(std::string(gestureRecognizer_->statusDescription()));
}

}  // namespace orvelo
