/*
 * Exercises TouchSurfaceValidity, which tracks whether a touch's window and surface are still
 * valid and announces each invalidation to one handler per consumer, cache and interaction. A
 * window invalidation also makes the surface invalid, so a later surface change is not announced
 * again. A surface change first is still followed by the window's own announcement. validates
 * succeeds only after monitoring is complete and only for the scope and surface the validity was
 * built with; with its last argument true it tolerates a surface-only invalidation.
 */
#include "interaction/TouchSurfaceValidity.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/InteractionRequestFixtures.h"

namespace orvelo {
namespace {

using Change = TouchSurfaceValidity::Change;
using Consumer = TouchSurfaceValidity::Consumer;

// One log per consumer, so a test can tell which handler heard which change.
struct Heard {
  std::vector<Change> cache;
  std::vector<Change> interaction;
};

// The fixture returns a validity whose monitoring is already complete. Both handlers capture heard
// by reference, so it must outlive every invalidate call.
std::shared_ptr<TouchSurfaceValidity> listenedTo(Heard& heard) {
  auto validity = testing::ApprovedTouch().readyValidity();
  validity->setChangeHandler([&heard](Change change) { heard.cache.push_back(change); }, Consumer::cache);
  validity->setChangeHandler([&heard](Change change) { heard.interaction.push_back(change); }, Consumer::interaction);
  return validity;
}

TEST(TouchSurfaceValidity, EachChangeIsAnnouncedOnceToEveryConsumer) {
  Heard heard;
  auto validity = listenedTo(heard);
  validity->invalidate(Change::window);
  validity->invalidate(Change::window);
  validity->invalidate(Change::surface);  // already invalid with the window
  EXPECT_EQ(heard.cache, std::vector{Change::window});
  EXPECT_EQ(heard.interaction, std::vector{Change::window});
  const auto state = validity->state();
  EXPECT_TRUE(state.monitoringReady);
  EXPECT_FALSE(state.windowValid);
  EXPECT_FALSE(state.surfaceValid);

  // A surface change first still leaves the window's own announcement.
  Heard second;
  auto other = listenedTo(second);
  // The repeated surface change is dropped, but the later window change is still new and is
  // announced.
  other->invalidate(Change::surface);
  other->invalidate(Change::surface);
  other->invalidate(Change::window);
  EXPECT_EQ(second.cache, (std::vector{Change::surface, Change::window}));
}

TEST(TouchSurfaceValidity, CommittedMotionToleratesASurfaceChangeOnly) {
  const testing::ApprovedTouch touch;
  auto validity = touch.readyValidity();
  // Before any change, validates holds whether or not the committed-motion flag is set.
  EXPECT_TRUE(validity->validates(touch.scope(), touch.surface, false));
  validity->invalidate(Change::surface);
  EXPECT_FALSE(validity->validates(touch.scope(), touch.surface, false));
  EXPECT_TRUE(validity->validates(touch.scope(), touch.surface, true));
  // Only what it was set up for.
  EXPECT_FALSE(validity->validates(touch.scope(), Rect(100, 100, 400, 301), true));
  // Same surface but window number 78 fails even with the flag set.
  auto otherWindow = touch.scope();
  otherWindow.windowID = 78;
  EXPECT_FALSE(validity->validates(otherWindow, touch.surface, true));

  validity->invalidate(Change::window);
  EXPECT_FALSE(validity->validates(touch.scope(), touch.surface, true));

  // Nothing validates before monitoring is in place.
  const TouchSurfaceValidity unmonitored(touch.scope(), touch.surface);
  EXPECT_FALSE(unmonitored.validates(touch.scope(), touch.surface, true));
}

TEST(TouchSurfaceValidity, MonitoringCompletesOnceAndKeepsTheFirstRegistration) {
  const testing::ApprovedTouch touch;
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  const std::weak_ptr<int> firstAlive = first;
  const std::weak_ptr<int> secondAlive = second;
  {
    TouchSurfaceValidity validity(touch.scope(), touch.surface);
    EXPECT_FALSE(validity.monitoringReady());
    // first was moved in, so the validity holds its only reference. The second call is ignored and
    // releases its argument at once, which is why secondAlive is already expired.
    validity.completeMonitoring(std::move(first));
    validity.completeMonitoring(std::move(second));
    EXPECT_TRUE(validity.monitoringReady());
    EXPECT_FALSE(firstAlive.expired());
    EXPECT_TRUE(secondAlive.expired());
  }
  EXPECT_TRUE(firstAlive.expired());  // the registration goes with the validity
}

TEST(TouchSurfaceValidity, HandlersArePerConsumerAndMayReRegisterFromTheirCall) {
  Heard heard;
  auto validity = listenedTo(heard);
  std::vector<Change> replacement;
  // Registering again for interaction replaces the earlier handler, so heard.interaction never
  // hears anything.
  validity->setChangeHandler([&replacement](Change change) { replacement.push_back(change); }, Consumer::interaction);

  // The cache's handler swaps itself for another while it is being called: no deadlock, and the
  // new handler hears the next change.
  std::vector<Change> reRegistered;
  TouchSurfaceValidity* raw = validity.get();
  validity->setChangeHandler(
      [raw, &heard, &reRegistered](Change change) {
        heard.cache.push_back(change);
        raw->setChangeHandler([&reRegistered](Change later) { reRegistered.push_back(later); }, Consumer::cache);
      },
      Consumer::cache);

  // The surface change reaches the self-replacing cache handler. The window change after it
  // reaches only the handler that handler installed.
  validity->invalidate(Change::surface);
  validity->invalidate(Change::window);
  EXPECT_EQ(heard.cache, std::vector{Change::surface});
  EXPECT_EQ(reRegistered, std::vector{Change::window});
  EXPECT_TRUE(heard.interaction.empty());
  EXPECT_EQ(replacement, (std::vector{Change::surface, Change::window}));
}

}  // namespace
}  // namespace orvelo
