/*
 * Exercises the single-contact direct touch states through StateDriver. Each test sets settings
 * and context, touches down or installs a state, then steps frames, moves the clock or runs the
 * state's timer, and checks the published GestureEvents, the status text and the resulting state.
 * A pending touch is judged by its farthest travel and its age. Under 8 points it stays a tap or a
 * hold, which becomes a hold at 0.5 s and a context menu at 1 s. At 8 points or more it records a
 * motion candidate, and a further 0.5 points onward confirms that candidate as a scroll (if motion
 * began before the hold) or as a drag. A released tap waits 0.3 s for a second touch within 20
 * points. File-object touches turn early motion into edge swipes only and publish object clicks
 * with samples, and extra contacts hand over to multi-finger or consumed states.
 */
#include "gestures/DirectTouchStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "StateDriver.h"
#include "interaction/FileClickDecisionEvidence.h"

namespace orvelo {
namespace {

using testing::StateDriver;
using E = GestureEvent;
using Behavior = TouchInteractionDecision::Behavior;
using Events = std::vector<GestureEvent>;
using Sample = FileClickDecisionEvidence::Sample;

// Mid-screen on the 2000 × 1000 driver screen: far from both 125-point edge zones.
const Point kStart{1000, 500};

// Moves only along the start's row, so the travel equals dx; every threshold table below is
// written in these offsets.
Point right(double dx) { return kStart + Point{dx, 0}; }

// Contact 1 touches down at `start` at time 0 with a direct behaviour.
void down(StateDriver& d, Behavior behavior = Behavior::directNavigation, Point start = kStart) {
  // Set before the first frame, because that frame decides what the new contact becomes (a classic
  // touch becomes "1 Finger" instead).
  d.ctx.singleFingerBehavior = behavior;
  d.step({{1, start}});
  ASSERT_TRUE(d.state.is<DirectTouchPendingState>()) << d.status();
}

// Runs the state's timed step at the moment it asked for, as the recognizer's scheduler would.
void runTimer(StateDriver& d) {
  // Asserts a timer exists and jumps the clock exactly to it, so each boundary (0.3, 0.5, 1.0) is
  // reached without rounding from summed steps.
  const auto at = d.state.scheduledActionAt();
  ASSERT_TRUE(at.has_value()) << d.status();
  d.now = *at;
  d.state = d.state.performScheduledAction(d.ctx);
}

// Steps contact 1 along `path`, `interval` seconds apart.
void move(StateDriver& d, const std::vector<Point>& path, double interval = 0.05, std::uint8_t id = 1) {
  for (const Point p : path) {
    // The clock advances before each frame, so the times add up: two moves at the default interval
    // put the second frame at 0.1 s after the last.
    d.after(interval);
    d.step({{id, p}});
  }
}

// Shows the boundaries. 7.99 points records no candidate and 8 does, so the motion distance is
// inclusive. Up to 12 points of travel a lift still leaves a tap pending, while 12.5 ends silently
// in Idle. Lifting still at exactly 0.5 s publishes the context menu at the start, but a touch
// that had moved publishes nothing however long it was held.
TEST(DirectTouchStates, ALiftIsJudgedByTheFarthestTravelAndTheHoldTime) {
  struct Case {
    const char* name;
    double travel;     // points to the right, on one frame
    double liftAfter;  // seconds after touching down
    bool motion;       // the frame counts as motion: a candidate is recorded, the timers stop
    Events atLift;
    bool tapPending;
  };
  const Case cases[] = {
      {"still, just before the hold", 0, 0.49, false, {}, true},
      {"just short of motion", 7.99, 0.2, false, {}, true},
      {"exactly the motion distance", 8, 0.2, true, {}, true},
      {"exactly the tap tolerance", 12, 0.2, true, {}, true},
      {"beyond the tap tolerance", 12.5, 0.2, true, {}, false},
      {"still, exactly the hold", 0, 0.5, false, {E::contextMenu(kStart)}, false},
      {"nearly still, just before the menu", 7.99, 0.99, false, {E::contextMenu(kStart)}, false},
      {"moved, then held", 8, 0.99, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    down(d);
    d.step({{1, right(c.travel)}});
    const auto* pending = d.state.as<DirectTouchPendingState>();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->candidate.has_value(), c.motion);
    // Timers are scheduled exactly when the frame was not motion; recording a candidate cancels
    // both the hold and the menu timer.
    EXPECT_EQ(d.state.scheduledActionAt().has_value(), !c.motion);
    EXPECT_TRUE(d.take().empty());

    d.after(c.liftAfter);
    d.lift();
    EXPECT_EQ(d.take(), c.atLift);
    if (!c.tapPending) {
      EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
      continue;
    }
    EXPECT_EQ(d.status(), "Tap pending");
    // The tap comes only when the window's timer runs, and at right(travel), the lift point, not
    // the start.
    runTimer(d);
    EXPECT_EQ(d.take(), Events{E::tap(right(c.travel))});
    EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
  }
}

// Tap and double tap together make the lift wait for the window. Tap alone publishes at once.
// Double tap alone still waits but publishes nothing when the window closes. With both off the
// lift goes straight to Idle.
TEST(DirectTouchStates, TheTapSwitchesDecideWhatATapPublishesAndWhen) {
  struct Case {
    bool tap, doubleTap;
    Events atLift;
    const char* status;
    Events afterWindow;
  };
  const Point last = right(3);
  const Case cases[] = {
      {true, true, {}, "Tap pending", {E::tap(last)}},
      {true, false, {E::tap(last)}, "Idle", {}},
      {false, true, {}, "Tap pending", {}},
      {false, false, {}, "Idle", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tap " << c.tap << ", double tap " << c.doubleTap);
    StateDriver d;
    d.settings.enableTap.set(c.tap);
    d.settings.enableDoubleTap.set(c.doubleTap);
    down(d);
    // The farthest travel of 10 points stays within the 12-point tap tolerance, even though it
    // passes the 8-point motion distance on the way.
    move(d, {right(10), last});  // the tap is published where the finger lifted
    d.after(0.1);
    d.lift();
    EXPECT_EQ(d.take(), c.atLift);
    EXPECT_EQ(d.status(), c.status);
    if (d.state.is<DirectAfterTapState>()) runTimer(d);
    EXPECT_EQ(d.take(), c.afterWindow);
    EXPECT_TRUE(d.state.is<IdleState>());
  }
}

// The window is 0.3 s from the release. Running the timer at 0.29 s and sending an empty frame
// there both leave it open. From 0.3 s on, an empty frame closes it the way the timer would.
TEST(DirectTouchStates, TheTapWindowStaysOpenForEmptyFramesAndEarlyTimers) {
  StateDriver d;
  down(d);
  d.lift();  // a tap released at time 0
  d.now = 0.29;
  d.lift();
  // Runs the timer before its moment; the state must ignore the early call rather than publish.
  d.state = d.state.performScheduledAction(d.ctx);
  EXPECT_TRUE(d.take().empty());
  EXPECT_EQ(d.status(), "Tap pending");
  d.now = 0.3;
  d.lift();  // an empty frame from the window's end on does what the timer does
  EXPECT_EQ(d.take(), Events{E::tap(kStart)});
  EXPECT_TRUE(d.state.is<IdleState>());
}

TEST(DirectTouchStates, ATouchThatCannotDoubleTheTapPublishesItAndStartsAfresh) {
  struct Case {
    const char* name;
    double delay;  // seconds after the tap's release
    GestureFrame frame;
    bool tapOn;
    Events expected;
    const char* status;
  };
  const Point at = kStart;
  const Case cases[] = {
      {"near and quick: a second tap", 0.29, {{2, at + Point{0, 19.9}}}, true, {}, "Double tap pending"},
      {"exactly the radius away", 0.1, {{2, at + Point{0, 20}}}, true, {E::tap(at)}, "Touch pending"},
      {"far away", 0.1, {{2, at + Point{300, 0}}}, true, {E::tap(at)}, "Touch pending"},
      {"far away, taps off", 0.1, {{2, at + Point{300, 0}}}, false, {}, "Touch pending"},
      {"exactly the window", 0.3, {{2, at}}, true, {E::tap(at)}, "Touch pending"},
      {"two fingers", 0.1, {{2, at}, {3, at + Point{200, 0}}}, true, {E::tap(at)}, "2 Fingers"},
      {"before the release: the clock stepped back", -0.01, {{2, at}}, true, {E::tap(at)}, "Touch pending"},
  };
  // The pending tap is published before the new contact is followed whenever the touch cannot
  // double it. That happens at 20 points (the radius is exclusive), at exactly 0.3 s, with two
  // fingers, or with a clock earlier than the release. A touch at 19.9 points and 0.29 s becomes
  // the second tap instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.settings.enableTap.set(c.tapOn);
    down(d);
    d.lift();  // a tap released at time 0
    d.now = c.delay;
    d.step(c.frame);
    EXPECT_EQ(d.take(), c.expected);
    EXPECT_EQ(d.status(), c.status);
    // The new contact is followed on its own, with nothing left of the first tap.
    if (const auto* fresh = d.state.as<DirectTouchPendingState>()) {
      EXPECT_EQ(fresh->id, 2);
      EXPECT_EQ(fresh->start, c.frame.front().second);
      EXPECT_EQ(fresh->startedAt, d.now);
    }
    if (d.state.is<DirectSecondTapState>()) {
      // The second-tap state has no timer; it resolves only on its own lift or motion.
      EXPECT_FALSE(d.state.scheduledActionAt());
    }
    if (const auto* two = d.state.as<TwoFingerState>()) {
      // The published tap was the old touch's, so the new pair keeps its own chance of a
      // two-finger tap.
      EXPECT_FALSE(two->suppressTapOnRelease);
    }
  }

  // A classic touch far away: the pending tap comes before the new touch's pointer move.
  StateDriver d;
  down(d);
  d.lift();
  d.ctx.singleFingerBehavior = Behavior::classic;
  d.now = 0.1;
  const Point far = at + Point{300, 0};
  d.step({{2, far}});
  // The tap comes first, so a listener sees it before the pointer moves away from where it
  // happened.
  EXPECT_EQ(d.take(), (Events{E::tap(at), E::mouseMove(far)}));
  EXPECT_EQ(d.status(), "1 Finger");
}

// The second touch lands 10 points from the tap. If it wanders no more than 12 points it ends as
// one double tap at its lift point. Once it passes 12.5 points it ends with nothing, and the first
// tap is not published afterwards either.
TEST(DirectTouchStates, ASecondTouchNearbyEndsAsExactlyOneDoubleTapWhereItLifted) {
  struct Case {
    const char* name;
    std::vector<Point> moves;  // of the second touch, after it touched down 10 points from the tap
    Events expected;
  };
  const Point second = kStart + Point{0, 10};
  const Case cases[] = {
      {"still", {}, {E::doubleTap(second)}},
      {"wandering within the tolerance", {second + Point{12, 0}, second + Point{4, 0}},
       {E::doubleTap(second + Point{4, 0})}},
      {"wandered beyond the tolerance and back", {second + Point{12.5, 0}, second + Point{2, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    down(d);
    d.after(0.1);
    d.lift();
    d.after(0.1);
    d.step({{2, second}});
    EXPECT_EQ(d.status(), "Double tap pending");
    move(d, c.moves, 0.05, 2);
    d.after(0.1);
    d.lift();
    EXPECT_EQ(d.take(), c.expected);
    EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
    EXPECT_FALSE(d.state.scheduledActionAt());  // no tap of the first touch comes later
  }
}

// 9 points records a candidate, and 10 is one point onward, which confirms it. Only navigation
// with drags on turns that into a selection drag starting at kStart. Otherwise the touch ends
// silently as "Touch complete".
TEST(DirectTouchStates, ConfirmedMotionOnTheSecondTouchIsASelectionDragOnlyWhenNavigating) {
  struct Case {
    const char* name;
    Behavior behavior;
    bool dragOn;
    bool selects;
  };
  const Case cases[] = {
      {"navigation", Behavior::directNavigation, true, true},
      {"navigation, drag off", Behavior::directNavigation, false, false},
      {"file object", Behavior::directObject, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.ctx.singleFingerBehavior = c.behavior;
    d.settings.enableDrag.set(c.dragOn);
    d.state = DirectSecondTapState{.id = 2, .start = kStart, .current = kStart};
    d.step({{2, right(9)}});
    EXPECT_TRUE(d.take().empty());
    EXPECT_EQ(d.status(), "Double tap pending");
    d.step({{2, right(10)}});
    if (!c.selects) {
      EXPECT_TRUE(d.take().empty());
      EXPECT_EQ(d.status(), "Touch complete");
      continue;
    }
    EXPECT_EQ(d.take(), (Events{E::selectionDragBegan(kStart), E::dragChanged(right(10), {10, 0})}));
    EXPECT_EQ(d.status(), "Drag");
    EXPECT_TRUE(d.state.hasCommittedMotion());
    d.step({{2, right(13)}});
    d.lift();
    // Once dragging, each frame publishes its delta from the last published position: right(13)
    // minus right(10) is (3, 0).
    EXPECT_EQ(d.take(), (Events{E::dragChanged(right(13), {3, 0}), E::dragEnded(right(13))}));
    EXPECT_TRUE(d.state.is<IdleState>());
  }
}

// The hook records each prepared point and how many events were already published, so the order of
// preparation and publishing can be checked.
TEST(DirectTouchStates, EarlyMotionScrollsFromTheStartOnceTheNextFrameMovesOnInTheSameDirection) {
  StateDriver d;
  std::vector<Point> prepared;
  std::size_t publishedBeforePreparing = 0;
  d.ctx.prepareDirectScrollTarget = [&](Point p) {
    prepared.push_back(p);
    publishedBeforePreparing = d.events.size();
  };
  down(d);
  move(d, {kStart + Point{0, 9}});
  const auto* pending = d.state.as<DirectTouchPendingState>();
  ASSERT_NE(pending, nullptr) << d.status();
  ASSERT_TRUE(pending->candidate.has_value());
  EXPECT_EQ(pending->candidate->point, (kStart + Point{0, 9}));
  // This 0.25-point step does not confirm the candidate, but it replaces it, which is why 9.75
  // below is exactly the 0.5-point step.
  move(d, {kStart + Point{0, 9.25}});  // a quarter point on: not yet
  EXPECT_TRUE(d.take().empty());
  EXPECT_TRUE(prepared.empty());
  EXPECT_EQ(d.status(), "Touch pending");

  move(d, {kStart + Point{0, 9.75}});  // exactly the confirmation step beyond the last candidate
  // The scroll target is prepared once, at the start point, before either scroll event is
  // published.
  EXPECT_EQ(prepared, std::vector<Point>{kStart});
  EXPECT_EQ(publishedBeforePreparing, 0u);
  // The first change carries the whole travel from the start (0, 9.75), so nothing moved during
  // the candidate phase is lost.
  EXPECT_EQ(d.take(), (Events{E::scrollBegan(kStart), E::scrollChanged(kStart, 0, 9.75)}));
  EXPECT_EQ(d.status(), "1-Scroll");
  EXPECT_TRUE(d.state.hasCommittedMotion());

  move(d, {kStart + Point{3, 10.75}});
  d.lift();
  // Later changes are per-frame deltas: (3, 10.75) minus (0, 9.75) is (3, 1).
  EXPECT_EQ(d.take(), (Events{E::scrollChanged(kStart, 3, 1), E::scrollEnded(kStart)}));
  EXPECT_TRUE(d.state.is<IdleState>());
}

// Each frame that does not confirm the candidate replaces it while it stays at least 8 points from
// the start. Going from 10 back to 9 records 9, and 9.5 then confirms it. Sideways travel and a
// 0.25-point step do not confirm. Returning inside 8 points forgets the candidate, so 11
// afterwards only records a new one.
TEST(DirectTouchStates, OnlyTravelOnwardFromTheCandidateConfirmsIt) {
  struct Case {
    const char* name;
    std::vector<Point> path;
    double committedTravel;  // 0: nothing committed
  };
  const Case cases[] = {
      {"backward, still beyond the motion distance", {right(10), right(9)}, 0},
      {"backward, then onward from where it went back", {right(10), right(9), right(9.5)}, 9.5},
      {"sideways", {right(10), kStart + Point{10, 3}}, 0},
      {"short of the confirmation step", {right(10), right(10.25)}, 0},
      {"back inside the motion distance forgets the candidate", {right(10), right(5), right(11)}, 0},
      {"pausing on the candidate, then onward", {right(10), right(10), right(10.5)}, 10.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    down(d);
    move(d, c.path);
    if (c.committedTravel == 0) {
      EXPECT_TRUE(d.take().empty());
      const auto* pending = d.state.as<DirectTouchPendingState>();
      ASSERT_NE(pending, nullptr) << d.status();
      const auto& candidate = pending->candidate;
      // The candidate is checked only where the last frame lies at least 8 points from the start;
      // inside that distance it was forgotten.
      if (distance(kStart, c.path.back()) >= 8) {
        ASSERT_TRUE(candidate.has_value());
        EXPECT_EQ(candidate->point, c.path.back());
      }
    } else {
      EXPECT_EQ(d.take(), (Events{E::scrollBegan(kStart), E::scrollChanged(kStart, c.committedTravel, 0)}));
    }
  }
}

// The choice uses the time of the candidate's first recording, 0.5 s inclusive, and not the time
// of the confirming frame at 0.8 s. A drag starts at kStart with the full 11 points of travel,
// while a scroll reports the same travel as a scroll change.
TEST(DirectTouchStates, MotionThatBeginsAfterTheHoldIsADragNotAScroll) {
  struct Case {
    const char* name;
    double movedAt;  // seconds: when travel first reached the motion distance
    bool drags;
  };
  const Case cases[] = {
      {"moved early, then paused past the hold", 0.1, false},
      {"moved just before the hold", 0.49, false},
      {"moved exactly at the hold", 0.5, true},
      {"moved after the hold", 0.6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    down(d);
    d.now = c.movedAt;
    d.step({{1, right(10)}});
    d.now = 0.7;
    d.step({{1, right(10)}});  // resting on the candidate does not make it newer
    d.now = 0.8;
    d.step({{1, right(11)}});
    const Events expected = c.drags ? Events{E::dragBegan(kStart), E::dragChanged(right(11), {11, 0})}
                                    : Events{E::scrollBegan(kStart), E::scrollChanged(kStart, 11, 0)};
    EXPECT_EQ(d.take(), expected);
    EXPECT_EQ(d.status(), c.drags ? "Drag" : "1-Scroll");
  }
}

// The hold timer at 0.5 s publishes nothing, changes the status and schedules the menu at 1.0 s.
// Motion after it confirms at 11 points and becomes a drag from the start, carrying the full (11,
// 0).
TEST(DirectTouchStates, AHeldTouchShowsHoldToDragThenDragsFromItsStart) {
  StateDriver d;
  down(d);
  runTimer(d);
  EXPECT_EQ(d.now, 0.5);
  EXPECT_EQ(d.status(), "Hold to drag");
  EXPECT_EQ(d.state.scheduledActionAt(), 1.0);
  EXPECT_TRUE(d.take().empty());

  move(d, {right(10), right(11)});
  EXPECT_EQ(d.take(), (Events{E::dragBegan(kStart), E::dragChanged(right(11), {11, 0})}));
  EXPECT_EQ(d.status(), "Drag");
  move(d, {right(11), right(14)});  // a frame that does not move publishes nothing
  d.lift();
  EXPECT_EQ(d.take(), (Events{E::dragChanged(right(14), {3, 0}), E::dragEnded(right(14))}));
  EXPECT_TRUE(d.state.is<IdleState>());
}

// Travel of 3 points stays under the motion distance, so both timers still fire. Once the menu
// opens the state reports committed motion and swallows everything, including a 200-point move and
// a second finger, until the empty frame.
TEST(DirectTouchStates, HeldStillTheMenuOpensAtOneSecondThenNothingIsPublishedUntilAllLift) {
  StateDriver d;
  int commits = 0;
  d.ctx.commitFileAction = [&] { ++commits; };
  down(d);
  d.now = 0.3;
  d.state = d.state.performScheduledAction(d.ctx);  // early: nothing changes
  EXPECT_EQ(d.status(), "Touch pending");
  runTimer(d);
  d.step({{1, right(3)}});  // small travel keeps the hold
  runTimer(d);
  EXPECT_EQ(d.now, 1.0);
  EXPECT_EQ(d.take(), Events{E::contextMenu(kStart)});
  EXPECT_EQ(d.status(), "Menu opened");
  EXPECT_TRUE(d.state.hasCommittedMotion());
  // commitFileAction is left untouched on navigation; only file objects commit, as the behaviour
  // table below shows.
  EXPECT_EQ(commits, 0);  // not a file action

  move(d, {right(200), kStart});
  d.step({{1, kStart}, {2, right(100)}});
  d.step({{2, right(100)}});
  EXPECT_TRUE(d.take().empty());
  EXPECT_EQ(d.status(), "Menu opened");
  d.lift();
  EXPECT_TRUE(d.take().empty());
  EXPECT_TRUE(d.state.is<IdleState>());
}

// Reaching 8 points once is enough. Returning to the start does not restart the timers, so a late
// timer run does nothing.
TEST(DirectTouchStates, MotionStopsTheHoldAndMenuTimers) {
  StateDriver d;
  down(d);
  move(d, {right(8), kStart});  // back where it started, but it has moved
  EXPECT_FALSE(d.state.scheduledActionAt());
  d.now = 1.0;
  d.state = d.state.performScheduledAction(d.ctx);
  EXPECT_TRUE(d.take().empty());
  EXPECT_EQ(d.status(), "Touch pending");
}

// For a file object the menu moment is objectPressDuration, set here to 0.7, whether reached by
// the timer or by a release at that moment, and commitFileAction runs once before the menu event.
// For navigation the timers still give 0.5 then 1.0, and a release at 0.7 publishes the menu at
// the lift without committing.
TEST(DirectTouchStates, TheMenuMomentAndCommitFollowTheBehaviour) {
  struct Case {
    const char* name;
    Behavior behavior;
    std::optional<double> releaseAt;  // none: held until the timers open the menu
    double menuAt;
    int commits;
  };
  const Case cases[] = {
      {"file object, timer", Behavior::directObject, std::nullopt, 0.7, 1},
      {"file object, released at the press duration", Behavior::directObject, 0.7, 0.7, 1},
      {"navigation, timers", Behavior::directNavigation, std::nullopt, 1.0, 0},
      {"navigation, released between hold and menu", Behavior::directNavigation, 0.7, 0.7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.ctx.objectPressDuration = 0.7;  // unlike the 0.5 s navigation hold
    std::vector<std::size_t> publishedAtCommit;
    d.ctx.commitFileAction = [&] { publishedAtCommit.push_back(d.events.size()); };
    down(d, c.behavior);
    if (c.releaseAt) {
      d.now = *c.releaseAt;
      d.lift();
    } else {
      while (d.state.is<DirectTouchPendingState>()) runTimer(d);
    }
    EXPECT_EQ(d.now, c.menuAt);
    EXPECT_EQ(d.take(), Events{E::contextMenu(kStart)});
    // Committed before the menu is published, and only for a file object.
    EXPECT_EQ(publishedAtCommit, std::vector<std::size_t>(static_cast<std::size_t>(c.commits), 0));
    if (c.releaseAt) {
      EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
    } else if (c.behavior == Behavior::directObject) {
      const auto* menu = d.state.as<DirectObjectMenuState>();
      ASSERT_NE(menu, nullptr) << d.status();
      EXPECT_EQ(menu->id, 1);
      EXPECT_EQ(menu->start, kStart);
      EXPECT_TRUE(menu->committedMotion);
      EXPECT_FALSE(menu->candidate);
      EXPECT_EQ(d.status(), "Drag or choose a menu action");
    } else {
      EXPECT_EQ(d.status(), "Menu opened");
    }
  }
}

// The dead band is 0.1 points per axis, inclusive, and is measured from the previous frame. Four
// steps of 0.05 therefore never add up to a publication, and the change that does pass carries
// only its own frame's delta, q minus p, not the distance from right(20).
TEST(DirectTouchStates, ScrollFramesInsideTheDeadBandPublishNothingAndDoNotAddUp) {
  StateDriver d;
  d.state = DirectScrollingState{.id = 1, .anchor = kStart, .current = right(20)};
  Point p = right(20);
  for (int i = 0; i < 4; ++i) {
    p = p + Point{0.05, -0.05};
    d.step({{1, p}});
  }
  EXPECT_TRUE(d.take().empty());  // 0.2 points on each axis in all
  const Point q = p + Point{0.05, 0.25};
  d.step({{1, q}});  // one axis beyond the band carries both
  EXPECT_EQ(d.take(), Events{E::scrollChanged(kStart, q.x - p.x, q.y - p.y)});

  // Exactly the band on one axis is still inside it.
  StateDriver edge;
  edge.state = DirectScrollingState{.id = 1, .anchor = kStart, .current = {0, 500}};
  edge.step({{1, {0.1, 500}}});
  EXPECT_TRUE(edge.take().empty());
  edge.step({{1, {0.1, 500.125}}});
  EXPECT_EQ(edge.take(), Events{E::scrollChanged(kStart, 0, 0.125)});
}

// A lift ends a scroll cleanly, while losing the contact, switching scroll off or adding fingers
// cancels it. A drag always ends at its current point. The setting that does not belong to the
// running motion leaves it going. Extra fingers hand over to the matching N-finger state.
TEST(DirectTouchStates, ScrollsAndDragsCloseOnLiftLostContactSwitchedOffSettingOrMoreFingers) {
  const Point current = right(20);
  const GestureState scrolling = DirectScrollingState{.id = 1, .anchor = kStart, .current = current};
  const GestureState dragging = DirectDraggingState{.id = 1, .current = current};
  struct Case {
    const char* name;
    GestureState from;
    Setting<bool> TouchSettings::*switchedOff;
    GestureFrame frame;
    Events expected;
    const char* status;
  };
  const Case cases[] = {
      {"scroll, lift", scrolling, nullptr, {}, {E::scrollEnded(kStart)}, "Idle"},
      {"scroll, other contact", scrolling, nullptr, {{2, current}}, {E::scrollCancelled(kStart)}, "Touch complete"},
      {"scroll, scrolling off", scrolling, &TouchSettings::enableScroll, {{1, right(30)}},
       {E::scrollCancelled(kStart)}, "Touch complete"},
      {"scroll, dragging off", scrolling, &TouchSettings::enableDrag, {{1, right(30)}},
       {E::scrollChanged(kStart, 10, 0)}, "1-Scroll"},
      {"scroll, second finger", scrolling, nullptr, {{1, current}, {2, right(200)}},
       {E::scrollCancelled(kStart)}, "2 Fingers"},
      {"scroll, two more fingers", scrolling, nullptr, {{1, current}, {2, right(200)}, {3, right(300)}},
       {E::scrollCancelled(kStart)}, "3 Fingers"},
      {"drag, lift", dragging, nullptr, {}, {E::dragEnded(current)}, "Idle"},
      {"drag, other contact", dragging, nullptr, {{2, current}}, {E::dragEnded(current)}, "Touch complete"},
      {"drag, dragging off", dragging, &TouchSettings::enableDrag, {{1, right(30)}}, {E::dragEnded(current)},
       "Touch complete"},
      {"drag, scrolling off", dragging, &TouchSettings::enableScroll, {{1, right(30)}},
       {E::dragChanged(right(30), {10, 0})}, "Drag"},
      {"drag, second finger", dragging, nullptr, {{1, current}, {2, right(200)}}, {E::dragEnded(current)},
       "2 Fingers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.ctx.singleFingerBehavior = Behavior::directNavigation;
    d.state = c.from;
    // A pointer to the member picks which setting the row switches off; null leaves every setting
    // on.
    if (c.switchedOff) (d.settings.*c.switchedOff).set(false);
    d.step(c.frame);
    EXPECT_EQ(d.take(), c.expected);
    EXPECT_EQ(d.status(), c.status);
    // Lifting the fingers of a motion that ended must not also give a two-finger tap.
    if (const auto* two = d.state.as<TwoFingerState>()) {
      EXPECT_TRUE(two->suppressTapOnRelease);
    }
    if (d.state.is<ConsumedDirectContactsState>()) {
      // The consumed state ignores new contacts and publishes nothing until an empty frame returns
      // it to Idle.
      d.step({{2, right(300)}, {3, right(400)}});
      d.lift();
      EXPECT_TRUE(d.take().empty());
      EXPECT_TRUE(d.state.is<IdleState>());
    }
  }
}

// The setting is switched off after the candidate is recorded, so the frame that would confirm it
// as a scroll (at 0.1 s) or a drag (at 0.6 s) ends the touch instead. Everything after that stays
// silent until the lift.
TEST(DirectTouchStates, ASwitchedOffSettingEndsTheTouchWhereItWouldCommit) {
  struct Case {
    const char* name;
    Setting<bool> TouchSettings::*switchedOff;
    double movedAt;
  };
  const Case cases[] = {
      {"scrolling off, early motion", &TouchSettings::enableScroll, 0.1},
      {"dragging off, motion after the hold", &TouchSettings::enableDrag, 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    down(d);
    d.now = c.movedAt;
    d.step({{1, right(10)}});
    (d.settings.*c.switchedOff).set(false);
    move(d, {right(11)});
    EXPECT_EQ(d.status(), "Touch complete");
    move(d, {right(40)});
    d.lift();
    EXPECT_TRUE(d.take().empty());
    EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
  }
}

// Before any motion, more fingers hand over silently and clear the stroke tracker. Two fingers
// seed the TwoFingerState from this frame with the lower id (3) first. The midpoint is (1050, 550)
// and the angle is atan2 of a minus b. Tap suppression stays off.
TEST(DirectTouchStates, BeforeMotionMoreFingersHandOverWithoutTapSuppression) {
  const Point a{1100, 600};  // contact 7
  const Point b{1000, 500};  // contact 3: the lower id comes first
  struct Case {
    const char* name;
    GestureState from;
    GestureFrame frame;
    const char* status;
  };
  const GestureState pending = DirectTouchPendingState{.id = 7, .start = a, .current = a};
  const GestureState secondTap = DirectSecondTapState{.id = 7, .start = a, .current = a};
  const Case cases[] = {
      {"pending, two fingers", pending, {{7, a}, {3, b}}, "2 Fingers"},
      {"second tap, two fingers", secondTap, {{7, a}, {3, b}}, "2 Fingers"},
      {"pending, three fingers", pending, {{7, a}, {3, b}, {4, right(300)}}, "3 Fingers"},
      {"second tap, four fingers", secondTap, {{7, a}, {3, b}, {4, right(300)}, {5, right(400)}}, "4 Fingers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.ctx.singleFingerBehavior = Behavior::directNavigation;
    d.now = 2;
    // A recorded point, so the handover can be seen to clear the tracker's path and start time.
    d.ctx.strokeTracker.append(a);
    d.state = c.from;
    d.step(c.frame);
    EXPECT_TRUE(d.take().empty());
    EXPECT_EQ(d.status(), c.status);
    EXPECT_TRUE(d.ctx.strokeTracker.path.empty());
    EXPECT_FALSE(d.ctx.strokeTracker.startTime);
    if (const auto* two = d.state.as<TwoFingerState>()) {
      EXPECT_FALSE(two->suppressTapOnRelease);
      EXPECT_EQ(two->prev, c.frame);
      EXPECT_DOUBLE_EQ(two->startDist, distance(a, b));
      EXPECT_EQ(two->prevDist, two->startDist);
      EXPECT_EQ(two->startTime, 2);
      EXPECT_EQ(two->startCenter, (Point{1050, 550}));
      EXPECT_DOUBLE_EQ(two->prevAngle, std::atan2(a.y - b.y, a.x - b.x));
      EXPECT_EQ(two->gesture, TwoFingerState::Mode::undecided);
    }
  }
}

// A frame holding only some other id means contact 1 was lost. The touch becomes "Touch complete"
// without committed motion, and later moves and extra fingers leave it so until everything lifts.
TEST(DirectTouchStates, ALostContactRestsSilentlyUntilEveryFingerLifts) {
  const GestureState pending = DirectTouchPendingState{.id = 1, .start = kStart, .current = kStart};
  const GestureState secondTap = DirectSecondTapState{.id = 1, .start = kStart, .current = kStart};
  for (const auto& from : {pending, secondTap}) {
    SCOPED_TRACE(from.statusDescription());
    StateDriver d;
    d.ctx.singleFingerBehavior = Behavior::directNavigation;
    d.state = from;
    d.step({{2, kStart}});
    EXPECT_EQ(d.status(), "Touch complete");
    EXPECT_FALSE(d.state.hasCommittedMotion());
    move(d, {right(50), right(100)}, 0.5, 2);
    d.step({{2, right(100)}, {3, right(200)}});
    EXPECT_EQ(d.status(), "Touch complete");
    d.lift();
    EXPECT_TRUE(d.take().empty());
    EXPECT_TRUE(d.state.is<IdleState>());
  }
}

// Each row starts 100 points from an edge, or mid-screen. A swipe needs a start inside the
// 125-point zone, the boundary itself not counting, and 100 points of travel inward: 200 counts
// and 199.9 does not. A touch moving for two seconds mid-screen still publishes nothing.
TEST(DirectTouchStates, OnAFileObjectEarlyMotionIsOnlyEverAnEdgeSwipe) {
  // 2000-point screen: zones of 125 points, a reach of 100 points at the default factor.
  struct Case {
    const char* name;
    Point start;
    std::vector<double> xs;  // frames along the start's row
    double interval;
    bool edgesOn;
    Events expected;
  };
  const Case cases[] = {
      {"inside the left zone, exactly the reach", {100, 500}, {110, 120, 200}, 0.05, true,
       {E::edgeSwipeFromLeft()}},
      {"inside the left zone, just short of the reach", {100, 500}, {110, 120, 199.9}, 0.05, true, {}},
      {"at the left zone's boundary", {125, 500}, {135, 145, 300}, 0.05, true, {}},
      {"inside the right zone, then on", {1900, 500}, {1890, 1880, 1790, 1700, 1600}, 0.05, true,
       {E::edgeSwipeFromRight()}},
      {"inside the left zone, edge gestures off", {100, 500}, {110, 120, 300}, 0.05, false, {}},
      {"mid-screen, moving for two seconds", {1000, 500}, {1010, 1100, 1200, 1300, 1400, 1500, 1600}, 0.3, true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.settings.enableEdgeGestures.set(c.edgesOn);
    down(d, Behavior::directObject, c.start);
    // One frame per call, so each x is reached interval seconds after the one before.
    for (const double x : c.xs) move(d, {Point{x, c.start.y}}, c.interval);
    EXPECT_EQ(d.take(), c.expected);
    // Never a scroll or a drag: the touch is followed until it lifts.
    EXPECT_EQ(d.status(), c.expected.empty() ? "Touch pending" : "Touch complete");
    d.lift();
    EXPECT_TRUE(d.take().empty());
    EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
  }
}

// The click is published at the start, not at the 5-point lift point. Its sample records the 125
// ms press and the 400 ms system interval taken from objectDoubleClickInterval. The touch then
// waits for a second click unless double taps are off or the submission check answers false. With
// taps off there is no click and no sample, yet it still waits, with firstDelivered false.
TEST(DirectTouchStates, AFirstFileClickIsPublishedAtTheStartSampledAndMayBeDoubled) {
  struct Case {
    const char* name;
    bool tap, doubleTap;
    std::optional<bool> submitted;  // none: no submission check installed
    bool identity;
    bool clicks;
    bool waitsForSecond;
  };
  const Case cases[] = {
      {"submitted", true, true, true, true, true, true},
      {"no submission check, no identity", true, true, std::nullopt, false, true, true},
      {"not submitted", true, true, false, true, true, false},
      {"taps off", false, true, false, true, false, true},
      {"double taps off", true, false, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.settings.enableTap.set(c.tap);
    d.settings.enableDoubleTap.set(c.doubleTap);
    d.ctx.objectDoubleClickInterval = 0.4;
    TouchInteractionScope scope;
    scope.applicationID = "files";
    scope.windowID = 9;
    d.ctx.interactionScope = scope;
    // Only whether an identity is present matters here; it shows up as nativeFileIdentityPresent
    // in the sample.
    if (c.identity) d.ctx.fileObjectIdentity = std::make_shared<FileObjectMenuIdentity>();
    std::vector<Sample> samples;
    d.ctx.observeFileClick = [&](const Sample& s) { samples.push_back(s); };
    // With no check installed the click counts as submitted, as the second row shows.
    if (c.submitted) d.ctx.fileClickSubmissionSucceeded = [&] { return *c.submitted; };
    down(d, Behavior::directObject);
    move(d, {right(5)});
    d.now = 0.125;
    d.lift();

    EXPECT_EQ(d.take(), c.clicks ? Events{E::objectClick(kStart, 1)} : Events{});
    const std::vector<Sample> expectedSamples =
        c.clicks ? std::vector<Sample>{Sample{.count = 1,
                                              .pressMilliseconds = 125,
                                              .previousReleaseGapMilliseconds = std::nullopt,
                                              .systemDoubleClickMilliseconds = 400,
                                              .nativeFileIdentityPresent = c.identity,
                                              .anchorRehitVerified = false}}
                 : std::vector<Sample>{};
    EXPECT_EQ(samples, expectedSamples);
    if (!c.waitsForSecond) {
      EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
      continue;
    }
    const auto* after = d.state.as<DirectObjectAfterTapState>();
    ASSERT_NE(after, nullptr) << d.status();
    EXPECT_EQ(after->at, kStart);
    EXPECT_EQ(after->time, 0.125);
    EXPECT_EQ(after->firstDelivered, c.tap);
    EXPECT_EQ(after->scope, d.ctx.interactionScope);
    EXPECT_EQ(after->identity, d.ctx.fileObjectIdentity);
    EXPECT_EQ(d.status(), "Idle");
  }
}

// The second click lifts at 1.125 s after a press at 1.0 s, so the press lasted 125 ms and the gap
// from the 0.75 s release is 250 ms. It is published at the stored anchor, or at kStart without
// one. It counts as objectClick 2 when the first click was delivered, otherwise as a plain double
// tap. With double taps off it publishes nothing and records no sample.
TEST(DirectTouchStates, ASecondFileClickCompletesAtTheFirstClicksAnchor) {
  const Point anchor{990, 495};
  struct Case {
    const char* name;
    bool firstDelivered;
    std::optional<Point> anchor;
    std::optional<double> previousRelease;
    bool verified;
    bool doubleTapOn;
    Events expected;
    std::optional<std::int64_t> gapMilliseconds;
  };
  const Case cases[] = {
      {"first click delivered", true, anchor, 0.75, true, true, {E::objectClick(anchor, 2)}, 250},
      {"first click not delivered", false, anchor, 0.75, false, true, {E::doubleTap(anchor)}, 250},
      {"no anchor, no previous release", true, std::nullopt, std::nullopt, false, true,
       {E::objectClick(kStart, 2)}, std::nullopt},
      {"double taps off", true, anchor, 0.75, true, false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    d.settings.enableDoubleTap.set(c.doubleTapOn);
    d.ctx.singleFingerBehavior = Behavior::directObject;
    d.ctx.objectDoubleClickInterval = 0.4;
    std::vector<Sample> samples;
    d.ctx.observeFileClick = [&](const Sample& s) { samples.push_back(s); };
    d.now = 1.0;
    d.state = DirectTouchPendingState{.id = 2,
                                      .start = kStart,
                                      .startedAt = 1.0,
                                      .current = kStart,
                                      .objectClickCount = 2,
                                      .firstObjectClickDelivered = c.firstDelivered,
                                      .objectClickAnchor = c.anchor,
                                      .objectPreviousRelease = c.previousRelease,
                                      .objectAnchorVerified = c.verified,
                                      .holdDuration = 0.4,
                                      .menuDuration = 0.4};
    // 3 points of travel stay within the tap tolerance, so the lift still counts as a click.
    move(d, {right(3)}, 0.0625, 2);
    d.now = 1.125;
    d.lift();
    EXPECT_EQ(d.take(), c.expected);
    EXPECT_TRUE(d.state.is<IdleState>()) << d.status();
    if (!c.doubleTapOn) {
      EXPECT_TRUE(samples.empty());
      continue;
    }
    EXPECT_EQ(samples, (std::vector<Sample>{Sample{.count = 2,
                                                   .pressMilliseconds = 125,
                                                   .previousReleaseGapMilliseconds = c.gapMilliseconds,
                                                   .systemDoubleClickMilliseconds = 400,
                                                   .nativeFileIdentityPresent = false,
                                                   .anchorRehitVerified = c.verified}}));
  }
}

}  // namespace
}  // namespace orvelo
