#include "interaction/DesktopTouchSurfaceWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <vector>

#include "support/FileObjectFixtures.h"
#include "support/SurfaceWorldFixtures.h"

namespace orvelo {
namespace {

using testing::ManualWatchTimers;
using Change = TouchSurfaceValidity::Change;

const TouchSurfaceWindow kDesktop{7, 210, Rect(0, 0, 1440, 900), -2147483603, std::nullopt};
const TouchSurfaceWindow kDocument{41, 220, Rect(100, 100, 800, 600), 0, std::nullopt};

// A watch over a window list the test edits, on an inline queue, with manual timers.
struct Watch {
  std::vector<TouchSurfaceWindow> windows{kDocument, kDesktop};
  ManualWatchTimers timers;
  std::shared_ptr<DesktopTouchSurfaceWatch> watch = std::make_shared<DesktopTouchSurfaceWatch>(
      std::make_shared<InlineSerialQueue>(), [this] { return windows; }, timers.starter());
};

// A validity that counts the changes it announces.
struct Observed {
  std::shared_ptr<TouchSurfaceValidity> validity = std::make_shared<TouchSurfaceValidity>(TouchInteractionScope{}, Rect());
  std::shared_ptr<std::vector<Change>> changes = std::make_shared<std::vector<Change>>();
  Observed() {
    validity->setChangeHandler([changes = changes](Change change) { changes->push_back(change); },
                               TouchSurfaceValidity::Consumer::cache);
  }
};

TEST(DesktopTouchSurfaceWatch, AChangedDesktopWindowInvalidatesOnceAtTheNextPoll) {
  const struct {
    const char* name;
    std::function<void(std::vector<TouchSurfaceWindow>&)> change;
    bool invalidates;
  } cases[] = {
      {"unchanged", [](auto&) {}, false},
      {"another window changed", [](auto& windows) { windows[0].bounds.origin.x += 10; }, false},
      {"moved", [](auto& windows) { windows[1].bounds.origin.x = 1; }, true},
      {"resized", [](auto& windows) { windows[1].bounds.size.height = 880; }, true},
      {"relayered", [](auto& windows) { windows[1].layer = 0; }, true},
      {"renumbered", [](auto& windows) { windows[1].id = 8; }, true},
      {"gone", [](auto& windows) { windows.pop_back(); }, true},
      {"listed twice", [](auto& windows) { windows.push_back(windows[1]); }, true},
      {"now tied to an element",
       [](auto& windows) { windows[1].nativeIdentity = TouchSurfaceNativeWindowIdentity{testing::keyedElement("desk")}; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watch world;
    Observed observed;
    const auto handle = world.watch->watch(observed.validity, kDesktop);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(world.timers.running());
    EXPECT_EQ(world.timers.lastInterval(), 0.2);

    c.change(world.windows);
    EXPECT_TRUE(observed.changes->empty()) << "nothing happens before the poll";
    world.timers.fire();
    world.timers.fire();
    if (c.invalidates) {
      EXPECT_EQ(*observed.changes, std::vector<Change>{Change::window});
      EXPECT_FALSE(observed.validity->state().windowValid);
      // The entry is dropped with the change, and with it the only reason to poll.
      EXPECT_FALSE(world.timers.running());
    } else {
      EXPECT_TRUE(observed.changes->empty());
      EXPECT_TRUE(world.timers.running());
    }
  }
}

TEST(DesktopTouchSurfaceWatch, WatchesAtMostSixteenLiveSurfaces) {
  Watch world;
  std::vector<Observed> observed(16);
  std::vector<std::unique_ptr<DesktopTouchSurfaceWatch::Handle>> handles;
  for (auto& one : observed) handles.push_back(world.watch->watch(one.validity, kDesktop));
  for (const auto& handle : handles) ASSERT_NE(handle, nullptr);

  Observed seventeenth;
  EXPECT_EQ(world.watch->watch(seventeenth.validity, kDesktop), nullptr);

  // An observation that is gone no longer takes a place, even with its handle still held.
  observed.pop_back();
  EXPECT_NE(world.watch->watch(seventeenth.validity, kDesktop), nullptr);
  // Released handles free their places too.
  handles.resize(10);
  Observed more;
  EXPECT_NE(world.watch->watch(more.validity, kDesktop), nullptr);
}

TEST(DesktopTouchSurfaceWatch, PollsOnlyWhileSomethingIsWatched) {
  Watch world;
  Observed first;
  Observed second;
  auto firstHandle = world.watch->watch(first.validity, kDesktop);
  auto secondHandle = world.watch->watch(second.validity, kDesktop);
  EXPECT_EQ(world.timers.started(), 1u) << "one timer serves every entry";

  firstHandle.reset();
  EXPECT_TRUE(world.timers.running());
  secondHandle.reset();
  EXPECT_FALSE(world.timers.running()) << "releasing the last observation stops the timer";

  // The first watch after an empty period starts a new timer.
  Observed third;
  const auto thirdHandle = world.watch->watch(third.validity, kDesktop);
  EXPECT_TRUE(world.timers.running());
  EXPECT_EQ(world.timers.started(), 2u);

  // An observation that went away is noticed at the next poll, without its handle.
  third.validity.reset();
  world.timers.fire();
  EXPECT_FALSE(world.timers.running());
}

TEST(DesktopTouchSurfaceWatch, ReleasingAHandleOnlySchedulesTheRemoval) {
  auto queue = std::make_shared<ManualSerialQueue>();
  std::vector<TouchSurfaceWindow> windows{kDesktop};
  // Without a timer the owner polls itself; entries still live on the queue.
  auto watch = std::make_shared<DesktopTouchSurfaceWatch>(queue, [&] { return windows; },
                                                          DesktopTouchSurfaceWatch::StartTimer{});
  Observed observed;
  // `watch` waits for the queue, so the queue must run on another thread here.
  std::unique_ptr<DesktopTouchSurfaceWatch::Handle> handle;
  std::thread caller([&] { handle = watch->watch(observed.validity, kDesktop); });
  while (queue->pendingCount() == 0) std::this_thread::yield();
  queue->runAll();
  caller.join();
  ASSERT_NE(handle, nullptr);

  handle.reset();
  EXPECT_EQ(queue->pendingCount(), 1u);
  windows.clear();
  watch->sample();
  queue->runAll();
  EXPECT_TRUE(observed.changes->empty()) << "the removal ran before the poll";
}

TEST(DesktopTouchSurfaceWatch, TheStandardWatchPollsOnItsOwnThread) {
  std::atomic<int> polls{0};
  std::vector<TouchSurfaceWindow> none;
  auto watch = DesktopTouchSurfaceWatch::standard([&] {
    ++polls;
    return none;
  });
  Observed observed;
  std::promise<void> invalidated;
  observed.validity->setChangeHandler([&](Change) { invalidated.set_value(); },
                                      TouchSurfaceValidity::Consumer::interaction);
  const auto handle = watch->watch(observed.validity, kDesktop);
  ASSERT_NE(handle, nullptr);
  // The desktop window is not listed: the first poll invalidates, then polling stops.
  EXPECT_EQ(invalidated.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  watch.reset();
  EXPECT_EQ(polls.load(), 1);
}

}  // namespace
}  // namespace orvelo
