/*
 * Exercises ParserComparison, which takes HID field values one at a time and compares several
 * report-framing strategies with the current flush configuration. It arms once all contacts have
 * been seen up and two tips touch, and it sets a deadline eight seconds later on the injected
 * clock. It ends at that deadline, after 4096 values, on values that break the layout, or on
 * finish(). The result lists which strategies verified independent touch. A single verified
 * alternative to the current framing is offered as the idle alternative and announced through a
 * callback whenever idle is confirmed. The Harness drives time through a FakeClock and a
 * ManualMainQueue that share one clock.
 */
#include "observation/ParserComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

using Field = ParserComparison::Field;
using Strategy = ParserComparisonSnapshot::Strategy;
using ComparisonState = ParserComparisonSnapshot::State;
using FlushConfig = HIDReportParser::FlushConfig;

// Both axes span 0..4095, so an x of 4096 or a y of -1 is invalid input.
constexpr AxisRange kRange{0, 4095};

// Every configuration flushes on tip release; only the Scan Time and Contact Count triggers vary.
FlushConfig config(bool scanTime, bool contactCount) {
  FlushConfig c;
  c.flushOnTipRelease = true;
  c.flushOnScanTime = scanTime;
  c.flushOnContactCount = contactCount;
  return c;
}

struct Harness {
  // The clock starts at 100 s, so a comparison armed right away gets a deadline of 108.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(100.0);
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<ParserComparison> comparison;
  int idleAlternatives = 0;

  explicit Harness(FlushConfig current, bool fallback = false, std::int64_t slots = 2) {
    comparison =
        ParserComparison::create(kRange, kRange, slots, current, fallback, [c = clock] { return c->uptime(); }, queue);
    // create() returns null for unsupported parameters, so the callback is set only on a real
    // comparison; idleAlternatives counts its announcements.
    if (comparison) comparison->setOnIdleAlternative([this] { ++idleAlternatives; });
  }

  void values(std::initializer_list<std::pair<Field, std::int64_t>> list) {
    for (const auto& [field, value] : list) comparison->observe(field, value);
  }
  // Only slots 0 and 1 are reset here; a third slot has to be lifted separately.
  void allUp() { values({{Field::tip(0), 0}, {Field::tip(1), 0}, {Field::contactCount(), 0}}); }
  // One report of two touching fingers, element values in descriptor order, without Scan Time.
  void pair(std::int64_t x0, std::int64_t x1) {
    values({{Field::tip(0), 1}, {Field::x(0), x0}, {Field::y(0), 500},
            {Field::tip(1), 1}, {Field::x(1), x1}, {Field::y(1), 3000},
            {Field::contactCount(), 2}});
  }
  // Two fingers that take turns moving, then lift one after the other.
  void independentTouch() {
    // Finger 0 moves while finger 1 holds, then the reverse, then finger 0 again. Finger 0 then
    // lifts with a count of 1, and allUp ends the touch.
    pair(500, 3000);
    pair(700, 3000);
    pair(700, 3200);
    pair(900, 3200);
    values({{Field::tip(0), 0}, {Field::tip(1), 1}, {Field::x(1), 3200}, {Field::y(1), 3000}, {Field::contactCount(), 1}});
    allUp();
  }
};

TEST(ParserComparison, StrategiesFollowTheCurrentConfiguration) {
  struct Case {
    FlushConfig current;
    bool fallback;
    std::vector<Strategy> strategies;
  };
  // current always comes first. In these cases automatic appears only with the fallback and a
  // current that ignores Contact Count. A strategy that would frame like current is left out, such
  // as scanTime when current flushes on Scan Time alone.
  const std::vector<Case> cases{
      {config(true, false), true, {Strategy::current, Strategy::automatic, Strategy::contactCount}},
      {config(true, false), false, {Strategy::current, Strategy::contactCount}},
      {config(true, true), true, {Strategy::current, Strategy::scanTime, Strategy::contactCount}},
      {config(false, false), true, {Strategy::current, Strategy::automatic, Strategy::scanTime, Strategy::contactCount}},
  };
  for (const auto& c : cases) {
    Harness h(c.current, c.fallback);
    ASSERT_TRUE(h.comparison);
    EXPECT_EQ(h.comparison->strategies(), c.strategies);
  }

  auto watchdog = config(true, true);
  watchdog.watchdogMs = 16;
  // create() refuses a watchdog setting, slot counts of 1 and 41 while accepting 40, and an empty
  // axis range such as 5..5.
  EXPECT_FALSE(ParserComparison::create(kRange, kRange, 2, watchdog, true));
  EXPECT_FALSE(ParserComparison::create(kRange, kRange, 1, config(true, true), true));
  EXPECT_FALSE(ParserComparison::create(kRange, kRange, 41, config(true, true), true));
  EXPECT_FALSE(ParserComparison::create(AxisRange(5, 5), kRange, 2, config(true, true), true));
  EXPECT_TRUE(ParserComparison::create(kRange, kRange, 40, config(true, true), true));
}

TEST(ParserComparison, ArmsOnlyForTwoFingersAfterAllUp) {
  Harness h(config(true, false));
  // Two fingers before anything was seen up do not arm.
  h.pair(500, 3000);
  // No all-up has been seen yet, so two touching fingers leave the comparison unarmed.
  EXPECT_EQ(h.comparison->deadline(), std::nullopt);
  h.allUp();
  // One finger never arms.
  h.values({{Field::tip(0), 1}, {Field::x(0), 100}, {Field::contactCount(), 1}});
  EXPECT_EQ(h.comparison->deadline(), std::nullopt);
  // The second tip touching after the all-up arms it; the deadline is the clock's 100 plus 8.
  h.values({{Field::tip(1), 1}});
  EXPECT_EQ(h.comparison->deadline(), 108.0);

  // The timer ends it at the deadline, and not before.
  h.queue->advance(7.9);
  EXPECT_FALSE(h.comparison->result());
  h.queue->advance(0.2);
  ASSERT_TRUE(h.comparison->result());
  EXPECT_EQ(h.comparison->result()->state, ComparisonState::inconclusive);
}

TEST(ParserComparison, EndsAfter4096ValuesOnceArmed) {
  Harness h(config(true, false));
  h.allUp();
  // The value that arms is the first of the 4096.
  h.values({{Field::tip(0), 1}, {Field::tip(1), 1}});
  for (int i = 0; i < 4094; ++i) h.comparison->observe(Field::scanTime(), i);
  EXPECT_FALSE(h.comparison->result());
  h.comparison->observe(Field::scanTime(), 1);
  ASSERT_TRUE(h.comparison->result());
  EXPECT_EQ(h.comparison->result()->state, ComparisonState::inconclusive);
}

TEST(ParserComparison, OneVerifiedAlternativeIsOfferedWhenIdle) {
  // The controller sends no Scan Time: framing on Scan Time never shows two contacts moving.
  Harness h(config(true, false));
  h.allUp();
  h.independentTouch();
  // The final all-up confirms idle before the deadline, but the result arrives only when the timer
  // fires.
  EXPECT_TRUE(h.comparison->hasConfirmedIdle());
  h.queue->advance(8.0);
  ASSERT_TRUE(h.comparison->result());
  EXPECT_EQ(h.comparison->result()->state, ComparisonState::oneStrategyObserved);
  EXPECT_EQ(h.comparison->result()->verifiedStrategies, std::vector<Strategy>{Strategy::contactCount});
  // The single verified alternative is offered as a configuration of tip release plus Contact
  // Count without Scan Time, and the callback fires once.
  EXPECT_EQ(h.comparison->idleAlternative(), config(false, true));
  EXPECT_EQ(h.idleAlternatives, 1);

  // A touch takes the offer back; the lift after it announces it again.
  h.values({{Field::tip(0), 1}});
  EXPECT_EQ(h.comparison->idleAlternative(), std::nullopt);
  EXPECT_FALSE(h.comparison->hasConfirmedIdle());
  h.values({{Field::tip(0), 0}, {Field::contactCount(), 0}});
  EXPECT_EQ(h.idleAlternatives, 2);
}

TEST(ParserComparison, WithTheAutomaticFallbackTwoAlternativesAreAmbiguous) {
  Harness h(config(true, false), true);
  h.allUp();
  h.independentTouch();
  h.queue->advance(8.0);
  ASSERT_TRUE(h.comparison->result());
  // Two verified alternatives make the result ambiguous, so nothing is offered or announced.
  EXPECT_EQ(h.comparison->result()->state, ComparisonState::ambiguous);
  EXPECT_EQ(h.comparison->result()->verifiedStrategies,
            (std::vector<Strategy>{Strategy::automatic, Strategy::contactCount}));
  EXPECT_EQ(h.comparison->idleAlternative(), std::nullopt);
  EXPECT_EQ(h.idleAlternatives, 0);
}

TEST(ParserComparison, OnlyTheCurrentFramingVerifiedOffersNothing) {
  Harness h(config(false, true));
  // A count-only current configuration leaves contactCount out of the strategies.
  EXPECT_EQ(h.comparison->strategies(), (std::vector<Strategy>{Strategy::current, Strategy::scanTime}));
  h.allUp();
  h.independentTouch();
  h.comparison->observe(Field::scanTime(), 1);  // keeps the comparison going without a frame
  h.clock->advance(8.0);
  h.comparison->observe(Field::scanTime(), 2);  // the deadline is checked as values arrive too
  ASSERT_TRUE(h.comparison->result());
  EXPECT_EQ(h.comparison->result()->state, ComparisonState::oneStrategyObserved);
  // Only current verified, and offering current would change nothing, so no idle alternative is
  // set.
  EXPECT_EQ(h.comparison->result()->verifiedStrategies, std::vector<Strategy>{Strategy::current});
  EXPECT_EQ(h.comparison->idleAlternative(), std::nullopt);
  EXPECT_EQ(h.idleAlternatives, 0);
}

TEST(ParserComparison, AProofArmedByEitherAllUpSignalSeesTheContactsThatFollow) {
  // Frames on Scan Time. Without Contact Count values only empty frames arm the proofs; when
  // the all-up state comes without a frame, only the comparison's own all-up check does.
  struct Case {
    const char* name;
    FlushConfig current;
    bool sendsCount;
  };
  FlushConfig scanTimeOnly;
  scanTimeOnly.flushOnScanTime = true;
  for (const Case& c : {Case{"empty frames, no count", config(true, false), false},
                        Case{"count, no frame", scanTimeOnly, true}}) {
    Harness h(c.current);
    const auto report = [&](std::initializer_list<std::pair<Field, std::int64_t>> list, std::int64_t count) {
      h.values(list);
      if (c.sendsCount) h.values({{Field::contactCount(), count}});
      h.values({{Field::scanTime(), 1}});
    };
    const auto pair = [&](std::int64_t x0, std::int64_t x1) {
      report({{Field::tip(0), 1}, {Field::x(0), x0}, {Field::y(0), 500},
              {Field::tip(1), 1}, {Field::x(1), x1}, {Field::y(1), 3000}}, 2);
    };
    // The all-up report: an empty frame without Contact Count, a count of 0 without Scan Time.
    h.values({{Field::tip(0), 0}, {Field::tip(1), 0}});
    // Sends a count of 0 when the case reports Contact Count; otherwise sends a Scan Time value
    // that closes an empty frame.
    h.values({{c.sendsCount ? Field::contactCount() : Field::scanTime(), 0}});
    pair(500, 3000);
    pair(700, 3000);
    pair(700, 3200);
    pair(900, 3200);
    report({{Field::tip(0), 0}, {Field::tip(1), 1}, {Field::x(1), 3200}, {Field::y(1), 3000}}, 1);
    // Before the last contact lifts, no strategy has passed, because the proof completes only on
    // the all-up report.
    EXPECT_FALSE(h.comparison->hasPassedStrategy()) << c.name;
    report({{Field::tip(1), 0}}, 0);
    // finish(false) ends the comparison at once instead of waiting for the timer.
    h.comparison->finish(false);
    ASSERT_TRUE(h.comparison->result());
    const auto& verified = h.comparison->result()->verifiedStrategies;
    EXPECT_NE(std::find(verified.begin(), verified.end(), Strategy::current), verified.end()) << c.name;
  }
}

TEST(ParserComparison, AfterThreeFingersTheNextAllUpArmsTheProofsAgain) {
  // Three fingers undo every proof, and no proof can start before all are up again.
  Harness h(config(true, false), false, 3);
  // With three slots, slot 2 has to be reported up as well before allUp leaves every contact up.
  h.values({{Field::tip(2), 0}});
  h.allUp();
  for (const std::int64_t x : {500, 900, 1300}) {
    // Three touching fingers per frame, each frame closed by its own Scan Time value, so the
    // current framing sees them.
    h.values({{Field::tip(0), 1}, {Field::x(0), x}, {Field::y(0), 500},
              {Field::tip(1), 1}, {Field::x(1), 3000}, {Field::y(1), 3000},
              {Field::tip(2), 1}, {Field::x(2), 2000}, {Field::y(2), 2000}, {Field::contactCount(), 3},
              {Field::scanTime(), x}});
  }
  h.values({{Field::tip(0), 0}, {Field::tip(1), 0}, {Field::tip(2), 0}, {Field::contactCount(), 0}});
  h.independentTouch();
  // The all-up after the three-finger frames armed the proofs again, and independentTouch passes
  // one. The pair sends no Scan Time, so only contactCount verifies.
  EXPECT_TRUE(h.comparison->hasPassedStrategy());
  h.queue->advance(8.0);
  ASSERT_TRUE(h.comparison->result());
  EXPECT_EQ(h.comparison->result()->verifiedStrategies, std::vector<Strategy>{Strategy::contactCount});
}

TEST(ParserComparison, ValuesThatBreakTheLayoutEndItAsInvalid) {
  const std::vector<std::pair<Field, std::int64_t>> cases{
      {Field::x(0), 4096}, {Field::y(1), -1}, {Field::tip(0), 2}, {Field::contactCount(), 3}};
  for (const auto& [field, value] : cases) {
    Harness h(config(true, false));
    h.allUp();
    h.pair(500, 3000);
    h.pair(900, 3000);
    h.comparison->observe(field, value);
    ASSERT_TRUE(h.comparison->result());
    EXPECT_EQ(h.comparison->result()->state, ComparisonState::invalidInput);
    EXPECT_TRUE(h.comparison->result()->verifiedStrategies.empty());
    // An ended comparison no longer tracks idle, so a later all-up does not confirm it.
    h.allUp();
    EXPECT_FALSE(h.comparison->hasConfirmedIdle());
  }
}

TEST(ParserComparison, TheTimerDiesWithTheComparison) {
  Harness h(config(true, false));
  h.allUp();
  h.pair(500, 3000);
  EXPECT_TRUE(h.comparison->deadline());
  h.comparison.reset();
  // After the comparison is released, advancing past its deadline runs no queued task.
  EXPECT_EQ(h.queue->advance(10.0), 0u);
}

TEST(ParserComparisonSnapshot, EncodesKeysInOrderAndLeavesOutAbsentStatistics) {
  ParserComparisonSnapshot snapshot{ComparisonState::oneStrategyObserved, {Strategy::current, Strategy::scanTime},
                                    {Strategy::scanTime}, std::nullopt};
  // Keys come out in their declared order, and rawStatistics is omitted while it is absent.
  EXPECT_EQ(json::dump(json::OrderedJson(snapshot)),
            R"({"state":"oneStrategyObserved","strategies":["current","scanTime"],"verifiedStrategies":["scanTime"]})");
  snapshot.rawStatistics = ParserComparisonSnapshot::RawStatistics{"plan-a", 2, 10, 1, 0, 3};
  snapshot.state = ComparisonState::invalidInput;
  snapshot.strategies = {Strategy::wchRaw, Strategy::descriptorRaw};
  snapshot.verifiedStrategies = {};
  EXPECT_EQ(json::dump(json::OrderedJson(snapshot)),
            R"({"state":"invalidInput","strategies":["wchRaw","descriptorRaw"],"verifiedStrategies":[],)"
            R"("rawStatistics":{"planID":"plan-a","planRevision":2,"reportsCompared":10,"wchRejections":1,)"
            R"("descriptorRejections":0,"disagreements":3}})");
}

}  // namespace
}  // namespace orvelo
