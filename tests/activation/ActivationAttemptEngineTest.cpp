/*
 * Tests the attempt engine through a scripted transport and a hand-driven scheduler. A run sends
 * candidates in order until one is submitted, then waits 3000 ms for contact counts to decide the
 * result. A list that is empty, a baseline of two contacts, or a run where every send fails ends
 * inside start(). Cancelling, releasing the engine, or a timer arriving late gives no result. The
 * registry tests check that each key's newest session alone forwards results, and that the
 * main-queue registry counts the same 3000 ms window in queue seconds.
 */
#include "activation/ActivationAttemptEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "activation/ActivationSessionRegistry.h"
#include "foundation/ManualMainQueue.h"
#include "support/ManualFlushScheduler.h"

namespace orvelo {
namespace {

using Result = ActivationAttemptEngine::Result;
using Source = ActivationCandidate::Source;

// A ManualFlushScheduler that also keeps a copy of the last action it was given, so a test can
// run a timer callback after the engine cancelled it (a callback already on its way).
class LateTimerScheduler final : public FlushScheduler {
 public:
  // The copy goes into `last` before the move, because the moved-from action would be empty.
  void schedule(std::int64_t afterMilliseconds, Action action) override {
    last = action;
    manual.schedule(afterMilliseconds, std::move(action));
  }
  // Only the manual scheduler is cleared; `last` keeps the action so a test can still fire a timer
  // the engine has cancelled.
  void cancel() override { manual.cancel(); }

  ManualFlushScheduler manual;
  Action last;
};

// The payload is the mode followed by 0x00, so candidate(0x43, 3) has report bytes {0x43, 3, 0},
// as the handler test checks.
ActivationCandidate candidate(std::uint8_t reportID, std::uint8_t mode, Source source = Source::genericPattern) {
  return ActivationCandidate{reportID, {mode, 0x00}, source};
}

// kB and kC share a payload but not a report ID. Each of the three has a different source, which
// the sends check compares on its own.
const ActivationCandidate kA = candidate(3, 2, Source::learned);
const ActivationCandidate kB = candidate(0x43, 3, Source::knownProfile);
const ActivationCandidate kC = candidate(0, 3);

// What the scripted transport answers for one send.
struct Answer {
  // A default Answer submits; `status` is read only for `fail`.
  enum Kind { submit, fail, cancelEngine } kind = submit;
  std::int32_t status = 0;
};
Answer fails(std::int32_t status) { return {Answer::fail, status}; }
constexpr Answer kSubmit{Answer::submit};
constexpr Answer kCancelInside{Answer::cancelEngine};

// What the test does once start() has returned.
struct Step {
  // `value` is a contact count for `contacts` and milliseconds for `advance`; `cancel` and
  // `lateTimer` ignore it.
  enum Kind { contacts, advance, cancel, lateTimer } kind;
  std::int64_t value = 0;
};
Step contacts(std::int64_t n) { return {Step::contacts, n}; }
Step advance(std::int64_t ms) { return {Step::advance, ms}; }
constexpr Step kCancel{Step::cancel};
constexpr Step kLateTimer{Step::lateTimer};

// Builds the single result of a run whose every send failed; the failures stay in send order.
Result failedAll(std::vector<ActivationSendFailure> failures) {
  return Result::inconclusive(Result::AllSendsFailed{std::move(failures)});
}

// In "no touch in 3000 ms", 2999 ms leaves the window open and the next 1 ms closes it. In the
// single-touch case, counts of 1, 0 and -4 end as SingleTouchOnly{1}. The advance(10000) steps
// show that no timer is left behind.
TEST(ActivationAttemptEngine, RunsOneAttemptPerScript) {
  struct Case {
    std::string name;
    std::vector<ActivationCandidate> candidates;
    std::int64_t baseline = 0;
    std::vector<Answer> answers;  // one per send, in order
    std::vector<Step> steps;
    std::vector<ActivationCandidate> expectedSends;
    std::vector<Result> expectedResults;  // all results, in order of delivery
    // Set to 1 only for runs that end inside start(); runs waiting on a window keep 0.
    std::size_t resultsDuringStart = 0;   // how many of them arrived before start() returned
  };
  const std::vector<Case> cases = {
      {"an empty list answers at once and sends nothing",
       {}, 0, {}, {}, {}, {Result::inconclusive(Result::EmptyCandidates{})}, 1},
      {"a baseline of two contacts answers at once and sends nothing",
       {kA, kB}, 2, {}, {}, {}, {Result::inconclusive(Result::BaselineAlreadyMultiTouch{})}, 1},
      {"a baseline of one contact still tries",
       {kA}, 1, {fails(-7)}, {}, {kA}, {failedAll({{kA, -7}})}, 1},
      {"three failing sends are kept in candidate order, reported once",
       {kA, kB, kC}, 0, {fails(-1), fails(-2), fails(-3)}, {advance(10000)}, {kA, kB, kC},
       {failedAll({{kA, -1}, {kB, -2}, {kC, -3}})}, 1},
      {"after the second of three is submitted the third is never sent; no touch in 3000 ms",
       {kA, kB, kC}, 0, {fails(-1), kSubmit}, {contacts(0), advance(2999), advance(1)}, {kA, kB},
       {Result::inconclusive(Result::NoTouchObserved{})}},
      {"one contact in the window ends it as single-touch only",
       {kA, kB, kC}, 0, {fails(-1), kSubmit}, {contacts(1), contacts(0), contacts(-4), advance(3000)}, {kA, kB},
       {Result::inconclusive(Result::SingleTouchOnly{1})}},
      {"two contacts activate at once, and the window's timer is gone",
       {kA, kB}, 0, {kSubmit}, {contacts(1), contacts(2), advance(3000)}, {kA}, {Result::activated(kA)}},
      {"contacts after the window closed count for nothing",
       {kA}, 0, {kSubmit}, {advance(3000), contacts(2)}, {kA}, {Result::inconclusive(Result::NoTouchObserved{})}},
      {"a send that cancels the engine ends the run without a result or another send",
       {kA, kB}, 0, {kCancelInside}, {advance(10000)}, {kA}, {}},
      {"a cancel while the window is open drops the result, and a late timer does nothing",
       {kA}, 0, {kSubmit}, {contacts(1), kCancel, kLateTimer, advance(10000)}, {kA}, {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scheduler = std::make_shared<LateTimerScheduler>();
    auto engine = ActivationAttemptEngine::create(scheduler);
    std::vector<ActivationCandidate> sent;
    std::vector<Result> results;
    std::size_t next = 0;
    engine->start(
        c.candidates, c.baseline,
        [&](const ActivationCandidate& cand) {
          sent.push_back(cand);
          // Once the script runs out, every further send is submitted.
          const Answer answer = next < c.answers.size() ? c.answers[next] : kSubmit;
          ++next;
          switch (answer.kind) {
            case Answer::submit:
              return ActivationSendResult::submitted();
            case Answer::fail:
              return ActivationSendResult::failed(answer.status);
            case Answer::cancelEngine:
              // The engine is cancelled from inside its own send. The expected results then show
              // that it neither sends again nor reports.
              engine->cancel();
              // The send goes on after cancelling (its own state must still be there).
              EXPECT_FALSE(engine->isActive());
              return ActivationSendResult::submitted();
          }
          return ActivationSendResult::submitted();
        },
        3000, [&](const Result& result) { results.push_back(result); });
    // This checks which results arrived synchronously, before any step runs.
    EXPECT_EQ(results.size(), c.resultsDuringStart);

    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::contacts:
          engine->observeContactCount(step.value);
          break;
        case Step::advance:
          scheduler->manual.advance(step.value);
          break;
        case Step::cancel:
          engine->cancel();
          EXPECT_FALSE(scheduler->manual.isPending());
          break;
        case Step::lateTimer:
          // The late-timer step needs at least one schedule() call, so the ASSERT stops the case
          // instead of calling an empty action.
          ASSERT_TRUE(scheduler->last);
          scheduler->last();
          break;
      }
    }
    EXPECT_EQ(sent, c.expectedSends);
    // Equality of candidates leaves out their source, so sources are compared here one by one.
    for (std::size_t i = 0; i < sent.size() && i < c.expectedSends.size(); ++i) {
      EXPECT_EQ(sent[i].source, c.expectedSends[i].source);
    }
    EXPECT_EQ(results, c.expectedResults);
    // Whatever the script did, every case must leave the engine idle with no timer pending.
    EXPECT_FALSE(engine->isActive());
    EXPECT_FALSE(scheduler->manual.isPending());
  }
}

// The first window's handler starts a second run on the same engine. That run's send and window
// must survive the engine finishing its first.
TEST(ActivationAttemptEngine, AResultHandlerMayStartTheNextAttemptOnTheSameEngine) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  auto engine = ActivationAttemptEngine::create(scheduler);
  std::vector<Result> results;
  std::vector<ActivationCandidate> sent;
  const auto send = [&](const ActivationCandidate& c) {
    sent.push_back(c);
    return ActivationSendResult::submitted();
  };
  engine->start({kA}, 0, send, 3000, [&](const Result& first) {
    results.push_back(first);
    engine->start({kB}, 0, send, 500, [&](const Result& second) { results.push_back(second); });
  });

  // The first window ends with no touch, and its handler sends kB at once, so both sends are
  // recorded before any contact arrives.
  scheduler->advance(3000);
  ASSERT_EQ(results.size(), 1U);
  EXPECT_TRUE(engine->isActive());  // the second attempt survived the end of the first
  EXPECT_EQ(sent, (std::vector<ActivationCandidate>{kA, kB}));
  // A count of 3 is at least two contacts, so kB activates at once; its bytes are report ID 0x43
  // followed by 3 and 0.
  engine->observeContactCount(3);
  EXPECT_EQ(results, (std::vector<Result>{Result::inconclusive(Result::NoTouchObserved{}), Result::activated(kB)}));
  EXPECT_EQ(results.back().activationBytes(), (std::vector<std::uint8_t>{0x43, 3, 0}));
}

// The engine goes out of scope with its window open. Destroying it must cancel the timer, and an
// action fired later must not reach the handler.
TEST(ActivationAttemptEngine, ReleasingTheEngineCancelsItsWindow) {
  auto scheduler = std::make_shared<LateTimerScheduler>();
  int results = 0;
  {
    auto engine = ActivationAttemptEngine::create(scheduler);
    engine->start({kA}, 0, [](const ActivationCandidate&) { return ActivationSendResult::submitted(); }, 3000,
                  [&](const Result&) { ++results; });
  }
  EXPECT_FALSE(scheduler->manual.isPending());
  scheduler->last();  // a callback already on its way finds no engine
  EXPECT_EQ(results, 0);
}

// A registry whose sessions each get a scheduler the test can reach.
struct RegistryHarness {
  std::vector<std::shared_ptr<LateTimerScheduler>> schedulers;
  // Each session gets its own new scheduler, so schedulers[i] belongs to the i-th session created,
  // in creation order.
  std::shared_ptr<ActivationSessionRegistry<int>> registry = ActivationSessionRegistry<int>::create([this] {
    schedulers.push_back(std::make_shared<LateTimerScheduler>());
    return schedulers.back();
  });
  std::vector<std::pair<int, Result>> results;

  void start(int key, std::vector<ActivationCandidate> candidates) {
    registry->start(
        key, std::move(candidates), 0, [](const ActivationCandidate&) { return ActivationSendResult::submitted(); },
        3000, [this, key](const Result& result) { results.emplace_back(key, result); });
  }
};

// Key 1's first session is on schedulers[0] and its replacement on schedulers[2]. Advancing
// schedulers[2] first is why key 1's result comes before key 2's.
TEST(ActivationSessionRegistry, ForwardsOnlyResultsOfTheKeysCurrentSession) {
  RegistryHarness h;
  h.start(1, {kA});
  h.start(2, {kB});
  h.start(1, {kC});  // replaces key 1's session; its engine stops
  ASSERT_EQ(h.schedulers.size(), 3U);
  EXPECT_FALSE(h.schedulers[0]->manual.isPending());
  h.schedulers[0]->last();  // the replaced engine's window, arriving late
  EXPECT_TRUE(h.results.empty());

  h.schedulers[2]->manual.advance(3000);
  h.schedulers[1]->manual.advance(3000);
  ASSERT_EQ(h.results.size(), 2U);
  EXPECT_EQ(h.results[0].first, 1);
  EXPECT_EQ(h.results[1].first, 2);

  // A result an engine gives at once goes through the same session check.
  h.start(3, {});
  // An empty list ends inside start(), and that immediate result still passes the registry's
  // session check.
  ASSERT_EQ(h.results.size(), 3U);
  EXPECT_EQ(h.results[2], std::make_pair(3, Result::inconclusive(Result::EmptyCandidates{})));
}

// After cancelAll, each engine's pending timer is cleared and firing its saved action does
// nothing. Resetting the registry does the same for a session started afterwards.
TEST(ActivationSessionRegistry, CancelAllAndReleaseStopEveryEngineSilently) {
  RegistryHarness h;
  h.start(1, {kA});
  h.start(2, {kB});
  h.registry->cancelAll();
  for (const auto& s : h.schedulers) {
    EXPECT_FALSE(s->manual.isPending());
    s->last();
  }
  EXPECT_TRUE(h.results.empty());

  h.start(1, {kA});
  auto& lastScheduler = *h.schedulers.back();
  h.registry.reset();
  EXPECT_FALSE(lastScheduler.manual.isPending());
  lastScheduler.last();
  EXPECT_TRUE(h.results.empty());
}

// Queue time is in seconds: 2.9 s is short of the 3000 ms window, and a further 0.1 s reaches it.
TEST(ActivationSessionRegistry, TheApplicationsSchedulersRunOnTheMainQueue) {
  auto queue = std::make_shared<ManualMainQueue>();
  auto registry = ActivationSessionRegistry<int>::onMainQueue(queue);
  std::vector<Result> results;
  registry->start(
      1, {kA}, 0, [](const ActivationCandidate&) { return ActivationSendResult::submitted(); }, 3000,
      [&](const Result& result) { results.push_back(result); });
  queue->advance(2.9);
  EXPECT_TRUE(results.empty());
  queue->advance(0.1);
  EXPECT_EQ(results, (std::vector{Result::inconclusive(Result::NoTouchObserved{})}));
}

}  // namespace
}  // namespace orvelo
