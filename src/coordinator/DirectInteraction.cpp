// The direct-interaction decision for every new single contact: start an observation of the
// touched surface, hold the contact in the recognizer while it runs, turn the observation into a
// decision through the interaction policy, hand the decision to the
// recognizer, remember an accepted direct interaction as a snapshot, and drop it again when the
// surface or the window changes.
//
// Main thread only. Preparation runs in the input path of a contact's first frame and makes no
// accessibility call: the probe does that work on its own queue while the recognizer holds the
// contact for at most its deferral limit. Closures handed to the probe and to a surface validity
// hold this object weakly.

#include <thread>

#include "coordinator/DirectInteraction.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/FileInteractionTiming.h"
#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchSurfaceProbe.h"
#include "interaction/TouchSurfaceValidity.h"
#include "output/EventInjector.h"
#include "output/GestureRouter.h"
#include "output/MouseEventSink.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// How long file interaction stays timed after a direct file-browser decision, seconds.
constexpr double kFileTimingWindow = 10;

using Behavior = TouchInteractionDecision::Behavior;
using Reason = TouchInteractionDecision::Reason;
using Source = TouchInteractionRules::Source;

// Both behaviour slots are classic and the region is unknown, so the reason alone tells these
// decisions apart in the record.
TouchInteractionDecision classicFor(Reason reason) {
  return {Behavior::classic, Behavior::classic, TouchInteractionRegion::unknown, reason};
}

}  // namespace

// Construction goes through the Passkey, so every instance is owned by a shared_ptr;
// weak_from_this in the probe, validity and main-queue closures depends on that.
std::shared_ptr<DirectInteraction> DirectInteraction::create(Host host, Dependencies dependencies) {
  return std::make_shared<DirectInteraction>(Passkey{}, std::move(host), std::move(dependencies));
}

DirectInteraction::DirectInteraction(Passkey, Host host, Dependencies dependencies)
    : host_(std::move(host)), deps_(std::move(dependencies)) {
  // Supplies a default executor so the member is never empty after construction; it answers every
  // request at once with identityUnavailable and touches neither the request nor the lease.
  if (!deps_.objectMenuExecutor) {
    deps_.objectMenuExecutor = [](const TouchInteractionRequest&, std::shared_ptr<FileObjectMenuLease>,
                                  std::function<void(FileObjectMenuOutcome)> completion) {
      completion(FileObjectMenuOutcome::identityUnavailable);
    };
  }
}

// Cancels any scheduled selection menu and ends interaction input monitoring before the object
// goes away.
DirectInteraction::~DirectInteraction() { stop(); }

void DirectInteraction::stop() {
  if (deps_.selectionMenuScheduler) deps_.selectionMenuScheduler->cancel();
  stopInteractionInputMonitoring();
}

// Clears all per-contact state: object menu session, own pointer position, selection menu
// (reported as cancelled), the pending observation, the snapshot and the start time. It ends by
// dropping the probe's cached observations so no cached request outlives the reset.
void DirectInteraction::reset() {
  cancelObjectMenuSession();
  ownPointerEventPosition_.reset();
  cancelSelectionMenu(SelectionMenuOutcome::cancelled);
  pending_.reset();
  snapshot_.reset();
  inputBeganAt_.reset();
  discardTouchSurfaceObservations();
}

bool DirectInteraction::hasProbes() const { return deps_.touchSurfaceProbe || deps_.selectionMenuProbe; }

void DirectInteraction::discardTouchSurfaceObservations() {
  if (deps_.touchSurfaceProbe) deps_.touchSurfaceProbe->discardObservations();
}

// Runs on a contact's first frame. Each failed check records a classic decision with its reason
// and returns, in this order: classic preference, continuing classic tap, no gesture source, no
// input epoch, no usable pointer target, no foreground application. A request already at hand is
// applied at once; otherwise an observation may start.
void DirectInteraction::prepareDirectInteraction(Point at) {
  // Stamped and the old snapshot dropped before any check, so even a classic decision leaves no
  // snapshot from the previous contact.
  inputBeganAt_ = deps_.services.clock->uptime();
  snapshot_.reset();
  const auto recordClassic = [this](Reason reason) {
    recordInteractionDecision(classicFor(reason), Source::none, std::nullopt, std::nullopt);
  };
  const TouchSettings& settings = *deps_.settings;
  const TouchInteractionRules& rules = deps_.interactionRules;

  if (settings.prefersClassicTouchInteraction()) return recordClassic(Reason::classicRequested);
  if (deps_.recognizer->isContinuingClassicTap()) return recordClassic(Reason::continuingClassicTap);
  const auto source = host_.activeGestureSource();
  if (!source) return recordClassic(Reason::invalidContext);
  const HIDDeviceKey key = *source;
  const auto epoch = interactionInputEpoch(key);
  if (!epoch) return recordClassic(Reason::invalidContext);
  const auto target = usablePointerTarget();
  if (!target) return recordClassic(Reason::invalidContext);
  const auto foreground = deps_.interactionApplication();
  if (!foreground) return recordClassic(Reason::invalidContext);

  // Only look for the file manager under the finger when a file manager rule exists for this build.
  const TouchSurfaceApplication application = rules.mayMatch(kFileBrowserApplicationID)
                                                    ? deps_.interactionTargetApplication(at, *foreground)
                                                    : *foreground;
  // foregroundApplication is filled only when the touched application differs from the foreground
  // one, and the recognizer's file-click anchor is passed only for the file browser.
  const bool finder = application.id == kFileBrowserApplicationID;
  TouchSurfaceProbeSeed seed{
      .application = application,
      .displayTarget = target->token,
      .targetBounds = target->bounds,
      .inputEpoch = *epoch,
      .position = at,
      .foregroundApplication = application == *foreground ? std::nullopt : foreground,
      .fileClickAnchor = finder ? deps_.recognizer->pendingFileClickAnchor() : std::nullopt,
  };

  std::optional<Candidate> candidate;
  // A request provider replaces the probe entirely: the probe's cache is not consulted, and the
  // observes test below is false whenever a provider exists.
  if (deps_.interactionRequestProvider) {
    if (auto request = deps_.interactionRequestProvider(at)) candidate = Candidate{std::move(*request), Source::evaluation};
  } else if (deps_.touchSurfaceProbe) {
    if (auto cached = deps_.touchSurfaceProbe->requestForInteraction(seed, rules)) {
      candidate = Candidate{std::move(cached->request), cached->source};
    }
  }
  // Applied with deferred false, so the recognizer learns the decision through
  // chooseInteractionForNewContact and never holds the contact.
  if (candidate) return applyInteraction(*candidate, key, seed, false);

  const double width = target->bounds.width();
  // The edge zone is a fraction of the target's width on each side; for a width of 1000 and a
  // factor of 0.05 it is 50, so a touch left of minX + 50 or right of maxX - 50 counts as an edge
  // touch when edge gestures are on.
  const double edgeZone = width * settings.edgeZoneFactor.get();
  const bool inEdge = settings.enableEdgeGestures.get() &&
                      (at.x < target->bounds.minX() + edgeZone || at.x > target->bounds.maxX() - edgeZone);
  // File-browser touches are observed even with scrolling off or inside the edge zone; every other
  // touch needs scrolling on and a position outside the zone. A matching rule and a probe are
  // required in both cases.
  const bool observes = !deps_.interactionRequestProvider && (settings.enableScroll.get() || finder) &&
                        (!inEdge || finder) && rules.mayMatch(application.id) && deps_.touchSurfaceProbe;
  if (!observes) return recordClassic(Reason::noSurfaceEvidence);
  startObservation(key, seed, finder);
}

// Holds the contact in the recognizer and asks the probe to observe the surface; the completion
// finishes the contact unless the recognizer's deferral expiry does it first.
void DirectInteraction::startObservation(HIDDeviceKey key, const TouchSurfaceProbeSeed& seed, bool finder) {
  if (!ensureInteractionInputMonitoring()) {
    // Without input monitoring no observation starts; the recorded decision has directNavigation
    // in its first behaviour slot and classic in its second.
    return recordInteractionDecision({Behavior::directNavigation, Behavior::classic, TouchInteractionRegion::unknown,
                                      Reason::inputMonitoringUnavailable},
                                     Source::none, std::nullopt, std::nullopt);
  }

  // A fresh id ties the completion to this contact: a late answer for an earlier contact fails the
  // id comparison and is dropped.
  const Uuid id = Uuid::random();
  // Pending is stored before observe is called, so the completion finds it whenever it runs.
  pending_ = Pending{id, key, seed, deps_.mouseSink->currentCursor()};
  deps_.recognizer->deferInteractionForNewContact(finder);
  const std::weak_ptr<DirectInteraction> weak = weak_from_this();
  (void)deps_.touchSurfaceProbe->observe(
      seed, deps_.settings->enableScroll.get(),
      [weak, id](std::optional<TouchInteractionRequest> request) {
        const auto self = weak.lock();
        if (!self || !self->pending_ || self->pending_->id != id) return;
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
void DirectInteraction::observeTouchSurface(Point at) {
  // Nothing is warmed while a contact is held, under a classic preference, without a probe or
  // without a gesture source.
  const auto source = host_.activeGestureSource();
  if (pending_ || deps_.settings->prefersClassicTouchInteraction() || !deps_.touchSurfaceProbe || !source) return;
  const HIDDeviceKey key = *source;
  const auto epoch = interactionInputEpoch(key);
  const auto target = usablePointerTarget();
  if (!epoch || !target) return;
  const auto application = deps_.interactionApplication();
  // No rule could approve a touch in this application: an observation would only cost the
  // accessibility calls of a collection on every contact.
  if (!application || !deps_.interactionRules.mayMatch(application->id)) return;
  // Unlike the first-frame seed, this one uses the foreground application without a lookup under
  // the finger and carries no file-click anchor.
  const TouchSurfaceProbeSeed seed{
      .application = *application,
      .displayTarget = target->token,
      .targetBounds = target->bounds,
      .inputEpoch = *epoch,
      .position = at,
  };
  const std::weak_ptr<DirectInteraction> weak = weak_from_this();
  (void)deps_.touchSurfaceProbe->observe(
      seed, deps_.settings->enableScroll.get(), [](std::optional<TouchInteractionRequest>) {},
      [weak, application = *application, key, epoch = *epoch, token = target->token, bounds = target->bounds] {
        const auto self = weak.lock();
        if (!self || !self->host_.captureIsOpen()) return false;
        if (self->deps_.interactionApplication() != application || self->interactionInputEpoch(key) != epoch) {
          return false;
        }
        const auto current = self->usablePointerTarget();
        return current && current->token == token && current->bounds == bounds;
      });
}

// timedOut only picks probeTimedOut over noSurfaceEvidence when there is no candidate. With no
// observed request the probe's cache is tried; an observed one is matched against the rules here.
void DirectInteraction::finishPendingInteraction(bool timedOut, const std::optional<TouchInteractionRequest>& observed) {
  if (!pending_) return;
  // Copied because pending_ is reset before the candidate is applied.
  const Pending pending = *pending_;
  // A stale context only resets the pointer interaction; no decision is recorded.
  if (!pendingInteractionIsCurrent()) {
    traceDirectLifecycle(DirectLifecycleStep::contextInvalidated);
    host_.resetPointerInteraction();
    return;
  }
  GestureRecognizer& recognizer = *deps_.recognizer;
  const TouchInteractionRules& rules = deps_.interactionRules;
  // Read before the decision reaches the recognizer; the lift check at the end uses this earlier
  // value.
  const bool awaitingReleased = recognizer.isAwaitingReleasedInteractionEvidence();

  std::optional<Candidate> candidate;
  if (!observed) {
    if (deps_.touchSurfaceProbe) {
      if (auto cached = deps_.touchSurfaceProbe->requestForInteraction(pending.seed, rules)) {
        candidate = Candidate{std::move(cached->request), cached->source};
      }
    }
  } else {
    TouchInteractionRequest request = *observed;
    const auto& observation = request.observation;
    const auto match =
        rules.match(request.scope, observation ? observation->region : TouchInteractionRegion::unknown,
                    observation ? observation->surfaceProfile : std::nullopt);
    // The approval comes only from this match; a request with no matching rule keeps no approval
    // and gets Source::none.
    request.approval = match ? std::optional(match->approval) : std::nullopt;
    candidate = Candidate{std::move(request), match ? match->source : Source::none};
  }

  // Cleared before applying, so a later completion carrying the same id finds no pending contact.
  pending_.reset();
  if (!candidate) {
    const auto decision = classicFor(timedOut ? Reason::probeTimedOut : Reason::noSurfaceEvidence);
    recordInteractionDecision(decision, Source::none, std::nullopt, std::nullopt);
    // The recognizer is released with a classic decision, no scope and no file identity.
    recognizer.resolveDeferredInteraction(decision, std::nullopt, nullptr);
  } else {
    applyInteraction(*candidate, pending.key, pending.seed, true);
  }

  // The finger lifted while the contact was held: the sequence is over unless it touched again.
  if (awaitingReleased && !host_.tracksContacts(pending.key)) {
    host_.releaseGestureSource();
    // A scheduled recognizer action keeps the snapshot, since the held contact's decision may
    // still be in use.
    if (!recognizer.hasScheduledAction()) snapshot_.reset();
  }
}

// Drops the held contact and records the classic no-evidence decision; the recognizer is not told
// here.
void DirectInteraction::abandonPendingInteraction() {
  if (!pending_) return;
  pending_.reset();
  recordInteractionDecision(TouchInteractionDecision::classicWithoutEvidence(), Source::none, std::nullopt,
                            std::nullopt);
}

// deferred selects how the recognizer hears the decision: chooseInteractionForNewContact on the
// first-frame path, resolveDeferredInteraction after a held contact.
void DirectInteraction::applyInteraction(const Candidate& candidate, HIDDeviceKey key, const TouchSurfaceProbeSeed& seed,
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
    if (deferred) host_.resetPointerInteraction();
    return;
  }

  TouchInteractionDecision decision = GestureRouter(*deps_.settings).interactionDecision(request);
  // A direct decision needs interaction input monitoring; when it cannot start, the effective
  // behaviour falls back to classic with inputMonitoringUnavailable.
  if (usesDirectTouch(decision.effective) && !ensureInteractionInputMonitoring()) {
    decision.effective = Behavior::classic;
    decision.reason = Reason::inputMonitoringUnavailable;
  }
  const auto& observation = request.observation;
  recordInteractionDecision(decision, source, observation ? observation->surfaceProfile : std::nullopt,
                            observation ? observation->collection : std::nullopt);
  const auto fileObjectIdentity = observation ? observation->fileObjectIdentity : nullptr;
  if (!deferred) deps_.recognizer->chooseInteractionForNewContact(decision, request.scope, fileObjectIdentity);

  if (usesDirectTouch(decision.effective)) {
    if (isFileBrowserRegion(decision.region) && deps_.fileInteractionTiming) {
      // Extends file interaction timing from the timing's own clock; at now = 100 it stays
      // interested until 110.
      deps_.fileInteractionTiming->setInterestedUntil(deps_.fileInteractionTiming->now() + kFileTimingWindow);
    }
    takeDirectInteraction(request, key, seed);
  }

  // After the snapshot exists, so the recognizer replays the held frames against it.
  if (deferred) deps_.recognizer->resolveDeferredInteraction(decision, request.scope, fileObjectIdentity);
}

void DirectInteraction::takeDirectInteraction(const TouchInteractionRequest& request, HIDDeviceKey key,
                                              const TouchSurfaceProbeSeed& seed) {
  // The direct pointer preview runs only when the recognizer holds exactly one previous position,
  // that is, on the contact's first frame.
  if (deps_.recognizer->previousPositions().size() == 1) deps_.injector->previewDirectPointer(seed.position);
  // The snapshot starts without target activation and records the current contact count as its
  // route sequence. Its foreground application falls back to the touched one when they were the
  // same.
  snapshot_ = Snapshot{
      .key = key,
      .request = request,
      .application = seed.application,
      .cursor = deps_.mouseSink->currentCursor(),
      .foregroundApplication = seed.foregroundApplication.value_or(seed.application),
      .acceptsTargetActivation = false,
      .routeSequence = runtimeEvidence_.contacts,
  };
  // Only an observation that carries a validity is watched; others keep their snapshot until the
  // next contact or reset.
  if (request.observation && request.observation->validity) watchSurfaceValidity(*request.observation);
}

// The handler holds this object and the validity weakly and acts only while the snapshot's own
// observation still uses that validity. A window change always resets the pointer interaction; a
// surface change resets it unless motion is committed.
void DirectInteraction::watchSurfaceValidity(const TouchSurfaceObservation& observation) {
  const std::weak_ptr<DirectInteraction> weakSelf = weak_from_this();
  const std::weak_ptr<TouchSurfaceValidity> weakValidity = observation.validity;
  const auto handle = [weakSelf, weakValidity](TouchSurfaceValidity::Change change) {
    const auto self = weakSelf.lock();
    const auto validity = weakValidity.lock();
    if (!self || !validity || !self->snapshot_) return;
    const auto& current = self->snapshot_->request.observation;
    // A change of an interaction that is no longer the current one is ignored.
    if (!current || current->validity != validity) return;
    switch (change) {
      case TouchSurfaceValidity::Change::surface:
        // A committed scroll or drag goes on over a changed element.
        if (self->deps_.recognizer->hasCommittedMotion()) return;
        self->traceDirectLifecycle(DirectLifecycleStep::surfaceInvalidated);
        self->host_.resetPointerInteraction();
        return;
      case TouchSurfaceValidity::Change::window:
        self->traceDirectLifecycle(DirectLifecycleStep::windowInvalidated);
        self->host_.resetPointerInteraction();
        return;
    }
  };
  // Monitoring reports changes from the main run loop or the desktop watch's queue.
  observation.validity->setChangeHandler(
      [handle, mainThread = mainThread_, queue = deps_.services.mainQueue](TouchSurfaceValidity::Change change) {
        // Runs at once on the main thread and otherwise posts to the main queue, so the handler
        // only ever touches state on the main thread.
        if (std::this_thread::get_id() == mainThread) return handle(change);
        queue->post([handle, change] { handle(change); });
      },
      TouchSurfaceValidity::Consumer::interaction);
}

}  // namespace orvelo
