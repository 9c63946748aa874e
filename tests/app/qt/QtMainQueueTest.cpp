// The main queue on Qt's event loop: FIFO posts that never run inline, from any thread; delayed
// tasks measured against the injected clock and dropped once cancelled; descriptor watches that
// end with their handle. No duration is asserted: the loop runs until what a case waits for.

#include "app/qt/QtMainQueue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "support/QtEventLoop.h"

namespace orvelo {
namespace {

using testing::spinUntil;

TEST(QtMainQueue, PostsRunInOrderOnALaterTurnNeverInline) {
  QtMainQueue queue;
  std::vector<int> order;
  queue.post([&] {
    order.push_back(1);
    // Posted while the waiting tasks run: after them, on a later turn.
    queue.post([&] { order.push_back(6); });
  });
  queue.post([&] { order.push_back(2); });
  // Zero, negative and NaN delays keep their place among the posts.
  queue.postAfter(0, [&] { order.push_back(3); });
  queue.postAfter(-5, [&] { order.push_back(4); });
  queue.postAfter(std::numeric_limits<double>::quiet_NaN(), [&] { order.push_back(5); });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(spinUntil([&] { return order.size() == 6; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(QtMainQueue, DelaysRunByDeadlineAndCancelledItemsNever) {
  // Deadlines on a clock of the test's own: on the system clock, a slow first post (a loaded
  // machine, a sanitized build) would put the later call's deadline after the earlier one's.
  const auto clock = std::make_shared<FakeClock>();
  QtMainQueue queue(clock);
  std::vector<int> order;
  queue.postAfter(0.03, [&] { order.push_back(3); });
  const auto cancelledLater = queue.postAfter(0.01, [&] { order.push_back(-1); });
  const auto cancelledNow = queue.postAfter(0, [&] { order.push_back(-2); });
  queue.postAfter(0.02, [&] { order.push_back(2); });
  queue.post([&] { order.push_back(1); });
  cancelledLater->cancel();
  cancelledNow->cancel();
  ASSERT_TRUE(spinUntil([&] { return order.size() >= 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtMainQueue, DeadlinesAndNowComeFromTheInjectedClock) {
  const auto clock = std::make_shared<FakeClock>();
  QtMainQueue queue(clock);
  EXPECT_EQ(queue.now(), clock->uptime());
  bool ran = false;
  // A thousand seconds on the injected clock, all of which pass before the timer is started: the
  // task is due at once. A queue on another clock would keep it for the whole delay.
  queue.postAfter(1000, [&] { ran = true; });
  clock->advance(1000);
  EXPECT_EQ(queue.now(), clock->uptime());
  EXPECT_TRUE(spinUntil([&] { return ran; }, 20'000));
}

TEST(QtMainQueue, TasksDueTogetherRunInDeadlineOrderWhateverOrderTheirTimersStarted) {
  // Both delays pass before either timer starts, so both timers are due at once and Qt would
  // dispatch them in the order they were started: the later deadline first.
  const auto clock = std::make_shared<FakeClock>();
  QtMainQueue queue(clock);
  std::vector<int> order;
  queue.postAfter(0.03, [&] { order.push_back(3); });
  queue.postAfter(0.02, [&] { order.push_back(2); });
  queue.postAfter(0.02, [&] { order.push_back(22); });
  clock->advance(1);
  ASSERT_TRUE(spinUntil([&] { return order.size() >= 3; }, 20'000));
  EXPECT_EQ(order, (std::vector<int>{2, 22, 3}));
}

TEST(QtMainQueue, PostsFromAnotherThreadRunInTheirOrderOnTheMainThread) {
  QtMainQueue queue;
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> order;
  bool allOnMain = true;
  std::thread poster([&] {
    for (int index = 0; index < 50; ++index) {
      queue.post([&, index] {
        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
        order.push_back(index);
      });
    }
  });
  poster.join();
  ASSERT_TRUE(spinUntil([&] { return order.size() == 50; }));
  EXPECT_TRUE(allOnMain);
  for (int index = 0; index < 50; ++index) EXPECT_EQ(order[static_cast<std::size_t>(index)], index);
}

TEST(QtMainQueue, AWatchHearsItsDescriptorUntilItIsDestroyed) {
  QtMainQueue queue;
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  int heard = 0;
  auto watch = queue.watchReadable(ends[0], [&] {
    char byte = 0;
    while (::read(ends[0], &byte, 1) == 1) ++heard;
  });
  ASSERT_EQ(::write(ends[1], "ab", 2), 2);
  ASSERT_TRUE(spinUntil([&] { return heard == 2; }));

  watch.reset();
  ASSERT_EQ(::write(ends[1], "c", 1), 1);
  // A few turns of the loop, each of which polls the descriptor: nobody hears it any more.
  bool marker = false;
  queue.post([&] { queue.post([&] { queue.post([&] { marker = true; }); }); });
  ASSERT_TRUE(spinUntil([&] { return marker; }));
  EXPECT_EQ(heard, 2);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(QtMainQueue, PassObserversHearTheLoopWakeAndWait) {
  QtMainQueue queue;
  int woke = 0;
  int waited = 0;
  auto passes = queue.observePasses([&] { ++woke; }, [&] { ++waited; });
  ASSERT_TRUE(passes.has_value());
  bool ran = false;
  queue.postAfter(0.01, [&] { ran = true; });
  ASSERT_TRUE(spinUntil([&] { return ran && waited > 0; }));
  EXPECT_GT(woke, 0);
  passes->reset();
  const int before = woke;
  bool again = false;
  queue.postAfter(0.01, [&] { again = true; });
  ASSERT_TRUE(spinUntil([&] { return again; }));
  EXPECT_EQ(woke, before);
}

}  // namespace
}  // namespace orvelo
