/*
 * Tests DescriptorTouchReport, which takes an input report parsed by HIDFeatureLayout and either
 * accepts it as a touch layout or refuses it. Descriptors come from HidDescriptorBuilder or the
 * touch fixtures and go through HIDFeatureLayout::parse. fromReport then tries them either as a
 * parallel layout (hybrid false) or as a single-slot hybrid layout (hybrid true). One table
 * records which shapes each mode accepts. Other tests check the decoded offsets and fields, mutate
 * one property of a parsed Report to trip each field rule, check that fingers are sorted by tip
 * offset, and check that fromDescriptor selects a report by its ID.
 */
#include "decoding/DescriptorTouchReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::FingerSpec;
using fixtures::ReportWideSpec;
using fixtures::touchScreen;

// Parses only the input-tagged reports and returns the first one. If there is none, the EXPECT
// marks the test failed, and an empty Report is returned instead of calling front() on an empty
// list, so the test goes on without crashing.
HIDFeatureLayout::Report inputReport(const Bytes& descriptor) {
  auto reports = HIDFeatureLayout::parse(descriptor, HIDFeatureLayout::kInputTag);
  EXPECT_TRUE(reports && !reports->empty());
  return reports && !reports->empty() ? reports->front() : HIDFeatureLayout::Report{};
}

// The hybrid flag chooses which layout fromReport tries; has_value() is the accept or refuse
// verdict that the tests compare.
std::optional<DescriptorTouchReport> classify(const Bytes& descriptor, bool hybrid) {
  return DescriptorTouchReport::fromReport(inputReport(descriptor), hybrid);
}

// A finger followed by a usage-less Logical collection holding the same fields, then a count.
Bytes fingerAndUnnamedTwin(bool twinHasExtraField) {
  // Report ID 1 holds one fixture finger and then a Logical collection with no usage. The twin's
  // fields are 1-bit tip, 8-bit identifier, 16-bit X and 16-bit Y, the same 41 bits that test 157
  // expects for a finger.
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  fixtures::appendFinger(b, {});
  b.collection(hid::kLogical);
  b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  b.usage(hid::kUsageContactIdentifier).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  // Usage numbers are read in the current usage page, so X and Y need Generic Desktop. The switch
  // back to Digitizer is what makes Tip Pressure and Contact Count mean what their names say.
  b.usagePage(hid::kPageGenericDesktop);
  b.usage(hid::kUsageX).logical(0, 4095).bits(16, 1).input(hid::kDataVariable);
  b.usage(hid::kUsageY).logical(0, 4095).bits(16, 1).input(hid::kDataVariable);
  b.usagePage(hid::kPageDigitizer);
  // The extra 8-bit Tip Pressure makes the twin differ from the finger by one field, and the table
  // expects both modes to refuse that report.
  if (twinHasExtraField) b.usage(hid::kUsageTipPressure).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
  // Placed after the twin closes, so the count lies outside both collections and is report-wide.
  b.usage(hid::kUsageContactCount).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
  return b.bytes();
}

// Two fingers and a report-wide Contact Count plus a Generic Desktop field numbered 0x54.
Bytes countBesideForeignUsage() {
  // The table expects both modes to refuse this report, so a field from another page next to the
  // report-wide count is not ignored.
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  fixtures::appendFinger(b, {});
  fixtures::appendFinger(b, {});
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageContactCount).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  b.usagePage(hid::kPageGenericDesktop).usage(0x54).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
  return b.bytes();
}

// Each descriptor is tried in both modes; a row with both flags false is refused outright.
struct ShapeCase {
  std::string name;
  Bytes descriptor;
  bool parallel;  // accepted as a parallel layout
  bool hybrid;    // accepted as a single-slot hybrid layout
};

TEST(DescriptorTouchReport, ClassifiesReportShapes) {
  // Rows come in pairs that mark limits. 40 fingers pass and 41 fail. A one-finger capacity of
  // 0...10 passes in hybrid mode and 0...1 fails. A 4-bit count holds 0...15, which covers 10
  // fingers but not 20. Signed X -32768...32767 fits 16 bits and -32769 does not. One finger is
  // accepted only in hybrid mode and only with a count, either report-wide or inside the finger.
  const std::vector<ShapeCase> cases{
      {"two fingers with a count", touchScreen(2), true, false},
      {"ten fingers, count and scan time", fixtures::MultiFingerTouchScreen{}.descriptor(), true, false},
      {"two fingers without a count", touchScreen(2, {}, {.contactCounts = 0}), true, false},
      {"one finger with a report-wide count", touchScreen(1), false, true},
      {"one finger with the count inside it", touchScreen(1, {.contactCountInside = true}, {.contactCounts = 0}), false, true},
      {"one finger without any count", touchScreen(1, {}, {.contactCounts = 0}), false, false},
      {"one finger with capacity 0...1", touchScreen(1, {}, {.capacityMax = 1}), false, false},
      {"one finger with capacity 0...10", touchScreen(1, {}, {.capacityMax = 10}), false, true},
      {"40 fingers", touchScreen(40), true, false},
      {"41 fingers", touchScreen(41), false, false},
      {"parallel with a capacity input", touchScreen(2, {}, {.capacityMax = 10}), false, false},
      {"two report-wide counts", touchScreen(2, {}, {.contactCounts = 2}), false, false},
      {"count beside another page's usage 0x54", countBesideForeignUsage(), false, false},
      {"count 0...1", touchScreen(2, {}, {.countMax = 1}), false, false},
      {"count from 1", touchScreen(2, {}, {.countMin = 1}), false, false},
      {"4-bit count 0...255 for 10 fingers", touchScreen(10, {}, {.countMax = 255, .countBits = 4}), true, false},
      {"4-bit count 0...255 for 20 fingers", touchScreen(20, {}, {.countMax = 255, .countBits = 4}), false, false},
      {"1-bit count 0...255 for one hybrid finger", touchScreen(1, {}, {.countMax = 255, .countBits = 1}), false, false},
      {"scan time", touchScreen(2, {}, {.scanTime = true}), true, false},
      {"scan time from 1", touchScreen(2, {}, {.scanTime = true, .scanMin = 1}), false, false},
      {"scan time 0...0", touchScreen(2, {}, {.scanTime = true, .scanMax = 0}), false, false},
      {"tip switch 0...2", touchScreen(2, {.tipMax = 2}), false, false},
      {"contact identifier 0...256", touchScreen(2, {.idMax = 256}), false, false},
      {"X without extent", touchScreen(2, {.xMin = 7, .xMax = 7}), false, false},
      {"Y without extent", touchScreen(2, {.yMin = 7, .yMax = 7}), false, false},
      {"position arrays with width and height", touchScreen(2, {.positionArray = true, .widthMax = 255, .heightMax = 255}), true, false},
      {"position arrays without width", touchScreen(2, {.positionArray = true, .heightMax = 255}), false, false},
      {"position arrays with width 0...0", touchScreen(2, {.positionArray = true, .widthMax = 0, .heightMax = 255}), false, false},
      {"single axes with width and height", touchScreen(2, {.widthMax = 255, .heightMax = 255}), true, false},
      {"one in-range bit", touchScreen(2, {.inRangeBits = 1}), true, false},
      {"two in-range bits of one item", touchScreen(2, {.inRangeBits = 2}), true, false},
      {"two in-range bits of two items", touchScreen(2, {.inRangeSeparate = true}), false, false},
      {"three in-range bits", touchScreen(2, {.inRangeBits = 3}), false, false},
      {"confidence and data valid", touchScreen(2, {.confidenceFields = 1, .dataValid = true}), true, false},
      {"two confidence fields", touchScreen(2, {.confidenceFields = 2}), false, false},
      {"tip pressure", touchScreen(2, {.tipPressure = true}), true, false},
      {"contact count inside parallel fingers", touchScreen(2, {.contactCountInside = true}, {.contactCounts = 0}), false, false},
      {"signed axes that fit", touchScreen(2, {.xMin = -32768, .xMax = 32767}), true, false},
      {"signed axis beyond its bits", touchScreen(2, {.xMin = -32769, .xMax = 32767}, {}, 1), false, false},
      {"axis maximum beyond its bits", touchScreen(2, {.xMax = 65536}), false, false},
      {"twin collection adopted as a finger", fingerAndUnnamedTwin(false), true, false},
      {"twin collection with one field more", fingerAndUnnamedTwin(true), false, false},
      {"pen beside a touch screen: the pen report", fixtures::PenAndTouchScreen{}.descriptor(), false, false},
  };
  // Both modes run for every row; the streamed name and mode identify which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(classify(c.descriptor, false).has_value(), c.parallel) << c.name << " (parallel)";
    EXPECT_EQ(classify(c.descriptor, true).has_value(), c.hybrid) << c.name << " (hybrid)";
  }
}

TEST(DescriptorTouchReport, HoldsTheFieldsItDecodes) {
  const auto parallel = classify(fixtures::MultiFingerTouchScreen{}.descriptor(), false);
  ASSERT_TRUE(parallel);
  EXPECT_EQ(parallel->reportID(), 1);
  EXPECT_EQ(parallel->payloadLength(), 63);
  ASSERT_EQ(parallel->fingers().size(), 10u);
  // Fingers sit back to back, 48 bits each, with offsets counted from the payload start, so finger
  // 3's tip is at 144.
  EXPECT_EQ(parallel->fingers()[3].tip.bitOffset, 3 * 48);
  EXPECT_EQ(parallel->fingers()[3].x.usage, hid::kUsageX);
  // Plain single X and Y fields leave centerAxes empty; test 144 shows position arrays filling it.
  EXPECT_TRUE(parallel->fingers()[3].centerAxes.empty());
  ASSERT_TRUE(parallel->count() && parallel->scanTime());
  EXPECT_EQ(parallel->count()->bitOffset, 480);
  EXPECT_FALSE(parallel->inputCapacity());

  // A count declared inside the one finger moves to the report-wide fields.
  const auto hybrid = classify(touchScreen(1, {.contactCountInside = true}, {.contactCounts = 0, .capacityMax = 10}), true);
  ASSERT_TRUE(hybrid);
  ASSERT_EQ(hybrid->fingers().size(), 1u);
  ASSERT_TRUE(hybrid->count() && hybrid->inputCapacity());
  EXPECT_EQ(hybrid->count()->usage, hid::kUsageContactCount);
  EXPECT_FALSE(hybrid->scanTime());

  const auto arrays = classify(touchScreen(2, {.confidenceFields = 1, .positionArray = true, .widthMax = 255, .heightMax = 255}), false);
  ASSERT_TRUE(arrays);
  const auto& finger = arrays->fingers()[0];
  ASSERT_EQ(finger.centerAxes.size(), 2u);
  EXPECT_EQ(finger.centerAxes[0].usage, hid::kUsageX);
  // The center-axis X lies 16 bits after the finger's x field, i.e. one 16-bit element further
  // along the position array.
  EXPECT_EQ(finger.centerAxes[0].bitOffset, finger.x.bitOffset + 16);
  EXPECT_EQ(finger.centerAxes[1].usage, hid::kUsageY);
  ASSERT_EQ(finger.contactDimensions.size(), 2u);
  EXPECT_EQ(finger.contactDimensions[0].usage, hid::kUsageWidth);
  EXPECT_EQ(finger.contactDimensions[1].usage, hid::kUsageHeight);
  EXPECT_TRUE(finger.confidence);
  // Only confidence was requested, so dataValid stays empty even though the two are separate
  // optionals.
  EXPECT_FALSE(finger.dataValid);

  const auto twins = classify(fingerAndUnnamedTwin(false), false);
  ASSERT_TRUE(twins);
  EXPECT_EQ(twins->fingers().size(), 2u);
  // The adopted twin comes second and its tip starts right after the 41-bit first finger.
  EXPECT_EQ(twins->fingers()[1].tip.bitOffset, 41);  // 1 + 8 + 16 + 16 bits a finger
}

TEST(DescriptorTouchReport, RejectsReportsThatBreakAFieldRule) {
  // Starts from a report that passes, so each mutation below trips exactly one rule.
  const auto good = inputReport(touchScreen(2, {}, {.scanTime = true}));
  ASSERT_TRUE(DescriptorTouchReport::fromReport(good, false));
  // Dereferences the find_if result without checking, so the usage must be in the report; every
  // call here names a usage that the fixture contains.
  const auto fieldAt = [](HIDFeatureLayout::Report& r, std::uint32_t usage) -> HIDFeatureLayout::Field& {
    return *std::find_if(r.fields.begin(), r.fields.end(), [&](const auto& f) { return f.usage == usage; });
  };
  const std::vector<std::pair<std::string, std::function<void(HIDFeatureLayout::Report&)>>> mutations{
      {"unmapped input unknown", [](auto& r) { r.containsUnmappedInput.reset(); }},
      {"unmapped input present", [](auto& r) { r.containsUnmappedInput = true; }},
      {"no fields", [](auto& r) { r.fields.clear(); }},
      {"first field outside a touch screen", [](auto& r) { r.fields.front().touchScreenApplication.reset(); }},
      {"a field of another touch screen", [](auto& r) { r.fields.back().touchScreenApplication = 999; }},
      {"a relative field", [&](auto& r) { fieldAt(r, hid::kUsageX).stableAbsolute = false; }},
      {"a reversed range", [&](auto& r) { fieldAt(r, hid::kUsageX).logicalMinimum = 5000; }},
      {"a field past the payload", [](auto& r) { r.payloadLength -= 1; }},
      {"a field wider than 32 bits", [&](auto& r) { fieldAt(r, hid::kUsageScanTime).bitWidth = 40; }},
  };
  for (const auto& [name, mutate] : mutations) {
    // A fresh copy for each case, so the mutations never stack.
    auto report = good;
    mutate(report);
    EXPECT_FALSE(DescriptorTouchReport::fromReport(report, false)) << name;
  }

  // Fields no later rule looks at again: only the range check refuses them reversed.
  const auto sized = inputReport(touchScreen(2, {.widthMax = 255, .heightMax = 255, .tipPressure = true}));
  ASSERT_TRUE(DescriptorTouchReport::fromReport(sized, false));
  for (const auto usage : {hid::kUsageTipPressure, hid::kUsageWidth}) {
    auto report = sized;
    auto& field = fieldAt(report, usage);
    // Setting minimum to maximum plus one makes the range reversed by exactly one step.
    field.logicalMinimum = field.logicalMaximum + 1;
    EXPECT_FALSE(DescriptorTouchReport::fromReport(report, false)) << "reversed range on usage " << usage;
  }
}

TEST(DescriptorTouchReport, KeepsFingersInTipOffsetOrder) {
  auto report = inputReport(touchScreen(3));
  // The first finger met in the report is the last one laid out.
  const auto last = report.fields[8].fingerCollection;
  std::stable_partition(report.fields.begin(), report.fields.end(),
                        [&](const auto& f) { return f.fingerCollection == last; });
  const auto decoder = DescriptorTouchReport::fromReport(report, false);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->fingers().size(), 3u);
  EXPECT_EQ(decoder->fingers()[0].tip.bitOffset, 0);
  EXPECT_EQ(decoder->fingers()[1].tip.bitOffset, 41);
  EXPECT_EQ(decoder->fingers()[2].tip.bitOffset, 82);
}

TEST(DescriptorTouchReport, BuildsFromADescriptorAndReportId) {
  const auto descriptor = fixtures::TouchScreenWithMouse{}.descriptor();
  const auto decoder = DescriptorTouchReport::fromDescriptor(descriptor, 1);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->reportID(), 1);
  // Report 2 exists in this fixture but is a mouse report, so it is refused rather than not found.
  EXPECT_FALSE(DescriptorTouchReport::fromDescriptor(descriptor, 2));  // the mouse report
  EXPECT_FALSE(DescriptorTouchReport::fromDescriptor(descriptor, 9));  // no such report
  auto malformed = descriptor;
  // Dropping the final byte leaves a collection unclosed, so parsing fails before any report is
  // classified.
  malformed.pop_back();  // an open collection
  EXPECT_FALSE(DescriptorTouchReport::fromDescriptor(malformed, 1));
  EXPECT_TRUE(DescriptorTouchReport::fromDescriptor(touchScreen(2, {}, {}, 0), 0));
}

}  // namespace
}  // namespace orvelo
