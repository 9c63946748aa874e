/*
 * Checks two things: how ModeSequenceInputSummary is built from an InputObservationSnapshot and
 * encoded as ordered JSON, and that every ModeSequenceOutcome text round-trips through toString,
 * enumFromString and JSON. The summary copies contacts, frames, value callbacks and rejected
 * timestamps. It sums the per-report counts, clamping at the 64-bit maximum.
 */
#include "activation/ModeSequenceRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/JsonCoding.h"
#include "observation/InputObservationSnapshot.h"

namespace orvelo {
namespace {

// Largest 64-bit count; any sum of report counts that would pass it must stay here.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ModeSequenceInputSummary, CopiesTheSnapshotCountersAndSumsReportsSaturating) {
  InputObservationSnapshot snapshot;
  snapshot.inputEpoch = Uuid::random();
  snapshot.staleInputRejected = 4;
  snapshot.valueCallbacks = 17;
  snapshot.frames = 9;
  snapshot.maximumObservedContacts = 2;
  snapshot.reports = {{1, 5}, {2, 6}, {0x44, 7}};

  const auto summary = ModeSequenceInputSummary::fromSnapshot(snapshot);
  // reportCallbacks is the sum of the three report counts: 5 + 6 + 7 = 18.
  EXPECT_EQ(summary, (ModeSequenceInputSummary{2, 9, 17, 18, 4}));
  // The encoded keys follow the summary's field order, not alphabetical order.
  EXPECT_EQ(json::dump(json::OrderedJson(summary)),
            R"({"maximumContacts":2,"parsedFrames":9,"elementCallbacks":17,"reportCallbacks":18,)"
            R"("rejectedTimestamps":4})");

  // Counts that would wrap stay at the maximum, whichever report ID comes first.
  snapshot.reports = {{1, kMax - 1}, {2, 1}, {3, 5}};
  // (kMax − 1) + 1 reaches kMax exactly, and adding the further 5 must not wrap round.
  EXPECT_EQ(ModeSequenceInputSummary::fromSnapshot(snapshot).reportCallbacks, kMax);
  snapshot.reports = {{1, 1}, {2, kMax}};
  // Here the large count comes second, and 1 + kMax must clamp just the same.
  EXPECT_EQ(ModeSequenceInputSummary::fromSnapshot(snapshot).reportCallbacks, kMax);
  snapshot.reports.clear();
  // No reports at all sum to zero.
  EXPECT_EQ(ModeSequenceInputSummary::fromSnapshot(snapshot).reportCallbacks, 0u);
}

TEST(ModeSequenceOutcome, TextsAreTheCaseNamesAndOtherTextsDecodeToNothing) {
  for (const auto outcome : allCases<ModeSequenceOutcome>()) {
    EXPECT_EQ(enumFromString<ModeSequenceOutcome>(toString(outcome)), outcome);
    EXPECT_EQ(json::Json(outcome).dump(), "\"" + std::string(toString(outcome)) + "\"");
  }
  EXPECT_EQ(toString(ModeSequenceOutcome::multiTouchObservedUnattributed), "multiTouchObservedUnattributed");
  // Decoding is exact and case-sensitive: a text that is not a case name, or one spelled with a
  // different capital, decodes to nothing.
  EXPECT_EQ(enumFromString<ModeSequenceOutcome>("verified"), std::nullopt);
  EXPECT_EQ(enumFromString<ModeSequenceOutcome>("Inconclusive"), std::nullopt);
}

}  // namespace
}  // namespace orvelo
