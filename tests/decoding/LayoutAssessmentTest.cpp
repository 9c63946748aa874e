/*
 * Builds descriptors from fixture fragments, joins several applications into one, and checks
 * DescriptorTouchReport's static entry points on them. assessInputLayout is checked through both
 * its text lines and its JSON encoding. singleParallelReport and the single-slot hybrid helpers
 * must pick a report only when no other touch report exists beside it. adaptationReview orders
 * parallel decoders by shadow plans, keeps eight, and lists the touch reports left uncovered. A
 * truncated one-byte descriptor exercises the rejection path of every entry point.
 */
#include "decoding/LayoutAssessment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/HidDescriptorBuilder.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Assessment = DescriptorTouchReport::LayoutAssessment;
using Layout = Assessment::Report::Layout;
using IDs = std::vector<std::uint32_t>;
using fixtures::FingerSpec;
using fixtures::ReportWideSpec;
using fixtures::touchScreen;

// Several applications in one descriptor, one report each.
Bytes concat(std::initializer_list<Bytes> parts) {
  // Parts are appended in argument order, so descriptor order follows the list; the assessments
  // below still list reports by ascending ID.
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Two fingers give the parallel layout. The same fixture with one finger is what the assessment
// classifies as singleSlotHybrid.
Bytes parallel(std::uint8_t reportID, int fingers = 2) { return touchScreen(fingers, {}, {}, reportID); }
Bytes hybrid(std::uint8_t reportID) { return touchScreen(1, {}, {}, reportID); }
// One finger and no Contact Count: neither layout accepts it.
Bytes undecodable(std::uint8_t reportID) { return touchScreen(1, {}, {.contactCounts = 0}, reportID); }

// A mouse application with report ID 5 and two 16-bit X/Y fields but no digitizer usages. The
// assessments skip it, and the selectors do not count it as a competing touch source.
Bytes mouseOnly() {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication).reportId(5);
  b.usage(hid::kUsageX).usage(hid::kUsageY).logical(0, 32767).bits(16, 2).input(hid::kDataVariable);
  b.endCollection();
  return b.bytes();
}

// Every entry point below is expected to reject this: descriptorRejected status, empty candidate
// lists and nullopt uncovered IDs.
const Bytes kMalformed{0x05};  // a Usage Page item whose data byte is missing

// Keeps decoder order, so tests can compare the order the selector functions chose.
std::vector<std::uint8_t> reportIDsOf(const std::vector<DescriptorTouchReport>& decoders) {
  std::vector<std::uint8_t> out;
  for (const auto& d : decoders) out.push_back(d.reportID());
  return out;
}

TEST(LayoutAssessmentTest, RejectedDescriptorNamesItsReason) {
  // No axis ranges are passed, because the parse fails before any axis comparison could happen.
  const auto assessment = DescriptorTouchReport::assessInputLayout(kMalformed, std::nullopt, std::nullopt);
  EXPECT_EQ(assessment.status, Assessment::Status::descriptorRejected);
  EXPECT_TRUE(assessment.reports.empty());
  // On rejection the reason is a second, indented line; the parsed cases below have no such line.
  EXPECT_EQ(assessment.textLines(),
            (std::vector<std::string>{
                "Touch input layout review: descriptorRejected; structure only, not verified touch input",
                "  Descriptor rejection reason: malformed"}));
  // The JSON keeps an empty reports array rather than dropping the key, and adds rejectionReason
  // beside it.
  EXPECT_EQ(nlohmann::json(assessment),
            (nlohmann::json{{"status", "descriptorRejected"}, {"reports", nlohmann::json::array()},
                            {"rejectionReason", "malformed"}}));
}

TEST(LayoutAssessmentTest, ReviewsEveryTouchReportInReportOrder) {
  // Report 5 (a mouse) is no touch report and is left out.
  const Bytes descriptor = concat({undecodable(9), touchScreen(10, {}, {.scanTime = true}, 3), mouseOnly(), hybrid(2)});
  // Only an X range of 0...4095 is declared and Y is left unknown; the default fixtures match that
  // X range.
  const auto assessment = DescriptorTouchReport::assessInputLayout(descriptor, AxisRange(0, 4095), std::nullopt);
  ASSERT_EQ(assessment.status, Assessment::Status::parsed);
  // Lines follow ascending report ID (2, 3, 9), not the descriptor order (9, 3, 2). The
  // unsupported report 9 gets "unknown" instead of a boolean.
  EXPECT_EQ(assessment.textLines(),
            (std::vector<std::string>{
                "Touch input layout review: parsed; structure only, not verified touch input",
                "  Report 2: singleSlotHybrid, axis ranges match: true, declared finger collections: 1, Contact Count: "
                "true, Scan Time: false, unmapped input: false",
                "  Report 3: parallel, axis ranges match: true, declared finger collections: 10, Contact Count: true, "
                "Scan Time: true, unmapped input: false",
                "  Report 9: unsupported, axis ranges match: unknown, declared finger collections: 1, Contact Count: "
                "false, Scan Time: false, unmapped input: false"}));
  const nlohmann::json encoded = assessment;
  EXPECT_FALSE(encoded.contains("rejectionReason"));
  // Index 1 is report 3 because the JSON array uses the same ascending order as the text lines.
  EXPECT_EQ(encoded["reports"][1], (nlohmann::json{{"reportID", 3},
                                                   {"layout", "parallel"},
                                                   {"matchesDeclaredAxes", true},
                                                   {"declaredFingerCollections", 10},
                                                   {"hasContactCount", true},
                                                   {"hasScanTime", true},
                                                   {"containsUnmappedInput", false}}));
  // Report 9 is unsupported and has no axis verdict, so the key is omitted rather than written as
  // null.
  EXPECT_FALSE(encoded["reports"][2].contains("matchesDeclaredAxes"));

  // A descriptor with no touch report still parses: just the status line and no rejectionReason.
  const auto noTouch = DescriptorTouchReport::assessInputLayout(mouseOnly(), std::nullopt, std::nullopt);
  EXPECT_EQ(noTouch.status, Assessment::Status::parsed);
  EXPECT_EQ(noTouch.textLines().size(), 1u);
  EXPECT_FALSE(nlohmann::json(noTouch).contains("rejectionReason"));
}

TEST(LayoutAssessmentTest, AxisRangesMatchTheDeclaredOnesOrTheFirstFinger) {
  // Builds one touch screen whose two finger collections may declare different axis maxima, and
  // requires that the parallel decoder accepts it.
  const auto decoderOf = [](const FingerSpec& first, const FingerSpec& second) {
    HidDescriptorBuilder b;
    b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
    fixtures::appendFinger(b, first);
    fixtures::appendFinger(b, second);
    b.usagePage(hid::kPageDigitizer).usage(hid::kUsageContactCount).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
    b.endCollection();
    auto decoder = DescriptorTouchReport::singleParallelReport(b.bytes());
    EXPECT_TRUE(decoder.has_value());
    return *decoder;
  };
  const FingerSpec tall{.xMax = 4095, .yMax = 2399};
  const auto uniform = decoderOf(tall, tall);
  // With a nullopt Y range only X is compared, and both fingers declare 0...4095.
  EXPECT_TRUE(uniform.matchesAxisRanges(AxisRange(0, 4095), std::nullopt));
  EXPECT_TRUE(uniform.matchesAxisRanges(AxisRange(0, 4095), AxisRange(0, 2399)));
  EXPECT_FALSE(uniform.matchesAxisRanges(AxisRange(0, 4096), std::nullopt));
  // A declared Y minimum of 1 differs from the fingers' 0, so the match fails even though the
  // maxima agree.
  EXPECT_FALSE(uniform.matchesAxisRanges(std::nullopt, AxisRange(1, 2399)));

  const auto mixed = decoderOf(tall, FingerSpec{.xMax = 4000, .yMax = 2399});
  // The fingers disagree on X (4095 against 4000), so no declared range can match both.
  EXPECT_FALSE(mixed.matchesAxisRanges(AxisRange(0, 4095), std::nullopt));
  // With nothing declared the first finger is the reference, and the second finger's X maximum of
  // 4000 differs from it.
  EXPECT_FALSE(mixed.matchesAxisRanges(std::nullopt, std::nullopt));
  EXPECT_FALSE(mixed.matchesAxisRanges(std::nullopt, AxisRange(0, 2399)));
}

TEST(LayoutAssessmentTest, PassiveReportIsChosenOnlyWhenItIsTheOnlyTouchSource) {
  // A mouse report beside the parallel report does not compete, so report 1 is chosen.
  EXPECT_EQ(DescriptorTouchReport::singleParallelReport(concat({parallel(1), mouseOnly()}))->reportID(), 1);
  // An undecodable touch report still counts as a touch source and blocks the choice.
  EXPECT_FALSE(DescriptorTouchReport::singleParallelReport(concat({parallel(1), undecodable(2)})));
  EXPECT_FALSE(DescriptorTouchReport::singleParallelReport(mouseOnly()));
  EXPECT_FALSE(DescriptorTouchReport::singleParallelReport(kMalformed));

  EXPECT_EQ(DescriptorTouchReport::soleSingleSlotHybridReport(concat({hybrid(4), mouseOnly()}))->reportID(), 4);
  const Bytes hybridBesideOther = concat({hybrid(4), undecodable(6)});
  EXPECT_FALSE(DescriptorTouchReport::soleSingleSlotHybridReport(hybridBesideOther));
  const auto candidates = DescriptorTouchReport::singleSlotHybridCandidates(hybridBesideOther);
  // The candidate list still finds hybrid report 4, and report 6 is named as the touch report no
  // candidate covers.
  EXPECT_EQ(DescriptorTouchReport::uncoveredTouchReportIDs(candidates, hybridBesideOther), IDs{6});
  // Two hybrids make neither one sole, yet both stay candidates, sorted as 3 then 7 although 7 is
  // declared first.
  EXPECT_FALSE(DescriptorTouchReport::soleSingleSlotHybridReport(concat({hybrid(7), hybrid(3)})));
  EXPECT_EQ(reportIDsOf(DescriptorTouchReport::singleSlotHybridCandidates(concat({hybrid(7), hybrid(3)}))),
            (std::vector<std::uint8_t>{3, 7}));

  EXPECT_TRUE(DescriptorTouchReport::singleSlotHybridCandidates(kMalformed).empty());
  // A rejected descriptor yields nullopt rather than an empty list, so an unparseable descriptor
  // differs from one with nothing uncovered.
  EXPECT_FALSE(DescriptorTouchReport::uncoveredTouchReportIDs(candidates, kMalformed).has_value());
}

// Plans default to the parallel HID parser ID; any other parser string makes a plan that
// adaptationReview ignores when ordering.
ShadowPlan planFor(std::uint8_t reportID, std::string parser = std::string(ShadowPlan::kParallelHidInputParser)) {
  ShadowPlan plan;
  plan.id = "plan-" + std::to_string(reportID);
  plan.parserID = std::move(parser);
  plan.reportID = reportID;
  return plan;
}

TEST(LayoutAssessmentTest, AdaptationReviewOrdersParallelDecodersByPlans) {
  const Bytes threeReports = concat({parallel(2), parallel(3), parallel(4)});
  const std::vector<ShadowPlan> plans{planFor(4), planFor(2, "other-parser")};
  const auto review = DescriptorTouchReport::adaptationReview(threeReports, plans, std::nullopt, std::nullopt);
  // Report 4's plan places it first. The foreign-parser plan for 2 gives it no place, so 2 and 3
  // follow in ascending order.
  EXPECT_EQ(reportIDsOf(review.candidates), (std::vector<std::uint8_t>{4, 2, 3}));
  EXPECT_EQ(review.uncoveredReportIDs, IDs{});
  // Another parser's plan gives its report no place, even listed first.
  const std::vector<ShadowPlan> foreignFirst{planFor(3, "other-parser"), planFor(4)};
  EXPECT_EQ(reportIDsOf(DescriptorTouchReport::adaptationReview(threeReports, foreignFirst, std::nullopt, std::nullopt).candidates),
            (std::vector<std::uint8_t>{4, 2, 3}));

  // The first plan of a report ID decides its place; decoders whose axes do not match are left
  // out, and their reports count as uncovered.
  const Bytes withNarrow = concat({parallel(2), touchScreen(2, {.xMax = 1023}, {}, 3), parallel(4)});
  // The repeated plan for 2 does not move it behind 4. Report 3 has an X maximum of 1023, fails
  // the 0...4095 range, and lands among the uncovered IDs.
  const std::vector<ShadowPlan> twice{planFor(2), planFor(4), planFor(2)};
  const auto narrow = DescriptorTouchReport::adaptationReview(withNarrow, twice, AxisRange(0, 4095), std::nullopt);
  EXPECT_EQ(reportIDsOf(narrow.candidates), (std::vector<std::uint8_t>{2, 4}));
  EXPECT_EQ(narrow.uncoveredReportIDs, IDs{3});

  const auto rejected = DescriptorTouchReport::adaptationReview(kMalformed, plans, std::nullopt, std::nullopt);
  EXPECT_TRUE(rejected.candidates.empty());
  EXPECT_FALSE(rejected.uncoveredReportIDs.has_value());
}

TEST(LayoutAssessmentTest, AdaptationReviewKeepsTheEightLowestUnplannedReports) {
  Bytes descriptor;
  // The condition id >= 1 ends the loop once the counter reaches 0, so the unsigned counter never
  // wraps. Reports are declared from 10 down to 1.
  for (std::uint8_t id = 10; id >= 1; --id) {
    const Bytes part = parallel(id);
    descriptor.insert(descriptor.end(), part.begin(), part.end());
  }
  // With no plans, the candidates are the eight lowest IDs in ascending order, and 9 and 10 are
  // left uncovered.
  const auto review = DescriptorTouchReport::adaptationReview(descriptor, {}, std::nullopt, std::nullopt);
  EXPECT_EQ(reportIDsOf(review.candidates), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(review.uncoveredReportIDs, (IDs{9, 10}));
}

}  // namespace
}  // namespace orvelo
