/*
 * Checks the simulated display service, which answers per-display facts by display ID from its
 * scripted screen list and gives zero, false or empty answers for IDs that are not in it. Edits
 * made through scriptedScreens() show up in later answers. Screen-change notices go through the
 * main queue instead of being called in place, and a subscription dropped before the queue runs is
 * skipped.
 */
#include "platform/sim/SimDisplayServices.h"

#include <gtest/gtest.h>

#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

TEST(SimDisplayServices, AnswersPerDisplayFactsAndUnknownValuesForOtherIDs) {
  // The second display gives only a frame and a name, so every other fact keeps its default,
  // including having no display ID.
  SimDisplayServices displays({
      {.frame = Rect(0, 0, 1920, 1080), .name = "Built-in", .displayID = 1, .vendorNumber = 0x0443,
       .modelNumber = 7, .builtin = true, .rotation = 90, .uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {.frame = Rect(1920, 0, 1280, 1024), .name = "Headless"},
  });
  // screens() reports each display's frame, name and optional ID in script order; this is the
  // first of the two reads counted at the end.
  EXPECT_EQ(displays.screens(),
            (std::vector<DisplayServices::Screen>{{Rect(0, 0, 1920, 1080), "Built-in", 1},
                                                  {Rect(1920, 0, 1280, 1024), "Headless", std::nullopt}}));
  EXPECT_EQ(displays.vendorNumber(1), 0x0443u);
  EXPECT_EQ(displays.modelNumber(1), 7u);
  EXPECT_TRUE(displays.isBuiltin(1));
  EXPECT_EQ(displays.rotation(1), 90);
  EXPECT_EQ(displays.uuidString(1), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

  // ID 2 matches no scripted display, since the second one has no ID, so every fact falls back to
  // its unknown value.
  EXPECT_EQ(displays.vendorNumber(2), 0u);
  EXPECT_FALSE(displays.isBuiltin(2));
  EXPECT_EQ(displays.rotation(2), 0);
  EXPECT_EQ(displays.uuidString(2), std::nullopt);

  displays.scriptedScreens()[0].rotation = 180;  // the user turns the display
  displays.scriptedScreens().pop_back();         // and unplugs the other one
  EXPECT_EQ(displays.rotation(1), 180);
  EXPECT_EQ(displays.screens().size(), 1u);
  // Only screens() calls are counted: the read checked above and the size read just before.
  EXPECT_EQ(displays.screenReads(), 2u);
}

TEST(SimDisplayServices, AnnouncesScreenChangesThroughTheQueueToLiveSubscriptionsOnly) {
  const auto queue = std::make_shared<ManualMainQueue>();
  SimDisplayServices displays({}, queue);
  int first = 0;
  int second = 0;
  const auto kept = displays.subscribeScreenChanges([&] { ++first; });
  auto dropped = displays.subscribeScreenChanges([&] { ++second; });
  displays.notifyScreensChanged();
  EXPECT_EQ(first, 0);  // not inside the call
  dropped.reset();      // ended before the queue runs: not called
  queue->runUntilIdle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // The dropped subscription is gone from the count as well as from delivery.
  EXPECT_EQ(displays.screenChangeSubscriberCount(), 1u);
}

}  // namespace
}  // namespace orvelo
