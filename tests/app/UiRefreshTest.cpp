// When the shown windows redraw: never inside the announcement, once per main-queue turn however
// many announcements came, at most every 1/60 s, and only the views that are shown.

#include "app/UiRefresh.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

struct RefreshRig {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
  std::unique_ptr<UiRefresh> refresh = std::make_unique<UiRefresh>(queue);
  bool shown = true;
  int redraws = 0;
  Subscription view = refresh->addView({.isShown = [this] { return shown; }, .refresh = [this] { ++redraws; }});
};

TEST(UiRefresh, AnnouncementsOfOneTurnRedrawOnceOnALaterTurn) {
  RefreshRig rig;
  rig.refresh->markDirty();
  rig.refresh->markDirty();
  rig.refresh->markDirty();
  EXPECT_EQ(rig.redraws, 0);
  // One task for the three.
  EXPECT_EQ(rig.queue->runUntilIdle(), 1u);
  EXPECT_EQ(rig.redraws, 1);
  rig.queue->runUntilIdle();
  EXPECT_EQ(rig.redraws, 1);
}

TEST(UiRefresh, ASecondRedrawWaitsOutTheMinimumInterval) {
  RefreshRig rig;
  rig.refresh->markDirty();
  rig.queue->runUntilIdle();
  rig.refresh->markDirty();
  rig.queue->runUntilIdle();
  EXPECT_EQ(rig.redraws, 1);
  rig.queue->advance(UiRefresh::kMinimumInterval / 2);
  EXPECT_EQ(rig.redraws, 1);
  rig.queue->advance(UiRefresh::kMinimumInterval / 2);
  EXPECT_EQ(rig.redraws, 2);
}

TEST(UiRefresh, HiddenViewsAndRemovedViewsDoNotRedraw) {
  RefreshRig rig;
  rig.shown = false;
  rig.refresh->markDirty();
  rig.queue->advance(1);
  EXPECT_EQ(rig.redraws, 0);

  rig.shown = true;
  rig.view.reset();
  rig.refresh->markDirty();
  rig.queue->advance(1);
  EXPECT_EQ(rig.redraws, 0);
}

TEST(UiRefresh, ARedrawPendingWhenTheRefreshGoesNeverRuns) {
  RefreshRig rig;
  rig.refresh->markDirty();
  rig.refresh.reset();
  rig.queue->advance(1);
  EXPECT_EQ(rig.redraws, 0);
}

}  // namespace
}  // namespace orvelo
