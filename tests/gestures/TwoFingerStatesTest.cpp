/*
 * Drives the two-finger gesture state through a StateDriver and checks what it publishes. Each
 * case steps frames of finger contacts, sets the driver's clock `now` between steps, lifts, then
 * compares the collected events and the status label. The cases cover tap time and travel limits,
 * one-by-one lifts, the scroll, pinch and rotate thresholds and their timing, swipes decided at
 * release, and handover to other finger counts. Settings and `ctx` fields are set on the driver
 * before the first step, to switch features or describe the context.
 */
#include "gestures/TwoFingerStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "StateDriver.h"

namespace orvelo {
namespace {

using testing::StateDriver;
using E = GestureEvent;
using Events = std::vector<GestureEvent>;

// The two fingers start level and 200 points apart, and kCenter is their centroid, so expected
// event positions can be written as kCenter plus the movement.
const Point kLeft{900, 500};
const Point kRight{1100, 500};
const Point kCenter{1000, 500};

// Both fingers down at rest, moved together by `move` at t = 0.1 s, lifted at `liftAt`.
Events twoFingerTouch(StateDriver& d, Point move, double liftAt) {
  d.step({{1, kLeft}, {2, kRight}});
  d.now = 0.1;
  // Both fingers shift by the same vector, so the centroid moves by `move` while the spread
  // between the fingers stays 200.
  d.step({{1, kLeft + move}, {2, kRight + move}});
  d.now = liftAt;
  d.lift();
  // Events published at the lift are included, along with any published when the fingers moved.
  return d.take();
}

TEST(TwoFingerStates, ATwoFingerTapLiftsWithinATimeAndTravelInclusively) {
  struct Case {
    const char* name;
    double travel;
    double liftAt;
    bool tap;
  };
  // Both limits are inclusive: 4 points of travel still taps and 4.01 does not; a lift at 0.25 s
  // still taps and one at 0.26 s does not.
  const Case cases[] = {
      {"still and quick", 0, 0.125, true},  {"travel at the limit", 4, 0.125, true},
      {"travel beyond", 4.01, 0.125, false}, {"time at the limit", 0, 0.25, true},
      {"time beyond", 0, 0.26, false},
  };
  for (const auto& c : cases) {
    StateDriver d;
    const Events events = twoFingerTouch(d, {0, c.travel}, c.liftAt);
    // The tap is reported where the centroid was last seen, for example (1000, 504) after 4 points
    // of travel.
    const Point last = kCenter + Point{0, c.travel};
    EXPECT_EQ(std::count(events.begin(), events.end(), E::twoFingerTap(last)), c.tap ? 1 : 0) << c.name;
    if (c.tap) {
      EXPECT_EQ(events, Events{E::twoFingerTap(last)}) << c.name;  // nothing else begins meanwhile
    }
    // Lifting every finger returns the state to Idle, whether or not a tap was published.
    EXPECT_EQ(d.status(), "Idle") << c.name;
  }

  StateDriver off;
  // With taps disabled, the same still and quick touch publishes nothing at all.
  off.settings.enableTwoFingerTap.set(false);
  EXPECT_TRUE(twoFingerTouch(off, {0, 0}, 0.125).empty());
}

TEST(TwoFingerStates, ATapWhoseFingersLiftOneByOneCompletesWithinItsWindow) {
  struct Case {
    const char* name;
    double secondLiftAfter;
    GestureFrame between;  // a frame between the two lifts, if any
    Events events;
  };
  // The first finger lifts at 0.125 s and the second lift is timed from that first lift: 0.25 s
  // later still taps, 0.26 s later does not, and a third finger arriving in between cancels the
  // tap.
  const Case cases[] = {
      {"second lift at the window", 0.25, {}, {E::twoFingerTap(kCenter)}},
      {"second lift too late", 0.26, {}, {}},
      {"a new finger meanwhile", 0.1, {{2, kRight}, {3, {1500, 800}}}, {}},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.step({{1, kLeft}, {2, kRight}});
    d.now = 0.125;
    d.step({{2, kRight}});
    EXPECT_EQ(d.status(), "2-Finger Tap") << c.name;
    // Once one finger has lifted, the state counts its motion as committed.
    EXPECT_TRUE(d.state.hasCommittedMotion()) << c.name;
    // The frame keeps finger 2 and adds finger 3, so two fingers touch again between the lifts.
    if (!c.between.empty()) d.step(c.between);
    d.now = 0.125 + c.secondLiftAfter;
    d.lift();
    EXPECT_EQ(d.take(), c.events) << c.name;
    EXPECT_EQ(d.status(), "Idle") << c.name;
  }
}

TEST(TwoFingerStates, AReplacedFingerEndsTheChanceOfATap) {
  StateDriver d;
  d.step({{1, kLeft}, {2, kRight}});
  // The count stays at two, but finger 2 is replaced by a new id 3 at the same place; this sets
  // suppressTapOnRelease, so the quick and still lift that follows publishes nothing.
  d.step({{1, kLeft}, {3, kRight}});
  ASSERT_TRUE(d.state.is<TwoFingerState>());
  EXPECT_TRUE(d.state.as<TwoFingerState>()->suppressTapOnRelease);
  d.now = 0.1;
  d.lift();
  EXPECT_TRUE(d.take().empty());
}

TEST(TwoFingerStates, ParallelMotionScrollsBeyondTheThreshold) {
  struct Case {
    const char* name;
    double at;
    double travel;
    bool scrolls;
  };
  // Once settled, the threshold is strict: 2 points does not scroll and 2.125 does. In the first
  // 0.01 s an aligned 5-point move scrolls at once, while at 0.2 s, still inside the tap window, 4
  // points leaves the touch undecided.
  const Case cases[] = {
      {"settled, at the steady threshold", 0.3, 2, false},
      {"settled, beyond it", 0.3, 2.125, true},
      {"in the first frames, aligned", 0.01, 5, true},
      {"tap candidate however it moves", 0.2, 4, false},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.step({{1, kLeft}, {2, kRight}});
    d.now = c.at;
    const Point move{c.travel, 0};
    d.step({{1, kLeft + move}, {2, kRight + move}});
    const Point center = kCenter + move;
    const Events expected =
        c.scrolls ? Events{E::scrollBegan(center), E::scrollChanged(center, c.travel, 0)} : Events{};
    EXPECT_EQ(d.take(), expected) << c.name;
    EXPECT_EQ(d.status(), c.scrolls ? "Scroll" : "2 Fingers") << c.name;
  }
}

TEST(TwoFingerStates, MotionThatCouldStillBeAPinchScrollsOnlyOnceItHasSettled) {
  // One finger moves 12 points up and away from the other: the spread changes by about 12.3
  // points, too little against the centroid's travel of 8.5 to be a pinch, but too much for an
  // immediate scroll.
  struct Case {
    double at;
    bool scrolls;
  };
  // The settling boundary is strict: a move at 0.04 s leaves the pair undecided, while the same
  // move at 0.041 s scrolls.
  for (const Case c : {Case{0.04, false}, Case{0.041, true}}) {
    StateDriver d;
    d.settings.enableTwoFingerTap.set(false);
    d.step({{1, kLeft}, {2, kRight}});
    d.now = c.at;
    d.step({{1, kLeft + Point{-12, -12}}, {2, kRight}});
    EXPECT_EQ(d.status(), c.scrolls ? "Scroll" : "2 Fingers") << c.at;
  }
}

TEST(TwoFingerStates, AScrollFollowsTheCentroidAndEndsWhereTheFingersWereLastSeen) {
  StateDriver d;
  d.step({{1, kLeft}, {2, kRight}});
  d.now = 0.3;
  // At 0.3 s a 3-point move passes the settled threshold of 2, so the scroll begins at (1003, 500)
  // with a delta of (3, 0).
  d.step({{1, {903, 500}}, {2, {1103, 500}}});
  // Each change is measured from the previous frame, giving (3, 1) here; the repeated frame that
  // follows publishes nothing.
  d.step({{1, {906, 501}}, {2, {1106, 501}}});
  d.step({{1, {906, 501}}, {2, {1106, 501}}});  // no movement: nothing
  d.now = 0.5;
  // The scroll ends at the last centroid seen, (1006, 501), and not at some later position.
  d.lift();
  EXPECT_EQ(d.take(), (Events{E::scrollBegan({1003, 500}), E::scrollChanged({1003, 500}, 3, 0),
                              E::scrollChanged({1006, 501}, 3, 1), E::scrollEnded({1006, 501})}));
}

TEST(TwoFingerStates, OpposedSpreadingPinchesAtOnceAndPublishesAccumulatedSteps) {
  StateDriver d;
  d.settings.setEmaAlpha(1);  // no smoothing: steps follow the finger distance exactly
  d.settings.setMagnifyDeltaMin(0.003);
  d.step({{1, kLeft}, {2, kRight}});
  d.now = 0.01;
  // The spread grows from 200 to 209 with the fingers moving in opposite directions, so the pinch
  // begins at once; the first frame only begins it and publishes no change.
  d.step({{1, {895.5, 500}}, {2, {1104.5, 500}}});  // 4.5 points apart each way: 209
  EXPECT_EQ(d.take(), Events{E::magnifyBegan(kCenter)});
  EXPECT_EQ(d.status(), "Pinch");
  // 0.5 / 209 is about 0.0024, below the 0.003 minimum, so nothing is published and the baseline
  // stays at 209.
  d.step({{1, {895.25, 500}}, {2, {1104.75, 500}}});  // 209.5: 0.5/209 is below the minimum
  EXPECT_TRUE(d.take().empty());
  // 1 / 209 is about 0.0048, above the minimum, so the whole accumulated step since 209 is
  // published at once.
  d.step({{1, {895, 500}}, {2, {1105, 500}}});  // 210: measured against 209, not 209.5
  EXPECT_EQ(d.take(), Events{E::magnifyChanged(kCenter, 1.0 / 209)});
  d.lift();
  // The centroid never moved, so the end is reported at kCenter.
  EXPECT_EQ(d.take(), Events{E::magnifyEnded(kCenter)});
}

TEST(TwoFingerStates, APinchByOneFingerWaitsToBeConfirmedPastItsFirstChange) {
  struct Case {
    double secondOffset;
    bool pinches;
  };
  // The first frame moves one finger out by 7 and publishes nothing. The second frame confirms a
  // pinch only past 7.5: 7.4 and 7.5 do not pinch, while 7.6 does.
  const Case cases[] = {{7.4, false}, {7.5, false}, {7.6, true}};
  for (const auto& c : cases) {
    StateDriver d;
    d.step({{1, kLeft}, {2, kRight}});
    d.now = 0.01;
    d.step({{1, kLeft}, {2, {1107, 500}}});  // remembered: +7
    EXPECT_TRUE(d.take().empty()) << c.secondOffset;
    const GestureFrame second{{1, kLeft}, {2, {1100 + c.secondOffset, 500}}};
    d.step(second);
    // For 7.6 the centroid is ((900 + 1107.6) / 2, 500) = (1003.8, 500).
    const Point center = second.centroid();
    const Events expected = c.pinches ? Events{E::magnifyBegan(center)} : Events{};
    EXPECT_EQ(d.take(), expected) << c.secondOffset;
  }
}

TEST(TwoFingerStates, RotationNeedsTimeAndATurnStrictlyBeyondTheThreshold) {
  const double theta = 0.1;
  // The half-vector is 100 long at 0.1 rad, so the turned pair keeps the starting 200-point spread
  // and only its angle changes.
  const Point half{100 * std::cos(theta), 100 * std::sin(theta)};
  const GestureFrame turned{{1, kCenter - half}, {2, kCenter + half}};
  // Since the pair started level, the angle of `turned` is the whole rotation.
  const double turn = *TwoFingerState::angle(turned);  // the pair started level
  struct Case {
    const char* name;
    double at;
    double threshold;
    bool rotates;
  };
  // The turn must be strictly beyond the threshold, so it fails when equal to it; at 0.08 s the
  // gesture is too early even when the turn is beyond it.
  const Case cases[] = {
      {"beyond the threshold", 0.1, turn * 0.999, true},
      {"at the threshold", 0.1, turn, false},
      {"too early", 0.08, turn * 0.999, false},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.settings.rotateThresholdRadians.set(c.threshold);
    d.step({{1, kLeft}, {2, kRight}});
    d.now = c.at;
    d.step(turned);
    const Point center = turned.centroid();
    // The first rotate change carries the full turn measured from the start.
    const Events expected = c.rotates ? Events{E::rotateBegan(center), E::rotateChanged(center, turn)} : Events{};
    EXPECT_EQ(d.take(), expected) << c.name;
  }

  StateDriver off;
  off.settings.enableRotate.set(false);
  off.step({{1, kLeft}, {2, kRight}});
  off.now = 0.1;
  off.step(turned);
  // With rotation disabled, the same turn leaves the pair undecided.
  EXPECT_EQ(off.status(), "2 Fingers");
}

TEST(TwoFingerStates, MapPivotFoldsAnglesIntoAHalfTurn) {
  StateDriver d;
  const double deg = std::numbers::pi / 180;
  // Without map pivot, angles fold into a full turn centred on zero, so 190° becomes -170°.
  EXPECT_NEAR(TwoFingerState::wrap(170 * deg, d.ctx), 170 * deg, 1e-12);
  EXPECT_NEAR(TwoFingerState::wrap(190 * deg, d.ctx), -170 * deg, 1e-12);
  d.ctx.supportsMapPivot = true;
  // With map pivot, angles fold into a half turn, so 170° becomes -10°.
  EXPECT_NEAR(TwoFingerState::wrap(170 * deg, d.ctx), -10 * deg, 1e-12);
}

TEST(TwoFingerStates, AFastFlatFlickSwipesWhereNavigationIsPermitted) {
  struct Case {
    const char* name;
    double dx;
    double liftAt;
    bool permitted;
    bool scrollEnabled;
    Events tail;  // what the release publishes
    double dy = 0;
  };
  // The limit is 0.3 × 80 = 24 points of height for a width of 80, so a flick 23.9 high swipes and
  // one 24.1 high does not.
  const Point far{-70, 0};
  // A swipe is flatter than 0.3 of its width: 24 points high at 80 wide.
  const Point flat{-80, 23.9};
  const Point steep{-80, 24.1};
  // The width must lie beyond 60 (70 suffices), and the lift must come in time (0.2 s does, 0.4 s
  // does not). With scrolling disabled, a rightward flick publishes only the swipe, without a
  // scrollEnded.
  const Case cases[] = {
      {"flat enough", -80, 0.2, true, true, {E::scrollEnded(kCenter + flat), E::twoFingerSwipeLeft()}, flat.y},
      {"too steep", -80, 0.2, true, true, {E::scrollEnded(kCenter + steep)}, steep.y},
      {"left, scrolling first", -70, 0.2, true, true, {E::scrollEnded(kCenter + far), E::twoFingerSwipeLeft()}},
      {"right, undecided", 70, 0.2, true, false, {E::twoFingerSwipeRight()}},
      {"not wide enough", -60, 0.2, true, true, {E::scrollEnded(kCenter + Point{-60, 0})}},
      {"too slow", -70, 0.4, true, true, {E::scrollEnded(kCenter + far)}},
      {"navigation not permitted", -70, 0.2, false, true, {E::scrollEnded(kCenter + far)}},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.settings.enableScroll.set(c.scrollEnabled);
    d.ctx.permitsTwoFingerNavigation = c.permitted;
    d.step({{1, kLeft}, {2, kRight}});
    d.now = 0.1;
    d.step({{1, kLeft + Point{c.dx, c.dy}}, {2, kRight + Point{c.dx, c.dy}}});
    // The events from the move, such as a scroll beginning, are discarded, so only what the
    // release publishes is compared.
    d.take();
    d.now = c.liftAt;
    d.lift();
    // When a scroll was running, its end is published before the swipe.
    EXPECT_EQ(d.take(), c.tail) << c.name;
  }
}

TEST(TwoFingerStates, TheFingerLeftAfterAGestureMovesThePointerButNeitherDragsNorTaps) {
  StateDriver d;
  d.step({{1, kLeft}, {2, kRight}});
  d.now = 0.3;
  // A 10-point move at 0.3 s starts a scroll.
  d.step({{1, {910, 500}}, {2, {1110, 500}}});
  d.take();
  // Finger 1 lifts: the scroll ends at the last two-finger centroid (1010, 500) and one finger
  // remains.
  d.step({{2, {1110, 500}}});
  EXPECT_EQ(d.take(), Events{E::scrollEnded({1010, 500})});
  EXPECT_EQ(d.status(), "1 Finger");
  d.step({{2, {1300, 500}}});
  d.now = 0.35;
  d.lift();
  // The remaining finger only moves the pointer to where it lifted; no drag or click follows.
  EXPECT_EQ(d.take(), Events{E::mouseMove({1300, 500})});

  StateDriver direct;
  direct.ctx.singleFingerBehavior = TouchInteractionDecision::Behavior::directNavigation;
  // The state is set directly to a fresh two-finger state instead of being reached through a step.
  direct.state = TwoFingerState::fresh({{1, kLeft}, {2, kRight}}, direct.ctx);
  direct.now = 0.5;
  // Under direct navigation, the finger left over completes the touch instead of moving the
  // pointer.
  direct.step({{2, kRight}});
  EXPECT_EQ(direct.status(), "Touch complete");
}

TEST(TwoFingerStates, MoreFingersEndTheGestureAndHandOver) {
  struct Case {
    const char* name;
    GestureFrame frame;
    std::int64_t peak;
    const char* status;
  };
  // The peak finger count is placed in ctx before the frame arrives, so after a peak of four, a
  // frame that falls back to two still reports "4 Fingers".
  const Case cases[] = {
      {"a third finger", {{1, {903, 500}}, {2, {1103, 500}}, {3, {1000, 700}}}, 3, "3 Fingers"},
      {"two more", {{1, {903, 500}}, {2, {1103, 500}}, {3, {1000, 700}}, {4, {1200, 700}}}, 4, "4 Fingers"},
      {"two after four", {{1, {903, 500}}, {2, {1103, 500}}}, 4, "4 Fingers"},
  };
  for (const auto& c : cases) {
    StateDriver d;
    d.step({{1, kLeft}, {2, kRight}});
    d.now = 0.3;
    d.step({{1, {903, 500}}, {2, {1103, 500}}});
    ASSERT_EQ(d.status(), "Scroll") << c.name;
    d.take();
    d.ctx.peakFingerCount = c.peak;
    d.step(c.frame);
    // The scroll ends at the last two-finger centroid, (1003, 500), whatever positions the new
    // frame holds.
    EXPECT_EQ(d.take(), Events{E::scrollEnded({1003, 500})}) << c.name;
    EXPECT_EQ(d.status(), c.status) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
