// The coordinator's side of the direct-interaction decision for every new single contact: start
// an observation of the touched surface, hold the contact in the recognizer while it runs, turn
// the observation into a decision through the interaction policy, hand the decision to the
// recognizer, remember an accepted direct interaction as a snapshot, and drop it again when the
// surface or the window changes.
//
// Main thread only. Preparation runs in the input path of a contact's first frame and makes no
// accessibility call: the probe does that work on its own queue while the recognizer holds the
// contact for at most its deferral limit. Closures handed to the probe and to a surface validity
// hold the coordinator weakly.

#include <thread>

#include "coordinator/HIDManager.h"
#include "interaction/FileInteractionTiming.h"
#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchSurfaceProbe.h"
#include "interaction/TouchSurfaceValidity.h"
#include "output/GestureRouter.h"

namespace orvelo {

namespace {

// How long file interaction stays timed after a direct file-browser decision, seconds.
constexpr double kFileTimingWindow = 10;

using Behavior = TouchInteractionDecision::Behavior;
using Reason = TouchInteractionDecision::Reason;
using Source = TouchInteractionRules::Source;

TouchInteractionDecision classicFor(Reason reason) {
  return {Behavior::classic, Behavior::classic, TouchInteractionRegion::unknown, reason};
}

}  // namespace

void HIDManager::discardTouchSurfaceObservations() {
  if (touchSurfaceProbe_) touchSurfaceProbe_->discardObservations();
}

void HIDManager::prepareDirectInteraction(Point at) {
  interactionInputBeganAt_ = services_.clock->uptime();
  directInteractionSnapshot_.reset();
  const auto recordClassic = [this](Reason reason) {
    recordInteractionDecision(classicFor(reason), Source::none, std::nullopt, std::nullopt);
  };

  if (settings_->prefersClassicTouchInteraction()) return recordClassic(Reason::classicRequested);
  if (gestureRecognizer_->isContinuingClassicTap()) return recordClassic(Reason::continuingClassicTap);
  if (!activeGestureSource_) return recordClassic(Reason::invalidContext);
  const HIDDeviceKey key = *activeGestureSource_;
  const auto epoch = interactionInputEpoch(key);
  if (!epoch) return recordClassic(Reason::invalidContext);
  const auto target = usablePointerTarget();
  if (!target) return recordClassic(Reason::invalidContext);
  const auto foreground = interactionApplication_();
  if (!foreground) return recordClassic(Reason::invalidContext);

  // Only look for the file manager under the finger when a file manager rule exists for this build.
  const TouchSurfaceApplication application = interactionRules_.mayMatch(kFileBrowserApplicationID)
                                                    ? interactionTargetApplication_(at, *foreground)
                                                    : *foreground;
  const bool finder = application.id == kFileBrowserApplicationID;
  TouchSurfaceProbeSeed seed{
      .application = application,
      .displayTarget = target->token,
      .targetBounds = target->bounds,
      .inputEpoch = *epoch,
      .position = at,
      .foregroundApplication = application == *foreground ? std::nullopt : foreground,
      .fileClickAnchor = finder ? gestureRecognizer_->pendingFileClickAnchor() : std::nullopt,
  };

  std::optional<Candidate> candidate;
  if (interactionRequestProvider_) {
    if (auto request = interactionRequestProvider_(at)) candidate = Candidate{std::move(*request), Source::evaluation};
  } else if (touchSurfaceProbe_) {
    if (auto cached = touchSurfaceProbe_->requestForInteraction(seed, interactionRules_)) {
      candidate = Candidate{std::move(cached->request), cached->source};
    }
  }
  if (candidate) return applyInteraction(*candidate, key, seed, false);

  const double width = target->bounds.width();
  const double edgeZone = width * settings_->edgeZoneFactor.get();
  const bool inEdge = settings_->enableEdgeGestures.get() &&
                      (at.x < target->bounds.minX() + edgeZone || at.x > target->bounds.maxX() - edgeZone);
  const bool observes = !interactionRequestProvider_ && (settings_->enableScroll.get() || finder) &&
                        (!inEdge || finder) && interactionRules_.mayMatch(application.id) && touchSurfaceProbe_;
  if (!observes) return recordClassic(Reason::noSurfaceEvidence);
  if (!ensureInteractionInputMonitoring()) {
    return recordInteractionDecision({Behavior::directNavigation, Behavior::classic, TouchInteractionRegion::unknown,
                                      Reason::inputMonitoringUnavailable},
                                     Source::none, std::nullopt, std::nullopt);
  }

  const Uuid id = Uuid::random();
  pendingInteraction_ = PendingInteraction{id, key, seed, mouseSink_->currentCursor()};
  gestureRecognizer_->deferInteractionForNewContact(finder);
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  (void)touchSurfaceProbe_->observe(
      seed, settings_->enableScroll.get(),
      [weak, id](std::optional<TouchInteractionRequest> request) {
        const auto self = weak.lock();
        if (!self || !self->pendingInteraction_ || self->pendingInteraction_->id != id) return;
        // Nothing observed: the recognizer's deferral expiry finishes the contact.
        if (!request) return;
        self->finishPendingInteraction(false, request);
      },
      [weak, key, seed] {
        const auto self = weak.lock();
        return self && self->interactionContextIsCurrent(key, seed);
      });
}

// Only warms the probe's cache for this and the next contacts; nothing waits for the result.
void HIDManager::observeTouchSurface(Point at) {
  if (pendingInteraction_ || settings_->prefersClassicTouchInteraction() || !touchSurfaceProbe_ ||
      !activeGestureSource_) {
    return;
  }
  const HIDDeviceKey key = *activeGestureSource_;
  const auto epoch = interactionInputEpoch(key);
  const auto target = usablePointerTarget();
  if (!epoch || !target) return;
  const auto application = interactionApplication_();
  // No rule could approve a touch in this application: an observation would only cost the
  // accessibility calls of a collection on every contact.
  if (!application || !interactionRules_.mayMatch(application->id)) return;
  const TouchSurfaceProbeSeed seed{
      .application = *application,
      .displayTarget = target->token,
      .targetBounds = target->bounds,
      .inputEpoch = *epoch,
      .position = at,
  };
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  (void)touchSurfaceProbe_->observe(
      seed, settings_->enableScroll.get(), [](std::optional<TouchInteractionRequest>) {},
      [weak, application = *application, key, epoch = *epoch, token = target->token, bounds = target->bounds] {
        const auto self = weak.lock();
        if (!self || !self->interactionCaptureIsOpen()) return false;
        if (self->interactionApplication_() != application || self->interactionInputEpoch(key) != epoch) return false;
        const auto current = self->usablePointerTarget();
        return current && current->token == token && current->bounds == bounds;
      });
}

void HIDManager::finishPendingInteraction(bool timedOut, const std::optional<TouchInteractionRequest>& observed) {
  if (!pendingInteraction_) return;
  const PendingInteraction pending = *pendingInteraction_;
  if (!pendingInteractionIsCurrent()) {
    traceDirectLifecycle(DirectLifecycleStep::contextInvalidated);
    resetPointerInteraction();
    return;
  }
  const bool awaitingReleased = gestureRecognizer_->isAwaitingReleasedInteractionEvidence();

  std::optional<Candidate> candidate;
  if (!observed) {
    if (touchSurfaceProbe_) {
      if (auto cached = touchSurfaceProbe_->requestForInteraction(pending.seed, interactionRules_)) {
        candidate = Candidate{std::move(cached->request), cached->source};
      }
    }
  } else {
    TouchInteractionRequest request = *observed;
    const auto& observation = request.observation;
    const auto match =
        interactionRules_.match(request.scope, observation ? observation->region : TouchInteractionRegion::unknown,
                                observation ? observation->surfaceProfile : std::nullopt);
    request.approval = match ? std::optional(match->approval) : std::nullopt;
    candidate = Candidate{std::move(request), match ? match->source : Source::none};
  }

  pendingInteraction_.reset();
  if (!candidate) {
    const auto decision = classicFor(timedOut ? Reason::probeTimedOut : Reason::noSurfaceEvidence);
    recordInteractionDecision(decision, Source::none, std::nullopt, std::nullopt);
    gestureRecognizer_->resolveDeferredInteraction(decision, std::nullopt, nullptr);
  } else {
    applyInteraction(*candidate, pending.key, pending.seed, true);
  }

  // The finger lifted while the contact was held: the sequence is over unless it touched again.
  if (awaitingReleased && !contactTracker_.perDevice().contains(pending.key)) {
    activeGestureSource_.reset();
    if (!gestureRecognizer_->hasScheduledAction()) directInteractionSnapshot_.reset();
  }
}

void HIDManager::applyInteraction(const Candidate& candidate, HIDDeviceKey key, const TouchSurfaceProbeSeed& seed,
                                  bool deferred) {
  const auto& [request, source] = candidate;
  // The candidate must describe this contact: a replacement provider's answers need not.
  const bool belongs = request.contactPosition == seed.position && request.targetBounds == seed.targetBounds &&
                       request.scope.displayTarget == seed.displayTarget &&
                       request.scope.inputEpoch == seed.inputEpoch &&
                       request.scope.applicationPID == seed.application.pid &&
                       request.scope.applicationID == seed.application.id;
  if (!belongs) {
    recordInteractionDecision(classicFor(Reason::scopeChanged), source, std::nullopt, std::nullopt);
    if (deferred) resetPointerInteraction();
    return;
  }

  TouchInteractionDecision decision = GestureRouter(*settings_).interactionDecision(request);
  if (usesDirectTouch(decision.effective) && !ensureInteractionInputMonitoring()) {
    decision.effective = Behavior::classic;
    decision.reason = Reason::inputMonitoringUnavailable;
  }
  const auto& observation = request.observation;
  recordInteractionDecision(decision, source, observation ? observation->surfaceProfile : std::nullopt,
                            observation ? observation->collection : std::nullopt);
  const auto fileObjectIdentity = observation ? observation->fileObjectIdentity : nullptr;
  if (!deferred) gestureRecognizer_->chooseInteractionForNewContact(decision, request.scope, fileObjectIdentity);

  if (usesDirectTouch(decision.effective)) {
    if (isFileBrowserRegion(decision.region) && fileInteractionTiming_) {
      fileInteractionTiming_->setInterestedUntil(fileInteractionTiming_->now() + kFileTimingWindow);
    }
    if (gestureRecognizer_->previousPositions().size() == 1) eventInjector_->previewDirectPointer(seed.position);
    directInteractionSnapshot_ = DirectInteractionSnapshot{
        .key = key,
        .request = request,
        .application = seed.application,
        .cursor = mouseSink_->currentCursor(),
        .foregroundApplication = seed.foregroundApplication.value_or(seed.application),
        .acceptsTargetActivation = false,
        .routeSequence = interactionRuntimeEvidence_.contacts,
    };
    if (observation && observation->validity) {
      const std::weak_ptr<HIDManager> weakSelf = weak_from_this();
      const std::weak_ptr<TouchSurfaceValidity> weakValidity = observation->validity;
      const auto handle = [weakSelf, weakValidity](TouchSurfaceValidity::Change change) {
        const auto self = weakSelf.lock();
        const auto validity = weakValidity.lock();
        if (!self || !validity || !self->directInteractionSnapshot_) return;
        const auto& current = self->directInteractionSnapshot_->request.observation;
        // A change of an interaction that is no longer the current one is ignored.
        if (!current || current->validity != validity) return;
        switch (change) {
          case TouchSurfaceValidity::Change::surface:
            // A committed scroll or drag goes on over a changed element.
            if (self->gestureRecognizer_->hasCommittedMotion()) return;
            self->traceDirectLifecycle(DirectLifecycleStep::surfaceInvalidated);
            self->resetPointerInteraction();
            return;
          case TouchSurfaceValidity::Change::window:
            self->traceDirectLifecycle(DirectLifecycleStep::windowInvalidated);
            self->resetPointerInteraction();
            return;
        }
      };
      // Monitoring reports changes from the main run loop or the desktop watch's queue.
      observation->validity->setChangeHandler(
          [handle, mainThread = mainThread_, queue = services_.mainQueue](TouchSurfaceValidity::Change change) {
            if (std::this_thread::get_id() == mainThread) return handle(change);
            queue->post([handle, change] { handle(change); });
          },
          TouchSurfaceValidity::Consumer::interaction);
    }
  }

  // After the snapshot exists, so the recognizer replays the held frames against it.
  if (deferred) gestureRecognizer_->resolveDeferredInteraction(decision, request.scope, fileObjectIdentity);
}

}  // namespace orvelo
