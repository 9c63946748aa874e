// The FlushScheduler contract, run against the main-queue implementation and the manual test
// double alike, plus what only the main-queue implementation has to prove (threads, queue use).

#include "decoding/DispatchFlushScheduler.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "support/ManualFlushScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvelo {
namespace {

// Drives one implementation on virtual time.
class Harness {
 public:
  virtual ~Harness() = default;
  // Once destroyScheduler has run, DispatchHarness's scheduler() dereferences a null pointer, so
  // only time calls may follow it.
  virtual FlushScheduler& scheduler() = 0;
  virtual void advanceMs(std::int64_t ms) = 0;
  virtual std::int64_t nowMs() const = 0;
  virtual void destroyScheduler() = 0;
};

class DispatchHarness final : public Harness {
 public:
  // The fake clock starts at 500 seconds and the queue reads it; nowMs subtracts the start, so
  // tests see time from 0.
  DispatchHarness()
      : clock_(std::make_shared<FakeClock>(500.0)),
        queue_(std::make_shared<ManualMainQueue>(clock_)),
        scheduler_(std::make_unique<DispatchFlushScheduler>(queue_)) {}
  FlushScheduler& scheduler() override { return *scheduler_; }
  // Milliseconds become seconds as a double, and nowMs rounds back with llround because sums of
  // such fractions are not exact.
  void advanceMs(std::int64_t ms) override { queue_->advance(static_cast<double>(ms) / 1000.0); }
  std::int64_t nowMs() const override { return std::llround((clock_->uptime() - 500.0) * 1000.0); }
  void destroyScheduler() override { scheduler_.reset(); }
  ManualMainQueue& queue() { return *queue_; }

 private:
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<ManualMainQueue> queue_;
  std::unique_ptr<DispatchFlushScheduler> scheduler_;
};

class ManualHarness final : public Harness {
 public:
  ManualHarness() : scheduler_(std::make_unique<ManualFlushScheduler>()) {}
  FlushScheduler& scheduler() override { return *scheduler_; }
  // Keeps its own now_ alongside the scheduler, so nowMs keeps advancing after destroyScheduler
  // has dropped the scheduler's clock.
  void advanceMs(std::int64_t ms) override {
    if (scheduler_) scheduler_->advance(ms);
    now_ += ms;
  }
  std::int64_t nowMs() const override { return scheduler_ ? scheduler_->nowMs() : now_; }
  void destroyScheduler() override { scheduler_.reset(); }

 private:
  std::unique_ptr<ManualFlushScheduler> scheduler_;
  std::int64_t now_ = 0;
};

class FlushSchedulerContract : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Any parameter other than "dispatch" selects the manual double.
    if (GetParam() == "dispatch") harness_ = std::make_unique<DispatchHarness>();
    else harness_ = std::make_unique<ManualHarness>();
  }
  FlushScheduler& scheduler() { return harness_->scheduler(); }

  std::unique_ptr<Harness> harness_;
  std::vector<std::pair<std::string, std::int64_t>> ran_;  // action name, time it ran (ms)
  FlushScheduler::Action record(std::string name) {
    // The name is captured by value, and the time is read when the action runs, not when it is
    // scheduled.
    return [this, name] { ran_.emplace_back(name, harness_->nowMs()); };
  }
};

TEST_P(FlushSchedulerContract, NewerRequestSupersedesAndRunsItsDelayAfterTheLastCall) {
  scheduler().schedule(16, record("first"));
  harness_->advanceMs(10);
  scheduler().schedule(16, record("second"));
  // first was due at 16 and second at 10 + 16 = 26; the newer request has replaced the older one,
  // so nothing has run at 25.
  harness_->advanceMs(15);  // 25 ms: past the first deadline, one short of the second
  EXPECT_TRUE(ran_.empty());
  // A separate 1 ms step reaches 26 exactly, and the following 100 ms shows that the superseded
  // first never runs.
  harness_->advanceMs(1);
  harness_->advanceMs(100);
  ASSERT_EQ(ran_.size(), 1u);
  EXPECT_EQ(ran_[0], std::make_pair(std::string("second"), std::int64_t{26}));
}

TEST_P(FlushSchedulerContract, EarlierDeadlineAfterALaterOneRunsOnceAtTheEarlierOne) {
  scheduler().schedule(100, record("late"));
  // Replaces the 100 ms request even though its deadline is sooner, so only early runs, at 10.
  scheduler().schedule(10, record("early"));
  harness_->advanceMs(200);
  ASSERT_EQ(ran_.size(), 1u);
  EXPECT_EQ(ran_[0], std::make_pair(std::string("early"), std::int64_t{10}));
}

TEST_P(FlushSchedulerContract, CancelDropsAndALaterScheduleRunsNormally) {
  scheduler().schedule(16, record("cancelled"));
  scheduler().cancel();
  scheduler().cancel();  // nothing pending: harmless
  harness_->advanceMs(50);
  EXPECT_TRUE(ran_.empty());

  scheduler().schedule(16, record("after"));
  harness_->advanceMs(16);
  ASSERT_EQ(ran_.size(), 1u);
  // After 50 idle ms, a 16 ms delay lands at 66.
  EXPECT_EQ(ran_[0], std::make_pair(std::string("after"), std::int64_t{66}));
}

TEST_P(FlushSchedulerContract, ZeroAndNegativeDelaysNeverRunInline) {
  for (const std::int64_t delay : {std::int64_t{0}, std::int64_t{-5}}) {
    ran_.clear();
    scheduler().schedule(delay, record("now"));
    EXPECT_TRUE(ran_.empty()) << delay;
    // A zero step is enough to run the pending action, so a delay of 0 or less means run on the
    // next turn, never inside schedule.
    harness_->advanceMs(0);
    EXPECT_EQ(ran_.size(), 1u) << delay;
  }
}

TEST_P(FlushSchedulerContract, DestroyingTheSchedulerDropsPendingWork) {
  scheduler().schedule(16, record("orphan"));
  // ManualHarness keeps counting time on its own now_, so the 100 ms step still happens without a
  // scheduler.
  harness_->destroyScheduler();
  harness_->advanceMs(100);
  EXPECT_TRUE(ran_.empty());
}

TEST_P(FlushSchedulerContract, AnActionMayScheduleAgainAndCancelFromInside) {
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    // The action schedules itself again from inside its own run, at 5, 10 and 15 ms, and stops
    // once runs reaches 3.
    if (runs < 3) scheduler().schedule(5, again);
  };
  scheduler().schedule(5, again);
  harness_->advanceMs(4);
  EXPECT_EQ(runs, 0);
  harness_->advanceMs(1);
  EXPECT_EQ(runs, 1);
  harness_->advanceMs(100);
  EXPECT_EQ(runs, 3);

  // An action that schedules and then cancels leaves nothing behind.
  scheduler().schedule(1, [&] {
    scheduler().schedule(1, record("never"));
    // The cancel removes the request made a line earlier from inside the running action, so
    // "never" stays unrun.
    scheduler().cancel();
  });
  harness_->advanceMs(10);
  EXPECT_TRUE(ran_.empty());
}

INSTANTIATE_TEST_SUITE_P(Implementations, FlushSchedulerContract, testing::Values("dispatch", "manual"),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

TEST(DispatchFlushScheduler, DebounceStreamKeepsOneTaskOnTheQueue) {
  DispatchHarness harness;
  int runs = 0;
  for (int i = 0; i < 200; ++i) {
    harness.scheduler().schedule(16, [&] { ++runs; });
    harness.advanceMs(1);
    // Each new request replaces the queued task rather than adding one, so 200 requests never
    // leave more than one pending.
    EXPECT_LE(harness.queue().pendingCount(), 1u) << "request " << i;
  }
  EXPECT_EQ(runs, 0);
  harness.advanceMs(14);  // the last request was 1 ms ago: 15 ms into its 16
  EXPECT_EQ(runs, 0);
  harness.advanceMs(2);   // (summed 1 ms steps are not exact in seconds: step past the deadline)
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(harness.queue().pendingCount(), 0u);
}

TEST(DispatchFlushScheduler, DestroyingWithdrawsTheQueuedTask) {
  DispatchHarness harness;
  harness.scheduler().schedule(16, [] {});
  EXPECT_EQ(harness.queue().pendingCount(), 1u);
  harness.destroyScheduler();
  // Destruction removes the task from the queue instead of leaving a dead task to fire later.
  EXPECT_EQ(harness.queue().pendingCount(), 0u);
}

TEST(DispatchFlushScheduler, RequestsFromManyThreadsLeaveOnlyTheNewestToRun) {
  auto clock = std::make_shared<FakeClock>(10.0);
  auto queue = std::make_shared<ManualMainQueue>(clock);
  DispatchFlushScheduler scheduler(queue);
  std::atomic<int> staleRuns{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Roughly a third of the operations cancel and the rest schedule with delays of 0 to 19
        // ms. The queue does not advance until every thread has joined, so none of these can run.
        if ((i + t) % 3 == 0) scheduler.cancel();
        else scheduler.schedule(i % 20, [&] { ++staleRuns; });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  int newest = 0;
  scheduler.schedule(16, [&] { ++newest; });
  // One second passes the final 16 ms deadline, and the final request must have replaced every
  // stale one from the threads.
  queue->advance(1.0);
  EXPECT_EQ(staleRuns.load(), 0);
  EXPECT_EQ(newest, 1);
}

TEST(ManualFlushScheduler, ReportsThePendingDelayAndFiresOnDemand) {
  ManualFlushScheduler scheduler;
  EXPECT_FALSE(scheduler.pendingDelayMs());
  int runs = 0;
  scheduler.schedule(-3, [&] { ++runs; });
  // The delay is reported as requested, even when negative. The -3 request is replaced by the 16
  // one, so fire runs a single action and scheduleCount still counts both calls.
  EXPECT_EQ(scheduler.pendingDelayMs(), -3);  // as requested, for checking what a caller asked
  scheduler.schedule(16, [&] { ++runs; });
  EXPECT_EQ(scheduler.pendingDelayMs(), 16);
  EXPECT_TRUE(scheduler.fire());
  EXPECT_FALSE(scheduler.fire());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(scheduler.scheduleCount(), 2u);
}

}  // namespace
}  // namespace orvelo
