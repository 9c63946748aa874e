#include "foundation/LoopMainQueue.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <future>
#include <thread>
#include <vector>

namespace orvelo {
namespace {

TEST(ManualMainQueue, PostNeverRunsInlineAndRunsInOrder) {
  ManualMainQueue queue;
  std::vector<int> order;
  queue.post([&] { order.push_back(1); });
  queue.post([&] {
    order.push_back(2);
    queue.post([&] { order.push_back(4); });  // posted during a run: runs in the same drain
  });
  queue.post([&] { order.push_back(3); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue.runUntilIdle(), 4u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ManualMainQueue, DelayedWorkRunsAtItsDeadlineInDeadlineOrder) {
  auto clock = std::make_shared<FakeClock>(100.0);
  ManualMainQueue queue(clock);
  std::vector<std::pair<std::string, double>> ran;
  queue.postAfter(0.3, [&] { ran.emplace_back("b", clock->uptime()); });
  queue.postAfter(0.1, [&] { ran.emplace_back("a", clock->uptime()); });
  queue.postAfter(0.3, [&] { ran.emplace_back("c", clock->uptime()); });  // same deadline: posting order

  EXPECT_EQ(queue.advance(0.099), 0u);
  EXPECT_EQ(queue.advance(0.001), 1u);
  EXPECT_EQ(queue.advance(1.0), 2u);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[0].first, "a");
  EXPECT_DOUBLE_EQ(ran[0].second, 100.1);
  EXPECT_EQ(ran[1].first, "b");
  EXPECT_DOUBLE_EQ(ran[1].second, 100.3);
  EXPECT_EQ(ran[2].first, "c");
  EXPECT_DOUBLE_EQ(clock->uptime(), 101.1);
}

// Delays in scrambled order, some equal, some cancelled, with plain posts among them: whatever
// order they were queued in, work runs by deadline, equal deadlines in posting order.
struct ScrambledWork {
  std::vector<int> ran;
  void schedule(MainQueue& queue) {
    const double delays[] = {0.5, 0.2, 0.9, 0.2, 0.0, 0.7, 0.5, 0.1, 0.9, 0.3, 0.2, 0.6};
    for (int i = 0; i < 12; ++i) {
      auto item = queue.postAfter(delays[i], [this, i] { ran.push_back(i); });
      if (i == 6 || i == 9) item->cancel();
      if (i % 4 == 0) queue.post([this, i] { ran.push_back(100 + i); });
    }
  }
  static std::vector<int> expected() { return {100, 4, 104, 108, 7, 1, 3, 10, 0, 11, 5, 2, 8}; }
};

TEST(ManualMainQueue, ScrambledDeadlinesRunInDeadlineThenPostingOrder) {
  ManualMainQueue queue;
  ScrambledWork work;
  work.schedule(queue);
  EXPECT_EQ(queue.pendingCount(), 13u);
  EXPECT_EQ(queue.nextDeadline(), 0.0);
  queue.advance(1.0);
  EXPECT_EQ(work.ran, ScrambledWork::expected());
}

TEST(LoopMainQueue, ScrambledDeadlinesRunInDeadlineThenPostingOrder) {
  auto clock = std::make_shared<FakeClock>(50.0);
  LoopMainQueue queue(clock);
  ScrambledWork work;
  work.schedule(queue);
  clock->setUptime(51.0);
  queue.post([&] { queue.stop(); });  // due last: posted last at the latest time
  queue.run();
  EXPECT_EQ(work.ran, ScrambledWork::expected());
}

// Work posted under one handle runs by deadline among other work, and cancelling the handle stops
// all of it still pending.
struct WorkUnderOneHandle {
  std::vector<std::string> ran;
  std::shared_ptr<WorkItem> handle = std::make_shared<WorkItem>();
  void schedule(MainQueue& queue) {
    queue.postAfterUnder(0.2, handle, [this] { ran.emplace_back("a"); });
    queue.postAfter(0.2, [this] { ran.emplace_back("b"); });  // same deadline: posting order
    queue.postAfterUnder(0.1, handle, [this] { ran.emplace_back("first"); });
    queue.postAfterUnder(0.5, handle, [this] { ran.emplace_back("after the cancel"); });
    queue.postAfter(0.3, [this] { handle->cancel(); });
    queue.postAfter(0.6, [this] { ran.emplace_back("c"); });
  }
  static std::vector<std::string> expected() { return {"first", "a", "b", "c"}; }
};

// A queue that has only the four required members, so it takes the wrapping default.
class ForwardingQueue final : public MainQueue {
 public:
  explicit ForwardingQueue(ManualMainQueue& inner) : inner_(inner) {}
  void post(Task task) override { inner_.post(std::move(task)); }
  std::shared_ptr<WorkItem> postAfter(double delaySeconds, Task task) override {
    return inner_.postAfter(delaySeconds, std::move(task));
  }
  std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override {
    return inner_.watchReadable(fd, std::move(onReadable));
  }
  double now() const override { return inner_.now(); }

 private:
  ManualMainQueue& inner_;
};

TEST(MainQueue, CancellingAHandleStopsAllWorkPostedUnderIt) {
  {
    ManualMainQueue queue;
    WorkUnderOneHandle work;
    work.schedule(queue);
    queue.advance(1.0);
    EXPECT_EQ(work.ran, WorkUnderOneHandle::expected()) << "manual";
  }
  {
    ManualMainQueue inner;
    ForwardingQueue queue(inner);
    WorkUnderOneHandle work;
    work.schedule(queue);
    inner.advance(1.0);
    EXPECT_EQ(work.ran, WorkUnderOneHandle::expected()) << "default";
  }
  {
    auto clock = std::make_shared<FakeClock>(50.0);
    LoopMainQueue queue(clock);
    WorkUnderOneHandle work;
    work.schedule(queue);
    clock->setUptime(51.0);
    queue.post([&] { queue.stop(); });
    queue.run();
    EXPECT_EQ(work.ran, WorkUnderOneHandle::expected()) << "loop";
  }
}

TEST(ManualMainQueue, SmallStepsReachADeadlineDespiteRounding) {
  auto clock = std::make_shared<FakeClock>(1000.0);
  ManualMainQueue queue(clock);
  bool ran = false;
  queue.postAfter(0.007, [&] { ran = true; });
  for (int i = 0; i < 6; ++i) queue.advance(0.001);
  EXPECT_FALSE(ran);
  queue.advance(0.001);
  EXPECT_TRUE(ran);
}

TEST(ManualMainQueue, NegativeAndNaNDelaysAreClampedToZero) {
  ManualMainQueue queue;
  int ran = 0;
  queue.postAfter(-5.0, [&] { ++ran; });
  queue.postAfter(std::numeric_limits<double>::quiet_NaN(), [&] { ++ran; });
  EXPECT_EQ(queue.runUntilIdle(), 2u);
  EXPECT_EQ(ran, 2);
  EXPECT_DOUBLE_EQ(queue.now(), 0.0);
}

TEST(ManualMainQueue, CancelledWorkNeverRuns) {
  ManualMainQueue queue;
  bool ran = false;
  auto item = queue.postAfter(1.0, [&] { ran = true; });
  EXPECT_EQ(queue.pendingCount(), 1u);
  item->cancel();
  EXPECT_EQ(queue.pendingCount(), 0u);
  queue.advance(2.0);
  EXPECT_FALSE(ran);
}

TEST(ManualMainQueue, ClockMovedElsewhereMakesWorkDue) {
  auto clock = std::make_shared<FakeClock>(5.0);
  ManualMainQueue queue(clock);
  bool ran = false;
  queue.postAfter(0.5, [&] { ran = true; });
  clock->advance(0.5);
  queue.runUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(ManualMainQueue, FdWatchFiresUntilDestroyed) {
  ManualMainQueue queue;
  int calls = 0;
  auto watch = queue.watchReadable(7, [&] { ++calls; });
  EXPECT_EQ(queue.signalReadable(7), 1u);
  EXPECT_EQ(queue.signalReadable(8), 0u);
  watch.reset();
  EXPECT_EQ(queue.signalReadable(7), 0u);
  EXPECT_EQ(calls, 1);
}

TEST(ManualMainQueue, ReportsEachTaskAndWatchCallbackAsOnePass) {
  ManualMainQueue queue;
  std::vector<std::string> events;
  auto passes = queue.observePasses([&] { events.push_back("sources"); }, [&] { events.push_back("waiting"); });
  ASSERT_TRUE(passes);
  std::optional<Subscription> second;
  second = queue.observePasses([&] { events.push_back("second"); second.reset(); }, [&] { events.push_back("never"); });
  auto watch = queue.watchReadable(3, [&] { events.push_back("readable"); });
  queue.post([&] { events.push_back("a"); });
  queue.postAfter(1.0, [&] { events.push_back("b"); });
  queue.runUntilIdle();
  queue.advance(2.0);
  queue.signalReadable(3);
  passes->reset();
  queue.post([&] { events.push_back("c"); });
  queue.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"sources", "second", "a", "waiting",  // the second ends itself
                                              "sources", "b", "waiting", "sources", "readable", "waiting", "c"}));
}

TEST(LoopMainQueue, ReportsPassesAroundEachWait) {
  LoopMainQueue queue;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<std::string> events;
  auto passes = queue.observePasses([&] { events.push_back("sources"); }, [&] { events.push_back("waiting"); });
  ASSERT_TRUE(passes);
  auto watch = queue.watchReadable(fds[0], [&] {
    char byte = 0;
    EXPECT_EQ(::read(fds[0], &byte, 1), 1);
    events.push_back("readable");
    queue.stop();
  });
  queue.post([&] {
    events.push_back("task");
    EXPECT_EQ(::write(fds[1], "x", 1), 1);  // readable at once: the wait returns without delay
  });
  queue.run();
  EXPECT_EQ(events, (std::vector<std::string>{"sources", "task", "waiting", "sources", "readable"}));

  passes->reset();
  events.clear();
  queue.post([&] { queue.stop(); });
  queue.run();
  EXPECT_TRUE(events.empty());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LoopMainQueue, RunsPostedWorkFromOtherThreadsUntilStopped) {
  LoopMainQueue queue;
  std::vector<int> seen;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) queue.post([&seen, i] { seen.push_back(i); });
    queue.post([&] { queue.stop(); });
  });
  queue.run();
  other.join();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

// The post lands while the loop waits with no timer at all: only its wake can end the wait (a
// loop that missed it would wait for ever).
TEST(LoopMainQueue, APostFromAnotherThreadWakesALoopWaitingWithNothingToDo) {
  LoopMainQueue queue;
  std::promise<void> aboutToWait;
  bool told = false;
  const auto passes = queue.observePasses([] {}, [&] {
    if (!std::exchange(told, true)) aboutToWait.set_value();
  });
  ASSERT_TRUE(passes.has_value());
  std::thread other([&] {
    aboutToWait.get_future().wait();
    queue.post([&] { queue.stop(); });
  });
  queue.run();
  other.join();
}

// Each wait is woken again: a loop woken once must not take every later post for one it has
// already been woken for. No wait has a timer to end it. (A post may land just before the loop
// starts to wait, and is then seen without a wake; over several waits most posts need theirs.)
TEST(LoopMainQueue, EveryWaitIsWokenByAPostFromAnotherThread) {
  constexpr int kWaits = 8;
  LoopMainQueue queue;
  std::array<std::promise<void>, kWaits> waiting;
  int waits = 0;
  const auto passes = queue.observePasses([] {}, [&] {
    if (waits < kWaits) waiting[waits++].set_value();
  });
  ASSERT_TRUE(passes.has_value());
  // A loop that misses a wake is ended through this pipe, so the test fails instead of waiting
  // for ever (a stop() would need the very wake that was missed).
  int watchdog[2];
  ASSERT_EQ(::pipe(watchdog), 0);
  const auto watch = queue.watchReadable(watchdog[0], [&] { queue.stop(); });
  std::vector<int> ran;
  std::promise<void> lastRan;
  bool gaveUp = false;
  std::thread other([&] {
    const auto arrives = [](std::future<void> future) {
      return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    const auto giveUp = [&] {
      gaveUp = true;
      EXPECT_EQ(::write(watchdog[1], "x", 1), 1);
    };
    auto last = lastRan.get_future();
    for (int i = 0; i < kWaits; ++i) {
      if (!arrives(waiting[i].get_future())) return giveUp();
      queue.post([&, i] {
        ran.push_back(i);
        if (i + 1 < kWaits) return;
        lastRan.set_value();
        queue.stop();
      });
    }
    if (!arrives(std::move(last))) giveUp();
  });
  queue.run();
  other.join();
  EXPECT_FALSE(gaveUp) << "a post did not wake the loop";
  EXPECT_EQ(ran.size(), std::size_t{kWaits});
  ::close(watchdog[0]);
  ::close(watchdog[1]);
}

TEST(LoopMainQueue, CancelledTimerDoesNotRun) {
  LoopMainQueue queue;
  bool ran = false;
  auto item = queue.postAfter(0.0, [&] { ran = true; });
  item->cancel();
  queue.post([&] { queue.stop(); });
  queue.run();
  EXPECT_FALSE(ran);
}

TEST(SerialQueue, ThreadQueueRunsTasksInOrderOffTheCallingThread) {
  std::vector<int> seen;
  std::thread::id worker;
  {
    ThreadSerialQueue queue("com.orvelo.test");
    for (int i = 0; i < 5; ++i) queue.async([&seen, &worker, i] {
      seen.push_back(i);
      worker = std::this_thread::get_id();
    });
  }  // destruction drains the queue
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, ManualQueueRunsOnlyOnDemand) {
  ManualSerialQueue queue;
  int ran = 0;
  queue.async([&] {
    ++ran;
    queue.async([&] { ++ran; });
  });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(queue.runAll(), 2u);
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace orvelo
