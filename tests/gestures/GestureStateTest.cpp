#include "gestures/GestureState.h"

#include <gtest/gtest.h>

#include <string_view>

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
  EXPECT_TRUE(GestureState().is<IdleState>());
}

TEST(GestureState, OnlyTheTimedStatesAskForAStepWithoutAFrame) {
  EXPECT_FALSE(GestureState(OneFingerState{}).scheduledActionAt());
  EXPECT_FALSE(GestureState(TwoFingerState{}).scheduledActionAt());
  EXPECT_EQ(GestureState(StartingObjectDragState{.deadline = 12.5}).scheduledActionAt(), 12.5);
  EXPECT_EQ(GestureState(DirectAfterTapState{.time = 10}).scheduledActionAt(), 10.3);

  // A direct touch asks for its hold, then its menu moment, until it moves.
  DirectTouchPendingState pending{.startedAt = 10, .holdDuration = 0.5, .menuDuration = 1.0};
  EXPECT_EQ(GestureState(pending).scheduledActionAt(), 10.5);
  pending.holdReady = true;
  EXPECT_EQ(GestureState(pending).scheduledActionAt(), 11.0);
  pending.maximumDistance = 8;
  EXPECT_FALSE(GestureState(pending).scheduledActionAt());
}

}  // namespace
}  // namespace orvelo
