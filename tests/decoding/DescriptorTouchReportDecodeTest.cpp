/*
 * Tests decoding of descriptor-described touch reports. The cases cover finding the payload by
 * exact length and report id, reading fields by their declared logical ranges and bit widths, and
 * per-slot acceptance rules. They also cover sorted normalised points, reconciling the Contact
 * Count with touching and released slots against a previous frame, the lagging-count allowance,
 * the largest report size, fields that end the report, and the quirk gate. Descriptors and reports
 * come from fixture builders, so each case varies one field spec or slot value and checks whether
 * the frame is accepted and which contact ids it holds.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decoding/DescriptorTouchReport.h"
#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::FingerSpec;
using fixtures::ReportWideSpec;
using fixtures::SlotValues;

// Records a failure if the descriptor does not parse, then falls back to a two-finger report-1
// decoder so the test body can still run.
DescriptorTouchReport decoderFor(const Bytes& descriptor, std::uint8_t reportId = 1) {
  auto decoder = DescriptorTouchReport::fromDescriptor(descriptor, reportId);
  EXPECT_TRUE(decoder);
  return decoder ? *decoder : *DescriptorTouchReport::fromDescriptor(fixtures::touchScreen(2), 1);
}

// Contact ids in frame order. A rejected frame gives an empty list, just like an accepted empty
// frame.
std::vector<int> contactIds(const std::optional<TouchFrame>& frame) {
  std::vector<int> ids;
  if (frame) {
    for (const auto& p : *frame) ids.push_back(p.contactID);
  }
  return ids;
}

TEST(DescriptorTouchReportDecode, FindsThePayloadByLength) {
  const fixtures::MultiFingerTouchScreen numbered{.fingers = 2, .reportId = 2, .withScanTime = false, .featureReportId = std::nullopt};
  const auto decoder = decoderFor(numbered.descriptor(), 2);
  // Report id 2 numbers the report, so the 13-byte payload follows one id byte.
  ASSERT_EQ(decoder.payloadLength(), 13);
  const auto report = numbered.report({{true, 4, 100, 200}}, 1);  // 14 bytes, 0x02 first
  const Bytes payload(report.begin() + 1, report.end());

  struct Case {
    std::string name;
    Bytes bytes;
    std::optional<std::size_t> start;
  };
  auto wrongId = report;
  wrongId[0] = 0x03;
  auto longer = report;
  longer.push_back(0);
  // Only the exact length is found, either with the matching id byte or as the bare payload. A
  // wrong id or any other length gives nothing.
  const std::vector<Case> cases{
      {"with its id byte", report, 1},
      {"another id byte", wrongId, std::nullopt},
      {"payload only", payload, 0},
      {"one byte short", Bytes(payload.begin(), payload.end() - 1), std::nullopt},
      {"one byte long", longer, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoder.payloadStart(c.bytes), c.start) << c.name;
    // decode accepts exactly the inputs whose payload start was found.
    EXPECT_EQ(decoder.decode(c.bytes, {}, false).has_value(), c.start.has_value()) << c.name;
  }
  EXPECT_EQ(contactIds(decoder.decode(report, {}, false)), std::vector<int>{4});

  const fixtures::MultiFingerTouchScreen unnumbered{.fingers = 2, .reportId = 0, .withScanTime = false, .featureReportId = std::nullopt};
  const auto plain = decoderFor(unnumbered.descriptor(), 0);
  const auto plainReport = unnumbered.report({{true, 4, 100, 200}}, 1);
  // Unnumbered, the report is just the 13-byte payload with no id byte.
  ASSERT_EQ(plainReport.size(), 13u);
  EXPECT_TRUE(plain.decode(plainReport, {}, false));
  auto withZero = plainReport;
  withZero.insert(withZero.begin(), 0x00);
  // A leading zero byte is not taken as a report id for an unnumbered report, and the extra byte
  // breaks the exact length.
  EXPECT_FALSE(plain.decode(withZero, {}, false));
}

TEST(DescriptorTouchReportDecode, ReadsFieldsByTheirLogicalRange) {
  struct Case {
    std::string name;
    FingerSpec spec;
    std::int64_t rawX;
    std::optional<std::uint16_t> x;  // nothing: rejected
  };
  // Negative minima make the field two's complement. In 12 bits, 0xFFF is -1 and 0x800 is -2048,
  // the minimum, which normalises to 0. Unsigned 0xFFF is 4095, the maximum, giving 32767. 4001
  // exceeds a maximum of 4000, and 0xF00 reads as -256, below -100, so both reject the whole
  // report.
  const std::vector<Case> cases{
      {"signed 12-bit all ones", {.xMin = -2048, .xMax = 2047, .axisBits = 12}, 0xFFF, AxisRange(-2048, 2047).normalize(-1)},
      {"signed 12-bit minimum", {.xMin = -2048, .xMax = 2047, .axisBits = 12}, 0x800, 0},
      {"unsigned 12-bit all ones", {.xMax = 4095, .axisBits = 12}, 0xFFF, 32767},
      {"12 bits above the maximum", {.xMax = 4000, .axisBits = 12}, 4001, std::nullopt},
      {"negative minimum, value below it", {.xMin = -100, .xMax = 100, .axisBits = 12}, 0xF00, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoder = decoderFor(fixtures::touchScreen(2, c.spec, {.contactCounts = 0}));
    const auto frame = decoder.decode(fixtures::encodeReport(decoder, {{.id = 1, .x = c.rawX, .y = 0}}), {}, false);
    ASSERT_EQ(frame.has_value(), c.x.has_value()) << c.name;
    if (frame) {
      ASSERT_EQ(frame->size(), 1u) << c.name;
      EXPECT_EQ(frame->front().x, *c.x) << c.name;
    }
  }
}

// Controllers keep a left-over Contact Identifier maximum (here 1) while sending 0...9: any
// identifier the field's bits carry is read, in parallel reports and single-slot fragments alike;
// the other fields stay within their ranges.
TEST(DescriptorTouchReportDecode, ReadsIdentifiersBeyondTheirDeclaredMaximum) {
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2, .withScanTime = false, .identifierMax = 1};
  const auto decoder = decoderFor(screen.descriptor());
  // 255 is read even though the declared identifier maximum is 1.
  EXPECT_EQ(contactIds(decoder.decode(screen.report({{true, 9, 100, 200}, {true, 255, 300, 400}}, 2), {}, false)),
            (std::vector<int>{9, 255}));
  // Unlike the identifier, an x of 4096 is outside its range and rejects the report.
  EXPECT_FALSE(decoder.decode(screen.report({{true, 9, 4096, 200}}, 1), {}, false));

  fixtures::MultiFingerTouchScreen single = fixtures::singleFingerTouchScreen();
  single.identifierMax = 1;
  // The single-finger descriptor yields one hybrid candidate, whose fragment reader also ignores
  // the identifier maximum.
  const auto hybrid = DescriptorTouchReport::singleSlotHybridCandidates(single.descriptor());
  ASSERT_EQ(hybrid.size(), 1u);
  const auto fragment = hybrid.front().singleSlotHybridFragment(single.report({{true, 7, 100, 200}}, 3));
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->contactID, 7);
}

// A field spec and slot values, with the ids the decode must yield, or nullopt when the whole
// report must be rejected.
struct SlotCase {
  std::string name;
  FingerSpec spec;
  std::vector<SlotValues> slots;
  std::optional<std::vector<int>> ids;  // nothing: the report is rejected
};

TEST(DescriptorTouchReportDecode, AppliesEverySlotRule) {
  const FingerSpec oneFlag{.inRangeBits = 1};
  const FingerSpec twoFlags{.inRangeBits = 2};
  const FingerSpec confident{.confidenceFields = 1};
  const FingerSpec valid{.dataValid = true};
  const FingerSpec sized{.positionArray = true, .widthMax = 255, .heightMax = 255};
  const SlotValues down{.id = 1, .x = 10, .y = 10};
  // Lifted slots drop out of the id check, so a repeated 5 on a lifted slot passes while two
  // touching 5s fail. Data valid must be 1 even on a lifted slot. One in-range flag must be 1 when
  // touching; two flags must agree, and both must be 1 when touching. Confidence and width matter
  // only when touching, and a centre outside its range rejects a sized contact.
  const std::vector<SlotCase> cases{
      {"plain", {}, {down, {.id = 2, .x = 20, .y = 20}}, std::vector<int>{1, 2}},
      {"lifted slot skipped", {}, {down, {.tip = 0, .id = 1}}, std::vector<int>{1}},
      {"duplicate identifier", {}, {{.id = 5}, {.id = 5, .x = 9}}, std::nullopt},
      {"duplicate identifier on a lifted slot", {}, {{.id = 5}, {.tip = 0, .id = 5}}, std::vector<int>{5}},
      {"data valid on both", valid, {{.id = 1, .dataValid = 1}, {.tip = 0, .dataValid = 1}}, std::vector<int>{1}},
      {"data valid 0 on a lifted slot", valid, {{.id = 1, .dataValid = 1}, {.tip = 0, .dataValid = 0}}, std::nullopt},
      {"one flag: lifted and out of range", oneFlag, {{.id = 1, .inRange = 1}, {.tip = 0, .inRange = 0}}, std::vector<int>{1}},
      {"one flag: touching out of range", oneFlag, {{.id = 1, .inRange = 0}}, std::nullopt},
      {"two flags: disagreeing on a lifted slot", twoFlags, {{.tip = 0, .inRange = 1, .secondInRange = 0}}, std::nullopt},
      {"two flags: both 0 on a lifted slot", twoFlags, {{.tip = 0, .inRange = 0, .secondInRange = 0}}, std::vector<int>{}},
      {"two flags: both 1 touching", twoFlags, {{.id = 3, .inRange = 1, .secondInRange = 1}}, std::vector<int>{3}},
      {"two flags: both 0 touching", twoFlags, {{.id = 3, .inRange = 0, .secondInRange = 0}}, std::nullopt},
      {"confidence 0 touching", confident, {{.id = 1, .confidence = 1}, {.id = 2, .confidence = 0}}, std::nullopt},
      {"confidence 0 lifted", confident, {{.id = 1, .confidence = 1}, {.tip = 0, .confidence = 0}}, std::vector<int>{1}},
      {"width 0 touching", sized, {{.id = 1, .width = 0, .height = 4}}, std::nullopt},
      {"width 0 lifted", sized, {{.tip = 0, .width = 0, .height = 0}}, std::vector<int>{}},
      {"centre outside its range", sized, {{.id = 1, .centerX = 5000, .width = 3, .height = 4}}, std::nullopt},
      {"sized contact", sized, {{.id = 1, .centerX = 12, .centerY = 13, .width = 3, .height = 4}}, std::vector<int>{1}},
      {"tip pressure ignored", {.tipPressure = true}, {down}, std::vector<int>{1}},
  };
  for (const auto& c : cases) {
    const auto decoder = decoderFor(fixtures::touchScreen(2, c.spec, {.contactCounts = 0}));
    const auto frame = decoder.decode(fixtures::encodeReport(decoder, c.slots), {}, false);
    ASSERT_EQ(frame.has_value(), c.ids.has_value()) << c.name;
    if (frame) {
      EXPECT_EQ(contactIds(frame), *c.ids) << c.name;
    }
  }
}

TEST(DescriptorTouchReportDecode, DeliversSortedNormalisedPoints) {
  // X spans 0..4095 and Y spans 0..2047, and both are mapped onto 0..32767.
  const auto decoder = decoderFor(fixtures::touchScreen(3, {.xMax = 4095, .yMax = 2047}, {.contactCounts = 0}));
  const auto frame = decoder.decode(
      fixtures::encodeReport(decoder, {{.id = 7, .x = 4095, .y = 0}, {.id = 2, .x = 2048, .y = 2047}, {.id = 5, .x = 0, .y = 1024}}),
      {}, false);
  ASSERT_TRUE(frame);
  ASSERT_EQ(contactIds(frame), (std::vector<int>{2, 5, 7}));
  // Points come out sorted by id as 2, 5, 7, not in slot order. x 2048 normalises to 16387, and y
  // 2047, the maximum, gives 32767.
  EXPECT_EQ((*frame)[0].x, 16387);
  EXPECT_EQ((*frame)[0].y, 32767);
  EXPECT_EQ((*frame)[1].x, 0);
  EXPECT_EQ((*frame)[2].x, 32767);
  // Each point carries its own Uuid, and the set size confirms three distinct ones.
  std::set<Uuid> uuids;
  for (const auto& p : *frame) {
    EXPECT_TRUE(p.tipSwitch);
    uuids.insert(p.id);
  }
  EXPECT_EQ(uuids.size(), 3u);

  const fixtures::MultiFingerTouchScreen ten;
  const auto tenDecoder = decoderFor(ten.descriptor());
  std::vector<fixtures::Slot> slots;
  // Ten slots with ids 10 down to 1 and a count of 10 must come back sorted as 1..10.
  for (std::uint32_t i = 0; i < 10; ++i) slots.push_back({true, 10 - i, 400 * i, 300 * i});
  const auto full = tenDecoder.decode(ten.report(slots, 10, 1234), {}, false);
  ASSERT_TRUE(full);
  EXPECT_EQ(contactIds(full), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(DescriptorTouchReportDecode, ContactCountMustMatchTheSlots) {
  const fixtures::MultiFingerTouchScreen ten;
  const auto decoder = decoderFor(ten.descriptor());
  const std::vector<fixtures::Slot> three{{true, 1, 10, 10}, {true, 2, 20, 20}, {true, 3, 30, 30}};
  // A count of 0 with no touching slots is an empty frame, not a rejection.
  const auto empty = decoder.decode(ten.report({}, 0), {}, false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(decoder.decode(ten.report(three, 3), {}, false));
  EXPECT_FALSE(decoder.decode(ten.report(three, 2), {}, false));   // fewer counted than touching
  EXPECT_FALSE(decoder.decode(ten.report(three, 11), {}, false));  // more than the slots
  EXPECT_FALSE(decoder.decode(ten.report({{true, 1, 10, 10}}, 2), {}, false));  // nothing to reconcile with
}

// Contacts 1, 2 and 3 down, then a report whose count still says 3 while only 1 and 2 touch.
class CountedReleases : public ::testing::Test {
 protected:
  const fixtures::MultiFingerTouchScreen screen{.fingers = 3, .withScanTime = false};
  const DescriptorTouchReport decoder = decoderFor(screen.descriptor());
  const std::vector<fixtures::Slot> down{{true, 1, 100, 100}, {true, 2, 200, 200}, {true, 3, 300, 300}};
  // The frame from all three contacts down with count 3 is the history the release check reads.
  TouchFrame previous = *decoder.decode(screen.report(down, 3), {}, false);

  // Slots 1 and 2 touch and the given third slot follows, still under a count of 3, checked
  // against previous.
  std::optional<TouchFrame> withThirdSlot(fixtures::Slot third, bool lagging = false) const {
    return decoder.decode(screen.report({down[0], down[1], third}, 3), previous, lagging);
  }
};

TEST_F(CountedReleases, ReconcileOnlyReleasesWhereTheContactWas) {
  ASSERT_EQ(previous.size(), 3u);
  // A lifted slot for contact 3 at its previous position (300, 300) accounts for the count of 3,
  // leaving only 1 and 2.
  EXPECT_EQ(contactIds(withThirdSlot({false, 3, 300, 300})), (std::vector<int>{1, 2}));
  EXPECT_FALSE(withThirdSlot({false, 3, 301, 300}));  // moved while lifting
  EXPECT_FALSE(withThirdSlot({false, 2, 200, 200}));  // repeats a touching contact
  EXPECT_FALSE(withThirdSlot({false, 9, 300, 300}));  // never seen
  // Count 2 fails here because contact 3 was touching in previous and appears in no slot.
  EXPECT_FALSE(decoder.decode(screen.report({{true, 1, 100, 100}, {false, 2, 200, 200}}, 2), previous, false))
      << "contact 3 vanished without a release";
}

TEST_F(CountedReleases, LaggingCountOnlyWhereAllowed) {
  const fixtures::Slot empty{false, 0, 0, 0};
  // The empty third slot passes only when lagging is allowed and previous held three points for
  // the count to lag behind.
  EXPECT_EQ(contactIds(withThirdSlot(empty, true)), (std::vector<int>{1, 2}));
  EXPECT_FALSE(withThirdSlot(empty, false));
  previous.pop_back();  // a previous frame of two points: the count cannot be lagging
  EXPECT_FALSE(withThirdSlot(empty, true));
}

// A caller that keeps one frame for every report, passing it as the previous frame too: an accepted
// report replaces its contacts (the release check still reads the old ones), a rejected one leaves
// them.
TEST_F(CountedReleases, DecodingIntoTheCallersFrameReplacesItOnlyWhenAccepted) {
  TouchFrame kept = previous;
  EXPECT_FALSE(decoder.decodeInto(screen.report({down[0], down[1], {false, 3, 301, 300}}, 3), kept, false, kept));
  EXPECT_EQ(contactIds(kept), (std::vector<int>{1, 2, 3}));
  // The release at (300, 300) is checked against the old kept before kept is replaced by contacts
  // 1 and 2.
  EXPECT_TRUE(decoder.decodeInto(screen.report({down[0], down[1], {false, 3, 300, 300}}, 3), kept, false, kept));
  EXPECT_EQ(contactIds(kept), (std::vector<int>{1, 2}));
  // An empty report with count 0 is accepted and empties kept.
  EXPECT_TRUE(decoder.decodeInto(screen.report({}, 0), kept, false, kept));
  EXPECT_TRUE(kept.empty());
}

// Rules only a counted release checks: the decode itself skips lifted slots.
TEST(DescriptorTouchReportDecode, CountedReleaseSlotsAreCheckedOnTheirOwn) {
  const auto decoder = decoderFor(fixtures::touchScreen(3, {.confidenceFields = 1}));
  const SlotValues one{.id = 1, .x = 10, .y = 10, .confidence = 1};
  const SlotValues two{.id = 2, .x = 20, .y = 20, .confidence = 1};
  // The previous frame holds contacts 1 and 2, touching under count 2, with the third slot empty.
  const auto previous = decoder.decode(fixtures::encodeReport(decoder, {one, two, {.tip = 0}}, 2), {}, false);
  ASSERT_EQ(contactIds(previous), (std::vector<int>{1, 2}));

  struct Case {
    std::string name;
    std::vector<SlotValues> slots;
    std::int64_t count;
    std::optional<std::vector<int>> ids;
  };
  // A released contact 2 at its old position accounts for the count only while its slot keeps
  // confidence 1. A lifted slot repeating touching contact 2 under count 3 is rejected.
  const std::vector<Case> cases{
      {"release where the contact was", {one, {.tip = 0, .id = 2, .x = 20, .y = 20, .confidence = 1}, {.tip = 0}}, 2,
       std::vector<int>{1}},
      {"release without confidence", {one, {.tip = 0, .id = 2, .x = 20, .y = 20, .confidence = 0}, {.tip = 0}}, 2,
       std::nullopt},
      {"lifted slot repeating a touching contact", {one, two, {.tip = 0, .id = 2, .x = 20, .y = 20, .confidence = 1}}, 3,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto frame = decoder.decode(fixtures::encodeReport(decoder, c.slots, c.count), *previous, false);
    ASSERT_EQ(frame.has_value(), c.ids.has_value()) << c.name;
    if (frame) {
      EXPECT_EQ(contactIds(frame), *c.ids) << c.name;
    }
  }
}

// Two fingers, padding, and a Contact Count in the last byte of a `totalBits` report.
Bytes reportOfBits(std::uint32_t totalBits) {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  fixtures::appendFinger(b, {});
  fixtures::appendFinger(b, {});
  // Each default finger is taken as 41 bits and the count as 8, so padding fills the rest. For
  // 32768 bits that is 32768 - 82 - 8 = 32678.
  std::uint32_t padding = totalBits - 2 * 41 - 8;
  // Padding is emitted in items of at most 4096 one-bit fields. 32678 becomes seven items of 4096
  // and a last one of 4006.
  for (; padding > 4096; padding -= 4096) b.bits(1, 4096).input(hid::kConstant);
  b.bits(1, padding).input(hid::kConstant);
  // An 8-bit Contact Count with logical range 0..255 fills the report's last byte.
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageContactCount).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
  return b.bytes();
}

TEST(DescriptorTouchReportDecode, ReadsAReportOfTheLargestSize) {
  const auto decoder = decoderFor(reportOfBits(32768));
  // 32768 bits give a 4096-byte payload, and the count starts at bit 32760, the start of the last
  // byte.
  ASSERT_EQ(decoder.payloadLength(), 4096);
  ASSERT_EQ(decoder.count()->bitOffset, 32760);
  const SlotValues down{.id = 4, .x = 4095, .y = 0};
  EXPECT_EQ(contactIds(decoder.decode(fixtures::encodeReport(decoder, {down}, 1), {}, false)), (std::vector<int>{4}));
  EXPECT_FALSE(decoder.decode(fixtures::encodeReport(decoder, {down}, 2), {}, false)) << "count read from the last byte";
  // One bit more, 32769, goes past the largest size, and fromDescriptor refuses the descriptor.
  EXPECT_FALSE(DescriptorTouchReport::fromDescriptor(reportOfBits(32769), 1));
}

// Fields in a report's last bytes, and reports shorter than eight bytes: the last slot's axes end
// at the report's last bit, every axis carries the same raw value.
TEST(DescriptorTouchReportDecode, ReadsFieldsThatEndTheReport) {
  struct Case {
    std::string name;
    FingerSpec spec;
    std::int64_t payloadLength;
    std::int64_t raw;
    std::int64_t value;
  };
  const FingerSpec nibbles{.xMax = 15, .yMax = 15, .axisBits = 4};
  const FingerSpec signedNibbles{.xMin = -8, .xMax = 7, .yMin = -8, .yMax = 7, .axisBits = 4};
  const FingerSpec signed12{.xMin = -2048, .xMax = 2047, .yMin = -2048, .yMax = 2047, .axisBits = 12};
  // 0b1011 is 11 in 0..15. The signed nibble 0b1101 is 13 - 16 = -3, and the signed 12-bit 0x801
  // is 2049 - 4096 = -2047.
  const std::vector<Case> cases{
      {"5 bytes", nibbles, 5, 0b1011, 11},
      {"5 bytes, signed", signedNibbles, 5, 0b1101, -3},
      {"9 bytes, signed, across the last three", signed12, 9, 0x801, -2047},
  };
  for (const auto& c : cases) {
    const auto decoder = decoderFor(fixtures::touchScreen(2, c.spec, {.contactCounts = 0}));
    ASSERT_EQ(decoder.payloadLength(), c.payloadLength) << c.name;
    const SlotValues slot{.x = c.raw, .y = c.raw};
    auto first = slot;
    first.id = 1;
    auto second = slot;
    second.id = 2;
    const auto frame = decoder.decode(fixtures::encodeReport(decoder, {first, second}), {}, false);
    ASSERT_TRUE(frame) << c.name;
    ASSERT_EQ(contactIds(frame), (std::vector<int>{1, 2})) << c.name;
    // The Y range stands for both axes, since each spec gives X and Y the same range.
    const auto expected = AxisRange(c.spec.yMin, c.spec.yMax).normalize(c.value);
    for (const auto& p : *frame) {
      EXPECT_EQ(p.x, expected) << c.name;
      EXPECT_EQ(p.y, expected) << c.name;
    }
  }

  // The layout of one finger with 4-bit axes is parsed directly, so fromReport can build a hybrid
  // decoder whose payload is 4 bytes.
  const auto layout = HIDFeatureLayout::parse(fixtures::touchScreen(1, nibbles), HIDFeatureLayout::kInputTag);
  ASSERT_TRUE(layout);
  const auto hybrid = DescriptorTouchReport::fromReport(layout->front(), true);
  ASSERT_TRUE(hybrid);
  ASSERT_EQ(hybrid->payloadLength(), 4);
  // The fragment's count and its y of 11 come from the final bits of the 4-byte report.
  const auto fragment = hybrid->singleSlotHybridFragment(fixtures::encodeReport(*hybrid, {{.id = 3, .x = 15, .y = 11}}, 1));
  ASSERT_TRUE(fragment && fragment->point);
  EXPECT_EQ(fragment->count, 1);
  EXPECT_EQ(fragment->point->y, AxisRange(0, 15).normalize(11));
}

TEST(DescriptorTouchReportDecode, LaggingCountQuirkIsOneExactController) {
  const auto one = decoderFor(fixtures::touchScreen(2), 1);
  const auto two = decoderFor(fixtures::touchScreen(2, {}, {}, 2), 2);
  const std::string hash = "87df6efb4b401cb20bea0dba6823e44f65181d943b4216f521a33f276a30f186";
  const std::string upper = "87DF6EFB4B401CB20BEA0DBA6823E44F65181D943B4216F521A33F276A30F186";
  // The allowance needs every value to match: the first argument, 0xFFFF exactly, and the
  // lowercase hash character for character. A missing value, 0xFFFE, the uppercase hash or the
  // report-2 decoder each refuse it.
  EXPECT_TRUE(one.allowsLaggingCountOnRelease(0x2575, 0xFFFF, hash));
  EXPECT_FALSE(one.allowsLaggingCountOnRelease(0x2575, 0xFFFF, upper));
  EXPECT_FALSE(one.allowsLaggingCountOnRelease(std::nullopt, 0xFFFF, hash));
  EXPECT_FALSE(one.allowsLaggingCountOnRelease(0x2575, 0xFFFE, hash));
  EXPECT_FALSE(one.allowsLaggingCountOnRelease(0x2575, 0xFFFF, std::nullopt));
  EXPECT_FALSE(two.allowsLaggingCountOnRelease(0x2575, 0xFFFF, hash));
}

}  // namespace
}  // namespace orvelo
