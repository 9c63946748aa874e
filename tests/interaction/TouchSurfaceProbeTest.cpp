/*
 * Checks TouchSurfaceProbe, which turns a touch seed into a surface observation. observe()
 * validates the seed, queues a collection on a work queue and delivers its result on the main
 * queue within a timeout. It can also answer at once from a cache of recent observations. Results
 * that are late, no longer current, out of context or invalidated are discarded and counted.
 * Cached observations serve contacts inside their bounds for one second, for up to eight seeds.
 * The probe keeps evidence counters, recent decisions and failures, and logs a capped number of
 * result lines.
 */
#include "interaction/TouchSurfaceProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Logger.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "support/InteractionRequestFixtures.h"

namespace orvelo {
namespace {

using testing::ApprovedTouch;
using Decision = TouchInteractionDecision;
using Reason = TouchInteractionDecision::Reason;
using Status = TouchSurfaceObservation::Status;

// A probe on manual queues: collections run when the test runs `work`, deliveries and timeouts
// when it runs or advances `main`. `collect` answers with a ready document-body observation around
// the contact (a 20-point square) unless `shape` changes it.
struct ProbeWorld {
  // The clock starts at 100 seconds of uptime, and the main queue's timers follow it.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(100.0);
  std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<ManualSerialQueue> work = std::make_shared<ManualSerialQueue>("probe");
  ApprovedTouch touch;
  std::function<void(TouchInteractionRequest&)> shape;
  // Every validity handed out with a collected request, so tests can invalidate it later.
  std::vector<std::shared_ptr<TouchSurfaceValidity>> validities;
  std::shared_ptr<TouchSurfaceProbe> probe;

  explicit ProbeWorld(bool logResults = true) {
    // create takes, in order, the collector, a way to run work, a way to post to main, a way to
    // post after a delay, the clock and whether to log results.
    probe = TouchSurfaceProbe::create(
        [this](const TouchSurfaceProbeSeed& seed) { return collected(seed); },
        [queue = work](TouchSurfaceProbe::Work item) { queue->async(std::move(item)); },
        [queue = main](TouchSurfaceProbe::Work item) { queue->post(std::move(item)); },
        [queue = main](double delay, TouchSurfaceProbe::Work item) { queue->postAfter(delay, std::move(item)); },
        [clock = clock] { return clock->uptime(); }, logResults);
  }

  TouchSurfaceProbeSeed seed(Point position = {200, 200}) const { return touch.probeSeed(position); }

  // Answers a collection with a ready observation centred on the contact. The surface is a
  // 20-point square, so a seed at (200, 200) covers 190 to 210 on both axes.
  TouchInteractionRequest collected(const TouchSurfaceProbeSeed& seed) {
    ApprovedTouch at = touch;
    at.surface = Rect(seed.position.x - 10, seed.position.y - 10, 20, 20);
    at.contact = seed.position;
    at.observedAt = clock->uptime();
    auto request = at.request();
    validities.push_back(request.observation->validity);
    // The shape hook runs last, so a test can spoil an otherwise good result.
    if (shape) shape(request);
    return request;
  }

  struct Outcome {
    bool called = false;
    std::optional<TouchInteractionRequest> request;
  };

  // observe with a completion that records what it got.
  Decision observe(const TouchSurfaceProbeSeed& seed, std::shared_ptr<Outcome> outcome, bool current = true) {
    return probe->observe(
        seed, true,
        [outcome](std::optional<TouchInteractionRequest> request) {
          EXPECT_FALSE(outcome->called) << "completion called twice";
          outcome->called = true;
          outcome->request = std::move(request);
        },
        [current] { return current; });
  }

  // One complete observation of `seed`: observe, collect, deliver.
  std::shared_ptr<Outcome> store(const TouchSurfaceProbeSeed& seed) {
    auto outcome = std::make_shared<Outcome>();
    observe(seed, outcome);
    work->runAll();
    main->runUntilIdle();
    return outcome;
  }

  // A lookup with default rules. Such lookups count no cache hit.
  bool cached(Point position) const {
    return probe->requestForInteraction(seed(position), TouchInteractionRules{}).has_value();
  }
};

TEST(TouchSurfaceProbe, InvalidSeedsAnswerClassicAtOnceAndCountNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(TouchSurfaceProbeSeed&)> spoil;
  };
  // Each case breaks one part of an otherwise valid seed: the process, application, display,
  // position or target bounds.
  const std::vector<Case> cases{
      {"pid 0", [](auto& s) { s.application.pid = 0; }},
      {"empty application", [](auto& s) { s.application.id.clear(); }},
      {"empty display", [](auto& s) { s.displayTarget = PointerTargetToken::empty(); }},
      {"outside bounds", [](auto& s) { s.position = {1000, 10}; }},
      {"NaN position", [nan](auto& s) { s.position.x = nan; }},
      {"beyond float", [](auto& s) { s.position.y = 1e300; }},
      {"null bounds", [](auto& s) { s.targetBounds = Rect::null(); }},
      {"empty bounds", [](auto& s) { s.targetBounds = Rect(0, 0, 0, 800); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeWorld world;
    auto seed = world.seed();
    c.spoil(seed);
    auto outcome = std::make_shared<ProbeWorld::Outcome>();
    // An invalid seed is answered synchronously: a classic decision, the completion called with
    // nothing, no work queued and no request counted.
    EXPECT_EQ(world.observe(seed, outcome), Decision::classicWithoutEvidence());
    EXPECT_TRUE(outcome->called);
    EXPECT_FALSE(outcome->request);
    EXPECT_EQ(world.work->pendingCount(), 0u);
    EXPECT_EQ(world.probe->evidenceSnapshot().requests, 0);
  }
}

TEST(TouchSurfaceProbe, DeliversCachesAndAnswersLaterContactsFromTheCacheWhileCollectingAgain) {
  ProbeWorld world;
  auto first = world.store(world.seed({200, 200}));
  ASSERT_TRUE(first->request);
  EXPECT_FALSE(first->request->approval) << "the probe never hands out a built-in approval";

  // Another contact inside the observed element: decided from the cache, and still collected.
  world.clock->advance(0.2);
  auto second = std::make_shared<ProbeWorld::Outcome>();
  // (205, 195) lies inside the 190–210 square stored above, so the cached observation decides at
  // once. Without an approval it says approvalRequired.
  const Decision decision = world.observe(world.seed({205, 195}), second);
  EXPECT_EQ(decision.reason, Reason::approvalRequired);
  EXPECT_EQ(decision.region, TouchInteractionRegion::scrollableContent);
  EXPECT_FALSE(second->called);
  // The cache hit still queues one fresh collection, and the completion waits for it.
  EXPECT_EQ(world.work->runAll(), 1u);
  world.main->runUntilIdle();
  ASSERT_TRUE(second->request);
  // The delivered request carries the new contact position.
  EXPECT_EQ(second->request->contactPosition.x, 205);

  const auto counts = world.probe->evidenceSnapshot();
  EXPECT_EQ(counts.requests, 2);
  EXPECT_EQ(counts.completed, 2);
  EXPECT_EQ(counts.cacheHits, 1);
  EXPECT_EQ(counts.watchedContexts, 2);
  EXPECT_EQ(counts.lastProbeStatus, Status::ready);
  ASSERT_EQ(counts.recentDecisions.size(), 2u);
  EXPECT_EQ(counts.recentDecisions.back().reason, Reason::approvalRequired);
}

TEST(TouchSurfaceProbe, AContactWhileCollectingIsBusyAndGetsNothingAtOnce) {
  ProbeWorld world;
  auto first = std::make_shared<ProbeWorld::Outcome>();
  auto second = std::make_shared<ProbeWorld::Outcome>();
  world.observe(world.seed(), first);
  // While the first collection is pending, a second contact gets classic at once and is counted as
  // busy rather than queued.
  EXPECT_EQ(world.observe(world.seed({300, 300}), second), Decision::classicWithoutEvidence());
  EXPECT_TRUE(second->called);
  EXPECT_FALSE(second->request);
  EXPECT_EQ(world.work->pendingCount(), 1u);
  world.work->runAll();
  world.main->runUntilIdle();
  EXPECT_TRUE(first->request);
  EXPECT_EQ(world.probe->evidenceSnapshot().busy, 1);
}

TEST(TouchSurfaceProbe, ALateResultCountsOneTimeoutAndOneDiscardWhicheverRunsFirst) {
  for (const bool timeoutFirst : {true, false}) {
    SCOPED_TRACE(timeoutFirst ? "timeout first" : "delivery first");
    ProbeWorld world;
    auto outcome = std::make_shared<ProbeWorld::Outcome>();
    world.observe(world.seed(), outcome);
    if (timeoutFirst) {
      // Timeout first: 0.1 seconds on the main queue fires the timer before the collection runs,
      // so the later delivery is discarded.
      world.main->advance(0.1);
      world.work->runAll();
      world.main->runUntilIdle();
    } else {
      // Delivery first: the collection finishes, then the clock passes the deadline without firing
      // timers, so the delivery itself finds the job late.
      world.work->runAll();
      world.clock->advance(0.1001);  // the delivery finds the job late; the timer is not yet due
      world.main->runUntilIdle();
      // The timer then fires but adds nothing: the counts stay at one timeout and one discard.
      world.main->advance(0.2);
    }
    EXPECT_TRUE(outcome->called);
    EXPECT_FALSE(outcome->request);
    const auto counts = world.probe->evidenceSnapshot();
    EXPECT_EQ(counts.timedOut, 1);
    EXPECT_EQ(counts.discarded, 1);
    EXPECT_EQ(counts.completed, 0);
    EXPECT_EQ(counts.lastProbeStatus, Status::timedOut);
    ASSERT_TRUE(counts.lastCollection);
    // The collection evidence names delivery as the step where the job stopped.
    EXPECT_EQ(counts.lastCollection->step, TouchSurfaceCollectionEvidence::Step::delivery);
    ASSERT_EQ(counts.recentDecisions.size(), 1u);
    EXPECT_EQ(counts.recentDecisions[0].reason, Reason::probeTimedOut);
    // The probe is free again.
    EXPECT_TRUE(world.store(world.seed())->request);
  }
}

TEST(TouchSurfaceProbe, AValidityChangeFromAnotherThreadEmptiesTheCacheAndDiscardsTheCollectionInFlight) {
  for (const auto change : {TouchSurfaceValidity::Change::surface, TouchSurfaceValidity::Change::window}) {
    ProbeWorld world;
    world.store(world.seed());
    ASSERT_TRUE(world.cached({200, 200}));
    auto inFlight = std::make_shared<ProbeWorld::Outcome>();
    world.observe(world.seed({201, 201}), inFlight);

    // The invalidation runs on a separate thread that is joined before the check. It empties the
    // cache before any queue runs.
    std::thread([validity = world.validities.front(), change] { validity->invalidate(change); }).join();
    EXPECT_FALSE(world.cached({200, 200}));

    world.work->runAll();
    world.main->advance(0.2);  // the old generation's timeout does nothing
    EXPECT_TRUE(inFlight->called);
    EXPECT_FALSE(inFlight->request);
    const auto counts = world.probe->evidenceSnapshot();
    EXPECT_EQ(counts.discarded, 1);
    EXPECT_EQ(counts.timedOut, 0);
    // The invalidation is counted under its own kind.
    EXPECT_EQ(counts.surfaceInvalidations, change == TouchSurfaceValidity::Change::surface ? 1 : 0);
    EXPECT_EQ(counts.windowInvalidations, change == TouchSurfaceValidity::Change::window ? 1 : 0);
  }
}

TEST(TouchSurfaceProbe, ResultsThatNoLongerDescribeTheContactAreDiscarded) {
  struct Case {
    const char* name;
    std::function<void(TouchInteractionRequest&)> shape;
    bool current;
  };
  const std::vector<Case> cases{
      {"contact no longer current", nullptr, false},
      {"another process", [](auto& r) { r.scope.applicationPID = 9; }, true},
      {"another epoch", [](auto& r) { r.scope.inputEpoch = Uuid::random(); }, true},
      {"another contact position", [](auto& r) { r.contactPosition.x += 1; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeWorld world;
    world.shape = c.shape;
    auto outcome = std::make_shared<ProbeWorld::Outcome>();
    world.observe(world.seed(), outcome, c.current);
    world.work->runAll();
    world.main->runUntilIdle();
    EXPECT_TRUE(outcome->called);
    EXPECT_FALSE(outcome->request);
    EXPECT_EQ(world.probe->evidenceSnapshot().discarded, 1);
    // Discarded results are not cached either.
    EXPECT_FALSE(world.cached({200, 200}));
  }
}

TEST(TouchSurfaceProbe, CachedObservationsServeContactsInsideTheirBoundsForOneSecond) {
  ProbeWorld world;
  world.store(world.seed({200, 200}));
  TouchInteractionRules rules;
  // A verified rule built from the fixture's approval. The cached answer therefore reports a
  // verified source and carries that approval.
  rules.verified = {*world.touch.request().approval};

  auto inside = world.probe->requestForInteraction(world.seed({209, 191}), rules);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->request.contactPosition.x, 209);
  EXPECT_EQ(inside->source, TouchInteractionRules::Source::verified);
  EXPECT_TRUE(inside->request.approval);
  // x = 215 is past the square's right edge at 210.
  EXPECT_FALSE(world.probe->requestForInteraction(world.seed({215, 200}), rules)) << "outside the element";
  // The same point in another context is not what was observed.
  const struct {
    const char* name;
    std::function<void(TouchSurfaceProbeSeed&)> change;
  } contexts[] = {
      {"another input epoch", [](auto& seed) { seed.inputEpoch = Uuid::random(); }},
      {"another foreground application",
       [](auto& seed) { seed.foregroundApplication = TouchSurfaceApplication{"com.example.Other", 77, std::nullopt}; }},
      {"other display bounds", [](auto& seed) { seed.targetBounds = Rect(0, 0, 1280, 800); }},
      {"a file-click anchor", [](auto& seed) { seed.fileClickAnchor = Point{200, 200}; }},
  };
  for (const auto& context : contexts) {
    auto seed = world.seed({200, 200});
    context.change(seed);
    EXPECT_FALSE(world.probe->requestForInteraction(seed, rules)) << context.name;
  }

  // The observation was stored at 100.0. At 101.0 it is exactly one second old and still served;
  // one microsecond later it is not.
  world.clock->advance(1.0);
  EXPECT_TRUE(world.cached({200, 200})) << "exactly one second old";
  world.clock->advance(1e-6);
  EXPECT_FALSE(world.cached({200, 200}));
  EXPECT_EQ(world.probe->evidenceSnapshot().cacheHits, 0) << "lookups count nothing";
}

TEST(TouchSurfaceProbe, TheCacheKeepsEightSeedsAndReplacesARepeatedOne) {
  ProbeWorld world;
  // Seeds 40 points apart with 20-point squares, so no cached square covers another seed.
  auto at = [](int i) { return Point{50.0 + 40 * i, 400}; };
  for (int i = 0; i < 8; ++i) world.store(world.seed(at(i)));
  world.store(world.seed(at(1)));  // the same seed again: replaced, nothing evicted
  EXPECT_TRUE(world.cached(at(0)));
  world.store(world.seed(at(8)));  // a ninth: the oldest goes
  EXPECT_FALSE(world.cached(at(0)));
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(world.cached(at(i))) << i;
}

TEST(TouchSurfaceProbe, FailedStaleOrInvalidatedObservationsAreNeverCached) {
  struct Case {
    const char* name;
    std::function<void(TouchInteractionRequest&)> shape;
  };
  // Each case spoils a ready result: a timed-out or ambiguous status, an incomplete child hit
  // test, an invalidated context, or an observation five seconds older than the clock.
  const std::vector<Case> cases{
      {"timed out", [](auto& r) { r.observation->status = Status::timedOut; }},
      {"ambiguous", [](auto& r) { r.observation->status = Status::ambiguous; }},
      {"incomplete hit test", [](auto& r) { r.observation->childHitTestComplete = false; }},
      {"context invalidated",
       [](auto& r) { r.observation->validity->invalidate(TouchSurfaceValidity::Change::surface); }},
      {"stale surface", [](auto& r) { r.observation->observedAt -= 5; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeWorld world;
    world.shape = c.shape;
    // Such results are still delivered to the completion; they only skip the cache.
    EXPECT_TRUE(world.store(world.seed())->request);
    EXPECT_FALSE(world.cached({200, 200}));
  }
}

// An observation whose validity turned invalid without the probe hearing of it (its handler was
// replaced) is dropped at the next observation instead of answering the contact.
TEST(TouchSurfaceProbe, AnObservationInvalidatedUnheardIsPrunedAtTheNextObservation) {
  for (const auto change : {TouchSurfaceValidity::Change::surface, TouchSurfaceValidity::Change::window}) {
    ProbeWorld world;
    world.store(world.seed());
    ASSERT_TRUE(world.cached({200, 200}));
    const auto validity = world.validities.back();
    // Clearing the cache consumer's handler means the invalidation below never reaches the probe.
    validity->setChangeHandler({}, TouchSurfaceValidity::Consumer::cache);
    validity->invalidate(change);

    // The next observe finds the invalid entry and drops it without a cache hit. The contact
    // therefore gets classic instead of the invalidated answer.
    const auto decision = world.observe(world.seed({205, 205}), std::make_shared<ProbeWorld::Outcome>());
    EXPECT_EQ(decision, Decision::classicWithoutEvidence());
    EXPECT_FALSE(world.cached({200, 200}));
    EXPECT_EQ(world.probe->evidenceSnapshot().cacheHits, 0);
  }
}

// Counts only records in the probe's log category, ignoring other loggers that share the sink.
std::size_t probeLines(const CaptureLogSink& sink) {
  std::size_t lines = 0;
  for (const auto& record : sink.records()) {
    if (record.category == TouchSurfaceProbe::kLogCategory) ++lines;
  }
  return lines;
}

TEST(TouchSurfaceProbe, LogsTheFirstEightResultsThenFailuresWhileFewerThanEightWereLogged) {
  CaptureLogSink sink;
  ProbeWorld world;
  // Ten ready results log eight lines; the last two are not logged.
  for (int i = 0; i < 10; ++i) world.store(world.seed());
  EXPECT_EQ(probeLines(sink), 8u);
  EXPECT_TRUE(sink.contains("Touch surface observed (classic output retained): status=ready, "
                            "region=scrollableContent, suggested=directNavigation, effective=classic, "
                            "reason=approvalRequired, monitoring=notRequested, monitorStep=none, "
                            "collectionStep=none, collectionOutcome=none, hierarchy=unread, "
                            "hierarchyEnd=unread, labelFocus=unread, windowAssociation=unread"));
  // From here on, every result is a hit-test failure with unknown status.
  world.shape = [](TouchInteractionRequest& r) {
    TouchSurfaceCollectionEvidence failure;
    failure.step = TouchSurfaceCollectionEvidence::Step::hitTest;
    failure.outcome = TouchSurfaceCollectionEvidence::Outcome::hitUnavailable;
    r.observation->status = Status::unknown;
    r.observation->collection = failure;
  };
  for (int i = 0; i < 10; ++i) world.store(world.seed());
  // Failures get eight lines of their own even though the ready results already used eight, giving
  // sixteen in all.
  EXPECT_EQ(probeLines(sink), 16u);
  EXPECT_TRUE(sink.contains("collectionStep=hitTest, collectionOutcome=hitUnavailable"));
  const auto counts = world.probe->evidenceSnapshot();
  // Failures are kept four deep and decisions eight deep, whatever was logged.
  EXPECT_EQ(counts.collectionFailures.size(), 4u);
  EXPECT_EQ(counts.recentDecisions.size(), 8u);
}

TEST(TouchSurfaceProbe, LogsNothingWithResultLoggingOff) {
  CaptureLogSink sink;
  ProbeWorld world(false);
  world.shape = [](TouchInteractionRequest& r) {
    r.observation->collection = TouchSurfaceCollectionEvidence{};  // a failure
  };
  for (int i = 0; i < 3; ++i) world.store(world.seed());
  EXPECT_EQ(probeLines(sink), 0u);
}

TEST(TouchSurfaceProbe, AProbeGoneBeforeItsCollectionStartsCollectsNothing) {
  ProbeWorld world;
  auto outcome = std::make_shared<ProbeWorld::Outcome>();
  world.observe(world.seed(), outcome);
  // The probe is dropped before the work queue runs. The collector is never called, so no validity
  // is recorded, and the completion never runs, even after the timeout passes.
  world.probe.reset();
  world.work->runAll();
  world.main->advance(0.2);
  EXPECT_TRUE(world.validities.empty());
  EXPECT_FALSE(outcome->called);
}

TEST(TouchSurfaceProbeEvidence, KeepsTheLastDecisionsAndFailuresAndEncodesFieldNames) {
  TouchSurfaceProbeEvidence evidence;
  // A default evidence writes mode observationOnly and leaves out the absent last collection and
  // status.
  nlohmann::json empty = evidence;
  EXPECT_EQ(empty["mode"], "observationOnly");
  EXPECT_FALSE(empty.contains("lastCollection"));
  EXPECT_FALSE(empty.contains("lastProbeStatus"));

  for (int i = 0; i < 6; ++i) {
    TouchSurfaceCollectionEvidence failure;
    // Steps 0 to 5 are recorded as failures. Only the last four are kept, so the oldest kept is
    // step 2.
    failure.step = static_cast<TouchSurfaceCollectionEvidence::Step>(i);
    evidence.recordCollection(failure);
  }
  TouchSurfaceCollectionEvidence collected;
  collected.outcome = TouchSurfaceCollectionEvidence::Outcome::collected;
  // A collected result is not added to the failures.
  evidence.recordCollection(collected);
  ASSERT_EQ(evidence.collectionFailures.size(), 4u);
  EXPECT_EQ(evidence.collectionFailures.front().step, static_cast<TouchSurfaceCollectionEvidence::Step>(2));
  // Passing nothing clears the last collection.
  evidence.recordCollection(std::nullopt);
  EXPECT_FALSE(evidence.lastCollection);

  for (int i = 0; i < 10; ++i) {
    // Ten decisions with reasons 0 to 9. The last eight remain, starting from reason 2.
    evidence.append({Decision::Behavior::classic, Decision::Behavior::classic, TouchInteractionRegion::unknown,
                     static_cast<Reason>(i)});
  }
  ASSERT_EQ(evidence.recentDecisions.size(), 8u);
  EXPECT_EQ(evidence.recentDecisions.front().reason, static_cast<Reason>(2));

  evidence.lastProbeStatus = Status::permissionDenied;
  nlohmann::json json = evidence;
  EXPECT_EQ(json["lastProbeStatus"], "permissionDenied");
  EXPECT_EQ(json["collectionFailures"].size(), 4u);
  // The eighth kept decision is the tenth appended, and its reason is written by name.
  EXPECT_EQ(json["recentDecisions"][7]["reason"], "contactOutsideSurface");
}

}  // namespace
}  // namespace orvelo
