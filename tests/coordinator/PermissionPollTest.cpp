// The permission poll on its own, over the sim permissions and the manual main queue's time.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "coordinator/PermissionPoll.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimPermissions.h"

namespace orvelo {
namespace {

using PollReading = PermissionPoll::Reading;

struct PollRig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<SimPermissions> permissions = std::make_shared<SimPermissions>();
  std::vector<PollReading> readings;

  std::unique_ptr<PermissionPoll> make(bool checkInputMonitoring) {
    return std::make_unique<PermissionPoll>(queue, permissions, checkInputMonitoring,
                                            [this](const PollReading& reading) { readings.push_back(reading); });
  }
  // One interval: the tick, then its reading on the next turn.
  void tick() {
    queue->advance(PermissionPoll::kInterval);
    queue->runUntilIdle();
  }
};

TEST(PermissionPoll, EachIntervalHandsOverOneFreshReadingAndInputMonitoringOnlyWhenChecked) {
  for (const bool checks : {true, false}) {
    SCOPED_TRACE(checks ? "Input Monitoring checked" : "not checked");
    PollRig p;
    const auto poll = p.make(checks);
    poll->start();
    p.queue->advance(PermissionPoll::kInterval / 2);
    EXPECT_TRUE(p.readings.empty());

    p.queue->advance(PermissionPoll::kInterval / 2);
    p.permissions->setAccessibilityTrusted(false);
    p.permissions->setInputMonitoringAccess(HidAccess::denied);
    p.tick();
    const std::optional<HidAccess> unchecked;
    const auto access = [&](HidAccess a) { return checks ? std::optional(a) : unchecked; };
    EXPECT_EQ(p.readings,
              (std::vector<PollReading>{{true, access(HidAccess::granted)}, {false, access(HidAccess::denied)}}));
    EXPECT_EQ(poll->read(), (PollReading{false, access(HidAccess::denied)}));
  }
}

TEST(PermissionPoll, AStoppedOrRestartedChainTicksNoMoreThanOnce) {
  PollRig p;
  auto poll = p.make(true);
  poll->start();
  poll->start();  // the first chain ends; only the second ticks
  p.tick();
  EXPECT_EQ(p.readings.size(), 1u);

  poll->stop();
  p.tick();
  p.tick();
  EXPECT_EQ(p.readings.size(), 1u);
  EXPECT_EQ(p.queue->pendingCount(), 0u);
}

TEST(PermissionPoll, AReadStillQueuedWhenThePollGoesReportsNothing) {
  PollRig p;
  auto poll = p.make(true);
  poll->start();
  // Due with the first tick and run right after it: the tick has posted its read for the next
  // turn, and the poll goes before that turn.
  p.queue->postAfter(PermissionPoll::kInterval, [&] { poll.reset(); });
  p.tick();
  ASSERT_EQ(poll, nullptr);
  p.tick();
  EXPECT_TRUE(p.readings.empty());
  EXPECT_EQ(p.queue->pendingCount(), 0u);
}

TEST(PermissionPoll, WithoutThePortNothingIsTrustedAndInputMonitoringIsUnknown) {
  EXPECT_EQ(PermissionPoll::read(nullptr, true), (PollReading{false, HidAccess::unknown}));
  EXPECT_EQ(PermissionPoll::read(nullptr, false), (PollReading{false, std::nullopt}));
}

}  // namespace
}  // namespace orvelo
