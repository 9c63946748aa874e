#include "foundation/ReusedTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

TEST(ReusedTask, EachPostRunsOnceInPostingOrderWithOtherTasks) {
  const auto queue = std::make_shared<ManualMainQueue>();
  std::vector<int> order;
  ReusedTask task(queue, [&] { order.push_back(0); });
  task.post();
  queue->post([&] { order.push_back(1); });
  task.post();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue->runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 0}));
}

// ASan catches a posting that outlives the callable.
TEST(ReusedTask, PostingsStillWaitingOrRunningWhenItGoesFindTheCallableAlive) {
  const auto queue = std::make_shared<ManualMainQueue>();
  std::optional<ReusedTask> task;
  int runs = 0;
  task.emplace(queue, [&runs, &task] {
    task.reset();  // goes while it runs
    ++runs;
  });
  task->post();
  queue->runUntilIdle();
  EXPECT_EQ(runs, 1);

  task.emplace(queue, [&runs] { ++runs; });
  task->post();
  task->post();
  task.reset();  // goes with two postings waiting
  EXPECT_EQ(queue->runUntilIdle(), 3u);  // both, then the one that kept the callable
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace orvelo
