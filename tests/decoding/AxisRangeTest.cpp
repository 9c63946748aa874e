/*
 * Table tests pin AxisRange::normalize, which maps a raw value in a logical range onto 0...32767,
 * and check that a precomputed AxisScale answers exactly as normalize does. Further tests cover
 * span and validity, JSON output, and resolve, which picks one range from several candidates and
 * reports whether they disagreed. The last two tests cover TouchPoint: the catalog peak of
 * distinct contacts and the per-point id.
 */
#include "decoding/AxisRange.h"
#include "decoding/TouchPoint.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace orvelo {
namespace {

struct NormalizeCase {
  AxisRange range;
  std::int64_t value;
  std::uint16_t expected;
};

TEST(AxisRange, NormalizeTable) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The scaled value is rounded down: 2048 in 0...4095 gives 2048*32767/4095 = 16387.5, and the
  // result is 16387. Values outside the range clamp to 0 or 32767. A range that is not valid
  // (equal or reversed ends) passes the raw value through, clamped to 0...32767, so 100 stays 100
  // and 40000 becomes 32767.
  const std::vector<NormalizeCase> cases{
      {{0, 4095}, -1, 0},        {{0, 4095}, 0, 0},          {{0, 4095}, 4095, 32767},
      {{0, 4095}, 5000, 32767},  {{0, 4095}, 2048, 16387},   {{-100, 100}, 0, 16383},
      {{0, 1}, 1, 32767},        {{5, 5}, -3, 0},            {{5, 5}, 100, 100},
      {{0, 0}, 40000, 32767},    {{10, 5}, 7, 7},            {{kMin, kMax}, 0, 16383},
      {{kMin, kMax}, kMin, 0},   {{kMin, kMax}, kMax, 32767}, {{kMax - 1, kMax}, kMax, 32767},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.range.normalize(c.value), c.expected)
        << c.range.logicalMin << "..." << c.range.logicalMax << " value " << c.value;
  }
}

// The precomputed scale answers exactly as normalize: every value of small ranges, and for wide
// ones the values on either side of each exact step, where a rounded reciprocal would go wrong.
TEST(AxisRange, ScaleAnswersAsNormalizeDoes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<AxisRange> ranges = {
      // Spans 49 and 103 are among the smallest where a bare reciprocal lands one step short.
      {0, 1},          {0, 3},           {0, 49},           {100, 203},         {0, 4095},
      {-2048, 2047},   {0, 32767},
      {0, 65535},      {7, 1000003},     {0, 4294967295LL}, {-2147483648LL, 2147483647LL},
      {0, 4294967296LL}, {-kMax, kMax},  {5, 5},            {9, 2}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(std::to_string(range.logicalMin) + "..." + std::to_string(range.logicalMax));
    const AxisScale scale(range);
    // At the type's limits the step past an end would overflow, so 0 is used in its place.
    const std::int64_t below = range.logicalMin == std::numeric_limits<std::int64_t>::min() ? 0 : range.logicalMin - 1;
    const std::int64_t above = range.logicalMax == kMax ? 0 : range.logicalMax + 1;
    std::vector<std::int64_t> values = {below, above, -1, 0, 40000};
    // Spans up to 70000 are checked at every value. Wider spans below 2^33 are checked only around
    // each of the 32768 output steps. Still wider ranges, such as -kMax...kMax, get only the fixed
    // values above.
    if (range.span() <= 70000) {
      for (std::int64_t v = range.logicalMin; v <= range.logicalMax; ++v) values.push_back(v);
    } else if (range.span() < (std::uint64_t{1} << 33)) {
      for (std::uint64_t step = 0; step <= 32767; ++step) {
        // The first offset whose scaled value reaches `step`, and its neighbours.
        const auto first = static_cast<std::int64_t>((static_cast<unsigned __int128>(step) * range.span() + 32766) / 32767);
        for (std::int64_t d = -1; d <= 1; ++d) values.push_back(range.logicalMin + first + d);
      }
    }
    for (const auto v : values) ASSERT_EQ(scale(v), range.normalize(v)) << v;
  }
}

TEST(AxisRange, ValidityAndSpan) {
  EXPECT_FALSE(AxisRange(7, 7).isValid());
  EXPECT_EQ(AxisRange(7, 7).span(), 0u);
  // Span is max minus min as an unsigned value, and 0 when the ends are equal or reversed. The
  // full int64 range therefore gives 2^64-1, the largest uint64.
  EXPECT_EQ(AxisRange(10, 5).span(), 0u);
  EXPECT_EQ(AxisRange::upTo(4095), AxisRange(0, 4095));
  EXPECT_EQ(AxisRange(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()).span(),
            std::numeric_limits<std::uint64_t>::max());
  // The keys come out alphabetically because nlohmann::json's default object type orders its keys.
  EXPECT_EQ(nlohmann::json(AxisRange(-5, 9)).dump(), R"({"logicalMax":9,"logicalMin":-5})");
}

struct ResolveCase {
  const char* name;
  std::vector<AxisRange::Candidate> candidates;
  AxisRange expected;
  bool disagreement;
};

TEST(AxisRange, ResolveTable) {
  // Candidates flagged true are considered alone when any exist. Otherwise a valid range beats an
  // invalid one, the widest span wins, and equal spans go to the smaller minimum. Disagreement
  // reports whether the ranges considered differ, so two identical candidates give false.
  const std::vector<ResolveCase> cases{
      {"preferred pool only", {{{0, 32767}, false}, {{0, 4095}, true}}, {0, 4095}, false},
      {"widest span wins", {{{0, 4095}, false}, {{0, 9599}, false}}, {0, 9599}, true},
      {"equal spans: smaller minimum", {{{100, 4195}, false}, {{0, 4095}, false}}, {0, 4095}, true},
      {"all invalid: smaller minimum", {{{0, 0}, false}, {{10, 5}, false}}, {0, 0}, true},
      {"same range twice", {{{0, 4095}, false}, {{0, 4095}, false}}, {0, 4095}, false},
      {"valid beats invalid", {{{0, 0}, false}, {{3, 50}, false}}, {3, 50}, true},
      {"equal minimum: larger maximum", {{{0, 10}, false}, {{0, 10}, false}, {{0, 20}, false}}, {0, 20}, true},
  };
  for (const auto& c : cases) {
    const auto result = AxisRange::resolve(c.candidates);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->range, c.expected) << c.name;
    EXPECT_EQ(result->disagreement, c.disagreement) << c.name;
  }
  // An empty candidate list resolves to nothing.
  EXPECT_FALSE(AxisRange::resolve({}));
}

// A frame of fewer than three points leaves the peak alone, and a frame of three after a peak of 3
// keeps it at 3: the peak only rises, to the count of the largest qualifying frame.
TEST(TouchPoint, CatalogPeakCountsOnlyDistinctFramesOfThreeOrMore) {
  std::int64_t peak = 0;
  TouchPoint::updateCatalogPeak(peak, std::vector<TouchPoint>{{true, 1, 10, 10}, {true, 2, 20, 20}});
  EXPECT_EQ(peak, 0);
  TouchPoint::updateCatalogPeak(peak, std::vector<TouchPoint>{{true, 1, 10, 10}, {true, 2, 20, 20}, {true, 3, 30, 30}});
  EXPECT_EQ(peak, 3);
  TouchPoint::updateCatalogPeak(peak, std::vector<TouchPoint>{{true, 4, 1, 1}, {true, 5, 2, 2}, {true, 6, 3, 3}});
  EXPECT_EQ(peak, 3);

  const std::vector<std::vector<TouchPoint>> blocked{
      {{true, 1, 1, 1}, {true, 1, 2, 2}, {true, 3, 3, 3}, {true, 4, 4, 4}},    // shared contact id
      {{true, 1, 1, 1}, {true, 2, 1, 1}, {true, 3, 3, 3}, {true, 4, 4, 4}},    // shared position
      {{true, 1, 40000, 1}, {true, 2, 2, 2}, {true, 3, 3, 3}, {true, 4, 4, 4}},  // off the surface
  };
  // Each blocked frame has four points yet leaves the peak at 3; the clean four-point frame after
  // them raises it to 4.
  for (const auto& frame : blocked) {
    TouchPoint::updateCatalogPeak(peak, frame);
    EXPECT_EQ(peak, 3);
  }
  TouchPoint::updateCatalogPeak(peak, std::vector<TouchPoint>{{true, 1, 1, 1}, {true, 2, 2, 2}, {true, 3, 3, 3}, {true, 4, 4, 4}});
  EXPECT_EQ(peak, 4);
}

TEST(TouchPoint, EveryPointDrawsItsOwnId) {
  const TouchPoint a(true, 1, 2, 3);
  const TouchPoint b(true, 1, 2, 3);
  // Points built from identical arguments still differ in id, so the id is not taken from the
  // point's contents.
  EXPECT_NE(a.id, b.id);
}

}  // namespace
}  // namespace orvelo
