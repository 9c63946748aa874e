/*
 * Drives ThreeFingerState and FourFingerState through StateDriver with frames whose fingers all
 * shift by one offset, so every finger moves by exactly that offset. Three fingers either drag,
 * publishing began, changed and ended events as they move, or swipe, publishing one direction only
 * at the final lift. The threeFingerMode setting chooses between the two and is read at each
 * decision. Four fingers publish at most one swipe while still touching, and nothing once the
 * finger set changes or the switch is off.
 */
#include "gestures/MultiFingerStates.h"

#include <gtest/gtest.h>

#include "StateDriver.h"

namespace orvelo {
namespace {

using testing::StateDriver;
using E = GestureEvent;
using Events = std::vector<GestureEvent>;

// Ids 1 to 3 in a row, with centroid (1000, 500) plus the offset.
GestureFrame three(Point offset = {}) {
  return {{1, Point{900, 500} + offset}, {2, Point{1000, 500} + offset}, {3, Point{1100, 500} + offset}};
}
// Ids 1 to 4, with centroid (1000, 475) plus the offset.
GestureFrame four(Point offset = {}) {
  return {{1, Point{850, 500} + offset},
          {2, Point{950, 450} + offset},
          {3, Point{1050, 450} + offset},
          {4, Point{1150, 500} + offset}};
}

TEST(ThreeFingerState, DragBeginsOnTheFirstFrameOfTheSameFingersAndFollowsTheirMeanMovement) {
  StateDriver d;
  d.settings.threeFingerMode.set("drag");
  // The first frame only enters "3 Fingers". The drag needs a second frame with the same ids, and
  // then begins at their centroid.
  d.step(three());
  EXPECT_EQ(d.status(), "3 Fingers");
  d.step(three());
  EXPECT_EQ(d.take(), Events{E::threeFingerDragBegan({1000, 500})});
  EXPECT_EQ(d.status(), "3-Drag");
  // The context records three as the most fingers seen in this gesture.
  EXPECT_EQ(d.ctx.maxFingerCount, 3);

  d.step(three({3, 1}));
  EXPECT_EQ(d.take(), Events{E::threeFingerDragChanged({1003, 501}, {3, 1})});
  // Movements of 0.1 point or less per axis are dropped, not accumulated.
  d.step(three({3.0625, 1}));
  d.step(three({3.125, 1}));
  EXPECT_TRUE(d.take().empty());
  d.step(three({3.25, 1}));
  // Each delta is measured from the previous frame. The steps 3 → 3.0625 and 3.0625 → 3.125 are
  // both 0.0625, so both are dropped, and 3.125 → 3.25 gives 0.125. The published position is the
  // running sum of published deltas, 1003 + 0.125, not the fingers' centroid of 1003.25.
  EXPECT_EQ(d.take(), Events{E::threeFingerDragChanged({1003.125, 501}, {0.125, 0})});

  // One finger lifts: the two left carry the drag.
  const GestureFrame two{{1, {904.25, 502}}, {2, {1004.25, 502}}};
  // Fingers 1 and 2 each moved by (1, 1) since the last frame, so the delta is (1, 1) even though
  // the centroid of the two jumps by about 49 points. The position becomes (1004.125, 502).
  d.step(two);
  EXPECT_EQ(d.take(), Events{E::threeFingerDragChanged({1004.125, 502}, {1, 1})});
  d.lift();
  EXPECT_EQ(d.take(), Events{E::threeFingerDragEnded({1004.125, 502})});
  EXPECT_EQ(d.status(), "Idle");
  // Ending the gesture at the lift resets the peak count and clears the start time.
  EXPECT_EQ(d.ctx.maxFingerCount, 0);
  EXPECT_FALSE(d.ctx.gestureStartTime);
}

TEST(ThreeFingerState, ASingleRemainingFingerKeepsTheDragOnlyWithinItsGrace) {
  struct Case {
    double at;
    bool continues;
  };
  // Times are measured from when the drag began: the lone finger keeps the drag at 0.375 s but not
  // from 0.4 s on.
  const Case cases[] = {{0.375, true}, {0.4, false}, {0.5, false}};
  for (const auto& c : cases) {
    StateDriver d;
    d.settings.threeFingerMode.set("drag");
    d.step(three());
    d.step(three());  // the drag begins at t = 0
    d.take();
    d.now = c.at;
    // Finger 2 was at x = 1000, so a continuing drag moves by (10, 0) to 1010.
    d.step({{2, {1010, 500}}});
    // The drag ends where it had accumulated to, not at the last finger.
    const Events expected = c.continues ? Events{E::threeFingerDragChanged({1010, 500}, {10, 0})}
                                        : Events{E::threeFingerDragEnded({1000, 500})};
    EXPECT_EQ(d.take(), expected) << c.at;
    EXPECT_EQ(d.status(), c.continues ? "3-Drag" : "Idle") << c.at;
  }
}

TEST(ThreeFingerState, AFourthFingerEndsTheDragAndHandsOver) {
  StateDriver d;
  d.settings.threeFingerMode.set("drag");
  d.step(three());
  d.step(three());
  d.step(three({5, 0}));
  d.take();
  // A new id 4 joins while ids 1 to 3 stay at the last drag position, so the drag ends at (1005,
  // 500) before the four-finger state takes over.
  d.step({{1, {905, 500}}, {2, {1005, 500}}, {3, {1105, 500}}, {4, {1000, 700}}});
  EXPECT_EQ(d.take(), Events{E::threeFingerDragEnded({1005, 500})});
  EXPECT_EQ(d.status(), "4 Fingers");
  EXPECT_EQ(d.ctx.maxFingerCount, 4);
  EXPECT_FALSE(d.ctx.gestureStartTime);
}

TEST(ThreeFingerState, ASwipeIsPublishedAtTheLiftStrictlyBeyondTheThreshold) {
  struct Case {
    const char* name;
    Point travel;
    Events events;
  };
  // The threshold is 40 points and must be passed strictly. The dominant axis gives the direction,
  // and an exact tie goes horizontal.
  const Case cases[] = {
      {"at the threshold", {40, 0}, {}},
      {"right", {40.5, 0}, {E::threeFingerSwipeRight()}},
      {"left", {-40.5, 3}, {E::threeFingerSwipeLeft()}},
      {"up", {3, -40.5}, {E::threeFingerSwipeUp()}},
      {"down", {0, 41}, {E::threeFingerSwipeDown()}},
      {"a tie is horizontal", {-41, 41}, {E::threeFingerSwipeLeft()}},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.step(three());
    d.step(three(c.travel));
    EXPECT_TRUE(d.take().empty()) << c.name;  // nothing while the fingers move
    d.lift();
    EXPECT_EQ(d.take(), c.events) << c.name;
  }
}

TEST(ThreeFingerState, FingersLiftingOneByOneStillSwipeAsTheyWereWhenTheSetChanged) {
  StateDriver d;
  d.step(three());
  d.step(three({50, 0}));
  EXPECT_EQ(d.status(), "3-Swipe");
  // The swipe direction comes from the travel when the finger set first changed, 50 points to the
  // right. Later downward movement of the remaining fingers does not turn it into a down swipe.
  d.step({{1, {1000, 600}}, {2, {1100, 600}}});  // one lifted; the others wander down
  d.step({{1, {1000, 700}}});
  d.lift();
  EXPECT_EQ(d.take(), Events{E::threeFingerSwipeRight()});
}

TEST(ThreeFingerState, TheModeIsReadAtEachDecision) {
  StateDriver other;
  // With the mode "off", the fingers still pass through "3-Swipe", but the lift publishes nothing.
  other.settings.threeFingerMode.set("off");
  other.step(three());
  other.step(three({60, 0}));
  EXPECT_EQ(other.status(), "3-Swipe");
  other.lift();
  EXPECT_TRUE(other.take().empty());

  StateDriver changed;
  changed.step(three());
  // The second frame reads the new mode, so the drag starts on it even though the touch began
  // under the swipe default.
  changed.settings.threeFingerMode.set("drag");  // switched while the fingers are down
  changed.step(three());
  EXPECT_EQ(changed.status(), "3-Drag");
  changed.settings.threeFingerMode.set("swipe");
  changed.lift();
  // Switching back to swipe after the drag began does not turn the lift into a swipe; the drag
  // simply ends at its position.
  EXPECT_EQ(changed.take(), (Events{E::threeFingerDragBegan({1000, 500}), E::threeFingerDragEnded({1000, 500})}));
}

TEST(FourFingerState, SwipesOnceWhileTouchingAlongAClearlyDominantAxis) {
  struct Case {
    const char* name;
    Point travel;
    Events events;
  };
  // The threshold is 25 points and must be passed strictly. The other axis must stay below two
  // thirds of the dominant one, so 20 of 30 publishes nothing while 19.5 of 30 swipes right.
  const Case cases[] = {
      {"at the threshold", {25, 0}, {}},
      {"right", {25.5, 0}, {E::fourFingerSwipeRight()}},
      {"left", {-25.5, 10}, {E::fourFingerSwipeLeft()}},
      {"up", {0, -30}, {E::fourFingerSwipeUp()}},
      {"down", {10, 30}, {E::fourFingerSwipeDown()}},
      {"diagonal, two thirds", {30, 20}, {}},
      {"diagonal, just dominant", {30, 19.5}, {E::fourFingerSwipeRight()}},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.step(four());
    d.step(four(c.travel));
    EXPECT_EQ(d.take(), c.events) << c.name;
    // hasCommittedMotion turns true exactly when a swipe has been published.
    EXPECT_EQ(d.state.hasCommittedMotion(), !c.events.empty()) << c.name;
    if (!c.events.empty()) {
      // Tripling the travel moves further along the same axis, yet the same contact publishes no
      // second swipe.
      d.step(four(c.travel * 3));  // at most one swipe per contact
      EXPECT_TRUE(d.take().empty()) << c.name;
    }
  }
}

TEST(FourFingerState, AChangedFingerSetOrTheSwitchOffPublishesNothingUntilAllLift) {
  StateDriver lifted;
  lifted.step(four());
  // Finger 4 lifts and returns with all four fingers shifted 100 points right, past the threshold.
  // Nothing is published, and the state stays "4 Fingers" until every finger is up.
  lifted.step({{1, {850, 500}}, {2, {950, 450}}, {3, {1050, 450}}});
  lifted.step({{1, {950, 500}}, {2, {1050, 450}}, {3, {1150, 450}}, {4, {1250, 500}}});
  EXPECT_TRUE(lifted.take().empty());
  EXPECT_EQ(lifted.status(), "4 Fingers");
  lifted.lift();
  EXPECT_EQ(lifted.status(), "Idle");

  StateDriver fifth;
  fifth.step(four());
  // A fifth finger joining, even for one frame, blocks any swipe for the rest of the contact.
  fifth.step({{1, {850, 500}}, {2, {950, 450}}, {3, {1050, 450}}, {4, {1150, 500}}, {5, {1000, 800}}});
  fifth.step(four({100, 0}));
  EXPECT_TRUE(fifth.take().empty());

  StateDriver off;
  off.settings.enableFourFingerSwipe.set(false);
  off.step(four());
  off.step(four({100, 0}));
  EXPECT_TRUE(off.take().empty());
}

}  // namespace
}  // namespace orvelo
