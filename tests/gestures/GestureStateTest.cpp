/*
 * Checks the GestureState variant's per-state answers and the GestureFrame contact container. The
 * first test pins each alternative's status text and committed-motion flag. The second checks
 * which alternatives report a time from scheduledActionAt, and that a state with no timed
 * behaviour passes through performScheduledAction unchanged; StateDriver supplies the context and
 * captures events. The third drives GestureFrame through out-of-order inserts, an overwrite,
 * erases, a copy, a clear and an assignment, and compares frames by content.
 */
#include "gestures/GestureState.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "StateDriver.h"

namespace orvelo {
namespace {

TEST(GestureState, EveryStateNamesWhatItIsDoing) {
  struct Case {
    GestureState state;
    std::string_view status;
    bool committed;
  };
  using TwoMode = TwoFingerState::Mode;
  using ThreeMode = ThreeFingerState::Mode;
  // Labels are not unique to one alternative. ClassicSecondTapState and DirectTouchPendingState
  // both read "Touch pending", DraggingState and DirectDraggingState both read "Drag", and
  // DirectObjectAfterTapState reads "Idle", so a status check alone cannot tell these apart.
  const Case cases[] = {
      {IdleState{}, "Idle", false},
      {OneFingerState{}, "1 Finger", false},
      {AfterTapState{}, "After Tap", false},
      {ClassicSecondTapState{}, "Touch pending", false},
      {DraggingState{}, "Drag", false},
      {TwoFingerState{}, "2 Fingers", false},
      {TwoFingerState{.gesture = TwoMode::scrolling}, "Scroll", true},
      {TwoFingerState{.gesture = TwoMode::pinching}, "Pinch", true},
      {TwoFingerState{.gesture = TwoMode::rotating}, "Rotate", true},
      {PendingTwoFingerTapReleaseState{}, "2-Finger Tap", true},
      {ThreeFingerState{}, "3 Fingers", false},
      {ThreeFingerState{.mode = ThreeMode::swiping}, "3-Swipe", true},
      {ThreeFingerState{.mode = ThreeMode::dragging}, "3-Drag", true},
      {FourFingerState{}, "4 Fingers", false},
      {FourFingerState{.emitted = true}, "4 Fingers", true},
      {EdgeSwipeState{}, "Edge Swipe", false},
      {DirectTouchPendingState{}, "Touch pending", false},
      {DirectTouchPendingState{.holdReady = true}, "Hold to drag", false},
      {DirectAfterTapState{}, "Tap pending", false},
      {DirectSecondTapState{}, "Double tap pending", false},
      {DirectDraggingState{}, "Drag", true},
      {DirectScrollingState{}, "1-Scroll", true},
      {ConsumedDirectContactsState{}, "Touch complete", false},
      {CompletedDirectMenuState{}, "Menu opened", true},
      {DirectObjectAfterTapState{}, "Idle", false},
      {DirectObjectMenuState{}, "Drag or choose a menu action", true},
      {PendingObjectMenuDragState{}, "Starting drag", true},
      {StartingObjectDragState{}, "Starting drag", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.state.statusDescription(), c.status);
    EXPECT_EQ(c.state.hasCommittedMotion(), c.committed) << c.status;
  }
  // A default-constructed GestureState holds IdleState.
  EXPECT_TRUE(GestureState().is<IdleState>());
}

TEST(GestureState, OnlyTheTimedStatesAskForAStepWithoutAFrame) {
  EXPECT_FALSE(GestureState(OneFingerState{}).scheduledActionAt());
  EXPECT_FALSE(GestureState(TwoFingerState{}).scheduledActionAt());
  EXPECT_EQ(GestureState(StartingObjectDragState{.deadline = 12.5}).scheduledActionAt(), 12.5);
  // The after-tap state asks for its step 0.3 s past its tap time, so 10 becomes 10.3.
  EXPECT_EQ(GestureState(DirectAfterTapState{.time = 10}).scheduledActionAt(), 10.3);

  // A direct touch asks for its hold, then its menu moment, until it moves.
  DirectTouchPendingState pending{.startedAt = 10, .holdDuration = 0.5, .menuDuration = 1.0};
  // Before the hold is ready, the time is startedAt plus holdDuration, 10 + 0.5. Once holdReady is
  // set it becomes startedAt plus menuDuration, 10 + 1.0.
  EXPECT_EQ(GestureState(pending).scheduledActionAt(), 10.5);
  pending.holdReady = true;
  EXPECT_EQ(GestureState(pending).scheduledActionAt(), 11.0);
  pending.maximumDistance = 8;
  // Any recorded movement (maximumDistance 8) withdraws the request entirely.
  EXPECT_FALSE(GestureState(pending).scheduledActionAt());

  // A state without timed behaviour stays exactly as it is when stepped without a frame.
  testing::StateDriver d;
  d.state = TwoFingerState{.prev = {{1, {10, 10}}, {2, {30, 10}}}, .gesture = TwoFingerState::Mode::scrolling};
  // Stepping without a frame goes through performScheduledAction with the driver's context. The
  // checks below require the same mode, the same previous frame and no published event.
  d.state = d.state.performScheduledAction(d.ctx);
  const auto* two = d.state.as<TwoFingerState>();
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->gesture, TwoFingerState::Mode::scrolling);
  EXPECT_EQ(two->prev, (GestureFrame{{1, {10, 10}}, {2, {30, 10}}}));
  EXPECT_TRUE(d.take().empty());
}

TEST(GestureFrame, KeepsContactsInIdOrderBeyondItsInlineCapacity) {
  // Ids set out of order, past the contacts kept inline, then some removed and one moved.
  GestureFrame frame;
  std::vector<std::uint8_t> ids;
  for (int i = 0; i < 14; ++i) {
    // Because 5 and 14 share no factor, (i * 5) % 14 visits every id from 0 to 13 exactly once, in
    // the order 0, 5, 10, 1, 6, 11, 2, 7, 12, 3, 8, 13, 4, 9.
    const auto id = static_cast<std::uint8_t>((i * 5) % 14);
    frame.set(id, {static_cast<double>(id), 1});
  }
  // Setting an id that is already present replaces its point: the frame still holds 14 contacts,
  // and id 3 now reads (3, 2).
  frame.set(3, {3, 2});
  for (const auto& entry : frame) ids.push_back(entry.first);
  EXPECT_EQ(ids, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  ASSERT_NE(frame.find(3), nullptr);
  EXPECT_EQ(*frame.find(3), (Point{3, 2}));
  // Id 14 was never set, so find gives null rather than a neighbouring contact.
  EXPECT_EQ(frame.find(14), nullptr);

  // Leaves only ids 0 to 3, which brings the frame back within its inline room.
  for (std::uint8_t id = 4; id < 14; ++id) frame.erase(id);
  frame.erase(200);  // absent: nothing
  // Initialiser order does not matter, because equality compares contacts in id order.
  const GestureFrame small{{2, {2, 1}}, {0, {0, 1}}, {1, {1, 1}}, {3, {3, 2}}};
  EXPECT_EQ(frame, small);  // a frame that outgrew its inline room equals one that never did
  EXPECT_EQ(GestureFrame(frame), small);
  // The centroid is the mean of the four points: x is (0 + 1 + 2 + 3) / 4 = 1.5 and y is (1 + 1 +
  // 1 + 2) / 4 = 1.25.
  EXPECT_EQ(frame.centroid(), (Point{1.5, 1.25}));

  frame.clear();
  EXPECT_TRUE(frame.empty());
  frame.set(7, {7, 7});
  EXPECT_EQ(frame, (GestureFrame{{7, {7, 7}}}));
  EXPECT_FALSE(frame == small);
  // hasSameIDs compares ids only, so the differing point at id 7 still matches.
  EXPECT_TRUE(frame.hasSameIDs(GestureFrame{{7, {0, 0}}}));
  frame = small;  // assignment takes every contact of the other frame, and only those
  EXPECT_EQ(frame, small);
}

}  // namespace
}  // namespace orvelo
