/*
 * Exercises the one-finger states through StateDriver: taps judged at lift, the after-tap window
 * that lets a second touch become a second click or a double tap, drags started past a threshold,
 * edge-zone and behaviour dispatch from Idle, and the stroke path collected in the context. Each
 * frame with one classic finger publishes a mouseMove, so most expectations list those moves
 * before the gesture event. Settings and switches are changed between frames to show they are read
 * at each decision, not captured when the touch begins.
 */
#include "gestures/OneFingerStates.h"

#include <gtest/gtest.h>

#include "StateDriver.h"
#include "gestures/StrokeTracker.h"

namespace orvelo {
namespace {

using testing::StateDriver;
using E = GestureEvent;
using Behavior = TouchInteractionDecision::Behavior;
using Events = std::vector<GestureEvent>;

// A classic finger down at `start`, moved to `end`, lifted `duration` seconds after touching.
Events tapAttempt(StateDriver& d, Point start, Point end, double duration) {
  // The touch-down and the move share one clock time; only the lift comes `duration` seconds
  // later, so the duration runs from touch-down to lift.
  d.step({{1, start}});
  d.step({{1, end}});
  d.after(duration);
  d.lift();
  return d.take();
}

TEST(OneFingerStates, AFirstTapIsJudgedByWhereItLiftedStrictlyWithinMovementAndTime) {
  struct Case {
    const char* name;
    double moved;
    double duration;
    bool tap;
  };
  // Movement and time must both be strictly under their limits of 10 points and 0.25 s, so exactly
  // 10 or exactly 0.25 is already no tap.
  const Case cases[] = {
      {"just inside both", 9.99, 0.125, true},     {"movement at the limit", 10, 0.125, false},
      {"movement beyond", 10.01, 0.125, false},    {"time just inside", 0, 0.24, true},
      {"time at the limit", 0, 0.25, false},       {"time beyond", 0, 0.26, false},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.settings.setTapMaxMovement(10);
    d.settings.setTapMaxTime(0.25);
    const Point start{1000, 500};
    const Point end{1000 + c.moved, 500};
    const Events events = tapAttempt(d, start, end, c.duration);
    Events expected{E::mouseMove(start), E::mouseMove(end)};
    // The tap is published at the lift point, after both moves.
    if (c.tap) expected.push_back(E::tap(end));
    EXPECT_EQ(events, expected) << c.name;
    // An accepted tap leaves the state waiting for a possible second tap; a rejected one returns
    // straight to Idle.
    EXPECT_EQ(d.status(), c.tap ? "After Tap" : "Idle") << c.name;
  }
}

TEST(OneFingerStates, AFingerThatWandersAndComesBackIsStillATap) {
  StateDriver d;
  d.settings.setTapMaxMovement(10);
  d.step({{1, {1000, 500}}});
  d.step({{1, {1011, 500}}});  // beyond the tap movement, below the drag threshold
  d.step({{1, {1002, 500}}});
  d.lift();
  // The lift point (1002, 500) is 2 points from the start, within the limit of 10, so the
  // excursion to 11 does not count against a first tap.
  EXPECT_EQ(d.take().back(), E::tap({1002, 500}));
}

TEST(OneFingerStates, DoubleTapsCompleteAsASecondClickOrAsADoubleTap) {
  struct Case {
    const char* name;
    bool tap, doubleTap;
    Events first, second;
  };
  const Point p{1000, 500};
  const Point q{1005, 503};
  // q lies about 5.8 points from p, inside the second-touch radius, and the second touch starts
  // 0.1 s after the first lift.
  const Case cases[] = {
      {"both on: the second click", true, true, {E::mouseMove(p), E::tap(p)}, {E::mouseMove(q), E::objectClick(q, 2)}},
      {"tap off: a double tap", false, true, {E::mouseMove(p)}, {E::mouseMove(q), E::doubleTap(q)}},
      {"double tap off: two taps", true, false, {E::mouseMove(p), E::tap(p)}, {E::mouseMove(q), E::tap(q)}},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.settings.enableTap.set(c.tap);
    d.settings.enableDoubleTap.set(c.doubleTap);
    d.step({{1, p}});
    d.after(0.1);
    d.lift();
    EXPECT_EQ(d.take(), c.first) << c.name;
    // firstDelivered records whether the first lift published a tap, which decides how the second
    // touch completes.
    if (const auto* afterTap = d.state.as<AfterTapState>()) {
      EXPECT_EQ(afterTap->firstDelivered, c.tap) << c.name;
    }
    d.after(0.1);
    // The second touch has a new contact id and still continues the sequence.
    d.step({{2, q}});
    d.after(0.1);
    d.lift();
    EXPECT_EQ(d.take(), c.second) << c.name;
    EXPECT_EQ(d.status(), "Idle") << c.name;
  }
}

TEST(OneFingerStates, ASecondTouchContinuesOnlyStrictlyWithinTheWindowAndRadius) {
  struct Case {
    const char* name;
    double after;
    double distance;
    bool continues;
  };
  // The window is 0.3 s and the radius 20 points from the tap, both strict. A second touch timed
  // before the tap also starts afresh.
  const Case cases[] = {
      {"inside both", 0.25, 19.99, true}, {"at the radius", 0.25, 20, false},
      {"at the window", 0.3, 5, false},   {"beyond the window", 0.35, 5, false},
      {"before the tap: the clock stepped back", -0.01, 5, false},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.state = AfterTapState{.at = {1000, 500}, .time = 0, .firstDelivered = true};
    d.after(c.after);
    const Point second{1000, 500 + c.distance};
    d.step({{2, second}});
    // The pointer moves to the second touch in every case; only the resulting state differs.
    EXPECT_EQ(d.take(), Events{E::mouseMove(second)}) << c.name;
    EXPECT_EQ(d.status(), c.continues ? "Touch pending" : "1 Finger") << c.name;
  }
}

TEST(OneFingerStates, AnEmptyFrameKeepsTheTapWindowOpenUntilItHasPassed) {
  StateDriver d;
  d.state = AfterTapState{.at = {1000, 500}, .time = 0};
  // At 0.25 s the window is still open, so an empty frame leaves the state as it is; by 0.30 s the
  // window has passed.
  d.after(0.25);
  d.lift();
  EXPECT_EQ(d.status(), "After Tap");
  d.after(0.05);
  d.lift();
  EXPECT_EQ(d.status(), "Idle");
}

TEST(OneFingerStates, TheSecondTapIsJudgedByTheFarthestItWandered) {
  StateDriver d;
  d.settings.setTapMaxMovement(10);
  d.state = AfterTapState{.at = {1000, 500}, .time = 0, .firstDelivered = true};
  d.after(0.1);
  d.step({{2, {1000, 500}}});
  // The touch goes 11 points out, beyond the limit of 10. Even though it lifts 1 point from the
  // start, nothing but the moves is published.
  d.step({{2, {1011, 500}}});
  d.step({{2, {1001, 500}}});
  d.lift();
  EXPECT_EQ(d.take(), (Events{E::mouseMove({1000, 500}), E::mouseMove({1011, 500}), E::mouseMove({1001, 500})}));
  EXPECT_EQ(d.status(), "Idle");
}

TEST(OneFingerStates, MovingStrictlyBeyondTheDragThresholdStartsADrag) {
  struct Case {
    const char* name;
    GestureState start;
    double moved;
    bool drags;
  };
  const Point p{1000, 500};
  const GestureState oneFinger = OneFingerState{.startPos = p, .startTime = 0, .currentPos = p};
  const GestureState secondTap = ClassicSecondTapState{.start = p, .time = 0, .current = p};
  // Both starting states share one threshold of 12 points, which must be passed strictly.
  const Case cases[] = {
      {"one finger at the threshold", oneFinger, 12, false},
      {"one finger beyond", oneFinger, 12.01, true},
      {"second tap at the threshold", secondTap, 12, false},
      {"second tap beyond", secondTap, 12.01, true},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.settings.setDragThreshold(12);
    d.state = c.start;
    const Point q{1000, 500 + c.moved};
    d.step({{1, q}});
    Events expected{E::mouseMove(q)};
    // Crossing the threshold publishes dragBegan at the crossing point, after that frame's
    // mouseMove.
    if (c.drags) expected.push_back(E::dragBegan(q));
    EXPECT_EQ(d.take(), expected) << c.name;
    EXPECT_EQ(d.state.is<DraggingState>(), c.drags) << c.name;
  }
}

TEST(OneFingerStates, SwitchesAreReadAtEachDecision) {
  StateDriver d;
  d.step({{1, {1000, 500}}});
  d.settings.enableDrag.set(false);  // switched off while the finger is down
  // 100 points is far past the threshold, but with drag switched off the touch stays a one-finger
  // touch.
  d.step({{1, {1100, 500}}});
  EXPECT_TRUE(d.state.is<OneFingerState>());
  d.settings.enableDrag.set(true);
  // Once drag is switched back on, the next frame starts the drag.
  d.step({{1, {1200, 500}}});
  EXPECT_TRUE(d.state.is<DraggingState>());

  StateDriver t;
  t.step({{1, {1000, 500}}});
  t.settings.enableTap.set(false);
  t.after(0.1);
  t.lift();
  // With tap switched off before the lift, only the earlier move is published. The state still
  // enters AfterTapState with firstDelivered false, so a double tap can follow.
  EXPECT_EQ(t.take(), Events{E::mouseMove({1000, 500})});
  ASSERT_TRUE(t.state.is<AfterTapState>());
  EXPECT_FALSE(t.state.as<AfterTapState>()->firstDelivered);
}

TEST(OneFingerStates, ADragFollowsTheFingerAndEndsWhenFingersChange) {
  struct Case {
    const char* name;
    GestureFrame next;
    Events tail;
    const char* status;
  };
  const Point last{1100, 500};
  const Case cases[] = {
      {"lift", {}, {E::dragEnded(last)}, "Idle"},
      {"a second finger", {{1, {1100, 500}}, {2, {1300, 500}}}, {E::dragEnded(last)}, "2 Fingers"},
      {"two more at once", {{1, {1100, 500}}, {2, {1300, 500}}, {3, {1200, 700}}}, {E::dragEnded(last)}, "Idle"},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.state = DraggingState{.currentPos = {1000, 500}};
    d.step({{1, {1040, 510}}});
    d.step({{1, last}});
    // Deltas are measured from the previous position: (1000, 500) → (1040, 510) is (40, 10), and →
    // (1100, 500) is (60, -10). No mouseMove is published while dragging.
    Events expected{E::dragChanged({1040, 510}, {40, 10}), E::dragChanged(last, {60, -10})};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    d.step(c.next);
    EXPECT_EQ(d.take(), expected) << c.name;
    EXPECT_EQ(d.status(), c.status) << c.name;
    // Every way out of the drag clears the stroke path.
    EXPECT_TRUE(d.ctx.strokeTracker.path.empty()) << c.name;
  }
}

TEST(OneFingerStates, IdleDispatchesByContactCountAndBehaviour) {
  struct Case {
    const char* name;
    Behavior behavior;
    GestureFrame frame;
    Events events;
    const char* status;
  };
  const Point middle{1000, 500};
  const Point leftEdge{124.5, 500};  // zone: 2000 x 0.0625 = 125 points, strictly inside
  // The right zone starts at 2000 − 125 = 1875, so 1875.5 lies inside it.
  const Point rightEdge{1875.5, 500};
  // Edge zones apply to classic and direct-navigation touches but not to direct-object touches. A
  // suppressed behaviour consumes even two fingers. Three or more fingers go to their own states
  // whatever the behaviour, and five fingers fall into the four-finger state.
  const Case cases[] = {
      {"classic finger", Behavior::classic, {{1, middle}}, {E::mouseMove(middle)}, "1 Finger"},
      {"classic at the left edge", Behavior::classic, {{1, leftEdge}}, {E::mouseMove(leftEdge)}, "Edge Swipe"},
      {"classic on the zone's border", Behavior::classic, {{1, {125, 500}}}, {E::mouseMove({125, 500})}, "1 Finger"},
      {"classic at the right edge", Behavior::classic, {{1, rightEdge}}, {E::mouseMove(rightEdge)}, "Edge Swipe"},
      {"navigation in the middle", Behavior::directNavigation, {{1, middle}}, {}, "Touch pending"},
      {"navigation at an edge", Behavior::directNavigation, {{1, leftEdge}}, {E::mouseMove(leftEdge)}, "Edge Swipe"},
      {"object at an edge", Behavior::directObject, {{1, leftEdge}}, {}, "Touch pending"},
      {"suppressed", Behavior::suppressed, {{1, middle}, {2, {1100, 500}}}, {}, "Touch complete"},
      {"two", Behavior::classic, {{1, middle}, {2, {1100, 500}}}, {}, "2 Fingers"},
      {"three", Behavior::directObject, {{1, middle}, {2, {1100, 500}}, {3, {1050, 600}}}, {}, "3 Fingers"},
      {"five", Behavior::classic, {{1, {900, 500}}, {2, {1000, 450}}, {3, {1100, 450}}, {4, {1200, 500}}, {5, {800, 700}}},
       {}, "4 Fingers"},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.ctx.singleFingerBehavior = c.behavior;
    d.step(c.frame);
    EXPECT_EQ(d.take(), c.events) << c.name;
    EXPECT_EQ(d.status(), c.status) << c.name;
  }

  StateDriver object;
  object.ctx.singleFingerBehavior = Behavior::directObject;
  // The object press duration becomes both the hold time and the menu time of the pending touch.
  object.ctx.objectPressDuration = 0.7;
  object.step({{1, leftEdge}});
  ASSERT_TRUE(object.state.is<DirectTouchPendingState>());
  EXPECT_EQ(object.state.as<DirectTouchPendingState>()->holdDuration, 0.7);
  EXPECT_EQ(object.state.as<DirectTouchPendingState>()->menuDuration, 0.7);

  StateDriver edgesOff;
  edgesOff.settings.enableEdgeGestures.set(false);
  edgesOff.step({{1, leftEdge}});
  // With edge gestures off, the left-edge point is an ordinary one-finger touch.
  EXPECT_EQ(edgesOff.status(), "1 Finger");
}

TEST(OneFingerStates, TheStrokePathIsCollectedAndClearedOnLift) {
  StateDriver d;
  d.step({{1, {1000, 500}}});
  d.step({{1, {1001, 501}}});
  d.step({{1, {1002, 502}}});
  // Three frames leave two points in the path, stamped with the virtual clock's start time of 0.
  EXPECT_EQ(d.ctx.strokeTracker.path.size(), 2u);
  EXPECT_EQ(d.ctx.strokeTracker.startTime, 0);
  d.lift();
  EXPECT_TRUE(d.ctx.strokeTracker.path.empty());
  // Lifting clears both the path and its start time.
  EXPECT_FALSE(d.ctx.strokeTracker.startTime);

  d.state = OneFingerState{.startPos = {1000, 500}, .startTime = 0, .currentPos = {1000, 500}, .suppressStroke = true};
  d.step({{1, {1001, 501}}});
  // suppressStroke keeps the move out of the path.
  EXPECT_TRUE(d.ctx.strokeTracker.path.empty());
}

TEST(OneFingerStates, AHeldTouchKeepsNoMoreThanTheStrokeWindowOfPoints) {
  double now = 0;
  // The tracker reads time through the supplied clock, here a local variable that the test
  // advances by hand.
  StrokeTracker tracker([&] { return now; });
  // Within the two-second window every point is kept, through the checks at 256 and 512.
  for (int i = 0; i < 600; ++i) {
    // 600 points over 0.6 s, well inside the window.
    tracker.append({static_cast<double>(i), 0});
    now += 0.001;
  }
  EXPECT_EQ(tracker.path.size(), 600u);
  // Held on past it: the next check (at 768 points) ends the path's growth.
  now = 2.0;
  // Appends beyond the 768th are discarded, so the size stops there however many follow.
  for (int i = 0; i < 5000; ++i) tracker.append({0, 0});
  EXPECT_EQ(tracker.path.size(), 768u);
  // The next touch is collected again.
  tracker.clear();
  // After a clear, the window starts again from the next point, so the path grows again.
  tracker.append({1, 1});
  tracker.append({2, 2});
  EXPECT_EQ(tracker.path.size(), 2u);
}

TEST(OneFingerStates, MoreFingersEndTheStrokeOfOne) {
  struct Case {
    GestureFrame frame;
    const char* status;
  };
  const Case cases[] = {
      {{{1, {1010, 500}}, {2, {1200, 500}}}, "2 Fingers"},
      {{{1, {1010, 500}}, {2, {1200, 500}}, {3, {1100, 650}}}, "3 Fingers"},
      {{{1, {1010, 500}}, {2, {1200, 500}}, {3, {1100, 650}}, {4, {1300, 600}}}, "4 Fingers"},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.step({{1, {1000, 500}}});
    d.step({{1, {1005, 500}}});
    ASSERT_FALSE(d.ctx.strokeTracker.path.empty());
    // Adding fingers ends the one-finger stroke whatever the new count.
    d.step(c.frame);
    EXPECT_EQ(d.status(), c.status);
    EXPECT_TRUE(d.ctx.strokeTracker.path.empty()) << c.status;
    EXPECT_FALSE(d.ctx.strokeTracker.startTime) << c.status;
  }
}

TEST(OneFingerStates, AShapeDrawnAsADragIsNamedBeforeTheDragEnds) {
  // An L: down 160 points, then right 150, in steps of 10.
  std::vector<Point> path;
  // Seventeen points down and then fifteen across give 32 frames, ending at (450, 360).
  for (int i = 0; i <= 16; ++i) path.push_back({300, 200 + 10.0 * i});
  for (int j = 1; j <= 15; ++j) path.push_back({300 + 10.0 * j, 360});
  StateDriver d;
  d.state = DraggingState{.currentPos = path.front()};
  // The first frame repeats the state's own position, so it is a zero move.
  for (const Point& point : path) d.step({{1, point}});
  d.take();
  d.after(0.5);
  d.lift();
  // At the lift, the stroke is named first and the drag ends after it.
  EXPECT_EQ(d.take(), (Events{E::strokeRecognized("L"), E::dragEnded(path.back())}));
}

TEST(OneFingerStates, ASuppressedTapOrDragOnlyMovesThePointer) {
  StateDriver d;
  d.state = OneFingerState{.startPos = {1000, 500},
                           .startTime = 0,
                           .currentPos = {1000, 500},
                           .suppressDrag = true,
                           .suppressTap = true};
  // 100 points is past the drag threshold, and the return to the start would be a tap, yet both
  // are suppressed. The state then goes to Idle rather than After Tap.
  d.step({{1, {1100, 500}}});
  d.step({{1, {1000, 500}}});
  d.lift();
  EXPECT_EQ(d.take(), (Events{E::mouseMove({1100, 500}), E::mouseMove({1000, 500})}));
  EXPECT_EQ(d.status(), "Idle");
}

}  // namespace
}  // namespace orvelo
