/*
 * Checks a timing that measures stages against an interest window. A stage counts only if it began
 * no later than the time given to setInterestedUntil and its clock readings are finite and in
 * order. Durations round to whole milliseconds and are clamped at 60000. Stages of 50 ms or more
 * count as slow: they go into a recent list of eight and are passed to onSlow at most eight times
 * per stage. Scripted calls finish directly on a clock it sets. OnTheMainLoop instead lets the
 * timing observe a ManualMainQueue, where each posted task is one pass, and shows the observer
 * ending with the timing.
 */
#include "interaction/FileInteractionTiming.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

using Stage = FileInteractionTiming::Stage;
using TimingSample = FileInteractionTimingEvidence::Sample;

// A timing on a clock the test sets, with every onSlow call kept.
struct Scripted {
  double now = 0;
  std::vector<std::pair<Stage, std::int64_t>> slow;
  // The first argument false asks for no pass observation, and no queue is given, so only explicit
  // finish calls are measured.
  std::shared_ptr<FileInteractionTiming> timing = FileInteractionTiming::make(
      false, [this] { return now; }, [this](Stage stage, std::int64_t ms) { slow.emplace_back(stage, ms); }, nullptr);

  // Ends `stage` after `seconds`, begun at the current time.
  void run(Stage stage, double seconds) {
    // Capturing the start before advancing makes the measured duration exactly `seconds`.
    const double since = now;
    now += seconds;
    timing->finish(stage, since);
  }
};

// No window has been set, so even a five-second frame and a slow loop pass are ignored.
TEST(FileInteractionTiming, MeasuresNothingWithoutAWindow) {
  Scripted s;
  s.run(Stage::inputFrame, 5.0);
  s.run(Stage::mainRunLoop, 0.2);
  EXPECT_EQ(s.timing->evidence(), FileInteractionTimingEvidence{});
  EXPECT_TRUE(s.slow.empty());
  EXPECT_FALSE(s.timing->observesPasses());
}

TEST(FileInteractionTiming, RoundsToWholeMillisecondsAndReportsFiftyAndMoreAsSlow) {
  struct Case {
    double seconds;
    std::int64_t milliseconds;
    bool slow;
  };
  // 0.0494 s rounds to 49 ms and stays fast, while 0.0495 s rounds up to 50 ms and is slow. Both
  // 75 s and 1e300 s clamp to 60000.
  const Case cases[] = {
      {0.0, 0, false},       {0.0494, 49, false}, {0.0495, 50, true},
      {0.050, 50, true},     {0.0504, 50, true},  {75.0, 60000, true},
      {1e300, 60000, true},
  };
  for (const auto& c : cases) {
    Scripted s;
    s.timing->setInterestedUntil(10.0);
    s.run(Stage::menuHandoff, c.seconds);
    const auto& evidence = s.timing->evidence();
    EXPECT_EQ(evidence.maximumMilliseconds, c.milliseconds) << c.seconds;
    // A menu handoff is measured but never counts as an input frame.
    EXPECT_EQ(evidence.inputFrames, 0) << c.seconds;
    EXPECT_EQ(evidence.slowOperations, c.slow ? 1 : 0) << c.seconds;
    if (c.slow) {
      EXPECT_EQ(evidence.recentSlow, (std::vector<TimingSample>{{"menuHandoff", c.milliseconds}})) << c.seconds;
      EXPECT_EQ(s.slow, (std::vector<std::pair<Stage, std::int64_t>>{{Stage::menuHandoff, c.milliseconds}}));
    } else {
      EXPECT_TRUE(evidence.recentSlow.empty()) << c.seconds;
      EXPECT_TRUE(s.slow.empty()) << c.seconds;
    }
  }
}

TEST(FileInteractionTiming, CountsOnlyStagesThatBeganInsideTheWindowAndLastedAWhile) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double since;
    double now;
    bool counted;
  };
  // With the window ending at 10.0, a stage starting exactly at 10.0 is counted. A start 1 ms
  // later is not counted, and neither is a clock that ran backwards or a NaN or infinite reading
  // at either end.
  const Case cases[] = {
      {10.0, 10.3, true},    // begun at the window's end, ended after it
      {10.001, 10.3, false},  // begun after it
      {5.0, 4.9, false},     // the clock went back
      {nan, 5.0, false},      {-inf, 5.0, false}, {5.0, inf, false}, {5.0, nan, false},
  };
  for (const auto& c : cases) {
    Scripted s;
    s.timing->setInterestedUntil(10.0);
    s.now = c.now;
    s.timing->finish(Stage::inputFrame, c.since);
    EXPECT_EQ(s.timing->evidence().inputFrames, c.counted ? 1 : 0) << c.since << " " << c.now;
  }
}

TEST(FileInteractionTiming, CallsOnSlowEightTimesPerStageWhileCountingEverySlowStage) {
  Scripted s;
  s.timing->setInterestedUntil(1000.0);
  // Nine slow mouse outputs of 60 ms, three slow frames of 70, 71 and 72 ms, then one fast 10 ms
  // frame.
  for (int i = 0; i < 9; ++i) s.run(Stage::mouseOutput, 0.060);
  for (int i = 0; i < 3; ++i) s.run(Stage::inputFrame, 0.070 + i * 0.001);
  s.run(Stage::inputFrame, 0.010);

  const auto& evidence = s.timing->evidence();
  // Twelve slow operations (nine plus three). Four input frames, because the fast one counts too.
  // The maximum is 72.
  EXPECT_EQ(evidence.slowOperations, 12);
  EXPECT_EQ(evidence.inputFrames, 4);
  EXPECT_EQ(evidence.maximumMilliseconds, 72);
  // Only the last eight of the twelve slow samples remain: the final five mouse outputs, then the
  // three frames.
  EXPECT_EQ(evidence.recentSlow, (std::vector<TimingSample>{{"mouseOutput", 60},
                                                      {"mouseOutput", 60},
                                                      {"mouseOutput", 60},
                                                      {"mouseOutput", 60},
                                                      {"mouseOutput", 60},
                                                      {"inputFrame", 70},
                                                      {"inputFrame", 71},
                                                      {"inputFrame", 72}}));
  // The ninth mouse output is counted but goes unreported. The frames have their own allowance of
  // eight, so they are still reported.
  ASSERT_EQ(s.slow.size(), 11u);  // eight mouse outputs (the ninth is not reported) and three frames
  EXPECT_EQ(s.slow[7], std::make_pair(Stage::mouseOutput, std::int64_t{60}));
  EXPECT_EQ(s.slow[8], std::make_pair(Stage::inputFrame, std::int64_t{70}));
}

TEST(FileInteractionTiming, JsonWritesCountersAndSamples) {
  Scripted s;
  s.timing->setInterestedUntil(10.0);
  s.run(Stage::inputFrame, 0.051);
  // Field names are fixed by this JSON: a change to the encoder must keep them.
  EXPECT_EQ(nlohmann::json(s.timing->evidence()), nlohmann::json::parse(R"({
    "inputFrames": 1, "slowOperations": 1, "maximumMilliseconds": 51,
    "recentSlow": [{"stage": "inputFrame", "milliseconds": 51}]})"));
}

// The main loop's passes, as ManualMainQueue reports them: one per task it runs.
struct OnTheMainLoop {
  // The fake clock starts at 10.0, so windows below are set relative to its uptime.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(10.0);
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::vector<std::pair<Stage, std::int64_t>> slow;
  // Passing true together with the queue makes the timing time each task the queue runs as a
  // mainRunLoop stage.
  std::shared_ptr<FileInteractionTiming> timing = FileInteractionTiming::make(
      true, [c = clock] { return c->uptime(); },
      [this](Stage stage, std::int64_t ms) { slow.emplace_back(stage, ms); }, queue);

  // Runs one pass of the loop that takes `seconds`.
  void pass(double seconds) {
    // The task moves the fake clock forward, so the pass that runs it lasts exactly `seconds`.
    queue->post([c = clock, seconds] { c->advance(seconds); });
    queue->runUntilIdle();
  }
};

TEST(FileInteractionTiming, MeasuresPassesOfTheMainLoopThatBeganInsideTheWindow) {
  OnTheMainLoop loop;
  ASSERT_TRUE(loop.timing->observesPasses());
  // This 500 ms pass happens before any window, so it leaves no trace and does not become the
  // maximum.
  loop.pass(0.5);  // no window yet
  EXPECT_EQ(loop.timing->evidence(), FileInteractionTimingEvidence{});

  // Uptime is 10.5 here, so the window ends at 10.6.
  loop.timing->setInterestedUntil(loop.clock->uptime() + 0.1);
  // Starts at 10.5 and lasts 20 ms: counted but not slow.
  loop.pass(0.02);
  loop.pass(0.3);  // begins inside the window and ends after it: still measured
  // Starts at 10.82, past 10.6, so it is ignored.
  loop.pass(0.2);  // begins after it
  const auto& evidence = loop.timing->evidence();
  EXPECT_EQ(evidence.maximumMilliseconds, 300);
  EXPECT_EQ(evidence.slowOperations, 1);
  EXPECT_EQ(evidence.recentSlow, (std::vector<TimingSample>{{"mainRunLoop", 300}}));
  EXPECT_EQ(loop.slow, (std::vector<std::pair<Stage, std::int64_t>>{{Stage::mainRunLoop, 300}}));
}

TEST(FileInteractionTiming, StopsObservingWhenDestroyed) {
  OnTheMainLoop loop;
  loop.timing->setInterestedUntil(100.0);
  std::weak_ptr<FileInteractionTiming> weak = loop.timing;
  // The last owner is dropped by a task running inside an observed pass.
  loop.queue->post([&loop] { loop.timing.reset(); });  // destroyed inside a pass
  loop.queue->runUntilIdle();
  EXPECT_TRUE(weak.expired());
  // The observer ended with the timing, so this slow pass reaches no handler.
  loop.pass(0.3);  // nothing left to call
  EXPECT_TRUE(loop.slow.empty());

  // Its report of a slow pass may drop the last owner: the pass still finishes on a live object.
  OnTheMainLoop dropping;
  // This handler lives inside the timing it resets. Recording after the reset only works if the
  // timing stays alive until onSlow returns.
  dropping.timing = FileInteractionTiming::make(
      true, [c = dropping.clock] { return c->uptime(); },
      [&dropping](Stage stage, std::int64_t ms) {
        dropping.timing.reset();
        dropping.slow.emplace_back(stage, ms);  // reads this handler's capture after the reset
      },
      dropping.queue);
  dropping.timing->setInterestedUntil(100.0);
  dropping.pass(0.3);
  EXPECT_EQ(dropping.slow, (std::vector<std::pair<Stage, std::int64_t>>{{Stage::mainRunLoop, 300}}));
  EXPECT_EQ(dropping.timing, nullptr);

  // A loop that cannot report passes leaves the timing without an observer.
  struct SilentQueue final : MainQueue {
    // Each override is a bare stub that does no work, so nothing here can report when a pass
    // starts or ends.
    void post(Task) override {}
    std::shared_ptr<WorkItem> postAfter(double, Task) override { return std::make_shared<WorkItem>(); }
    std::unique_ptr<FdWatch> watchReadable(int, Task) override { return nullptr; }
    double now() const override { return 0; }
  };
  // Asking for pass observation is not enough on its own: with this queue, observesPasses stays
  // false.
  EXPECT_FALSE(FileInteractionTiming::make(true, {}, {}, std::make_shared<SilentQueue>())->observesPasses());
}

}  // namespace
}  // namespace orvelo
