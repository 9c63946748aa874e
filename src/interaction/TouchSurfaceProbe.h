#pragma once
// Finds out, for one new touch contact, what lies under the finger without ever blocking the main
// thread on the accessibility interface. `observe` answers at once from a small cache of recent
// observations (or with classic behaviour) and, when no collection is in flight, runs one on the
// probe's own serial queue; the result comes back on the main queue and is used only when it
// arrived within kResultLifetime of the collection's start and still describes the contact.
//
// Threading: `observe`, `requestForInteraction`, `discardObservations` and `evidenceSnapshot` on
// the main thread; delivery and timeouts on the main queue; collection on the probe's queue
// without any lock; validity change handlers on whichever thread invalidates. Lock order: the
// probe's lock may be held while a validity's is taken, never the reverse. Work items and change
// handlers hold the probe weakly: a probe that is gone collects and records nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/SerialQueue.h"
#include "foundation/Uuid.h"
#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionRequest.h"
#include "interaction/TouchInteractionRules.h"
#include "interaction/TouchSurfaceProbeEvidence.h"
#include "interaction/TouchSurfaceProbeSeed.h"
#include "interaction/TouchSurfaceValidity.h"

namespace orvelo {

class TouchSurfaceProbe : public std::enable_shared_from_this<TouchSurfaceProbe> {
 public:
  using Work = std::function<void()>;
  using Collect = std::function<TouchInteractionRequest(const TouchSurfaceProbeSeed&)>;
  using Execute = std::function<void(Work)>;
  using Deliver = std::function<void(Work)>;
  using ScheduleTimeout = std::function<void(double delaySeconds, Work)>;
  using ReadClock = std::function<double()>;
  using Completion = std::function<void(std::optional<TouchInteractionRequest>)>;

  static constexpr std::string_view kQueueLabel = "com.orvelo.surface-probe";
  static constexpr std::string_view kLogCategory = "TouchSurfaceProbe";
  // A result older than this after its collection started is dropped, seconds.
  static constexpr double kResultLifetime = 0.1;
  // How long a cached observation may answer further contacts, seconds.
  static constexpr double kCacheLifetime = 1.0;
  static constexpr std::size_t kCacheLimit = 8;
  // Results always logged first; then only failed collections, up to this many in all.
  static constexpr std::int64_t kLoggedResults = 8;
  static constexpr std::int64_t kLoggedFailures = 8;

  // The seams with the process's defaults: one collection through the standard collector
  // environment (deadline kCollectionBudget after its start), delivery and timeouts on
  // `mainQueue`, system uptime from `clock`.
  struct Hooks {
    Collect collect;
    Deliver deliver;
    ScheduleTimeout scheduleTimeout;
    ReadClock clock;
  };
  static Hooks standardHooks(std::shared_ptr<const AXTouchSurfaceCollector::Environment> environment,
                             bool checkingSelection, std::shared_ptr<const Clock> clock,
                             std::shared_ptr<MainQueue> mainQueue);

  // Without `execute`, the probe runs collections on a serial queue of its own.
  static std::shared_ptr<TouchSurfaceProbe> create(Collect collect, Execute execute, Deliver deliver,
                                                   ScheduleTimeout scheduleTimeout, ReadClock clock, bool logResults);
  static std::shared_ptr<TouchSurfaceProbe> create(Hooks hooks, Execute execute, bool logResults);

  TouchSurfaceProbe(const TouchSurfaceProbe&) = delete;
  TouchSurfaceProbe& operator=(const TouchSurfaceProbe&) = delete;

  struct CachedRequest {
    TouchInteractionRequest request;
    TouchInteractionRules::Source source = TouchInteractionRules::Source::none;
  };
  // The newest cached observation at most kCacheLifetime old that covers `seed`, placed at the
  // seed's contact, with the approval `rules` match for it. Looks only; changes nothing.
  std::optional<CachedRequest> requestForInteraction(const TouchSurfaceProbeSeed& seed,
                                                     const TouchInteractionRules& rules) const;

  // The decision for the contact now (from the cache, or classic without evidence). `completion`
  // is called exactly once: at once with nothing (invalid seed, busy probe), or later on the main
  // queue with the collected request, or nothing when the result was late, stale or expired.
  // `isCurrent` is asked at delivery whether the contact still matters.
  TouchInteractionDecision observe(const TouchSurfaceProbeSeed& seed, bool scrollingEnabled, Completion completion,
                                   std::function<bool()> isCurrent);

  // Forgets every cached observation and makes the collection in flight worthless.
  void discardObservations();
  TouchSurfaceProbeEvidence evidenceSnapshot() const;

  // Whether the seed describes a contact a collection could be run for.
  static bool isValidSeed(const TouchSurfaceProbeSeed& seed);

 private:
  // The collection in flight.
  struct Job {
    Uuid id;
    Uuid generation;   // the probe's generation when the job started
    double startedAt;  // uptime seconds
    bool expired;      // the timeout fired before delivery
  };
  // One cached observation: the seed it was observed for and the request as delivered.
  struct Cache {
    TouchSurfaceProbeSeed seed;
    TouchInteractionRequest request;
  };
  // What the collection work item needs, shared so that it never holds the probe itself.
  struct Shared {
    Collect collect;
    Deliver deliver;
  };

  TouchSurfaceProbe(Collect collect, Execute execute, Deliver deliver, ScheduleTimeout scheduleTimeout,
                    ReadClock clock, bool logResults);

  void expire(const Job& job);
  std::optional<TouchInteractionRequest> finish(const Job& job, const TouchSurfaceProbeSeed& seed,
                                                const TouchInteractionRequest& request, bool scrollingEnabled,
                                                bool isCurrent);
  void contextDidChange(TouchSurfaceValidity::Change change);
  // Under the lock.
  void recordTimeout();
  void logResult(const TouchInteractionRequest& request, const TouchInteractionDecision& decision) const;

  mutable std::mutex lock_;  // guards generation_, job_, cache_, counts_, collectionFailureLogCount_
  std::shared_ptr<const Shared> shared_;
  std::shared_ptr<SerialQueue> ownQueue_;  // when no `execute` was given
  Execute execute_;
  ScheduleTimeout scheduleTimeout_;
  ReadClock clock_;
  bool logResults_;
  Logger logger_{std::string(kLogCategory)};
  Uuid generation_;
  std::optional<Job> job_;
  std::vector<Cache> cache_;  // oldest first
  TouchSurfaceProbeEvidence counts_;
  std::int64_t collectionFailureLogCount_ = 0;
};

}  // namespace orvelo
