/*
 * Implements the probe's round trip. `observe` checks the seed, prunes stale cache entries,
 * answers from the newest matching one and, when no job is in flight, records a job, schedules its
 * timeout and hands collection to `execute_`. The result comes back through `shared_->deliver`
 * into `finish`, which frees the job, drops late, stale or mismatched results, decides, records
 * evidence, subscribes to validity changes and caches ready results. `expire`, `contextDidChange`
 * and `discardObservations` share the job, generation and cache with `finish` under `lock_`: a new
 * generation or the expired flag makes the result in flight worthless.
 */
#include "interaction/TouchSurfaceProbe.h"

#include <cmath>
#include <limits>
#include <utility>

#include "foundation/Saturating.h"
#include "interaction/TouchInteractionPolicy.h"
#include "interaction/TouchSurfaceBounds.h"

namespace orvelo {
namespace {

using Decision = TouchInteractionDecision;
using Reason = TouchInteractionDecision::Reason;

// Requires the value to be finite both as a double and after narrowing to float.
bool finiteAsFloat(double value) {
  return std::isfinite(value) && std::isfinite(static_cast<float>(value));
}

// NaN fails `isfinite`, and a negative age (a clock reading earlier than `observedAt`) is not
// fresh. The bound is inclusive: with lifetime 1.0 and observedAt 10.0, now 11.0 is fresh and now
// 11.01 is not.
bool isFreshAge(double age, double lifetime) { return std::isfinite(age) && age >= 0 && age <= lifetime; }

// Exact comparison, with no tolerance.
bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Whether a cached observation for `cached` may describe a contact at `seed`: same application,
// foreground application, display, display bounds, input epoch and file-click anchor, and the
// contact inside the observed element. The cached contact's own position does not matter.
bool matches(const TouchSurfaceProbeSeed& cached, const TouchInteractionRequest& request,
             const TouchSurfaceProbeSeed& seed) {
  // An entry without an observation never matches, which also guards the dereference of
  // `observation->bounds` below.
  if (!request.observation) return false;
  if (!(cached.application == seed.application)) return false;
  if (cached.foregroundApplication != seed.foregroundApplication) return false;
  if (!(cached.displayTarget == seed.displayTarget)) return false;
  if (!(cached.targetBounds == seed.targetBounds)) return false;
  if (!(cached.inputEpoch == seed.inputEpoch)) return false;
  // The anchor must be absent in both seeds, or present in both at the same point.
  if (cached.fileClickAnchor.has_value() != seed.fileClickAnchor.has_value()) return false;
  if (cached.fileClickAnchor && !samePoint(*cached.fileClickAnchor, *seed.fileClickAnchor)) return false;
  // The new contact must lie inside the observed element's bounds; where the cached contact itself
  // landed is not compared.
  return request.observation->bounds.contains(seed.position);
}

// Counters stop at their largest value instead of overflowing.
void bump(std::int64_t& counter) { saturatingIncrement(counter); }

// Evidence recorded for a job that ran past `kResultLifetime`: the delivery step with a timed-out
// outcome.
TouchSurfaceCollectionEvidence deliveryTimeout() {
  TouchSurfaceCollectionEvidence evidence;
  evidence.step = TouchSurfaceCollectionEvidence::Step::delivery;
  evidence.outcome = TouchSurfaceCollectionEvidence::Outcome::timedOut;
  return evidence;
}

// Only these five reasons let a delivered result enter the cache. Every other listed reason keeps
// it out, including the verified scrollable-content and file-browser reasons.
bool isCacheableReason(Reason reason) {
  switch (reason) {
    case Reason::noSurfaceEvidence:
    case Reason::preserveControlBehavior:
    case Reason::textSupportRequired:
    case Reason::scrollingDisabled:
    case Reason::approvalRequired:
      return true;
    case Reason::outputUnavailable:
    case Reason::classicRequested:
    case Reason::invalidContext:
    case Reason::permissionDenied:
    case Reason::probeTimedOut:
    case Reason::ambiguousSurface:
    case Reason::scopeChanged:
    case Reason::staleSurface:
    case Reason::contactOutsideSurface:
    case Reason::incompleteHitTest:
    case Reason::approvalMismatch:
    case Reason::verifiedScrollableContent:
    case Reason::contextInvalidated:
    case Reason::contextUnverified:
    case Reason::verifiedFileBrowser:
    case Reason::continuingClassicTap:
    case Reason::inputMonitoringUnavailable:
      return false;
  }
  // Reached only for a value outside the listed cases.
  return false;
}

}  // namespace

// The collect hook reads the clock on the collecting thread, so the deadline falls
// `kCollectionBudget` after collection actually begins, not after `observe` was called. Each hook
// captures its shared environment, clock or queue, which keeps them alive as long as the hooks.
TouchSurfaceProbe::Hooks TouchSurfaceProbe::standardHooks(
    std::shared_ptr<const AXTouchSurfaceCollector::Environment> environment, bool checkingSelection,
    std::shared_ptr<const Clock> clock, std::shared_ptr<MainQueue> mainQueue) {
  Hooks hooks;
  hooks.collect = [environment, checkingSelection, clock](const TouchSurfaceProbeSeed& seed) {
    const double now = clock->uptime();
    return AXTouchSurfaceCollector::collectOnce(seed, checkingSelection, *environment, now,
                                                now + AXTouchSurfaceCollector::kCollectionBudget);
  };
  // Delivery posts to the main queue at once, and a timeout posts there after `delay` seconds.
  hooks.deliver = [mainQueue](Work work) { mainQueue->post(std::move(work)); };
  hooks.scheduleTimeout = [mainQueue](double delay, Work work) { mainQueue->postAfter(delay, std::move(work)); };
  hooks.clock = [clock] { return clock->uptime(); };
  return hooks;
}

// The constructor is private, so the object is built with `new` inside a `shared_ptr`. It must be
// owned by a `shared_ptr`, because `observe` and `finish` call `weak_from_this`.
std::shared_ptr<TouchSurfaceProbe> TouchSurfaceProbe::create(Collect collect, Execute execute, Deliver deliver,
                                                             ScheduleTimeout scheduleTimeout, ReadClock clock,
                                                             bool logResults) {
  return std::shared_ptr<TouchSurfaceProbe>(new TouchSurfaceProbe(std::move(collect), std::move(execute),
                                                                  std::move(deliver), std::move(scheduleTimeout),
                                                                  std::move(clock), logResults));
}

// Unpacks the hooks into the full overload.
std::shared_ptr<TouchSurfaceProbe> TouchSurfaceProbe::create(Hooks hooks, Execute execute, bool logResults) {
  return create(std::move(hooks.collect), std::move(execute), std::move(hooks.deliver),
                std::move(hooks.scheduleTimeout), std::move(hooks.clock), logResults);
}

// `shared_` bundles `collect` and `deliver` so the collection work item can capture them without
// capturing the probe. The generation starts random; later changes replace it with another random
// value.
TouchSurfaceProbe::TouchSurfaceProbe(Collect collect, Execute execute, Deliver deliver,
                                     ScheduleTimeout scheduleTimeout, ReadClock clock, bool logResults)
    : shared_(std::make_shared<const Shared>(Shared{std::move(collect), std::move(deliver)})),
      execute_(std::move(execute)),
      scheduleTimeout_(std::move(scheduleTimeout)),
      clock_(std::move(clock)),
      logResults_(logResults),
      generation_(Uuid::random()) {
  if (!execute_) {
    // The queue lives exactly as long as the probe; its work items never own the probe, so the
    // probe (and the queue's worker join) is never torn down on the worker itself.
    ownQueue_ = std::make_shared<ThreadSerialQueue>(std::string(kQueueLabel));
    execute_ = [queue = ownQueue_.get()](Work work) { queue->async(std::move(work)); };
  }
}

// Rejects a non-positive pid, an empty application id, the empty display token, a position that is
// not finite as float, and invalid target bounds or bounds that do not contain the contact.
bool TouchSurfaceProbe::isValidSeed(const TouchSurfaceProbeSeed& seed) {
  if (seed.application.pid < 1 || seed.application.id.empty()) return false;
  if (seed.displayTarget == PointerTargetToken::empty()) return false;
  if (!finiteAsFloat(seed.position.x) || !finiteAsFloat(seed.position.y)) return false;
  return hasValidBounds(seed.targetBounds) && seed.targetBounds.contains(seed.position);
}

// Searches newest first. Nothing is pruned here, so freshness is checked per entry. `matches` has
// already ensured the observation exists before it is dereferenced. The copy is moved to the new
// contact and the current uptime, and its approval is replaced by whatever `rules` match; with no
// match, the approval stays empty and the source stays `none`.
std::optional<TouchSurfaceProbe::CachedRequest> TouchSurfaceProbe::requestForInteraction(
    const TouchSurfaceProbeSeed& seed, const TouchInteractionRules& rules) const {
  std::lock_guard guard(lock_);
  const double now = clock_();
  for (auto entry = cache_.rbegin(); entry != cache_.rend(); ++entry) {
    if (!matches(entry->seed, entry->request, seed)) continue;
    // Example: observedAt 5.0 and now 6.2 give an age of 1.2, which exceeds kCacheLifetime 1.0, so
    // the entry is skipped.
    if (!isFreshAge(now - entry->request.observation->observedAt, kCacheLifetime)) continue;
    CachedRequest result{entry->request, TouchInteractionRules::Source::none};
    result.request.contactPosition = seed.position;
    result.request.uptime = now;
    const auto& observation = *result.request.observation;
    const auto match = rules.match(result.request.scope, observation.region, observation.surfaceProfile);
    // The cached approval is cleared first, so an unmatched rule leaves no approval behind rather
    // than the old one.
    result.request.approval.reset();
    if (match) {
      result.request.approval = match->approval;
      result.source = match->source;
    }
    return result;
  }
  return std::nullopt;
}

TouchInteractionDecision TouchSurfaceProbe::observe(const TouchSurfaceProbeSeed& seed, bool scrollingEnabled,
                                                    Completion completion, std::function<bool()> isCurrent) {
  // An invalid seed counts no request and leaves the cache untouched; `completion` runs
  // synchronously.
  if (!isValidSeed(seed)) {
    if (completion) completion(std::nullopt);
    return Decision::classicWithoutEvidence();
  }
  const double now = clock_();
  std::unique_lock guard(lock_);
  bump(counts_.requests);

  // Drops entries with no observation or older than kCacheLifetime. An entry without validity
  // survives on age alone. One with validity survives only while monitoring is ready, window and
  // surface are valid, and the scope and bounds still equal the observed ones.
  std::erase_if(cache_, [now](const Cache& entry) {
    const auto& observation = entry.request.observation;
    if (!observation || !isFreshAge(now - observation->observedAt, kCacheLifetime)) return true;
    if (!observation->validity) return false;
    const auto state = observation->validity->state();
    return !(state.monitoringReady && state.windowValid && state.surfaceValid && state.scope == observation->scope &&
             state.bounds == observation->bounds);
  });

  // Only the newest matching entry answers, counted as one cache hit. Its approval is cleared and
  // the policy re-decides with the current `scrollingEnabled`.
  Decision decision = Decision::classicWithoutEvidence();
  for (auto entry = cache_.rbegin(); entry != cache_.rend(); ++entry) {
    if (!matches(entry->seed, entry->request, seed)) continue;
    TouchInteractionRequest request = entry->request;
    request.uptime = now;
    request.contactPosition = seed.position;
    request.approval.reset();
    decision = TouchInteractionPolicy::decide(request, scrollingEnabled);
    bump(counts_.cacheHits);
    break;
  }

  // Only one job runs at a time. A busy probe still returns the cache's decision, but calls
  // `completion` with nothing after unlocking, so a completion that re-enters the probe does not
  // block on the non-recursive mutex.
  if (job_) {
    bump(counts_.busy);
    guard.unlock();
    if (completion) completion(std::nullopt);
    return decision;
  }
  // The job records the current generation and start time. `contextDidChange` or
  // `discardObservations` replace the generation, which makes this job's result not live in
  // `finish`.
  const Job job{Uuid::random(), generation_, now, false};
  job_ = job;
  guard.unlock();

  std::weak_ptr<TouchSurfaceProbe> weak = weak_from_this();
  // The timeout holds the probe weakly. `expire` acts only if this same job is still in flight.
  scheduleTimeout_(kResultLifetime, [weak, job] {
    if (auto probe = weak.lock()) probe->expire(job);
  });
  // The work item captures `shared_` and a weak pointer, never the probe, so collection runs
  // without the lock and without keeping the probe alive.
  execute_([weak, shared = shared_, job, seed, scrollingEnabled, completion = std::move(completion),
            isCurrent = std::move(isCurrent)]() mutable {
    // Only a liveness check here: this thread never owns the probe.
    if (weak.expired()) return;
    TouchInteractionRequest request = shared->collect(seed);
    // Back on the delivery queue, `completion` runs even when the probe is gone, then with
    // nothing, so it is called exactly once.
    shared->deliver([weak, job, seed = std::move(seed), request = std::move(request), scrollingEnabled,
                     completion = std::move(completion), isCurrent = std::move(isCurrent)] {
      std::optional<TouchInteractionRequest> result;
      if (auto probe = weak.lock()) {
        // Without an `isCurrent` callback, the contact counts as still current.
        const bool current = isCurrent ? isCurrent() : true;
        result = probe->finish(job, seed, request, scrollingEnabled, current);
      }
      if (completion) completion(std::move(result));
    });
  });
  return decision;
}

// The caller holds `lock_`. The timed-out delivery evidence is not a collected outcome, so
// `recordCollection` also adds it to the failures; a classic decision with `probeTimedOut` joins
// the recent decisions.
void TouchSurfaceProbe::recordTimeout() {
  bump(counts_.timedOut);
  counts_.lastProbeStatus = TouchSurfaceObservation::Status::timedOut;
  counts_.recordCollection(deliveryTimeout());
  counts_.append({Decision::Behavior::classic, Decision::Behavior::classic, TouchInteractionRegion::unknown,
                  Reason::probeTimedOut});
}

// Does nothing if the job is finished, replaced, already expired, or its generation was discarded,
// so a discarded job never records a timeout.
void TouchSurfaceProbe::expire(const Job& job) {
  std::lock_guard guard(lock_);
  if (!job_ || job_->id != job.id || job_->generation != generation_ || job_->expired) return;
  // The job stays in flight: the probe stays busy until the collection comes back.
  job_->expired = true;
  recordTimeout();
}

std::optional<TouchInteractionRequest> TouchSurfaceProbe::finish(const Job& given, const TouchSurfaceProbeSeed& seed,
                                                                 const TouchInteractionRequest& request,
                                                                 bool scrollingEnabled, bool isCurrent) {
  std::lock_guard guard(lock_);
  // A delivery for any other job changes nothing and counts nothing.
  if (!job_ || job_->id != given.id) return std::nullopt;
  const Job job = *job_;
  // The job is cleared before any other check, so the probe is free for the next `observe`
  // whatever happens to this result.
  job_.reset();
  const double now = clock_();
  const bool live = job.generation == generation_ && !job.expired;
  // A live but late result is counted here as a timeout. If `expire` already counted it, `live` is
  // false, so there is no double count. Example: startedAt 10.00, now 10.15, age 0.15 > 0.1.
  if (live && !isFreshAge(now - job.startedAt, kResultLifetime)) {
    recordTimeout();
    bump(counts_.discarded);
    return std::nullopt;
  }
  // The collected request must echo the seed: application id and pid, display, input epoch, the
  // exact contact position and the target bounds.
  const bool describesContact = request.scope.applicationID == seed.application.id &&
                                request.scope.applicationPID == seed.application.pid &&
                                request.scope.displayTarget == seed.displayTarget &&
                                request.scope.inputEpoch == seed.inputEpoch &&
                                samePoint(request.contactPosition, seed.position) &&
                                request.targetBounds == seed.targetBounds;
  if (!live || !isCurrent || !describesContact) {
    bump(counts_.discarded);
    return std::nullopt;
  }

  // Any approval from collection is dropped, and the uptime is read afresh before deciding.
  TouchInteractionRequest result = request;
  result.approval.reset();
  result.uptime = clock_();
  const Decision decision = TouchInteractionPolicy::decide(result, scrollingEnabled);

  bump(counts_.completed);
  const auto& observation = result.observation;
  // Each field takes the observation's value, or none when the request carries no observation.
  counts_.lastProbeStatus = observation ? std::optional(observation->status) : std::nullopt;
  counts_.lastTextCapabilities = observation ? observation->textCapabilities : std::nullopt;
  counts_.lastMonitoring = observation ? std::optional(observation->monitoring) : std::nullopt;
  counts_.recordCollection(observation ? observation->collection : std::nullopt);
  counts_.append(decision);

  // The change handler is registered only when monitoring is ready, and it holds the probe weakly.
  // It may run on the invalidating thread, where `contextDidChange` takes `lock_`.
  if (observation && observation->validity && observation->validity->monitoringReady()) {
    bump(counts_.watchedContexts);
    std::weak_ptr<TouchSurfaceProbe> weak = weak_from_this();
    observation->validity->setChangeHandler(
        [weak](TouchSurfaceValidity::Change change) {
          if (auto probe = weak.lock()) probe->contextDidChange(change);
        },
        TouchSurfaceValidity::Consumer::cache);
  }

  // The first kLoggedResults completions are all logged. After that, only failed collections are
  // logged, until `collectionFailureLogCount_` reaches kLoggedFailures; failures among the first
  // eight also count. A result without collection evidence is not a failure.
  if (logResults_) {
    const bool failed = observation && observation->collection &&
                        observation->collection->outcome != TouchSurfaceCollectionEvidence::Outcome::collected;
    if (!failed) {
      if (counts_.completed <= kLoggedResults) logResult(result, decision);
    } else if (counts_.completed <= kLoggedResults || collectionFailureLogCount_ < kLoggedFailures) {
      bump(collectionFailureLogCount_);
      logResult(result, decision);
    }
  }

  // Caching needs a ready status, a complete hit test, a cacheable reason, and validity that is
  // either absent or still confirms the observed scope and bounds.
  const bool cacheable = observation && observation->status == TouchSurfaceObservation::Status::ready &&
                         observation->childHitTestComplete && isCacheableReason(decision.reason) &&
                         (!observation->validity ||
                          observation->validity->validates(observation->scope, observation->bounds, false));
  if (cacheable) {
    // An entry with an equal seed is replaced, and the new one goes to the back as newest.
    // Example: 8 entries with no duplicate grow to 9 on push, then the oldest is erased, leaving
    // 8.
    std::erase_if(cache_, [&seed](const Cache& entry) { return entry.seed == seed; });
    const bool full = cache_.size() >= kCacheLimit;
    cache_.push_back(Cache{seed, result});
    if (full) cache_.erase(cache_.begin());
  }
  return result;
}

// Counts the change by kind, then replaces the generation and empties the cache. A job in flight
// is no longer live when it is delivered, and its timeout records nothing.
void TouchSurfaceProbe::contextDidChange(TouchSurfaceValidity::Change change) {
  std::lock_guard guard(lock_);
  switch (change) {
    case TouchSurfaceValidity::Change::surface:
      bump(counts_.surfaceInvalidations);
      break;
    case TouchSurfaceValidity::Change::window:
      bump(counts_.windowInvalidations);
      break;
  }
  generation_ = Uuid::random();
  cache_.clear();
}

// Same effect as a context change, without counting an invalidation.
void TouchSurfaceProbe::discardObservations() {
  std::lock_guard guard(lock_);
  generation_ = Uuid::random();
  cache_.clear();
}

// Returns a copy taken under the lock.
TouchSurfaceProbeEvidence TouchSurfaceProbe::evidenceSnapshot() const {
  std::lock_guard guard(lock_);
  return counts_;
}

// Called from `finish` under `lock_`. Parts that are missing are logged as "unknown", "none" or
// "unread" rather than omitted.
void TouchSurfaceProbe::logResult(const TouchInteractionRequest& request, const TouchInteractionDecision& decision) const {
  const auto& observation = request.observation;
  const auto& collection = observation ? observation->collection : std::nullopt;
  const auto& hierarchy = collection ? collection->hierarchy : std::nullopt;
  const std::string status(observation ? toString(observation->status) : "unknown");
  // Without an observation there is no monitoring evidence to name.
  const std::string monitoring(observation ? toString(observation->monitoring.state) : "unknown");
  const std::string monitorStep(observation && observation->monitoring.failedStep
                                    ? toString(*observation->monitoring.failedStep)
                                    : "none");
  const std::string collectionStep(collection ? toString(collection->step) : "none");
  const std::string collectionOutcome(collection ? toString(collection->outcome) : "none");
  const std::string shape = hierarchy ? hierarchy->summary() : "unread";
  const std::string hierarchyEnd(hierarchy ? toString(hierarchy->termination) : "unread");
  const std::string labelFocus = hierarchy && hierarchy->listLabelFocused
                                     ? (*hierarchy->listLabelFocused ? "focused" : "unfocused")
                                     : "unread";
  const std::string windowAssociation(collection && collection->windowAssociation
                                          ? toString(*collection->windowAssociation)
                                          : "unread");
  logger_.notice(
      "Touch surface observed (classic output retained): status={}, region={}, suggested={}, effective={}, "
      "reason={}, monitoring={}, monitorStep={}, collectionStep={}, collectionOutcome={}, hierarchy={}, "
      "hierarchyEnd={}, labelFocus={}, windowAssociation={}",
      pub(status), pub(std::string(toString(decision.region))), pub(std::string(toString(decision.recommended))),
      pub(std::string(toString(decision.effective))), pub(std::string(toString(decision.reason))), pub(monitoring),
      pub(monitorStep), pub(collectionStep), pub(collectionOutcome), pub(shape), pub(hierarchyEnd), pub(labelFocus),
      pub(windowAssociation));
}

}  // namespace orvelo
