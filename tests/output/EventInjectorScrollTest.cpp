// Scrolling of the event injector: the arithmetic of the posted deltas, the event fields, momentum
// on the main queue's virtual time, the native contact boundary and the direct scroll trace.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Logger.h"
#include "output/InjectorFixture.h"
#include "output/InteractionEventIdentity.h"

namespace orvelo {
namespace {

using testing::InjectorFixture;
using E = GestureEvent;
using Strings = std::vector<std::string>;

// Each case begins a scroll and feeds its updates, and only whole points are posted while the
// fraction carries into the next update: 3.4 posts 3 and keeps 0.4, then 0.4 + 0.6 posts 1. One
// axis is dropped when the other is more than four times larger: (10, 2) loses dy since 10 > 8,
// while (10, 3) keeps both since 10 ≤ 12. With multiplier 3, (2, 0.5) becomes (6, 1.5); 6 is not
// above 4 × 1.5, so both axes post as 6 and 1.
TEST(EventInjectorScroll, UpdatesPostWholePointsWithAxisLockAndDirection) {
  // NaN must discard the carried fraction: without that, 0.5 + 0.7 would reach 1.2 and post a
  // point, but the case expects nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Update {
    double dx, dy;
  };
  struct Case {
    std::string name;
    bool natural;
    double multiplier;
    std::vector<Update> updates;
    Strings posted;
  };
  // In the 32-bit case, 3e9 posts nothing and clears the 0.5, so only 0.7 + 0.4 = 1.1 adds up to a
  // posted point.
  const Case cases[] = {
      {"fractions carry over", true, 1, {{3.4, 0}, {0.6, 0}}, {"scroll phase 2 dx 3 dy 0", "scroll phase 2 dx 1 dy 0"}},
      {"fractions carry over, reversed", false, 1, {{3.4, 0}, {0.6, 0}},
       {"scroll phase 2 dx -3 dy 0", "scroll phase 2 dx -1 dy 0"}},
      {"less than a point posts nothing", true, 1, {{0.3, 0.2}}, {}},
      {"horizontal lock beyond four times the other axis", true, 1, {{10, 2}}, {"scroll phase 2 dx 10 dy 0"}},
      {"no lock at or below four times", true, 1, {{10, 3}}, {"scroll phase 2 dx 10 dy 3"}},
      {"vertical lock", true, 1, {{-1, -5}}, {"scroll phase 2 dx 0 dy -5"}},
      {"without natural scrolling the signs flip", false, 1, {{10, 3}}, {"scroll phase 2 dx -10 dy -3"}},
      {"the multiplier scales before the lock", true, 3, {{2, 0.5}}, {"scroll phase 2 dx 6 dy 1"}},
      {"NaN resets the remainders", true, 1, {{0.5, 0}, {nan, 0}, {0.7, 0}}, {}},
      {"a delta beyond 32 bits resets the remainders", true, 1, {{0.5, 0}, {3e9, 0}, {0.7, 0}, {0.4, 0}},
       {"scroll phase 2 dx 1 dy 0"}},
  };
  // A fresh fixture per case keeps carried fractions and settings from leaking between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    f.settings.naturalScroll.set(c.natural);
    f.settings.setScrollMultiplier(c.multiplier);
    f.inject(E::scrollBegan({100, 100}));
    EXPECT_EQ(f.take(), Strings{"scroll phase 1 dx 0 dy 0"});
    std::size_t reported = 0;
    for (const auto& u : c.updates) {
      // Only updates returning the scroll output are counted, so an update that posts nothing must
      // not report a scroll.
      if (f.inject(E::scrollChanged({100, 100}, u.dx, u.dy)) == TouchGestureOutput::scroll) ++reported;
    }
    EXPECT_EQ(f.take(), c.posted);
    EXPECT_EQ(reported, c.posted.size());
  }
}

TEST(EventInjectorScroll, EventsCarryPixelWheelsFixedPointAndPointDeltas) {
  InjectorFixture f;
  f.output->setModifierFlags(EventFlag::shift);
  f.inject(E::scrollBegan({640, 360}));
  // Clearing here leaves only the update's own event to inspect.
  f.output->clearRecords();
  // Axis 1 carries the vertical delta and axis 2 the horizontal one: the fixed-point deltas are a
  // tenth of the point deltas (-7 → -0.7, 25 → 2.5), and the wheel values are those tenths
  // truncated.
  f.inject(E::scrollChanged({650, 370}, 25, -7));
  ASSERT_EQ(f.output->posted().size(), 1u);
  const SynthEvent& e = f.output->posted().front();
  EXPECT_EQ(e.type, SynthEvent::Type::scrollWheel);
  EXPECT_EQ(e.units, ScrollUnit::pixel);
  EXPECT_TRUE(e.isContinuous);
  EXPECT_EQ(e.wheelCount, 2u);
  EXPECT_EQ(e.wheel1, 0);  // -0.7 truncated toward zero
  EXPECT_EQ(e.wheel2, 2);
  EXPECT_EQ(e.fixedPtDeltaAxis1, -0.7);
  EXPECT_EQ(e.fixedPtDeltaAxis2, 2.5);
  EXPECT_EQ(e.pointDeltaAxis1, -7);
  EXPECT_EQ(e.pointDeltaAxis2, 25);
  EXPECT_EQ(e.scrollPhase, 2);
  EXPECT_EQ(e.momentumPhase, 0);
  EXPECT_EQ(e.momentumOptionPhase, 0);
  EXPECT_EQ(e.location, Point(650, 370));
  // The posted event carries the identity the injector uses to recognise its own output.
  EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(e));
  // Without system input the injector's source follows no held modifier.
  EXPECT_EQ(e.flags, 0u);
  // A scroll event that cannot be created is not reported.
  f.output->refuseCreations(1);
  EXPECT_EQ(f.inject(E::scrollChanged({650, 370}, 25, 0)), std::nullopt);
}

// Momentum starts only with a decay strictly between 0 and 1, with momentum switched on, and with
// a last delta that is fast enough: length 3.6 from (3, 2) does not coast, length about 4.12 from
// (4, 1) does. With decay 0.05, the first tick of 5 × 0.05 = 0.25 is below half a point, so
// nothing is posted.
TEST(EventInjectorScroll, MomentumDecaysOnTheMainQueueAndEndsWithOneEndEvent) {
  struct Case {
    std::string name;
    double lastDx, lastDy;
    double decay;
    bool momentumOn;
    bool expectMomentum;
  };
  const Case cases[] = {
      {"decay 0.95 from 20", 20, 0, 0.95, true, true},
      {"decay 1.0 never starts", 20, 0, 1.0, true, false},
      {"decay 0 never starts", 20, 0, 0, true, false},
      {"a last delta of length 3.6 is too slow", 3, 2, 0.95, true, false},
      {"a last delta of (4, 1) coasts on", 4, 1, 0.95, true, true},
      {"momentum switched off", 20, 0, 0.95, false, false},
      {"a first tick below the threshold posts nothing", 5, 0, 0.05, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    f.settings.setMomentumDecay(c.decay);
    f.settings.setEnableMomentum(c.momentumOn);
    f.inject(E::scrollBegan({100, 100}));
    f.inject(E::scrollChanged({100, 100}, c.lastDx, c.lastDy));
    f.inject(E::scrollEnded({120, 130}));
    EXPECT_EQ(f.take(), (Strings{"scroll phase 1 dx 0 dy 0",
                                 "scroll phase 2 dx " + testing::num(c.lastDx) + " dy " + testing::num(c.lastDy),
                                 "scroll phase 4 dx 0 dy 0"}));
    // Five seconds covers every tick; the pending count of zero afterwards shows the momentum
    // leaves no timer behind.
    f.queue->advance(5);
    const auto momentum = f.output->posted();
    const Strings texts = f.take();
    EXPECT_EQ(f.queue->pendingCount(), 0u);
    if (!c.expectMomentum) {
      EXPECT_EQ(texts, Strings{});
      continue;
    }
    ASSERT_GE(texts.size(), 3u);
    // Momentum events carry no scroll phase and sit at the end event's location, not the last
    // update's.
    for (const auto& e : momentum) {
      EXPECT_EQ(e.scrollPhase, 0);
      EXPECT_EQ(e.location, Point(120, 130));
    }
    EXPECT_EQ(texts.back(), "momentum 3/19 dx 0 dy 0");
    if (c.lastDx == 20) {
      // Each tick multiplies the velocity by the decay: 20 × 0.95 = 19, then 19 × 0.95 = 18.05,
      // posted as 18.
      EXPECT_EQ(texts[0], "momentum 1/1 dx 19 dy 0");
      EXPECT_EQ(texts[1], "momentum 2/2 dx 18 dy 0");
      // 20 x 0.95^n stays at or above 0.5 for n = 1...71.
      EXPECT_EQ(texts.size(), 72u);
    }
    // Every tick between the first and the end event continues the momentum.
    for (std::size_t i = 1; i + 1 < texts.size(); ++i) EXPECT_EQ(texts[i].rfind("momentum 2/2", 0), 0u) << texts[i];
  }
}

TEST(EventInjectorScroll, ACancelledScrollEndsWithTheCancelledPhaseAndNeverCoasts) {
  InjectorFixture f;
  f.settings.setMomentumDecay(0.95);
  f.inject(E::scrollBegan({100, 100}));
  f.inject(E::scrollChanged({100, 100}, 0, 40));
  f.take();
  f.inject(E::scrollCancelled({100, 140}));
  // A cancellation posts its own end phase in place of the normal end.
  EXPECT_EQ(f.take(), Strings{"scroll phase 8 dx 0 dy 0"});
  // Even with a 40-point last delta and decay 0.95, nothing coasts after a cancellation.
  f.queue->advance(1);
  EXPECT_EQ(f.take(), Strings{});
  // The scroll is over: a late update or a second cancellation posts nothing.
  EXPECT_EQ(f.inject(E::scrollChanged({100, 160}, 0, 20)), std::nullopt);
  f.inject(E::scrollCancelled({100, 160}));
  EXPECT_EQ(f.take(), Strings{});
}

TEST(EventInjectorScroll, MomentumRunsOneTickEverySixtiethOfASecondUntilANewContactStopsIt) {
  InjectorFixture f;
  f.settings.setMomentumDecay(0.95);
  f.inject(E::scrollBegan({100, 100}));
  f.inject(E::scrollChanged({100, 100}, 0, 40));
  f.inject(E::scrollEnded({100, 100}));
  f.take();
  // Just short of one sixtieth of a second no tick has run yet; after 3/60 s, two ticks have
  // posted: 40 × 0.95 = 38, then 38 × 0.95 = 36.1, posted as 36.
  f.queue->advance(1.0 / 60 - 1e-6);
  EXPECT_EQ(f.take(), Strings{});
  f.queue->advance(2.0 / 60);
  EXPECT_EQ(f.take(), (Strings{"momentum 1/1 dx 0 dy 38", "momentum 2/2 dx 0 dy 36"}));
  // A new contact sequence ends the momentum at once, with its end event.
  f.injector->beginPointerSequence();
  EXPECT_EQ(f.take(), Strings{"momentum 3/19 dx 0 dy 0"});
  f.queue->advance(1);
  EXPECT_EQ(f.take(), Strings{});

  // A momentum whose injector is gone posts nothing more.
  f.inject(E::scrollBegan({100, 100}));
  f.inject(E::scrollChanged({100, 100}, 0, 40));
  f.inject(E::scrollEnded({100, 100}));
  f.take();
  // Momentum is still pending here; destroying the injector must keep its later ticks from
  // posting.
  f.injector.reset();
  f.queue->advance(1);
  EXPECT_EQ(f.take(), Strings{});
}

// Momentum is off, so only the boundary itself can follow the scroll.
TEST(EventInjectorScroll, AContactAfterAScrollIsAnnouncedOnceAndWithdrawnUnlessItScrolls) {
  struct Case {
    std::string name;
    std::vector<GestureEvent> next;
    Strings posted;
    std::int64_t cancellations;
  };
  const Case cases[] = {
      {"a tap withdraws it", {E::tap({200, 200})},
       {"scroll phase 8 dx 0 dy 0", "moved (200,200)", "down (200,200)", "up (200,200)"}, 1},
      {"a scroll takes it over", {E::scrollBegan({200, 200})}, {"scroll phase 1 dx 0 dy 0"}, 0},
      {"pointer moves keep it", {E::mouseMove({210, 200})}, {"moved (210,200)"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    f.settings.setEnableMomentum(false);
    f.inject(E::scrollBegan({100, 100}));
    f.inject(E::scrollChanged({100, 100}, 0, 10));
    f.inject(E::scrollEnded({100, 100}));
    f.take();
    f.injector->beginPointerSequence();
    // Once a scroll has posted motion, a new contact is announced at the touch point.
    EXPECT_EQ(f.injector->beginTouchScrollHint({200, 200}), Point(200, 200));
    EXPECT_EQ(f.take(), Strings{"scroll phase 128 dx 0 dy 0"});
    EXPECT_EQ(f.output->posted().size(), 0u);
    // Consumed: a second announcement needs another scroll with velocity.
    EXPECT_EQ(f.injector->beginTouchScrollHint({200, 200}), std::nullopt);
    // What follows decides the boundary's fate: a tap first posts the cancellation phase and then
    // its click, a new scroll begins without any cancellation, and a pointer move leaves the
    // announcement standing.
    for (const auto& event : c.next) f.inject(event);
    EXPECT_EQ(f.take(), c.posted);
    // The boundary counters are the same in every case; only the cancellation count depends on
    // what followed.
    const auto evidence = f.injector->scrollContactBoundaryEvidence();
    EXPECT_EQ(evidence.newContactSequences, 1);
    EXPECT_EQ(evidence.contactsAfterScroll, 1);
    EXPECT_EQ(evidence.mayBeginSubmissions, 1);
    EXPECT_EQ(evidence.cancellationSubmissions, c.cancellations);
    EXPECT_FALSE(evidence.appMomentumEnabled);
  }

  // A scroll whose updates posted nothing needs no boundary.
  InjectorFixture f;
  f.inject(E::scrollBegan({100, 100}));
  f.inject(E::scrollChanged({100, 100}, 0, 0.4));
  f.inject(E::scrollEnded({100, 100}));
  EXPECT_EQ(f.injector->beginTouchScrollHint({200, 200}), std::nullopt);
}

// Each round submits a boundary and then ends the sequence without scrolling, which withdraws it.
// Two rounds give two of each, yet the log keeps only the first of each kind.
TEST(EventInjectorScroll, OnlyTheFirstBoundaryAndTheFirstWithdrawalAreLogged) {
  InjectorFixture f(true);
  CaptureLogSink log;
  f.settings.setEnableMomentum(false);
  for (int round = 0; round < 2; ++round) {
    f.inject(E::scrollBegan({100, 100}));
    f.inject(E::scrollChanged({100, 100}, 0, 10));
    f.inject(E::scrollEnded({100, 100}));
    f.injector->beginPointerSequence();
    ASSERT_TRUE(f.injector->beginTouchScrollHint({200, 200}));
    f.injector->endPointerSequence();
  }
  std::vector<std::string> lines;
  for (const auto& record : log.records()) {
    if (record.category == "EventInjector") lines.push_back(record.message);
  }
  EXPECT_EQ(lines, (Strings{"First native scroll contact boundary submitted; app momentum enabled: false",
                            "First native scroll contact boundary cancellation submitted"}));
}

TEST(EventInjectorScroll, ADirectScrollLeavesATraceAndTheFirstEightAreLogged) {
  InjectorFixture f(true);
  CaptureLogSink log;
  f.settings.setEnableMomentum(false);
  f.output->setPrimaryButtonDown(false);
  f.output->setCursorPosition(Point{5, 5});

  // The pointer starts at (5, 5); preparing the target moves it to the scroll point, which is why
  // the trace finds the cursor aligned at begin.
  f.injector->prepareDirectScrollTarget({100, 100});
  EXPECT_EQ(f.take(), Strings{"moved (100,100)"});
  f.inject(E::scrollBegan({100, 100}));
  f.inject(E::scrollChanged({100, 100}, 0, 10));
  // Command is held only from the second update on, and the trace still reports it as seen.
  f.output->setModifierFlags(EventFlag::command);
  f.inject(E::scrollChanged({100, 100}, 5, 5));
  // With the button state unknown at the end, the log reports primaryAtEnd as unobserved.
  f.output->setPrimaryButtonDown(std::nullopt);
  f.inject(E::scrollEnded({100, 100}));

  // The first update (0, 10) is vertical only and the second (5, 5) has both axes, giving one
  // horizontal and two vertical updates.
  DirectScrollSubmissionTrace expected;
  expected.updates = 2;
  expected.horizontalUpdates = 1;
  expected.verticalUpdates = 2;
  expected.commandSeen = true;
  expected.primaryDownAtBegin = false;
  expected.cursorAlignedAtBegin = true;
  ASSERT_TRUE(f.injector->lastDirectScrollSubmissionTrace());
  EXPECT_EQ(*f.injector->lastDirectScrollSubmissionTrace(), expected);
  EXPECT_EQ(nlohmann::json(expected).dump(),
            R"({"cancelled":false,"commandSeen":true,"controlSeen":false,"cursorAlignedAtBegin":true,)"
            R"("horizontalUpdates":1,"optionSeen":false,"primaryDownAtBegin":false,"shiftSeen":false,)"
            R"("updates":2,"verticalUpdates":2})");
  EXPECT_TRUE(log.contains(
      "Direct scroll submission: sequence=1, updates=2, horizontal=1, vertical=2, command=true, control=false, "
      "shift=false, option=false, primaryAtBegin=false, primaryAtEnd=unobserved, cursorAligned=true, "
      "cancelled=false",
      "EventInjector"));

  // A cancellation completes the trace as cancelled; a scroll not prepared as direct is not traced.
  for (int sequence = 2; sequence <= 9; ++sequence) {
    // Sequences 2 through 9 each end by cancellation, which takes the total to nine traced
    // scrolls.
    f.injector->prepareDirectScrollTarget({100, 100});
    f.inject(E::scrollBegan({100, 100}));
    f.injector->cancelGestureMotion();
    EXPECT_TRUE(f.injector->lastDirectScrollSubmissionTrace()->cancelled);
  }
  // This scroll was not prepared as direct, so the last trace stays the cancelled ninth one.
  f.inject(E::scrollBegan({100, 100}));
  f.inject(E::scrollEnded({100, 100}));
  EXPECT_TRUE(f.injector->lastDirectScrollSubmissionTrace()->cancelled);
  // Logging stops after eight traced scrolls, so the ninth leaves no line.
  EXPECT_TRUE(log.contains("sequence=8,"));
  EXPECT_FALSE(log.contains("sequence=9,"));
}

}  // namespace
}  // namespace orvelo
