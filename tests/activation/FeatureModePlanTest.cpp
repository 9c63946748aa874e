/*
 * Tests FeatureFieldPatch::apply, which writes one value into a bit field of a feature report
 * snapshot, and FeatureModePlan. FeatureModePlan::candidates parses HID feature reports, finds one
 * Device Mode field, reads the current wire report through a callback and builds an ordered list
 * of write plans. Descriptors come from HidDescriptorBuilder, one Variant at a time, or from a
 * fixture with a mode maximum of 10. Further tests cover plan equality, which legacy candidates
 * are accepted, the start and wait rules for each source, and restore outcomes.
 */
#include "activation/FeatureModePlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation/FeatureFieldPatch.h"
#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Source = ActivationCandidate::Source;
using Field = FeatureFieldPatch::Field;
using PatchError = FeatureFieldPatch::PatchError;
using Reports = std::vector<HIDFeatureLayout::Report>;

// A descriptor that fails to parse fails the test here and gives an empty list, so the test still
// runs on.
Reports featureReports(const std::vector<std::uint8_t>& descriptor) {
  auto reports = HIDFeatureLayout::parse(descriptor, HIDFeatureLayout::kFeatureTag);
  EXPECT_TRUE(reports.has_value());
  return reports.value_or(Reports{});
}

// The test builder's Device Configuration: report 3, Device Mode 0...10 in byte 0, Device
// Identifier in byte 1, beside a touch screen whose report 2 holds Contact Count Maximum.
Reports deviceConfiguration() { return featureReports(fixtures::touchScreenWithDeviceConfiguration()); }

// Variants of a Device Configuration application, one thing changed at a time.
struct Variant {
  std::uint8_t reportId = 3;  // 0: no Report ID item
  std::int64_t modeMinimum = 0;
  std::int64_t modeMaximum = 2;
  std::uint32_t modeFlags = hid::kDataVariable;
  std::uint32_t identifierFlags = hid::kDataVariable;
  // modeFields and identifiers repeat their 8-bit fields in the same report. Counts other than one
  // are used to check that the planner refuses.
  int modeFields = 1;
  int identifiers = 1;
  bool inConfiguration = true;  // else the fields lie in a vendor application
  bool identifierInOtherConfiguration = false;
  bool secondModeReport = false;
  // Device Identifier in bits 0...3 and Device Mode (0...2) in bits 4...7 of one byte.
  bool packed = false;

  // Builds the application, then a logical Device Settings collection holding the fields. Optional
  // extra Device Configuration applications follow, outside the first one.
  Reports reports() const {
    HidDescriptorBuilder b;
    if (inConfiguration) {
      b.usagePage(hid::kPageDigitizer).usage(hid::kUsageDeviceConfiguration).collection(hid::kApplication);
    } else {
      // Switching back to the Digitizer page keeps the Device Settings and field usages the same.
      // Only the application around them differs.
      b.usagePage(hid::kPageVendor).usage(0x01).collection(hid::kApplication).usagePage(hid::kPageDigitizer);
    }
    if (reportId != 0) b.reportId(reportId);
    b.usage(hid::kUsageDeviceSettings).collection(hid::kLogical);
    if (packed) {
      b.usage(hid::kUsageDeviceIdentifier).logical(0, 15).bits(4, 1).feature(identifierFlags);
      b.usage(hid::kUsageDeviceMode).logical(modeMinimum, modeMaximum).bits(4, 1).feature(modeFlags);
    } else {
      for (int i = 0; i < modeFields; ++i) {
        b.usage(hid::kUsageDeviceMode).logical(modeMinimum, modeMaximum).bits(8, 1).feature(modeFlags);
      }
      for (int i = 0; i < identifiers; ++i) {
        b.usage(hid::kUsageDeviceIdentifier).logical(0, 15).bits(8, 1).feature(identifierFlags);
      }
    }
    b.endCollection().endCollection();
    if (identifierInOtherConfiguration) {
      b.usagePage(hid::kPageDigitizer).usage(hid::kUsageDeviceConfiguration).collection(hid::kApplication);
      // This identifier shares the first application's report ID but lies in a separate
      // application.
      b.reportId(reportId).usage(hid::kUsageDeviceIdentifier).logical(0, 15).bits(8, 1).feature(hid::kDataVariable);
      b.endCollection();
    }
    if (secondModeReport) {
      b.usagePage(hid::kPageDigitizer).usage(hid::kUsageDeviceConfiguration).collection(hid::kApplication);
      // The extra mode field lies in report reportId + 1, giving a second report that holds a
      // Device Mode.
      b.reportId(reportId + 1).usage(hid::kUsageDeviceMode).logical(0, 2).bits(8, 1).feature(hid::kDataVariable);
      b.endCollection();
    }
    return featureReports(b.bytes());
  }
};

// The part of a plan the table compares: its source and the updated wire report.
struct Plan {
  Source source;
  Bytes updated;
  friend bool operator==(const Plan&, const Plan&) = default;
};

std::vector<Plan> summary(const std::vector<FeatureModePlan>& plans) {
  std::vector<Plan> out;
  for (const auto& plan : plans) out.push_back({plan.candidate.source, plan.updatedWireReport});
  return out;
}

// Lets gtest print a Plan as its source name and its bytes in decimal when a comparison fails.
void PrintTo(const Plan& plan, std::ostream* os) {
  *os << toString(plan.source) << " [";
  for (const auto byte : plan.updated) *os << ' ' << static_cast<int>(byte);
  *os << " ]";
}

TEST(FeatureFieldPatch, WritesTheFieldBitByBitAcrossAByteBoundary) {
  const Field field{.bitOffset = 6, .bitWidth = 4, .logicalMinimum = 0, .logicalMaximum = 15};
  // Value 9 is 1001: bit 6 set, bit 7 cleared, then bit 8 cleared and bit 9 set.
  EXPECT_EQ(FeatureFieldPatch::apply(9, field, 2, Bytes{0b1000'0000, 0b1111'1101}),
            (Bytes{0b0100'0000, 0b1111'1110}));
  // The bits around the field stay as they were: 0x3F becomes 0x7F and 0x01 becomes 0x02, so only
  // bits 6 and 9 change.
  EXPECT_EQ(FeatureFieldPatch::apply(9, field, 2, Bytes{0b0011'1111, 0b0000'0001}),
            (Bytes{0b0111'1111, 0b0000'0010}));
  // The last bits of the largest payload.
  Bytes large(4096, 0);
  const auto top = FeatureFieldPatch::apply(
      0xFFFFFFFF, {.bitOffset = 8 * 4096 - 32, .bitWidth = 32, .logicalMinimum = 0, .logicalMaximum = 0xFFFFFFFF},
      4096, large);
  ASSERT_TRUE(top.has_value());
  // Exactly four bytes become 0xFF, so no byte outside the field was touched.
  EXPECT_EQ(std::count(top->begin(), top->end(), 0xFF), 4);
  EXPECT_EQ(top->back(), 0xFF);
}

TEST(FeatureFieldPatch, RefusesLayoutsSnapshotsAndValuesThatDoNotFit) {
  struct Case {
    const char* name;
    std::int64_t value;
    Field field;
    std::int64_t payloadLength;
    std::size_t snapshotLength;
    PatchError expected;
  };
  const Field ok{.bitOffset = 0, .bitWidth = 2, .logicalMinimum = 0, .logicalMaximum = 7};
  const auto with = [&](auto change) {
    Field f = ok;
    change(f);
    return f;
  };
  // Width 2 holds at most 3, so 4 fails even though the range allows 7. The last cases fix the
  // order of checks: layout before snapshot, and snapshot before value. The snapshot must match
  // the payload length exactly, longer or shorter. An offset of INT64_MAX is refused as a layout
  // error rather than wrapping.
  const Case cases[] = {
      {"value beyond the width", 4, ok, 1, 1, PatchError::invalidValue},
      {"value below the range", 0, with([](Field& f) { f.logicalMinimum = 1; }), 1, 1, PatchError::invalidValue},
      {"value above the range", 3, with([](Field& f) { f.logicalMaximum = 2; }), 1, 1, PatchError::invalidValue},
      {"negative value", -1, ok, 1, 1, PatchError::invalidValue},
      {"payload too long", 1, ok, 4097, 4097, PatchError::invalidLayout},
      {"no payload", 1, ok, 0, 0, PatchError::invalidLayout},
      {"negative offset", 1, with([](Field& f) { f.bitOffset = -1; }), 1, 1, PatchError::invalidLayout},
      {"no width", 0, with([](Field& f) { f.bitWidth = 0; }), 1, 1, PatchError::invalidLayout},
      {"too wide", 1, with([](Field& f) { f.bitWidth = 33; }), 8, 8, PatchError::invalidLayout},
      {"past the payload", 1, with([](Field& f) { f.bitOffset = 7; }), 1, 1, PatchError::invalidLayout},
      {"offset beyond any sum", 1, with([](Field& f) { f.bitOffset = INT64_MAX; }), 1, 1, PatchError::invalidLayout},
      {"negative minimum", 1, with([](Field& f) { f.logicalMinimum = -1; }), 1, 1, PatchError::invalidLayout},
      {"maximum below minimum", 1, with([](Field& f) { f.logicalMinimum = 2; f.logicalMaximum = 1; }), 1, 1,
       PatchError::invalidLayout},
      {"layout before snapshot", 1, with([](Field& f) { f.bitWidth = 0; }), 1, 0, PatchError::invalidLayout},
      {"snapshot one byte short", 1, ok, 2, 1, PatchError::invalidSnapshot},
      {"snapshot before value", 9, ok, 2, 3, PatchError::invalidSnapshot},
  };
  for (const auto& c : cases) {
    // Every snapshot is filled with 0x5A, so a result could not match it by chance.
    const auto result = FeatureFieldPatch::apply(c.value, c.field, c.payloadLength, Bytes(c.snapshotLength, 0x5A));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << toString(result.error());
  }
}

TEST(FeatureModePlan, PlansFromTheDescriptorAndTheCurrentReport) {
  struct Case {
    const char* name;
    Reports reports;
    std::optional<Bytes> current;  // what reading the layout's report gives
    std::optional<ActivationCandidate> preferred;
    std::optional<ActivationCandidate> learned;
    std::vector<Plan> expected;
  };
  const Reports config = deviceConfiguration();  // mode maximum 10: values 2 and 3 may be written
  const Reports maxTwo = Variant{}.reports();
  // A knownProfile candidate is written as a payload without the report ID. {0x02, 0x07} means
  // mode 2 with identifier 7 in report 3.
  const auto profile = [](Bytes payload, std::uint8_t id = 3) {
    return ActivationCandidate{id, std::move(payload), Source::knownProfile};
  };
  const auto learned = [](Bytes payload) { return ActivationCandidate{3, std::move(payload), Source::learned}; };
  // Wire form: report ID 3, Device Mode 1, Device Identifier 7.
  const Bytes mode1{0x03, 0x01, 0x07};
  // Against the fixture, current modes 0 and 1 give one descriptor plan writing 2. Modes 2, 3 and
  // 4 give nothing. The read must be exactly the ID byte plus the payload with a matching ID; for
  // report 0 it is the payload alone. In the packed variant, 0x1A becomes 0x2A: the identifier
  // nibble A stays and the mode nibble goes from 1 to 2. A candidate is dropped if it changes the
  // identifier, uses another report, exceeds the maximum, or comes from the wrong source. A later
  // candidate with a payload already planned is dropped too.
  const Case cases[] = {
      // The current mode decides whether there is anything to do.
      {"mode 0", config, Bytes{0x03, 0x00, 0x07}, {}, {}, {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"mode 1", config, mode1, {}, {}, {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"mode 2", config, Bytes{0x03, 0x02, 0x07}, profile({0x03, 0x07}), {}, {}},
      {"mode 3", config, Bytes{0x03, 0x03, 0x07}, {}, {}, {}},
      {"an unknown mode", config, Bytes{0x03, 0x04, 0x07}, {}, {}, {}},
      {"mode 1 with maximum 2", maxTwo, mode1, {}, {}, {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"mode 2 with maximum 2", maxTwo, Bytes{0x03, 0x02, 0x07}, {}, {}, {}},
      // The read must be the report in wire form.
      {"unreadable", config, std::nullopt, {}, {}, {}},
      {"without its ID byte", config, Bytes{0x01, 0x07}, {}, {}, {}},
      {"another ID byte", config, Bytes{0x05, 0x01, 0x07}, {}, {}, {}},
      {"one byte too long", config, Bytes{0x03, 0x01, 0x07, 0x00}, {}, {}, {}},
      {"report 0, payload alone", Variant{.reportId = 0}.reports(), Bytes{0x01, 0x07}, {}, {},
       {{Source::descriptorField, {0x02, 0x07}}}},
      {"report 0 with a leading byte", Variant{.reportId = 0}.reports(), Bytes{0x00, 0x01, 0x07}, {}, {}, {}},
      // Only the Device Mode bits change; the identifier's bits in the same byte stay.
      {"packed fields", Variant{.packed = true}.reports(), Bytes{0x03, 0x1A}, {}, {},
       {{Source::descriptorField, {0x03, 0x2A}}}},
      // Preferred, learned and descriptor candidates, the first of one payload winning.
      {"profile writes 2", config, mode1, profile({0x02, 0x07}), learned({0x02, 0x07}),
       {{Source::knownProfile, {0x03, 0x02, 0x07}}}},
      {"profile writes 3", config, mode1, profile({0x03, 0x07}), {},
       {{Source::knownProfile, {0x03, 0x03, 0x07}}, {Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"profile writes 3, maximum 2", maxTwo, mode1, profile({0x03, 0x07}), {},
       {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"profile writes 3, learned 2", config, mode1, profile({0x03, 0x07}), learned({0x02, 0x07}),
       {{Source::knownProfile, {0x03, 0x03, 0x07}}, {Source::learned, {0x03, 0x02, 0x07}}}},
      {"profile changes the identifier too", config, mode1, profile({0x02, 0x09}), {},
       {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"profile for another report", config, mode1, profile({0x02, 0x07}, 4), {},
       {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"preferred but learned", config, mode1, learned({0x03, 0x07}), {},
       {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"learned writes 2", config, mode1, {}, learned({0x02, 0x07}), {{Source::learned, {0x03, 0x02, 0x07}}}},
      {"learned writes 3", config, mode1, {}, learned({0x03, 0x07}), {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      {"learned from another product", config, mode1, {}, ActivationCandidate{3, {0x02, 0x07}, Source::learnedVID},
       {{Source::descriptorField, {0x03, 0x02, 0x07}}}},
      // Descriptors that leave doubt which field is the one to write.
      {"no identifier", Variant{.identifiers = 0}.reports(), Bytes{0x03, 0x00}, {}, {},
       {{Source::descriptorField, {0x03, 0x02}}}},
      {"volatile mode", Variant{.modeFlags = hid::kDataVariable | hid::kVolatile}.reports(), mode1, {}, {}, {}},
      {"relative mode", Variant{.modeFlags = hid::kDataVariable | hid::kRelative}.reports(), mode1, {}, {}, {}},
      {"range 0...1", Variant{.modeMaximum = 1}.reports(), mode1, {}, {}, {}},
      {"range 1...2", Variant{.modeMinimum = 1}.reports(), mode1, {}, {}, {}},
      {"two mode fields", Variant{.modeFields = 2}.reports(), Bytes{0x03, 0x01, 0x01, 0x07}, {}, {}, {}},
      {"two mode reports", Variant{.secondModeReport = true}.reports(), mode1, {}, {}, {}},
      {"outside a configuration", Variant{.inConfiguration = false}.reports(), mode1, {}, {}, {}},
      {"two identifiers", Variant{.identifiers = 2}.reports(), Bytes{0x03, 0x01, 0x07, 0x07}, {}, {}, {}},
      {"identifier in another configuration", Variant{.identifiers = 0, .identifierInOtherConfiguration = true}.reports(),
       mode1, {}, {}, {}},
      {"volatile identifier", Variant{.identifierFlags = hid::kDataVariable | hid::kVolatile}.reports(), mode1, {}, {},
       {}},
  };
  // askedFor records each report ID the planner reads.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> askedFor;
    const auto plans = FeatureModePlan::candidates(c.reports, c.preferred, c.learned, [&](std::uint8_t id) {
      askedFor.push_back(id);
      return c.current;
    });
    EXPECT_EQ(summary(plans), c.expected);
    for (const auto& plan : plans) {
      // Every plan keeps the report as read as its original, and its update has the same length.
      EXPECT_EQ(plan.originalWireReport, *c.current);
      EXPECT_EQ(plan.updatedWireReport.size(), c.current->size());
    }
    // The current report is read at most once per call, however many candidates there are.
    EXPECT_LE(askedFor.size(), 1u);
  }
}

TEST(FeatureModePlan, PlanEqualityIgnoresTheSourceButNotTheReports) {
  // Built from a candidate, the original wire report and the updated wire report, in that order.
  const FeatureModePlan plan{{3, {0x02, 0x07}, Source::knownProfile}, {0x03, 0x01, 0x07}, {0x03, 0x02, 0x07}};
  FeatureModePlan other = plan;
  other.candidate.source = Source::descriptorField;
  EXPECT_EQ(plan, other);
  other.originalWireReport = {0x03, 0x00, 0x07};
  EXPECT_NE(plan, other);
}

TEST(FeatureModePlan, LegacyCandidateMustAlreadyWriteMultiInputIntoTheOneModeReport) {
  const Reports config = deviceConfiguration();
  struct Case {
    const char* name;
    ActivationCandidate candidate;
    Reports reports;
    bool expected;
  };
  // Only a learned candidate for report 3 whose payload length matches the layout and which writes
  // 2 is accepted. A descriptor without one clear mode field, as with two mode fields, refuses
  // every candidate.
  const Case cases[] = {
      {"writes 2", {3, {0x02, 0x07}, Source::learned}, config, true},
      {"writes 1", {3, {0x01, 0x07}, Source::learned}, config, false},
      {"writes 3", {3, {0x03, 0x07}, Source::learned}, config, false},
      {"another source", {3, {0x02, 0x07}, Source::knownProfile}, config, false},
      {"another report", {2, {0x02, 0x07}, Source::learned}, config, false},
      {"another length", {3, {0x02}, Source::learned}, config, false},
      {"no layout", {3, {0x02, 0x07}, Source::learned}, Variant{.modeFields = 2}.reports(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FeatureModePlan::canConsiderLegacyCandidate(c.candidate, c.reports), c.expected) << c.name;
  }
}

TEST(FeatureModePlan, StartAndWaitRulesBySource) {
  struct Case {
    Source source;
    bool startWithout, startWith;  // canStartWithoutObservedTouch without and with a scoped success
    bool waitWithout, waitWith;    // canWaitForNaturalTouch with no contact seen
  };
  // A scoped success lets a descriptorField plan start and lets learned and descriptor plans wait.
  // genericPattern and learnedVID never qualify. knownProfile always does.
  const Case cases[] = {
      {Source::knownProfile, true, true, true, true},
      {Source::learned, true, true, false, true},
      {Source::descriptorField, false, true, false, true},
      {Source::genericPattern, false, false, false, false},
      {Source::learnedVID, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.source));
    const FeatureModePlan plan{{3, {0x02}, c.source}, {0x03, 0x01}, {0x03, 0x02}};
    EXPECT_EQ(plan.canStartWithoutObservedTouch(false), c.startWithout);
    EXPECT_EQ(plan.canStartWithoutObservedTouch(true), c.startWith);
    EXPECT_EQ(plan.canWaitForNaturalTouch(0, false), c.waitWithout);
    EXPECT_EQ(plan.canWaitForNaturalTouch(0, true), c.waitWith);
    // Once any contact was seen, no plan waits for a natural touch.
    EXPECT_FALSE(plan.canWaitForNaturalTouch(1, true));
    EXPECT_FALSE(plan.canWaitForNaturalTouch(-1, true));
  }
}

TEST(FeatureModePlan, RestoreOutcomesConfirmTheOriginalOnlyWhenItWasSeen) {
  using O = FeatureModePlan::RestoreOutcome;
  EXPECT_TRUE(originalConfirmed(O::alreadyOriginal));
  EXPECT_TRUE(originalConfirmed(O::restored));
  EXPECT_FALSE(originalConfirmed(O::unsafeCurrentReport));
  EXPECT_FALSE(originalConfirmed(O::unconfirmed));
  for (const O outcome : allCases<O>()) EXPECT_EQ(enumFromString<O>(toString(outcome)), outcome);
  EXPECT_EQ(toString(O::unsafeCurrentReport), "unsafeCurrentReport");
  EXPECT_EQ(enumFromString<O>("Restored"), std::nullopt);
}

}  // namespace
}  // namespace orvelo
