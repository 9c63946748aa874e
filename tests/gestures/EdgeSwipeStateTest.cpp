/*
 * Tests for the edge swipe state: which points fall in an edge zone, when inward travel becomes a
 * swipe event, and which state takes over after a swipe, a give-up, a tap or a second finger.
 * EdgeHarness drives one state at a time through handle, with a clock the context reads through a
 * lambda, and records every published event through a bus subscription. The last test runs whole
 * touches from idle through StateDriver, so the states hand over to each other as they do in use.
 */
#include "gestures/EdgeSwipeState.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"
#include "settings/TouchSettings.h"
#include "StateDriver.h"

namespace orvelo {
namespace {

using Edge = EdgeSwipeState::Edge;

// A 1000 × 600 screen with the default factors: edge zones 40 points wide, a reach of 50 points.
struct EdgeHarness {
  // The clock the context reads; move and lift advance it before calling handle, so elapsed times
  // are the sums of the dt values.
  double now = 10;
  TouchSettings settings{KeyValueStore::inMemory()};
  GestureContext ctx{settings, [this] { return now; }, 0.5};
  Rect screen{0, 0, 1000, 600};
  std::vector<GestureEvent> events;
  // The token keeps the subscription alive; events holds every published event in order, and tests
  // compare the whole vector.
  GestureBus::Token token = ctx.bus->subscribe([this](const GestureEvent& event) { events.push_back(event); });

  GestureState start(Edge edge, Point at) {
    // Builds the state directly, without a touch-down frame, stamped with the current clock.
    return EdgeSwipeState{.startPos = at, .startTime = now, .edge = edge, .screenRect = screen};
  }
  // Steps `state` with one contact at `to`, `dt` seconds later.
  GestureState move(const GestureState& state, Point to, double dt) {
    now += dt;
    return state.handle(GestureFrame{{1, to}}, screen, ctx);
  }
  GestureState lift(const GestureState& state, double dt) {
    now += dt;
    // An empty frame means every contact has lifted.
    return state.handle(GestureFrame{}, screen, ctx);
  }
};

// With the default 40-point zones on a display starting at x = 1000, left covers up to 1040
// exclusive and right starts after 1960 exclusive; x = 20 lies left of the display yet still
// counts as left. With a factor of 0.1 the zones become 100 points wide, so 1090 and 1910 fall
// inside.
TEST(EdgeSwipeState, ZonesAreStrictlyInsideTheScreenWidthTimesTheFactor) {
  TouchSettings settings{KeyValueStore::inMemory()};
  const Rect screen{1000, 0, 1000, 600};  // a second display: its own left side counts
  struct Case {
    double x;
    std::optional<Edge> edge;
  };
  const Case cases[] = {{1000, Edge::left}, {1039.9, Edge::left}, {1040, std::nullopt}, {1500, std::nullopt},
                        {1960, std::nullopt}, {1960.1, Edge::right}, {2000, Edge::right}, {20, Edge::left}};
  for (const auto& c : cases) {
    EXPECT_EQ(EdgeSwipeState::zoneContaining({c.x, 300}, screen, settings), c.edge) << c.x;
  }
  settings.edgeZoneFactor.set(0.1);
  EXPECT_EQ(EdgeSwipeState::zoneContaining({1090, 300}, screen, settings), Edge::left);
  EXPECT_EQ(EdgeSwipeState::zoneContaining({1910, 300}, screen, settings), Edge::right);
}

// The reach is 50 points inward: 10 to 60 is exactly 50 and is a swipe, 59.9 is not. The diagonal
// case goes 60 inward and 45 vertically, inside the vertical limit. On the 0.9 s frame the reach
// is met, and that still counts as a swipe.
TEST(EdgeSwipeState, InwardTravelOfTheReachIsASwipe) {
  struct Case {
    const char* what;
    Edge edge;
    Point start;
    Point to;
    double dt;
    bool swipe;
  };
  const Case cases[] = {
      {"left, exactly the reach", Edge::left, {10, 300}, {60, 300}, 0.1, true},
      {"left, just short", Edge::left, {10, 300}, {59.9, 300}, 0.1, false},
      {"left, outward", Edge::left, {60, 300}, {10, 300}, 0.1, false},
      {"right, exactly the reach", Edge::right, {990, 300}, {940, 300}, 0.1, true},
      {"right, outward", Edge::right, {940, 300}, {990, 300}, 0.1, false},
      {"right, diagonal within the vertical reach", Edge::right, {990, 300}, {930, 345}, 0.1, true},
      {"left, reached on a frame after 0.8 s", Edge::left, {10, 300}, {70, 300}, 0.9, true},
  };
  for (const auto& c : cases) {
    EdgeHarness h;
    // Kept so the test can check that the following state starts at the time of the recognising
    // frame.
    const double before = h.now;
    const auto next = h.move(h.start(c.edge, c.start), c.to, c.dt);
    if (!c.swipe) {
      EXPECT_TRUE(h.events.empty()) << c.what;
      continue;
    }
    const GestureEvent expected = c.edge == Edge::left ? GestureEvent::edgeSwipeFromLeft()
                                                       : GestureEvent::edgeSwipeFromRight();
    EXPECT_EQ(h.events, std::vector<GestureEvent>{expected}) << c.what;
    // Classic: the rest of the touch only moves the pointer, from where the swipe was recognised.
    const auto* one = next.as<OneFingerState>();
    ASSERT_NE(one, nullptr) << c.what;
    EXPECT_EQ(one->startPos, c.to);
    EXPECT_EQ(one->currentPos, c.to);
    // The new one-finger state starts at the recognising frame's position and time, with drag,
    // stroke and tap all suppressed.
    EXPECT_EQ(one->startTime, before + c.dt);
    EXPECT_TRUE(one->suppressDrag && one->suppressStroke && one->suppressTap) << c.what;
  }
}

TEST(EdgeSwipeState, ASwipeEndsStrokeTrackingAndUnderDirectTouchConsumesTheTouch) {
  for (auto behavior : {GestureContext::Behavior::directNavigation, GestureContext::Behavior::directObject}) {
    EdgeHarness h;
    h.ctx.singleFingerBehavior = behavior;
    // Seeds the tracker so the test can show that the swipe clears it: empty path and no start
    // time.
    h.ctx.strokeTracker.append({990, 300});
    const auto next = h.move(h.start(Edge::right, {990, 300}), {900, 300}, 0.1);
    EXPECT_EQ(h.events, std::vector<GestureEvent>{GestureEvent::edgeSwipeFromRight()});
    EXPECT_TRUE(next.is<ConsumedDirectContactsState>());
    EXPECT_TRUE(h.ctx.strokeTracker.path.empty());
    EXPECT_FALSE(h.ctx.strokeTracker.startTime);
  }
}

// Vertical travel of 51 in either direction exceeds the 50-point reach, and 0.81 s exceeds
// kGiveUpAfter. Each case hands over to a one-finger state that keeps the original start position
// and time and suppresses nothing.
TEST(EdgeSwipeState, GivingUpContinuesAsAnOrdinaryTouchFromItsOwnStart) {
  struct Case {
    const char* what;
    Point to;
    double dt;
  };
  const Case cases[] = {
      {"vertical travel beyond the reach", {985, 351}, 0.1},
      {"vertical travel upward", {985, 249}, 0.1},
      {"longer than 0.8 s without the reach", {980, 300}, 0.81},
  };
  for (const auto& c : cases) {
    EdgeHarness h;
    const double began = h.now;
    const auto next = h.move(h.start(Edge::right, {990, 300}), c.to, c.dt);
    EXPECT_TRUE(h.events.empty()) << c.what;
    const auto* one = next.as<OneFingerState>();
    ASSERT_NE(one, nullptr) << c.what;
    EXPECT_EQ(one->startPos, (Point{990, 300})) << c.what;
    EXPECT_EQ(one->startTime, began) << c.what;
    EXPECT_EQ(one->currentPos, c.to) << c.what;
    EXPECT_FALSE(one->suppressDrag || one->suppressStroke || one->suppressTap) << c.what;
  }

  // At exactly 0.8 s the swipe still waits for its reach (from time 0, so that the elapsed time
  // is exact).
  EdgeHarness h;
  h.now = 0;
  // The give-up needs strictly more than kGiveUpAfter, so an elapsed time equal to it keeps
  // waiting.
  const auto waiting = h.move(h.start(Edge::right, {990, 300}), {980, 300}, EdgeSwipeState::kGiveUpAfter);
  EXPECT_TRUE(waiting.is<EdgeSwipeState>());
}

TEST(EdgeSwipeState, SmallMovesWaitAndRememberTheLastPosition) {
  EdgeHarness h;
  auto state = h.move(h.start(Edge::left, {10, 300}), {30, 320}, 0.1);
  // After 0.7 s the finger is 30 points inward and 30 down, under both reaches and under the time
  // limit. The state stays, updating lastPos and keeping startPos.
  state = h.move(state, {40, 330}, 0.6);  // 0.7 s in, 30 inward, 30 down
  const auto* edge = state.as<EdgeSwipeState>();
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->lastPos, (Point{40, 330}));
  EXPECT_EQ(edge->startPos, (Point{10, 300}));
  EXPECT_TRUE(h.events.empty());
}

// The tap is reported at the touch-down point, not the moved one. A move of about 11.2 points
// still taps, 15 points does not, 0.25 s held is too long, and a disabled tap setting suppresses
// it. Every case ends idle.
TEST(EdgeSwipeState, AQuickShortTouchIsATapAtItsStart) {
  struct Case {
    const char* what;
    std::optional<Point> moveTo;  // none: no frame between touch-down and lift
    double liftAfter;
    bool tapEnabled;
    bool tap;
  };
  const Case cases[] = {
      {"no later frame", std::nullopt, 0.1, true, true},
      {"moved a little", Point{20, 305}, 0.1, true, true},
      {"moved the tap movement", Point{25, 300}, 0.1, true, false},
      {"held the tap time", std::nullopt, 0.25, true, false},
      {"taps switched off", std::nullopt, 0.1, false, false},
  };
  for (const auto& c : cases) {
    EdgeHarness h;
    h.settings.enableTap.set(c.tapEnabled);
    GestureState state = h.start(Edge::left, {10, 300});
    double held = c.liftAfter;
    if (c.moveTo) {
      state = h.move(state, *c.moveTo, 0.05);
      // Subtracted so the whole touch lasts exactly liftAfter.
      held -= 0.05;
    }
    const auto next = h.lift(state, held);
    EXPECT_TRUE(next.is<IdleState>()) << c.what;
    const std::vector<GestureEvent> expected =
        c.tap ? std::vector<GestureEvent>{GestureEvent::tap({10, 300})} : std::vector<GestureEvent>{};
    EXPECT_EQ(h.events, expected) << c.what;
  }
}

TEST(EdgeSwipeState, ASecondFingerEndsStrokeTrackingAndLeavesTheEdge) {
  EdgeHarness h;
  h.ctx.strokeTracker.append({10, 300});
  // The second contact is far from the edge; the state leaves edge swipe handling, clears the
  // stroke tracker and publishes nothing.
  const auto next = h.start(Edge::left, {10, 300}).handle(GestureFrame{{1, {12, 300}}, {2, {400, 300}}}, h.screen, h.ctx);
  EXPECT_FALSE(next.is<EdgeSwipeState>());
  EXPECT_TRUE(h.ctx.strokeTracker.path.empty());
  EXPECT_TRUE(h.events.empty());
}

// Whole touches from idle: what follows the swipe until every finger has lifted.
TEST(EdgeSwipeState, AfterTheSwipeClassicTouchOnlyMovesThePointerAndDirectTouchIsSilent) {
  for (auto behavior : {GestureContext::Behavior::classic, GestureContext::Behavior::directNavigation}) {
    SCOPED_TRACE(toString(behavior));
    testing::StateDriver d;
    d.ctx.singleFingerBehavior = behavior;
    d.settings.enableDrag.set(true);
    d.settings.enableTap.set(true);
    // Derived from the driver's screen and settings, so the swipe lands exactly on the threshold
    // whatever the factor is.
    const double reach = d.screen.width() * d.settings.edgeSwipeFactor.get();
    d.step({{4, {10, 500}}});
    ASSERT_TRUE(d.state.is<EdgeSwipeState>());
    // Drains the events so far, leaving only what the swipe and the later frames publish.
    d.take();
    d.after(0.05);
    d.step({{4, {10 + reach, 500}}});
    EXPECT_EQ(d.take().back(), GestureEvent::edgeSwipeFromLeft());
    // A still, quick finger lifting here would be a tap if the touch started afresh.
    const Point end{10 + reach, 500};
    d.after(0.02);
    // Under classic behaviour each of the two further frames moves the pointer to end, and the
    // lift adds no tap. Under direct navigation none of these frames or the lift publishes
    // anything.
    d.step({{4, end}});
    d.after(0.02);
    d.step({{4, end}});
    d.after(0.02);
    d.lift();
    const bool classic = behavior == GestureContext::Behavior::classic;
    const std::vector<GestureEvent> expected =
        classic ? std::vector<GestureEvent>{GestureEvent::mouseMove(end), GestureEvent::mouseMove(end)}
                : std::vector<GestureEvent>{};
    EXPECT_EQ(d.take(), expected);
    EXPECT_TRUE(d.state.is<IdleState>());
  }
}

}  // namespace
}  // namespace orvelo
