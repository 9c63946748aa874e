/*
 * Checks how click samples are built and recorded. Durations in seconds become whole milliseconds,
 * clamped to plus or minus sixty seconds, and are absent when not finite. Only counts of one and
 * two are recorded: they feed separate saturating counters and bounded recent lists. The JSON form
 * leaves absent milliseconds out.
 */
#include "interaction/FileClickDecisionEvidence.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvelo {
namespace {

using Sample = FileClickDecisionEvidence::Sample;

TEST(FileClickDecisionEvidence, DurationsBecomeClampedRoundedMilliseconds) {
  struct Case {
    double seconds;
    std::optional<std::int64_t> milliseconds;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Half-millisecond values round away from zero on both sides (0.0125 gives 13, -0.0125 gives
  // -13), and 75 s in either direction clamps to 60000.
  const Case cases[] = {
      {0.1234, 123}, {0.0125, 13},    {-0.0125, -13},   {0.5, 500},       {75, 60000},
      {60, 60000},   {-75, -60000},   {nan, std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto sample = Sample::fromDurations(1, c.seconds, c.seconds, c.seconds, true, false);
    EXPECT_EQ(sample.pressMilliseconds, c.milliseconds) << c.seconds;
    EXPECT_EQ(sample.previousReleaseGapMilliseconds, c.milliseconds) << c.seconds;
    EXPECT_EQ(sample.systemDoubleClickMilliseconds, c.milliseconds) << c.seconds;
  }
  // An absent previous release gap stays absent rather than becoming zero.
  EXPECT_FALSE(Sample::fromDurations(1, 0.1, std::nullopt, 0.5, false, false).previousReleaseGapMilliseconds);
}

TEST(FileClickDecisionEvidence, RecordsClicksAndDoubleClicksWithinTheirLimits) {
  FileClickDecisionEvidence evidence;
  // A count of three changes nothing: not a counter, not a list.
  evidence.record(Sample::fromDurations(3, 0.1, std::nullopt, 0.5, false, false));
  EXPECT_EQ(evidence, FileClickDecisionEvidence{});  // other counts are ignored entirely

  // Five double clicks with presses of 0 to 4 s, then six clicks with presses of 10 to 15 s:
  // eleven samples in all.
  for (int i = 0; i < 5; ++i) evidence.record(Sample::fromDurations(2, i, std::nullopt, 0.5, false, false));
  for (int i = 0; i < 6; ++i) evidence.record(Sample::fromDurations(1, 10 + i, std::nullopt, 0.5, false, false));
  EXPECT_EQ(evidence.doubleClickCompletions, 5u);
  EXPECT_EQ(evidence.primaryClicks, 6u);
  // The double-click list keeps four, so the 0 s press was dropped and the front one is 1000 ms.
  ASSERT_EQ(evidence.recentDoubleClicks.size(), 4u);
  EXPECT_EQ(evidence.recentDoubleClicks.front().pressMilliseconds, 1000);  // the oldest went first
  // Clicks and double clicks share one list of eight: of the eleven samples the last eight are the
  // 3 s and 4 s double clicks, then the six clicks.
  ASSERT_EQ(evidence.recent.size(), 8u);
  EXPECT_EQ(evidence.recent.front().pressMilliseconds, 3000);
  EXPECT_EQ(evidence.recent.back().pressMilliseconds, 15000);
  // Recording never touches the pointer-move counter.
  EXPECT_EQ(evidence.pointerMovesWithinCompletedFile, 0u);
}

TEST(FileClickDecisionEvidence, CountersStayAtTheirMaximum) {
  FileClickDecisionEvidence evidence;
  evidence.primaryClicks = UINT64_MAX;
  evidence.doubleClickCompletions = UINT64_MAX;
  evidence.record(Sample::fromDurations(1, 0.1, std::nullopt, 0.5, false, false));
  evidence.record(Sample::fromDurations(2, 0.1, 0.2, 0.5, false, false));
  EXPECT_EQ(evidence.primaryClicks, UINT64_MAX);
  EXPECT_EQ(evidence.doubleClickCompletions, UINT64_MAX);
  // Saturated counters don't stop samples from being kept.
  EXPECT_EQ(evidence.recent.size(), 2u);
}

TEST(FileClickDecisionEvidence, JsonLeavesOutAbsentMilliseconds) {
  FileClickDecisionEvidence evidence;
  // The -75 s press clamps to -60000 and the NaN gap is dropped. The sample appears in both lists,
  // and it counts as a double click, not a primary click.
  evidence.record(Sample::fromDurations(2, -75, std::numeric_limits<double>::quiet_NaN(), 0.5, true, false));
  evidence.pointerMovesWithinCompletedFile = UINT64_MAX;
  const auto sample = nlohmann::json::parse(R"({"count": 2, "pressMilliseconds": -60000,
      "systemDoubleClickMilliseconds": 500, "nativeFileIdentityPresent": true, "anchorRehitVerified": false})");
  EXPECT_EQ(nlohmann::json(evidence), (nlohmann::json{{"primaryClicks", 0},
                                                      {"doubleClickCompletions", 1},
                                                      {"pointerMovesWithinCompletedFile", UINT64_MAX},
                                                      {"recent", nlohmann::json::array({sample})},
                                                      {"recentDoubleClicks", nlohmann::json::array({sample})}}));

  // Both a NaN press and a missing gap leave their keys out of the JSON entirely.
  const auto noPress = Sample::fromDurations(1, std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0.5, false, true);
  EXPECT_FALSE(nlohmann::json(noPress).contains("pressMilliseconds"));
  EXPECT_FALSE(nlohmann::json(noPress).contains("previousReleaseGapMilliseconds"));
}

}  // namespace
}  // namespace orvelo
