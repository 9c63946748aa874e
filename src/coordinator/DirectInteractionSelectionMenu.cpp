// After a finger selected text directly and lifted, the application's context menu for the
// selection: a short check with the selection-menu probe for a confirmed selection whose menu
// anchor lies inside the observed surface, then a secondary click at the anchor when nothing
// changed meanwhile. Every check records its outcomes in the selection-menu evidence: one at once
// when it cannot start, or `pending` and later exactly one final outcome.
//
// Main thread only: the timeout runs on the main queue and the probe delivers there. The timeout,
// the probe's completion and its currency test hold this object weakly and compare the
// check's id, so late callbacks of a replaced or finished check change nothing.

#include <cmath>

#include "coordinator/DirectInteraction.h"
#include "gestures/GestureEvent.h"
#include "interaction/TouchSurfaceProbe.h"
#include "interaction/TouchSurfaceValidity.h"
#include "output/EventInjector.h"
#include "output/GestureRouter.h"
#include "output/MouseEventSink.h"

namespace orvelo {

namespace {

using Outcome = TouchSelectionMenuEvidence::Outcome;
using Source = TouchInteractionRules::Source;

std::optional<TouchInteractionSurfaceProfile> surfaceProfileOf(const TouchInteractionRequest& request) {
  return request.observation ? request.observation->surfaceProfile : std::nullopt;
}

// Whether the observation shows a selection the application can place a menu for at `anchor`.
bool confirmsSelection(const TouchSurfaceObservation& observation, const Rect& targetBounds, Point anchor) {
  if (!observation.selectionMenuMonitored || !observation.textCapabilities) return false;
  const TouchTextCapabilities& text = *observation.textCapabilities;
  if (!(text.selectedRange || text.multipleSelectedRanges) || !text.rangeAtPosition || !text.boundsForRange) {
    return false;
  }
  if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) return false;
  return observation.bounds.contains(anchor) && targetBounds.contains(anchor);
}

}  // namespace

void DirectInteraction::checkSelectionMenu(Point at) {
  selectionMenuEvidence_.noteSelectionEnd();
  if (deps_.settings->prefersClassicTouchInteraction()) {
    return selectionMenuEvidence_.record(Outcome::classicRequested, Source::none);
  }
  if (!snapshot_) return selectionMenuEvidence_.record(Outcome::ruleRequired, Source::none);
  // A copy: installing the input watch below may run code that drops the snapshot.
  const Snapshot snapshot = *snapshot_;
  const auto match = deps_.interactionRules.selectionMenuMatch(snapshot.request.scope, surfaceProfileOf(snapshot.request));
  if (!match) return selectionMenuEvidence_.record(Outcome::ruleRequired, Source::none);
  const Source source = match->source;

  const bool startable = validateDirectInteraction(false) && snapshot.request.observation &&
                         !host_.setupOrCalibrationRuns() && host_.globalActiveContacts() == 0 &&
                         deps_.selectionMenuProbe;
  if (!startable) return selectionMenuEvidence_.record(Outcome::contextChanged, source);
  if (!ensureInteractionInputMonitoring()) {
    return selectionMenuEvidence_.record(Outcome::inputMonitoringUnavailable, source);
  }

  const TouchSurfaceProbeSeed seed{
      .application = snapshot.application,
      .displayTarget = snapshot.request.scope.displayTarget,
      .targetBounds = snapshot.request.targetBounds,
      .inputEpoch = snapshot.request.scope.inputEpoch,
      .position = at,
  };
  const Uuid id = Uuid::random();
  // A check already in flight is replaced silently: its callbacks no longer match the id.
  pendingSelectionMenu_ = PendingSelectionMenu{id,
                                               snapshot.key,
                                               seed,
                                               snapshot.request.scope,
                                               *snapshot.request.observation,
                                               deps_.mouseSink->currentCursor()};
  selectionMenuEvidence_.record(Outcome::pending, source);

  const std::weak_ptr<DirectInteraction> weak = weak_from_this();
  const auto isThisCheck = [id](const DirectInteraction& self) {
    return self.pendingSelectionMenu_ && self.pendingSelectionMenu_->id == id;
  };
  deps_.selectionMenuScheduler->schedule(kSelectionMenuTimeoutMilliseconds, [weak, isThisCheck] {
    const auto self = weak.lock();
    if (self && isThisCheck(*self)) self->cancelSelectionMenu(Outcome::timedOut);
  });
  (void)deps_.selectionMenuProbe->observe(
      seed, deps_.settings->enableScroll.get(),
      [weak, isThisCheck](std::optional<TouchInteractionRequest> request) {
        const auto self = weak.lock();
        if (self && isThisCheck(*self)) self->completeSelectionMenu(request);
      },
      [weak] {
        const auto self = weak.lock();
        return self && self->selectionMenuContextIsCurrent();
      });
}

bool DirectInteraction::selectionMenuContextIsCurrent() const {
  if (deps_.settings->prefersClassicTouchInteraction()) return false;
  if (deps_.usesNativeInputMonitoring && deps_.services.inputMonitor) {
    if (deps_.services.inputMonitor->pressedMouseButtons() != 0) return false;
    if ((deps_.services.inputMonitor->modifierFlags() & kSelectionMenuModifierMask) != 0) return false;
  }
  if (!pendingSelectionMenu_) return false;
  const PendingSelectionMenu& pending = *pendingSelectionMenu_;
  if (host_.setupOrCalibrationRuns() || host_.globalActiveContacts() != 0) return false;
  if (deps_.mouseSink->currentCursor() != pending.cursor) return false;
  const auto& validity = pending.dragObservation.validity;
  // Motion was committed by the selection drag itself: the surface flag is not consulted.
  if (!validity || !validity->validates(pending.expectedScope, pending.dragObservation.bounds, true)) return false;
  return interactionContextIsCurrent(pending.key, pending.seed);
}

void DirectInteraction::completeSelectionMenu(const std::optional<TouchInteractionRequest>& observed) {
  if (!pendingSelectionMenu_) return;
  if (!selectionMenuContextIsCurrent()) return cancelSelectionMenu(Outcome::contextChanged);
  const PendingSelectionMenu pending = std::move(*pendingSelectionMenu_);
  pendingSelectionMenu_.reset();
  deps_.selectionMenuScheduler->cancel();
  if (!observed) return selectionMenuEvidence_.record(Outcome::probeFailed, Source::none);

  TouchInteractionRequest request = *observed;
  const auto match = deps_.interactionRules.selectionMenuMatch(request.scope, surfaceProfileOf(request));
  const bool describesCheck = request.scope == pending.expectedScope && request.contactPosition == pending.seed.position &&
                              request.targetBounds == pending.seed.targetBounds && match;
  if (!describesCheck) return selectionMenuEvidence_.record(Outcome::contextChanged, Source::none);

  request.approval = match->approval;
  const auto decision = GestureRouter(*deps_.settings).interactionDecision(request);
  const auto& observation = request.observation;
  const bool submits = decision.effective == TouchInteractionDecision::Behavior::directNavigation && observation &&
                       observation->selectionMenuAnchor &&
                       confirmsSelection(*observation, request.targetBounds, *observation->selectionMenuAnchor);
  Outcome outcome = Outcome::noConfirmedSelection;
  if (submits) {
    (void)deps_.injector->injectReportingOutput(GestureEvent::contextMenu(*observation->selectionMenuAnchor));
    outcome = deps_.injector->contextMenuPairSubmitted() ? Outcome::submitted : Outcome::submissionFailed;
  }
  selectionMenuEvidence_.record(outcome, match->source);
}

void DirectInteraction::cancelSelectionMenu(SelectionMenuOutcome outcome) {
  if (!pendingSelectionMenu_) return;
  pendingSelectionMenu_.reset();
  deps_.selectionMenuScheduler->cancel();
  if (deps_.selectionMenuProbe) deps_.selectionMenuProbe->discardObservations();
  selectionMenuEvidence_.record(outcome, Source::none);
}

}  // namespace orvelo
