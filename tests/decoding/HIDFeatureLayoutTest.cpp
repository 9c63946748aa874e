/*
 * Checks HIDFeatureLayout::parse, which reads report-descriptor bytes and lays out the fields of
 * one main item kind, Input or Feature, chosen by the tag argument. The result is one Report per
 * report ID in ascending ID order. Each Report has its payload length in bytes and one field per
 * mapped usage, with bit offset, width, logical range and the identities of the touch collections
 * around it. Otherwise the result is a single LayoutError naming the first rule the bytes break.
 * Collections are identified by a byte offset in the descriptor, and the error enum round-trips
 * through strings and JSON.
 */
#include "decoding/HIDFeatureLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using FeatureLayout = HIDFeatureLayout;
using LayoutError = HIDFeatureLayout::LayoutError;
using Bytes = std::vector<std::uint8_t>;

// Thin wrappers that fix the tag, so each call site names only the bytes.
Expected<std::vector<FeatureLayout::Report>, LayoutError> parseInput(std::span<const std::uint8_t> bytes) {
  return FeatureLayout::parse(bytes, FeatureLayout::kInputTag);
}
Expected<std::vector<FeatureLayout::Report>, LayoutError> parseFeature(std::span<const std::uint8_t> bytes) {
  return FeatureLayout::parse(bytes, FeatureLayout::kFeatureTag);
}

// A Touch Screen application (report 1) around whatever `body` adds.
Bytes inTouchScreen(const std::function<void(HidDescriptorBuilder&)>& body) {
  HidDescriptorBuilder b;
  // Report ID 1 is declared inside the application, so everything body adds belongs to report 1
  // unless it sets another ID.
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  body(b);
  b.endCollection();
  return b.bytes();
}

// A variable input item of one usage on the page in effect.
void variable(HidDescriptorBuilder& b, std::uint32_t usage, std::uint32_t size, std::uint32_t count,
              std::uint32_t flags = hid::kDataVariable) {
  // The logical range is fixed at 0..1; size, count and flags are the caller's.
  b.usage(usage).logical(0, 1).bits(size, count).input(flags);
}

TEST(HIDFeatureLayout, LaysOutFingersOfATouchScreen) {
  // Two fingers, no Scan Time and no feature report, so there is a single input report.
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2, .withScanTime = false, .featureReportId = std::nullopt};
  const auto reports = parseInput(screen.descriptor());
  ASSERT_TRUE(reports);
  ASSERT_EQ(reports->size(), 1u);
  const auto& report = reports->front();
  EXPECT_EQ(report.id, 1);
  // Each finger takes 48 bits, and the report-wide field starts at bit 96 and ends by bit 104: 13
  // bytes.
  EXPECT_EQ(report.payloadLength, 13);
  EXPECT_EQ(report.containsUnmappedInput, false);
  EXPECT_EQ(report.containsTouchScreenInput, true);
  // Four fields per finger plus one report-wide field; padding gives no field, unlike in the
  // element tree, where it is an element.
  ASSERT_EQ(report.fields.size(), 9u);

  // The second finger repeats the first's offsets plus 48 bits.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> expected{
      {0x42, 0}, {0x51, 8}, {0x30, 16}, {0x31, 32}, {0x42, 48}, {0x51, 56}, {0x30, 64}, {0x31, 80}, {0x54, 96}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.fields[i].usage, expected[i].first) << i;
    EXPECT_EQ(report.fields[i].bitOffset, expected[i].second) << i;
  }
  const auto& f = report.fields;
  // The identities must be present for the comparisons below to mean anything.
  ASSERT_TRUE(f[0].touchScreenApplication && f[0].fingerCollection && f[4].fingerCollection);
  // Fields 0–3 share the first finger's identity and fields 4–7 the second's.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f[i].fingerCollection, f[0].fingerCollection);
    EXPECT_EQ(f[i + 4].fingerCollection, f[4].fingerCollection);
  }
  EXPECT_NE(f[0].fingerCollection, f[4].fingerCollection);
  for (const auto& field : f) EXPECT_EQ(field.touchScreenApplication, f[0].touchScreenApplication);
  EXPECT_FALSE(f[8].fingerCollection);  // Contact Count is report-wide
  EXPECT_EQ(f[2].usagePage, hid::kPageGenericDesktop);
  EXPECT_EQ(f[2].logicalMaximum, 4095);
  EXPECT_EQ(f[2].bitWidth, 16);
  EXPECT_TRUE(f[2].stableAbsolute);
  // X is variable 0 of 1 in its one-usage Input item.
  EXPECT_EQ(f[2].inputVariableIndex, 0);
  EXPECT_EQ(f[2].inputVariableCount, 1);
  EXPECT_FALSE(f[2].configurationApplication);
  EXPECT_FALSE(f[2].unnamedTouchCollection);
}

TEST(HIDFeatureLayout, CollectionIdentityIsTheOffsetPastItsItem) {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication);
  // Taken right after the collection item is written, so it is the offset just past that item.
  const auto application = b.lastCollectionIdentity();
  b.usage(hid::kUsageFinger).collection(hid::kLogical);
  const auto finger = b.lastCollectionIdentity();
  variable(b, hid::kUsageTipSwitch, 1, 1);
  b.endCollection().endCollection();
  EXPECT_EQ(application, 6);  // 05 0D 09 04 A1 01
  const auto reports = parseInput(b.bytes());
  ASSERT_TRUE(reports);
  const auto& field = reports->at(0).fields.at(0);
  EXPECT_EQ(field.touchScreenApplication, application);
  EXPECT_EQ(field.fingerCollection, finger);
  EXPECT_EQ(reports->at(0).id, 0);  // no Report ID item: unnumbered
}

TEST(HIDFeatureLayout, FixtureDescriptorsLayOutPerKind) {
  {
    const fixtures::MultiFingerTouchScreen screen;
    const auto input = parseInput(screen.descriptor());
    ASSERT_TRUE(input);
    ASSERT_EQ(input->size(), 1u);
    // The layout's payload length agrees with the fixture's own count.
    EXPECT_EQ(input->at(0).payloadLength, screen.payloadLength());
    EXPECT_EQ(input->at(0).fields.size(), 42u);
    EXPECT_EQ(input->at(0).fields.back().usage, hid::kUsageScanTime);
    EXPECT_EQ(input->at(0).fields.back().bitOffset, screen.scanTimeOffset());

    const auto feature = parseFeature(screen.descriptor());
    ASSERT_TRUE(feature);
    ASSERT_EQ(feature->size(), 1u);
    // The feature report has its own ID, 2, and holds one byte.
    EXPECT_EQ(feature->at(0).id, 2);
    EXPECT_EQ(feature->at(0).payloadLength, 1);
    ASSERT_EQ(feature->at(0).fields.size(), 1u);
    const auto& maximum = feature->at(0).fields[0];
    EXPECT_EQ(maximum.usage, hid::kUsageContactCountMaximum);
    EXPECT_FALSE(feature->at(0).containsUnmappedInput);
    EXPECT_FALSE(maximum.touchScreenApplication);  // Input-only properties stay absent for Feature
    // Feature fields get no Input variable index either.
    EXPECT_FALSE(maximum.inputVariableIndex);
  }
  {
    const auto descriptor = fixtures::touchScreenWithDeviceConfiguration();
    const auto feature = parseFeature(descriptor);
    ASSERT_TRUE(feature);
    ASSERT_EQ(feature->size(), 2u);
    const auto& config = feature->at(1);
    EXPECT_EQ(config.id, 3);
    EXPECT_EQ(config.payloadLength, 2);
    ASSERT_EQ(config.fields.size(), 2u);
    EXPECT_EQ(config.fields[0].usage, hid::kUsageDeviceMode);
    EXPECT_EQ(config.fields[0].bitOffset, fixtures::DeviceConfiguration::kDeviceModeOffset);
    EXPECT_EQ(config.fields[1].usage, hid::kUsageDeviceIdentifier);
    EXPECT_EQ(config.fields[1].bitOffset, fixtures::DeviceConfiguration::kDeviceIdentifierOffset);
    // Fields of the configuration application carry its identity; the touch screen's feature field
    // does not.
    ASSERT_TRUE(config.fields[0].configurationApplication);
    EXPECT_EQ(config.fields[1].configurationApplication, config.fields[0].configurationApplication);
    EXPECT_FALSE(feature->at(0).fields[0].configurationApplication);
    const auto input = parseInput(descriptor);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->size(), 1u);  // the configuration reports hold no input
  }
  {
    const fixtures::PenAndTouchScreen device;
    const auto input = parseInput(device.descriptor());
    ASSERT_TRUE(input);
    ASSERT_EQ(input->size(), 2u);
    const auto& pen = input->at(0);
    EXPECT_EQ(pen.id, 1);
    // The pen report holds five fields in five bytes under ID 1.
    EXPECT_EQ(pen.payloadLength, 5);
    EXPECT_EQ(pen.containsTouchScreenInput, false);
    ASSERT_EQ(pen.fields.size(), 5u);
    // The pen's fields have no touch-screen application, so its report does not count as touch
    // input while report 2 does.
    for (const auto& field : pen.fields) EXPECT_FALSE(field.touchScreenApplication);
    EXPECT_EQ(input->at(1).id, 2);
    EXPECT_EQ(input->at(1).containsTouchScreenInput, true);
  }
  {
    const fixtures::TouchScreenWithMouse device;
    const auto input = parseInput(device.descriptor());
    ASSERT_TRUE(input);
    ASSERT_EQ(input->size(), 2u);
    const auto& mouse = input->at(1);
    EXPECT_EQ(mouse.id, 2);
    // Buttons and X are mapped fields, so nothing is marked unmapped, and none of it is
    // touch-screen input.
    EXPECT_EQ(mouse.containsUnmappedInput, false);
    EXPECT_EQ(mouse.containsTouchScreenInput, false);
    ASSERT_EQ(mouse.fields.size(), 4u);
    EXPECT_EQ(mouse.fields[0].usagePage, hid::kPageButton);
    EXPECT_EQ(mouse.fields[1].usage, 2u);
    EXPECT_EQ(mouse.fields[2].usage, hid::kUsageX);
    // X starts at bit 8, after the button bits.
    EXPECT_EQ(mouse.fields[2].bitOffset, 8);
  }
}

// `reports` reports of 4096 one-bit button fields each (the most one report can hold).
Bytes fieldsInReports(std::uint32_t reports, std::uint8_t tag = FeatureLayout::kInputTag) {
  // Page, logical range, size and count are global items set once; each report re-declares only
  // its ID and the local usage range that the previous main item consumed.
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageButton).logical(0, 1).bits(1, 4096);
  // IDs start at 1 because report ID 0 is refused.
  for (std::uint32_t id = 1; id <= reports; ++id) {
    b.reportId(id).usageMinimum(1).usageMaximum(4096);
    if (tag == FeatureLayout::kInputTag) {
      b.input(hid::kDataVariable);
    } else {
      b.feature(hid::kDataVariable);
    }
  }
  return b.bytes();
}

// One refusal case: its label, the raw bytes, which main item kind to parse, and the error
// expected.
struct ErrorCase {
  std::string name;
  Bytes bytes;
  std::uint8_t tag;
  LayoutError expected;
};

std::vector<ErrorCase> errorCases() {
  constexpr auto in = FeatureLayout::kInputTag;
  constexpr auto ft = FeatureLayout::kFeatureTag;
  const auto build = [](const std::function<void(HidDescriptorBuilder&)>& body) {
    HidDescriptorBuilder b;
    body(b);
    return b.bytes();
  };
  // 33 pushes followed by 33 pops: balanced, yet one level deeper than allowed.
  Bytes manyPushes;
  for (int i = 0; i < 33; ++i) manyPushes.push_back(0xA4);
  for (int i = 0; i < 33; ++i) manyPushes.push_back(0xB4);
  // 65 nested collections, each closed again, so depth alone is what breaks.
  Bytes deepNesting;
  for (int i = 0; i < 65; ++i) deepNesting.insert(deepNesting.end(), {0xA1, 0x02});
  for (int i = 0; i < 65; ++i) deepNesting.push_back(0xC0);

  using E = LayoutError;
  // Grouped by error kind: malformed for grammar and nesting, unsupported for constructs parse
  // declines, then Input-only refusals, limits, and order of precedence.
  return {
      // Grammar and nesting.
      {"empty", {}, in, E::malformed},
      {"too long", Bytes(65537, 0xB4), in, E::malformed},
      {"data past the end", {0x05, 0x0D, 0x26, 0xFF}, in, E::malformed},
      {"four-byte data cut short", {0x27, 0x01, 0x02, 0x03}, in, E::malformed},
      {"end collection without collection", {0xC0}, in, E::malformed},
      {"collection left open", {0xA1, 0x01}, in, E::malformed},
      {"collection with two data bytes", {0xA2, 0x01, 0x00, 0xC0}, in, E::malformed},
      {"collection with four data bytes", {0xA3, 0x01, 0x00, 0x00, 0x00, 0xC0}, in, E::malformed},
      {"65 nested collections", deepNesting, in, E::malformed},
      {"report id 0", {0x85, 0x00}, in, E::malformed},
      {"report id 256", {0x86, 0x00, 0x01}, in, E::malformed},
      {"report id without data", {0x84}, in, E::malformed},
      {"33 pushes", manyPushes, in, E::malformed},
      {"pop without push", {0xB4}, in, E::malformed},
      {"push never popped", {0xA4}, in, E::malformed},
      {"usage minimum without maximum",
       build([](auto& b) { b.usagePage(hid::kPageButton).usageMinimum(1).logical(0, 1).bits(1, 3).input(hid::kDataVariable); }),
       in, E::malformed},
      {"usage maximum without minimum",
       build([](auto& b) { b.usagePage(hid::kPageButton).usageMaximum(3).logical(0, 1).bits(1, 3).input(hid::kDataVariable); }),
       in, E::malformed},
      // Constructs the parser does not lay out.
      {"trailing zero byte", {0x05, 0x01, 0x00}, in, E::unsupported},
      {"long item", {0xFE, 0x00, 0x00}, in, E::unsupported},
      {"reserved item type", {0x0D, 0x00}, in, E::unsupported},
      {"designator index", {0x39, 0x01}, in, E::unsupported},
      {"delimiter", {0xA9, 0x01}, in, E::unsupported},
      {"reserved main tag", {0xD1, 0x00}, in, E::unsupported},
      {"usage range mixed with a usage",
       build([](auto& b) {
         // A single Usage beside a Usage Minimum/Maximum pair is refused, not merged.
         b.usagePage(hid::kPageButton).usage(7).usageMinimum(1).usageMaximum(3).logical(0, 1).bits(1, 3).input(hid::kDataVariable);
       }),
       in, E::unsupported},
      {"usage range across pages",
       build([](auto& b) {
         // Usage Minimum and Usage Maximum given under different Usage Pages are refused.
         b.usagePage(hid::kPageButton).usageMinimum(1).usagePage(hid::kPageDigitizer).usageMaximum(3);
         b.logical(0, 1).bits(1, 3).input(hid::kDataVariable);
       }),
       in, E::unsupported},
      {"reversed usage range",
       build([](auto& b) {
         // Minimum above maximum.
         b.usagePage(hid::kPageButton).usageMinimum(3).usageMaximum(1).logical(0, 1).bits(1, 3).input(hid::kDataVariable);
       }),
       in, E::unsupported},
      {"usage range of 4097 usages",
       build([](auto& b) {
         // 1..4097 is one usage too many even though the count of 4096 is within limits, so the
         // range is what fails.
         b.usagePage(hid::kPageButton).usageMinimum(1).usageMaximum(4097).logical(0, 1).bits(1, 4096).input(hid::kDataVariable);
       }),
       in, E::unsupported},
      {"feature array", build([](auto& b) { b.usagePage(hid::kPageButton).usage(1).logical(0, 1).bits(8, 1).feature(hid::kDataArray); }),
       ft, E::unsupported},
      {"feature usage repeated for count",
       build([](auto& b) { b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).logical(0, 1).bits(8, 2).feature(hid::kDataVariable); }),
       ft, E::unsupported},
      // Input items that cannot be laid out.
      {"input array outside any collection",
       build([](auto& b) { b.usagePage(hid::kPageButton).usage(1).logical(0, 1).bits(8, 1).input(hid::kDataArray); }), in,
       E::inputArrayUnsupported},
      {"input array in a touch screen",
       inTouchScreen([](auto& b) { b.usagePage(hid::kPageButton).usage(1).logical(0, 1).bits(8, 1).input(hid::kDataArray); }), in,
       E::inputArrayUnsupported},
      {"input array in a stylus inside a touch screen",
       inTouchScreen([](auto& b) {
         // A Stylus collection ends the finger context, yet the array is still refused inside the
         // touch screen.
         b.usage(hid::kUsageStylus).collection(hid::kLogical);
         b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(8, 1).input(hid::kDataArray);
         b.endCollection();
       }),
       in, E::inputArrayUnsupported},
      {"input array in a usage-less application",
       build([](auto& b) {
         // An application with no usage still refuses the array, unlike the Keyboard application
         // later, whose array is skipped as unmapped.
         b.collection(hid::kApplication).usagePage(hid::kPageButton).usage(1).logical(0, 1).bits(8, 1).input(hid::kDataArray).endCollection();
       }),
       in, E::inputArrayUnsupported},
      {"consumer usage repeated for count",
       build([](auto& b) { b.usagePage(0x0C).usage(0xE9).logical(0, 1).bits(1, 2).input(hid::kDataVariable); }), in,
       E::usageMappingUnsupported},
      {"vendor usages beyond the count",
       inTouchScreen([](auto& b) { b.usagePage(hid::kPageVendor).usage(1).usage(2).usage(3).logical(0, 1).bits(8, 2).input(hid::kDataVariable); }),
       in, E::usageMappingUnsupported},
      {"alphanumeric usage repeated inside the touch scope",
       inTouchScreen([](auto& b) { b.usagePage(hid::kPageAlphanumericDisplay).usage(1).logical(0, 1).bits(8, 2).input(hid::kDataVariable); }),
       in, E::usageMappingUnsupported},
      {"input without any usage", build([](auto& b) { b.logical(0, 1).bits(8, 1).input(hid::kDataVariable); }), in,
       E::usageMappingUnsupported},
      // Limits.
      {"report size 33", build([](auto& b) { b.usage(1).logical(0, 1).bits(33, 1).input(hid::kDataVariable); }), in,
       E::reportLimitsExceeded},
      {"report size 0", build([](auto& b) { b.usage(1).logical(0, 1).bits(0, 1).input(hid::kConstant); }), in,
       E::reportLimitsExceeded},
      {"report count 0", build([](auto& b) { b.usage(1).logical(0, 1).bits(8, 0).input(hid::kDataVariable); }), in,
       E::reportLimitsExceeded},
      {"report count 4097", build([](auto& b) { b.usage(1).logical(0, 1).bits(1, 4097).feature(hid::kConstant); }), ft,
       E::reportLimitsExceeded},
      {"4097 bytes in one report",
       build([](auto& b) { b.bits(32, 1024).input(hid::kConstant).bits(8, 1).input(hid::kConstant); }), in,
       E::reportLimitsExceeded},
      {"more fields than one parse holds", fieldsInReports(17), in, E::reportLimitsExceeded},
      {"more fields than one parse holds, feature", fieldsInReports(17, FeatureLayout::kFeatureTag), ft, E::reportLimitsExceeded},
      // Order of precedence: the earlier rule decides.
      {"limits before array", inTouchScreen([](auto& b) { b.usage(1).logical(0, 1).bits(33, 1).input(hid::kDataArray); }), in,
       E::reportLimitsExceeded},
      {"array before usage range",
       inTouchScreen([](auto& b) { b.usageMinimum(1).logical(0, 1).bits(8, 1).input(hid::kDataArray); }), in,
       E::inputArrayUnsupported},
      {"the first error stops the parse", {0x39, 0x01, 0xC0}, in, E::unsupported},
  };
}

TEST(HIDFeatureLayout, RejectsWholeWithTheFirstRuleBroken) {
  for (const auto& c : errorCases()) {
    // Each case parses with its own tag, since the Feature-only refusals need a Feature parse.
    const auto result = FeatureLayout::parse(c.bytes, c.tag);
    ASSERT_FALSE(result) << c.name;
    // toString gives the failing kind by name in the message.
    EXPECT_EQ(result.error(), c.expected) << c.name << ": got " << toString(result.error());
  }
}

TEST(HIDFeatureLayout, AcceptsTheEdgesOfEveryLimit) {
  // 65536 bytes of Usage Page items: read, and no data item gives no report.
  Bytes longest;
  // 32,768 two-byte items make exactly 65,536 bytes, one under the too-long case.
  for (int i = 0; i < 32768; ++i) longest.insert(longest.end(), {0x05, 0x01});
  const auto longResult = parseInput(longest);
  ASSERT_TRUE(longResult);
  // With no main item there is no report.
  EXPECT_TRUE(longResult->empty());

  HidDescriptorBuilder b;
  b.reportId(255).bits(32, 1024).input(hid::kConstant);          // exactly 4096 bytes
  b.reportId(1).usagePage(hid::kPageButton).usageMinimum(1).usageMaximum(4096);
  b.logical(0, 1).bits(1, 4096).input(hid::kDataVariable);         // 4096 usages, 4096 fields
  const auto reports = parseInput(b.bytes());
  ASSERT_TRUE(reports);
  ASSERT_EQ(reports->size(), 2u);
  // Report 1 is declared after 255 yet comes first, because reports are sorted by ID.
  EXPECT_EQ(reports->at(0).id, 1);
  EXPECT_EQ(reports->at(0).fields.size(), 4096u);
  EXPECT_EQ(reports->at(0).fields.back().usage, 4096u);
  // 4096 one-bit fields from bit 0: the last sits at bit 4095 with usage 4096.
  EXPECT_EQ(reports->at(0).fields.back().bitOffset, 4095);
  EXPECT_EQ(reports->at(1).id, 255);
  EXPECT_EQ(reports->at(1).payloadLength, 4096);
  // A constant item takes space in the payload but gives no field.
  EXPECT_TRUE(reports->at(1).fields.empty());

  Bytes nested;
  // 64 nested levels pass where 65 fail.
  for (int i = 0; i < 64; ++i) nested.insert(nested.end(), {0xA1, 0x02});
  for (int i = 0; i < 64; ++i) nested.push_back(0xC0);
  EXPECT_TRUE(parseInput(nested));
  Bytes pushes;
  // 32 pushes pass where 33 fail.
  for (int i = 0; i < 32; ++i) pushes.push_back(0xA4);
  for (int i = 0; i < 32; ++i) pushes.push_back(0xB4);
  EXPECT_TRUE(parseInput(pushes));

  const auto most = parseInput(fieldsInReports(16));  // 65,536 fields across the parse
  ASSERT_TRUE(most);
  ASSERT_EQ(most->size(), 16u);
  EXPECT_EQ(most->back().fields.size(), 4096u);
}

TEST(HIDFeatureLayout, LogicalMaximumSignFollowsTheMinimum) {
  struct Case {
    Bytes items;
    std::int64_t minimum;
    std::int64_t maximum;
  };
  // The maximum reads as signed only when the minimum is negative: an all-ones one-byte maximum
  // gives 255 beside minimum 0 but -1 beside minimum -1. The two- and four-byte cases show the
  // same at wider sizes.
  const std::vector<Case> cases{
      {{0x15, 0x00, 0x25, 0xFF}, 0, 255},
      {{0x15, 0xFF, 0x25, 0xFF}, -1, -1},
      {{0x15, 0x00, 0x26, 0xFF, 0xFF}, 0, 65535},
      {{0x15, 0x81, 0x25, 0x7F}, -127, 127},
      {{0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F}, -32768, 32767},
      {{0x17, 0x00, 0x00, 0x00, 0x80, 0x27, 0xFF, 0xFF, 0xFF, 0xFF}, -2147483648LL, -1},
      {{0x15, 0x00, 0x27, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 4294967295LL},
      // Items without data bytes carry 0.
      {{0x14, 0x25, 0xFF}, 0, 255},
      {{0x15, 0xFF, 0x24}, -1, 0},
  };
  for (const auto& c : cases) {
    HidDescriptorBuilder b;
    // append puts each case's raw minimum and maximum between the usage and a 32-bit field, so
    // even the four-byte maximum of 4294967295 fits the field.
    b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).append(c.items).bits(32, 1).input(hid::kDataVariable);
    const auto reports = parseInput(b.bytes());
    ASSERT_TRUE(reports);
    EXPECT_EQ(reports->at(0).fields.at(0).logicalMinimum, c.minimum);
    EXPECT_EQ(reports->at(0).fields.at(0).logicalMaximum, c.maximum);
  }
}

// Real controllers shorten items whose value is 0 to their prefix byte alone: A0 for a Physical
// collection, 14 for Logical Minimum 0, 08 for usage 0.
TEST(HIDFeatureLayout, ItemsWithoutDataCarryZero) {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  b.usage(hid::kUsageFinger).raw({0xA0});  // Physical Finger collection
  const auto finger = b.size();           // identity: the item's offset plus 2, as for any collection
  b.usage(hid::kUsageTipSwitch).raw({0x14}).logicalMaximum(1).bits(1, 1).input(hid::kDataVariable);
  // A zero-length Usage gives usage 0, and its 7-bit field stays in the same Physical Finger.
  b.raw({0x08}).logicalMaximum(1).bits(7, 1).input(hid::kDataVariable);
  b.endCollection().endCollection();

  const auto input = parseInput(b.bytes());
  ASSERT_TRUE(input) << toString(input.error());
  const auto& fields = input->at(0).fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].usage, hid::kUsageTipSwitch);
  EXPECT_EQ(fields[0].logicalMinimum, 0);
  // b.size() was the offset just past the one-byte collection item, so adding one gives the item's
  // offset plus 2.
  EXPECT_EQ(fields[0].fingerCollection, static_cast<std::int32_t>(finger) + 1);
  EXPECT_EQ(fields[1].usage, 0u);
  EXPECT_EQ(fields[1].fingerCollection, fields[0].fingerCollection);

  // A zero-byte Input item is Data, Array: refused inside the touch screen like any array.
  HidDescriptorBuilder array;
  array.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication);
  array.usage(hid::kUsageTipSwitch).logical(0, 1).bits(8, 1).raw({0x80}).endCollection();
  const auto refused = parseInput(array.bytes());
  ASSERT_FALSE(refused);
  // The refusal is the array error, not a usage error, since array is checked first.
  EXPECT_EQ(refused.error(), LayoutError::inputArrayUnsupported);
}

TEST(HIDFeatureLayout, MapsUsagesToFieldsOfAnItem) {
  {  // one usage per field
    HidDescriptorBuilder b;
    b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).usage(hid::kUsageY).logical(0, 4095).bits(16, 2).input(hid::kDataVariable);
    const auto fields = parseInput(b.bytes())->at(0).fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].usage, hid::kUsageX);
    EXPECT_EQ(fields[1].usage, hid::kUsageY);
    EXPECT_EQ(fields[1].bitOffset, 16);
    // Y is variable 1 of 2 in the same Input item, starting after X's 16 bits.
    EXPECT_EQ(fields[1].inputVariableIndex, 1);
    EXPECT_EQ(fields[1].inputVariableCount, 2);
  }
  {  // the last usage repeats, extra usages are cut
    HidDescriptorBuilder b;
    b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).logical(0, 4095).bits(16, 2).input(hid::kDataVariable);
    // Three usages for two fields, so the third is dropped.
    b.usage(hid::kUsageX).usage(hid::kUsageY).usage(0x32).bits(8, 2).input(hid::kDataVariable);
    const auto fields = parseInput(b.bytes())->at(0).fields;
    ASSERT_EQ(fields.size(), 4u);
    // The first item had one usage for two fields, so its second field repeats X.
    EXPECT_EQ(fields[1].usage, hid::kUsageX);
    EXPECT_EQ(fields[3].usage, hid::kUsageY);
  }
  {  // a usage range, and a four-byte usage naming its own page
    HidDescriptorBuilder b;
    b.usagePage(hid::kPageButton).usageMinimum(1).usageMaximum(3).logical(0, 1).bits(1, 3).input(hid::kDataVariable);
    // The four-byte usage gives this field the Digitizer page though the Usage Page in effect is
    // Button.
    b.usage(hid::kPageDigitizer, hid::kUsageTipSwitch).bits(1, 1).input(hid::kDataVariable);
    const auto fields = parseInput(b.bytes())->at(0).fields;
    ASSERT_EQ(fields.size(), 4u);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(fields[i].usagePage, hid::kPageButton);
      EXPECT_EQ(fields[i].usage, i + 1);
    }
    EXPECT_EQ(fields[3].usagePage, hid::kPageDigitizer);
    EXPECT_EQ(fields[3].usage, hid::kUsageTipSwitch);
  }
}

TEST(HIDFeatureLayout, SkipsWhatCarriesNoTouchDataAndSaysSo) {
  {  // a vendor blob: counted, no fields, marked for Input; silently skipped for Feature
    HidDescriptorBuilder b;
    b.usagePage(hid::kPageVendor).usage(0x01).collection(hid::kApplication).reportId(5);
    // 64 one-byte fields under one vendor usage: counted into the payload but laid out as no
    // field.
    b.usage(0x01).logical(0, 255).bits(8, 64).input(hid::kDataVariable);
    // The Feature item reuses the global size 8 and count 64 set above.
    b.usage(0x01).feature(hid::kDataVariable);
    b.endCollection();
    const auto input = parseInput(b.bytes());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->at(0).payloadLength, 64);
    EXPECT_TRUE(input->at(0).fields.empty());
    EXPECT_EQ(input->at(0).containsUnmappedInput, true);
    const auto feature = parseFeature(b.bytes());
    ASSERT_TRUE(feature);
    EXPECT_EQ(feature->at(0).payloadLength, 64);
    // For a Feature parse the unmapped marker stays unset.
    EXPECT_FALSE(feature->at(0).containsUnmappedInput);
  }
  {  // a keyboard's array of key codes beside a touch screen
    HidDescriptorBuilder b;
    fixtures::MultiFingerTouchScreen{.fingers = 2}.appendTo(b);
    b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageKeyboard).collection(hid::kApplication).reportId(4);
    // Six 8-bit key codes: 48 bits.
    b.usagePage(hid::kPageKeyboard).usageMinimum(0).usageMaximum(101).logical(0, 101).bits(8, 6).input(hid::kDataArray);
    // Eight one-bit fields add 8 bits, 56 in all, so the payload is 7 bytes.
    b.usage(0xE0).usage(0xE1).logical(0, 1).bits(1, 8).input(hid::kDataVariable);  // two usages, eight bits
    b.endCollection();
    const auto input = parseInput(b.bytes());
    ASSERT_TRUE(input);
    ASSERT_EQ(input->size(), 2u);
    const auto& keyboard = input->at(1);
    EXPECT_EQ(keyboard.id, 4);
    EXPECT_EQ(keyboard.payloadLength, 7);
    // Neither the array nor the modifier bits become fields, so the keyboard report is flagged
    // unmapped while the touch-screen report beside it is not.
    EXPECT_TRUE(keyboard.fields.empty());
    EXPECT_EQ(keyboard.containsUnmappedInput, true);
    EXPECT_EQ(input->at(0).containsUnmappedInput, false);
  }
}

TEST(HIDFeatureLayout, StableAbsoluteFollowsTheItemFlags) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t tag;
    bool stable;
  };
  // For Input, each of Relative, Volatile and Buffered Bytes clears stableAbsolute; for Feature
  // only Volatile does. The remaining flag bits leave it set.
  const std::vector<Case> cases{
      {hid::kDataVariable, FeatureLayout::kInputTag, true},
      {hid::kDataVariable | hid::kRelative, FeatureLayout::kInputTag, false},
      {hid::kDataVariable | hid::kVolatile, FeatureLayout::kInputTag, false},
      {hid::kDataVariable | hid::kBufferedBytes, FeatureLayout::kInputTag, false},
      {hid::kDataVariable | hid::kBufferedBytes, FeatureLayout::kFeatureTag, true},
      {hid::kDataVariable | hid::kVolatile, FeatureLayout::kFeatureTag, false},
      {hid::kDataVariable | 0x08 | 0x10 | 0x20 | 0x40, FeatureLayout::kInputTag, true},  // wrap, non-linear, no preferred, null
  };
  for (const auto& c : cases) {
    HidDescriptorBuilder b;
    b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).logical(0, 4095).bits(16, 1).item(0, c.tag, c.flags);
    const auto reports = FeatureLayout::parse(b.bytes(), c.tag);
    ASSERT_TRUE(reports);
    // The flags print in hex to name the failing case.
    EXPECT_EQ(reports->at(0).fields.at(0).stableAbsolute, c.stable) << std::hex << c.flags;
  }
}

TEST(HIDFeatureLayout, TouchContextEndsAtOtherDigitizerCollections) {
  const auto descriptor = inTouchScreen([](HidDescriptorBuilder& b) {
    // A Stylus collection inside the touch screen: its field loses both the application identity
    // and the finger identity.
    b.usage(hid::kUsageStylus).collection(hid::kLogical);
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection();
    // A Physical Finger counts as a finger for Input just as a Logical one does.
    b.usage(hid::kUsageFinger).collection(hid::kPhysical);
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection();
  });
  const auto reports = parseInput(descriptor);
  ASSERT_TRUE(reports);
  const auto& report = reports->at(0);
  EXPECT_EQ(report.containsTouchScreenInput, true);
  EXPECT_FALSE(report.fields[0].touchScreenApplication);
  EXPECT_FALSE(report.fields[0].fingerCollection);
  EXPECT_TRUE(report.fields[1].touchScreenApplication);
  EXPECT_TRUE(report.fields[1].fingerCollection);  // a Physical Finger counts for Input

  HidDescriptorBuilder outside;
  // A Finger with no touch-screen application around it gives no identities.
  outside.usagePage(hid::kPageDigitizer).usage(hid::kUsageFinger).collection(hid::kLogical);
  variable(outside, hid::kUsageTipSwitch, 1, 1);
  outside.endCollection();
  const auto lone = parseInput(outside.bytes());
  ASSERT_TRUE(lone);
  EXPECT_FALSE(lone->at(0).fields[0].fingerCollection);
  EXPECT_FALSE(lone->at(0).fields[0].touchScreenApplication);

  // A Finger inside a Finger is not a new finger: it ends the touch context.
  const auto nestedFingers = parseInput(inTouchScreen([](HidDescriptorBuilder& b) {
    // The inner Finger ends the touch context, so the field below has no finger identity.
    b.usage(hid::kUsageFinger).collection(hid::kLogical).usage(hid::kUsageFinger).collection(hid::kLogical);
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection().endCollection();
  }));
  ASSERT_TRUE(nestedFingers);
  EXPECT_FALSE(nestedFingers->at(0).fields[0].fingerCollection);
}

TEST(HIDFeatureLayout, UsagelessCollectionsInATouchScreenAreUnnamedContacts) {
  std::int64_t outer = 0;
  std::int64_t misplaced = 0;
  const auto descriptor = inTouchScreen([&](HidDescriptorBuilder& b) {
    // A usage-less Logical collection inside the touch screen marks its fields as an unnamed
    // contact under its own identity.
    b.collection(hid::kLogical);
    outer = b.lastCollectionIdentity();
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.collection(hid::kPhysical);  // nested: keeps the outer identity
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection();
    b.endCollection();
    b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageFinger).collection(hid::kLogical);  // Finger on the wrong page
    misplaced = b.lastCollectionIdentity();
    // Back to the Digitizer page so the Tip Switch usage reads as before.
    b.usagePage(hid::kPageDigitizer);
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection();
    // Report and Application collections do not count as unnamed contacts; the inner Application
    // also drops the touch-screen identity for its field.
    b.collection(hid::kReport);
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection();
    b.collection(hid::kApplication);
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection();
    b.usage(hid::kUsageFinger).collection(hid::kLogical).collection(hid::kLogical);  // inside a finger
    variable(b, hid::kUsageTipSwitch, 1, 1);
    b.endCollection().endCollection();
  });
  const auto reports = parseInput(descriptor);
  ASSERT_TRUE(reports);
  const auto& f = reports->at(0).fields;
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].unnamedTouchCollection, outer);
  EXPECT_EQ(f[1].unnamedTouchCollection, outer);
  EXPECT_EQ(f[2].unnamedTouchCollection, misplaced);
  EXPECT_FALSE(f[3].unnamedTouchCollection);  // Report collection
  EXPECT_FALSE(f[4].unnamedTouchCollection);  // Application collection
  EXPECT_FALSE(f[4].touchScreenApplication);
  EXPECT_FALSE(f[5].unnamedTouchCollection);
  // Inside a Finger a usage-less collection leaves its field in that finger's context rather than
  // starting an unnamed contact.
  EXPECT_TRUE(f[5].fingerCollection);

  // Feature fields never get the unnamed-contact identity.
  const auto feature = parseFeature(inTouchScreen([](HidDescriptorBuilder& b) {
    b.collection(hid::kLogical).usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).feature(hid::kDataVariable).endCollection();
  }));
  ASSERT_TRUE(feature);
  EXPECT_FALSE(feature->at(0).fields[0].unnamedTouchCollection);
}

TEST(HIDFeatureLayout, CountsBitsPerReportId) {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageGenericDesktop).logical(0, 255);
  b.reportId(2).usage(hid::kUsageX).bits(8, 1).input(hid::kDataVariable);
  // 4 padding bits in report 2, after X at bits 0–7.
  b.padding(4);
  b.reportId(1).usage(hid::kUsageY).bits(8, 1).input(hid::kDataVariable);
  // Push saves report 1, the items up to Pop use report 2, and Pop brings report 1 back.
  b.push().reportId(2).usage(hid::kUsageY).bits(8, 1).input(hid::kDataVariable).pop();
  b.usage(hid::kUsageX).bits(8, 1).input(hid::kDataVariable);  // Pop restored report 1
  b.bits(8, 1).output(hid::kDataVariable).feature(hid::kDataVariable);  // other kinds count nothing here
  const auto reports = parseInput(b.bytes());
  ASSERT_TRUE(reports);
  ASSERT_EQ(reports->size(), 2u);
  const auto& one = reports->at(0);
  const auto& two = reports->at(1);
  EXPECT_EQ(one.id, 1);
  // Y then X, 8 bits each: 2 bytes.
  EXPECT_EQ(one.payloadLength, 2);
  ASSERT_EQ(one.fields.size(), 2u);
  EXPECT_EQ(one.fields[1].bitOffset, 8);
  EXPECT_EQ(two.id, 2);
  EXPECT_EQ(two.payloadLength, 3);  // 8 + 4 padding + 8 bits
  ASSERT_EQ(two.fields.size(), 2u);
  // Report 2's Y follows 8 bits of X and 4 of padding, so it starts at bit 12.
  EXPECT_EQ(two.fields[1].bitOffset, 12);
  EXPECT_EQ(two.containsTouchScreenInput, false);
}

TEST(HIDFeatureLayout, ParseIsPureAndEncodesAsJson) {
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2};
  const auto first = parseInput(screen.descriptor());
  const auto second = parseInput(screen.descriptor());
  ASSERT_TRUE(first && second);
  // Two parses of the same bytes compare equal.
  EXPECT_EQ(*first, *second);

  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(7);
  b.usage(hid::kUsageFinger).collection(hid::kLogical);
  b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable).padding(7);
  b.endCollection().endCollection();
  const auto input = parseInput(b.bytes());
  ASSERT_TRUE(input);
  // Keys come out sorted, as nlohmann::json objects keep them, and absent optional properties such
  // as configurationApplication are left out. The two collection identities are byte offsets, as
  // in the identity test.
  EXPECT_EQ(nlohmann::json(*input).dump(),
            R"([{"containsTouchScreenInput":true,"containsUnmappedInput":false,"fields":[{"bitOffset":0,"bitWidth":1,)"
            R"("fingerCollection":12,"inputVariableCount":1,"inputVariableIndex":0,"logicalMaximum":1,"logicalMinimum":0,)"
            R"("stableAbsolute":true,"touchScreenApplication":6,"usage":66,"usagePage":13}],"id":7,"payloadLength":1}])");

  const auto config = parseFeature(fixtures::touchScreenWithDeviceConfiguration());
  ASSERT_TRUE(config);
  // One Report encoded alone: the configuration report has no unmapped marker, and its field
  // carries configurationApplication but no touch-screen identity.
  const auto json = nlohmann::json(config->at(1));
  EXPECT_FALSE(json.contains("containsUnmappedInput"));
  EXPECT_FALSE(json["fields"][0].contains("touchScreenApplication"));
  EXPECT_TRUE(json["fields"][0].contains("configurationApplication"));

  // An error encodes as its name string.
  EXPECT_EQ(nlohmann::json(LayoutError::usageMappingUnsupported).dump(), R"("usageMappingUnsupported")");
  // Every LayoutError case survives toString and enumFromString unchanged.
  for (auto error : allCases<LayoutError>()) EXPECT_EQ(enumFromString<LayoutError>(toString(error)), error);
}

}  // namespace
}  // namespace orvelo
