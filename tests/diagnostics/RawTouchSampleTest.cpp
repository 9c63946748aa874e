/*
 * Checks how a RawTouchSample decides which touch reports it may record and how it records them.
 * masks turns a parsed input layout into a byte mask per report ID, and make builds a sample from
 * a descriptor with its deadline three seconds after the start time. observe keeps whole reports
 * whose bytes stay inside their mask until a time, count or byte limit ends the window, and finish
 * can end it early. json then exports the kept reports for sixty seconds after the window ends.
 * Small descriptor and report helpers let each case change one property at a time.
 */
#include "diagnostics/RawTouchSample.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoding/HidUsages.h"
#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Field = HIDFeatureLayout::Field;
using Report = HIDFeatureLayout::Report;

// Start time given to make; every later time here is kStart plus an offset in seconds, so kStart +
// 3 is the deadline and kStart + 63 the usual export expiry.
constexpr double kStart = 1000.0;

// Builds a field that meets every condition for a mask: inside touch-screen application 1, stable
// and absolute. Each case in the mask test then breaks exactly one of them.
Field field(std::uint32_t page, std::uint32_t usage, std::int32_t offset, std::int32_t width) {
  Field f;
  f.usagePage = page;
  f.usage = usage;
  f.bitOffset = offset;
  f.bitWidth = width;
  f.touchScreenApplication = 1;
  f.stableAbsolute = true;
  return f;
}

// Report 1: Tip Switch in bit 0 (seven bits unused) and an 8-bit X in byte 1.
Report touchReport(std::uint8_t id = 1) {
  // Two payload bytes hold exactly the two fields, so the expected mask is {0x01, 0xFF}: only bit
  // 0 of byte 0, and all of byte 1.
  return Report{.id = id,
                .payloadLength = 2,
                .fields = {field(hid::kPageDigitizer, hid::kUsageTipSwitch, 0, 1),
                           field(hid::kPageGenericDesktop, hid::kUsageX, 8, 8)},
                .containsUnmappedInput = false,
                .containsTouchScreenInput = true};
}

// A Touch Screen application whose one input report is a Tip Switch bit, seven padding bits and
// then `payloadLength` - 1 bytes of X, so that reports of any size can be recorded.
Bytes sizedTouchDescriptor(std::size_t payloadLength, std::uint8_t reportID = 1) {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication);
  // A report ID of 0 writes no Report ID item, which gives an unnumbered report that the observe
  // test records as report 0.
  if (reportID != 0) b.reportId(reportID);
  b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  // The padding is why the first byte's mask is 0x01 rather than 0xFF.
  b.padding(7);
  b.logical(0, 255);
  // One 8-bit X per remaining byte. With payloadLength 4 this gives a tip byte and three X bytes,
  // and each X byte is fully allowed.
  for (std::size_t i = 1; i < payloadLength; ++i) {
    b.usage(hid::kPageGenericDesktop, hid::kUsageX).bits(8, 1).input(hid::kDataVariable);
  }
  b.endCollection();
  return b.bytes();
}

// A report of the sized descriptor: touching, X bytes 0xAB; `prefixed` puts the report ID first.
Bytes sizedReport(std::size_t payloadLength, std::optional<std::uint8_t> prefix = std::nullopt) {
  // Byte 0 is 0x01, the tip switch with every padding bit clear, so the report fits the mask; the
  // 0xAB fill only has to lie in the fully allowed X bytes.
  Bytes bytes(payloadLength, 0xAB);
  bytes[0] = 0x01;
  if (prefix) bytes.insert(bytes.begin(), *prefix);
  return bytes;
}

// Fails the current test if make rejects the descriptor, but still returns a default sample so the
// caller can go on.
RawTouchSample sampleOf(const Bytes& descriptor) {
  auto sample = RawTouchSample::make(descriptor, 0x1A2B, 0x00C4, kStart);
  EXPECT_TRUE(sample.has_value());
  return sample.value_or(RawTouchSample{});
}

TEST(RawTouchSample, OnlyReportsOfTouchContactFieldsThatFitTheirPayloadGetAMask) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    RawTouchSample::ReportMasks masks;
  };
  // Starts from the eligible touch report and applies one change, so each case differs from the
  // first in a single property.
  const auto with = [](auto change) {
    Report report = touchReport();
    change(report);
    return std::vector<Report>{report};
  };
  const RawTouchSample::ReportMasks eligible{{1, {0x01, 0xFF}}};
  // Each case gives the reports and the masks expected from them; an empty map means no report
  // qualifies. In the last case ID 1 appears twice and loses its mask, while ID 2 keeps one.
  const std::vector<Case> cases{
      {"tip switch and X", {touchReport()}, eligible},
      {"a vendor-defined field", with([](Report& r) { r.fields.push_back(field(hid::kPageVendor, 0x01, 1, 7)); }), {}},
      {"a Tip Pressure field", with([](Report& r) { r.fields.push_back(field(hid::kPageDigitizer, 0x30, 1, 7)); }), {}},
      {"no tip switch", with([](Report& r) { r.fields.erase(r.fields.begin()); }), {}},
      {"outside a touch screen", with([](Report& r) { r.fields[0].touchScreenApplication.reset(); }), {}},
      {"two touch screens", with([](Report& r) { r.fields[1].touchScreenApplication = 2; }), {}},
      {"a relative or volatile field", with([](Report& r) { r.fields[1].stableAbsolute = false; }), {}},
      {"unmapped input", with([](Report& r) { r.containsUnmappedInput = true; }), {}},
      {"mapping unknown", with([](Report& r) { r.containsUnmappedInput.reset(); }), {}},
      {"a field past its payload", with([](Report& r) { r.fields[1].bitWidth = 9; }), {}},
      {"512 payload bytes", with([](Report& r) { r.payloadLength = 512; }), {{1, [] {
         // At 512 payload bytes a mask is still made as long as the payload: the two field bytes
         // as before and zero for the 510 bytes that no field covers. At 513 no mask is made.
         Bytes mask(512, 0);
         mask[0] = 0x01;
         mask[1] = 0xFF;
         return mask;
       }()}}},
      {"513 payload bytes", with([](Report& r) { r.payloadLength = 513; }), {}},
      {"an ID listed twice", {touchReport(1), touchReport(2), touchReport(1)}, {{2, {0x01, 0xFF}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RawTouchSample::masks(c.reports), c.masks) << c.name;
  }
}

TEST(RawTouchSample, MasksComeFromTheDescriptorsInputReports) {
  // Ten fingers of Tip Switch, 7 padding bits, Contact Identifier, X, Y; then Contact Count and
  // Scan Time: every byte allowed but each finger's padding.
  const fixtures::MultiFingerTouchScreen screen;
  const auto tenFingers = sampleOf(screen.descriptor());
  ASSERT_EQ(tenFingers.reportMasks.size(), 1u);
  const auto& mask = tenFingers.reportMasks.at(1);
  ASSERT_EQ(static_cast<std::int64_t>(mask.size()), screen.payloadLength());
  // Ten fingers of six bytes fill bytes 0 to 59. The first byte of each finger (0, 6, …, 54)
  // allows only its tip bit, and every bit from byte 60 on is allowed.
  for (std::size_t i = 0; i < mask.size(); ++i) {
    EXPECT_EQ(mask[i], i < 60 && i % 6 == 0 ? 0x01 : 0xFF) << "byte " << i;
  }
  // The deadline is the start plus three seconds, and a new sample begins in the recording state.
  EXPECT_EQ(tenFingers.deadline, kStart + 3);
  EXPECT_TRUE(tenFingers.status.isRecording());

  // A pen's report (Barrel Switch, In Range) is never recorded; the touch screen's report is.
  const auto penAndTouch = sampleOf(fixtures::PenAndTouchScreen{}.descriptor());
  EXPECT_EQ(penAndTouch.reportMasks.count(1), 0u);
  EXPECT_EQ(penAndTouch.reportMasks.count(2), 1u);

  // A touch report that also carries a vendor field gives no sample at all.
  HidDescriptorBuilder vendor;
  vendor.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  vendor.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  vendor.usage(hid::kPageVendor, 0x01).bits(7, 1).input(hid::kDataVariable);
  vendor.endCollection();
  // With its only report disqualified by the vendor field, make returns nullopt, and the
  // three-byte descriptor marked malformed gets the same result.
  EXPECT_EQ(RawTouchSample::make(vendor.bytes(), 1, 2, kStart), std::nullopt);
  EXPECT_EQ(RawTouchSample::make(Bytes{0x05, 0x0D, 0x09}, 1, 2, kStart), std::nullopt) << "malformed";
}

TEST(RawTouchSample, KeepsOnlyWholeReportsOfTheRightLengthWithNoBitOutsideTheMask) {
  // Both descriptors have a 4-byte payload with mask {0x01, 0xFF, 0xFF, 0xFF}; one declares report
  // ID 1 and the other declares no report ID.
  const auto numbered = sampleOf(sizedTouchDescriptor(4, 1));
  const auto unnumbered = sampleOf(sizedTouchDescriptor(4, 0));
  struct Case {
    const char* name;
    const RawTouchSample* sample;
    std::uint32_t reportID;
    Bytes bytes;
    double after;
    bool kept;
  };
  // A report is kept if it is exactly the payload length, or one byte longer with the report ID as
  // that first byte. 0x03 and 0x81 set padding bits outside 0x01, 257 is not matched by its low
  // byte, and a time before the start is refused.
  const std::vector<Case> cases{
      {"payload alone", &numbered, 1, {0x01, 0x10, 0x20, 0x30}, 0.5, true},
      {"ID byte in front", &numbered, 1, {0x01, 0x01, 0x10, 0x20, 0x30}, 0.5, true},
      {"other byte in front", &numbered, 1, {0x02, 0x01, 0x10, 0x20, 0x30}, 0.5, false},
      {"one byte short", &numbered, 1, {0x01, 0x10, 0x20}, 0.5, false},
      {"two bytes long", &numbered, 1, {0x01, 0x01, 0x10, 0x20, 0x30, 0x40}, 0.5, false},
      {"padding bit set", &numbered, 1, {0x03, 0x10, 0x20, 0x30}, 0.5, false},
      {"prefixed padding bit set", &numbered, 1, {0x01, 0x81, 0x10, 0x20, 0x30}, 0.5, false},
      {"report without a mask", &numbered, 2, {0x01, 0x10, 0x20, 0x30}, 0.5, false},
      {"ID above 255 whose low byte has a mask", &numbered, 257, {0x01, 0x10, 0x20, 0x30}, 0.5, false},
      {"before the start", &numbered, 1, {0x01, 0x10, 0x20, 0x30}, -0.001, false},
      {"report 0 unprefixed", &unnumbered, 0, {0x01, 0x10, 0x20, 0x30}, 0.5, true},
      {"report 0 with a zero byte in front", &unnumbered, 0, {0x00, 0x01, 0x10, 0x20, 0x30}, 0.5, false},
  };
  for (const auto& c : cases) {
    // Copies the prepared sample so that each case observes one report on a fresh sample.
    RawTouchSample sample = *c.sample;
    sample.observe(c.reportID, c.bytes, kStart + c.after);
    // One report neither ends the window nor reaches a limit, so the sample must still be
    // recording whether it kept the report or not.
    ASSERT_TRUE(sample.status.isRecording()) << c.name;
    if (!c.kept) {
      EXPECT_TRUE(sample.packets.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(sample.packets.size(), 1u) << c.name;
    // Kept exactly as delivered, the ID byte included.
    EXPECT_EQ(sample.packets[0].payload, c.bytes) << c.name;
    EXPECT_EQ(sample.packets[0].reportID, c.reportID) << c.name;
    // bytes counts the stored length with any prefix included: 5 in the ID-prefixed case.
    EXPECT_EQ(sample.bytes, static_cast<std::int64_t>(c.bytes.size())) << c.name;
  }
}

TEST(RawTouchSample, StopsAt256ReportsOr32768BytesAndDropsTheReportThatWouldPassThem) {
  struct Case {
    std::size_t reportLength;
    int offered;
    RawTouchSampleStatus status;
  };
  // 256 reports of 4 bytes make 1024. With 200-byte reports, 163 make 32600 and a 164th would make
  // 32800, so it is dropped. 128 × 256 is exactly 32768. 255 × 127 = 32385 is under both limits.
  const std::vector<Case> cases{
      {4, 300, RawTouchSampleStatus::ready(256, 1024)},
      {200, 300, RawTouchSampleStatus::ready(163, 32600)},   // the 164th would pass 32768
      {128, 300, RawTouchSampleStatus::ready(256, 32768)},   // both limits at once
      {127, 255, RawTouchSampleStatus::recording()},
  };
  for (const auto& c : cases) {
    auto sample = sampleOf(sizedTouchDescriptor(c.reportLength));
    const auto report = sizedReport(c.reportLength);
    int takenUntil = 0;
    for (int i = 0; i < c.offered; ++i) {
      sample.observe(1, report, kStart + 0.001 * i);
      // takenUntil ends as the index of the report that ended recording: i = 255, the 256th
      // report, for 4 bytes, or i = 163, the dropped 164th, for 200 bytes.
      if (sample.status.isRecording()) takenUntil = i + 1;
    }
    EXPECT_EQ(sample.status, c.status) << c.reportLength;
    EXPECT_LE(sample.bytes, RawTouchSample::kMaxBytes);
    if (c.status.isRecording()) continue;
    // It finished at the report that reached a limit (or the one after, which it dropped), and
    // stays exportable for a minute from then.
    EXPECT_EQ(sample.expiresAt, kStart + 0.001 * takenUntil + 60) << c.reportLength;
  }
}

TEST(RawTouchSample, TheWindowEndsAfterThreeSecondsWithReadyOrEmpty) {
  const auto descriptor = sizedTouchDescriptor(4);
  const auto report = sizedReport(4);

  auto sample = sampleOf(descriptor);
  // 2.9999 s is stored as 2999 ms, so milliseconds are truncated and not rounded.
  sample.observe(1, report, kStart + 2.9999);
  ASSERT_EQ(sample.packets.size(), 1u);
  EXPECT_EQ(sample.packets[0].milliseconds, 2999);
  // A report at the deadline is not taken; it ends the window, exportable for a minute from it.
  sample.observe(1, report, kStart + 3.0);
  EXPECT_EQ(sample.status, RawTouchSampleStatus::ready(1, 4));
  EXPECT_EQ(sample.expiresAt, kStart + 63);
  // Once the sample is ready, later reports and finish change neither packets nor expiry.
  sample.observe(1, report, kStart + 3.5);
  sample.finish(kStart + 4);
  EXPECT_EQ(sample.packets.size(), 1u);
  EXPECT_EQ(sample.expiresAt, kStart + 63) << "a finished sample stays as it is";

  // A late finish counts from the deadline, an early one from its own time.
  auto late = sampleOf(descriptor);
  late.observe(1, report, kStart + 1);
  // Finishing at 7 s, after the 3 s deadline, still gives an expiry of 3 + 60 = 63; finishing at 2
  // s gives 62.
  late.finish(kStart + 7);
  EXPECT_EQ(late.expiresAt, kStart + 63);
  auto early = sampleOf(descriptor);
  early.observe(1, report, kStart + 1);
  early.finish(kStart + 2);
  EXPECT_EQ(early.expiresAt, kStart + 62);

  auto empty = sampleOf(descriptor);
  // The first report comes at 3.2 s, past the deadline, so the window ends with nothing kept: the
  // status is empty and there is no expiry.
  empty.observe(1, report, kStart + 3.2);
  EXPECT_EQ(empty.status, RawTouchSampleStatus::empty());
  EXPECT_EQ(empty.expiresAt, std::nullopt);
}

TEST(RawTouchSample, ExportsSortedJsonWithBase64PayloadsUntilItExpires) {
  auto sample = sampleOf(sizedTouchDescriptor(4));
  // Five bytes led by ID 1, then a plain four-byte report; both are kept as delivered, and 0.0125
  // s becomes 12 ms.
  sample.observe(1, Bytes{0x01, 0x01, 0xFF, 0x00, 0x7F}, kStart + 0.0125);
  sample.observe(1, Bytes{0x01, 0xFB, 0xFF, 0xBF}, kStart + 1);

  // Export is refused with noSuchFile while the sample is still recording.
  EXPECT_EQ(sample.json(kStart + 1).error().kind, files::FileErrorKind::noSuchFile) << "still recording";
  sample.finish(kStart + 2);
  const auto bytes = sample.json(kStart + 2);
  ASSERT_TRUE(bytes.has_value());
  const std::string text(bytes->begin(), bytes->end());
  // Keys are sorted and indented by two spaces, payloads are the base64 of the stored bytes, and
  // vendor and product IDs 0x1A2B and 0x00C4 appear as decimal 6699 and 196.
  EXPECT_EQ(text,
            "{\n"
            "  \"productID\": 196,\n"
            "  \"reports\": [\n"
            "    {\n"
            "      \"milliseconds\": 12,\n"
            "      \"payload\": \"AQH/AH8=\",\n"
            "      \"reportID\": 1\n"
            "    },\n"
            "    {\n"
            "      \"milliseconds\": 1000,\n"
            "      \"payload\": \"Afv/vw==\",\n"
            "      \"reportID\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"schemaVersion\": 1,\n"
            "  \"vendorID\": 6699\n"
            "}");

  // Finished at kStart + 2, the sample expires at kStart + 62: 61.999 still exports and 62 does
  // not.
  EXPECT_TRUE(sample.json(kStart + 61.999).has_value());
  EXPECT_EQ(sample.json(kStart + 62).error().kind, files::FileErrorKind::noSuchFile);
  auto empty = sampleOf(sizedTouchDescriptor(4));
  // A sample finished with no reports never exports.
  empty.finish(kStart + 3);
  EXPECT_EQ(empty.json(kStart + 3).error().kind, files::FileErrorKind::noSuchFile);
}

}  // namespace
}  // namespace orvelo
