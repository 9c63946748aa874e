/*
 * Tests the two WCH decoders and the selection of the fallback target. WCHRawTouchReport::supports
 * gates decoding on vendor, product and a SHA-256 digest of the descriptor. decode turns a
 * fixed-size report 13 into a sorted, scaled frame or a Failure with a fixed reason string, and
 * gives NotApplicable for other report IDs. WCHMouseFallback decodes report 7 into at most one
 * point, and target picks the single exact digitizer that shares the mouse's location and USB
 * parent. Report bytes are built by hand, low byte first, as the decoders read them.
 */
#include "decoding/WCHMouseFallback.h"
#include "decoding/WCHRawTouchReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Crypto.h"
#include "support/HidDescriptorBuilder.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One contact record of report 13 as raw fields: the whole status byte and X/Y as sent.
struct Record {
  std::uint8_t status;
  std::uint16_t x;
  std::uint16_t y;
};

// The contact ID goes in the high nibble and the tip switch in bit 0, e.g. id 5 gives 0x51.
std::uint8_t touching(std::uint8_t id) { return static_cast<std::uint8_t>((id << 4) | 0x01); }

// A 53-byte report 13 payload (54 with the report ID byte) with `records` in slots 0, 1, ...
Bytes report13(const std::vector<Record>& records, std::uint8_t contactCount, bool withReportID = false) {
  // Ten 5-byte records fill bytes 0...49, followed by two unused bytes at 50 and 51 and the count
  // at 52.
  Bytes payload(53, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    payload[5 * i] = r.status;
    payload[5 * i + 1] = static_cast<std::uint8_t>(r.x & 0xFF);
    payload[5 * i + 2] = static_cast<std::uint8_t>(r.x >> 8);
    payload[5 * i + 3] = static_cast<std::uint8_t>(r.y & 0xFF);
    payload[5 * i + 4] = static_cast<std::uint8_t>(r.y >> 8);
  }
  payload[50] = 0xA5;  // unused bytes must not matter
  payload[51] = 0x5A;
  payload[52] = contactCount;
  // 0x0D is report ID 13, so decode is exercised both with and without the leading ID byte.
  if (withReportID) payload.insert(payload.begin(), 0x0D);
  return payload;
}

Bytes report7(std::uint8_t buttons, std::uint16_t x, std::uint16_t y, bool withReportID = false) {
  // The payload is a button byte, then X and Y low byte first, then a filler byte: 6 bytes, or 7
  // with the report ID.
  Bytes payload{buttons, static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
                static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8), 0xEE};
  if (withReportID) payload.insert(payload.begin(), 0x07);
  return payload;
}

struct Point {
  int id;
  int x;
  int y;
  friend bool operator==(const Point&, const Point&) = default;
};

std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "{" << p.id << ", " << p.x << ", " << p.y << "}";
}

// The decoded frame as comparable values, or nothing when the result is not `contacts`.
std::optional<std::vector<Point>> points(const WCHRawTouchReport::Result& result) {
  // Failure and NotApplicable both map to nullopt, so a decoding that did not yield contacts shows
  // up as nullopt in the comparison.
  const auto* decoded = std::get_if<WCHRawTouchReport::Contacts>(&result);
  if (decoded == nullptr) return std::nullopt;
  std::vector<Point> out;
  for (const auto& p : decoded->frame) {
    EXPECT_TRUE(p.tipSwitch);
    out.push_back({p.contactID, p.x, p.y});
  }
  return out;
}

std::string failureText(const WCHRawTouchReport::Result& result) {
  const auto* failure = std::get_if<WCHRawTouchReport::Failure>(&result);
  // Returns a marker when the result is not a Failure, so the expectation prints that instead of
  // an empty reason.
  return failure == nullptr ? std::string("<no failure>") : failure->reason;
}

// A descriptor that declares report 13 as the decoder reads it, written from the public HID
// usage tables: ten finger records (tip switch, 3 bits padding, 4-bit contact id, X 0...16383,
// Y 0...9599), two unused bytes and the contact count.
Bytes report13Descriptor() {
  // Each record is 1 + 3 + 4 + 16 + 16 = 40 bits, five bytes, the same stride report13 writes.
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(13);
  for (int i = 0; i < 10; ++i) {
    b.usagePage(hid::kPageDigitizer).usage(hid::kUsageFinger).collection(hid::kLogical);
    b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
    b.bits(3, 1).input(hid::kConstant);
    b.usage(hid::kUsageContactIdentifier).logical(0, 15).bits(4, 1).input(hid::kDataVariable);
    b.usagePage(hid::kPageGenericDesktop);
    b.usage(hid::kUsageX).logical(0, 16383).bits(16, 1).input(hid::kDataVariable);
    b.usage(hid::kUsageY).logical(0, 9599).bits(16, 1).input(hid::kDataVariable);
    b.endCollection();
  }
  b.bits(8, 2).input(hid::kConstant);
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageContactCount).logical(0, 10).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
  return b.bytes();
}

TEST(WCHRawTouchReport, SupportsOnlyTheKnownControllerAndDescriptor) {
  const Bytes descriptor = report13Descriptor();
  const std::string digest = sha256Hex(descriptor);
  Bytes changed = descriptor;
  // Flipping one bit of the last byte keeps the length but changes the digest.
  changed.back() ^= 0x01;
  std::string upperDigest = digest;
  std::transform(upperDigest.begin(), upperDigest.end(), upperDigest.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // A tiny hand-written descriptor (Touch Screen application, empty) and its digest as text.
  const Bytes tiny{0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0xC0};
  const std::string tinyDigest = "0e07355069951c95a8c6e35605d6ffad59f3fb75aac599f5965f8e845ed41655";

  struct Case {
    const char* name;
    std::int64_t vendor;
    std::int64_t product;
    Bytes descriptor;
    std::string expectedDigest;
    bool supported;
  };
  // Supported only for the exact vendor/product pair with a descriptor whose lower-case hex
  // SHA-256 equals the expected text. An upper-cased digest string does not compare equal.
  const std::vector<Case> cases{
      {"matching descriptor", 0x27C0, 0x0859, descriptor, digest, true},
      {"hand-written descriptor", 0x27C0, 0x0859, tiny, tinyDigest, true},
      {"another vendor", 0x27C1, 0x0859, descriptor, digest, false},
      {"another product", 0x27C0, 0x0858, descriptor, digest, false},
      {"one bit changed", 0x27C0, 0x0859, changed, digest, false},
      {"digest compared as lower-case text", 0x27C0, 0x0859, descriptor, upperDigest, false},
      {"descriptor of another length", 0x27C0, 0x0859, Bytes(descriptor.begin(), descriptor.end() - 1), digest, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WCHRawTouchReport::supports(c.vendor, c.product, c.descriptor, c.expectedDigest), c.supported) << c.name;
  }
  // Without an explicit digest the built-in one is used, and neither this built descriptor nor an
  // empty one matches it.
  EXPECT_FALSE(WCHRawTouchReport::supports(0x27C0, 0x0859, descriptor))
      << "a descriptor built here is not the known controller's layout";
  EXPECT_FALSE(WCHRawTouchReport::supports(0x27C0, 0x0859, {}));
}

TEST(WCHRawTouchReport, DecodesRecordsSortedAndScaled) {
  const auto bytes = report13({{touching(5), 16383, 9599}, {touching(1), 8191, 4799}, {touching(3), 0, 0}}, 3);
  // Scaling maps 0...16383 and 0...9599 onto 0...32767: X 8191 becomes 16382 and Y 4799 becomes
  // 16381. Contacts come out sorted by ID as 1, 3, 5, not in slot order.
  const std::vector<Point> expected{{1, 16382, 16381}, {3, 0, 0}, {5, 32767, 32767}};
  EXPECT_EQ(points(WCHRawTouchReport::decode(13, bytes)), expected);
  EXPECT_EQ(points(WCHRawTouchReport::decode(13, report13({{touching(5), 16383, 9599}, {touching(1), 8191, 4799},
                                                            {touching(3), 0, 0}},
                                                           3, /*withReportID=*/true))),
            expected)
      << "the report ID byte in front changes nothing";
}

TEST(WCHRawTouchReport, RecordDetails) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Point> expected;
  };
  std::vector<Record> ten;
  // Slots hold IDs 15 down to 6, all at Y 9599, so the expected output is IDs 6...15 ascending,
  // each with Y 32767.
  for (std::uint8_t i = 0; i < 10; ++i) ten.push_back({touching(static_cast<std::uint8_t>(15 - i)), 0, 9599});
  std::vector<Point> tenPoints;
  for (int id = 6; id <= 15; ++id) tenPoints.push_back({id, 0, 32767});
  // Status 0xF0 has bit 0 clear, so its garbage X/Y is neither decoded nor range-checked, and
  // (100, 100) scales to (200, 341). 0x1F reads as touching, ID 1, with bits 1-3 ignored. In the
  // last slot, (1, 1) scales to (2, 3).
  const std::vector<Case> cases{
      {"nothing touching", report13({}, 0), {}},
      {"untouched record with garbage is skipped", report13({{0xF0, 0xFFFF, 0xFFFF}, {touching(2), 100, 100}}, 1),
       {{2, 200, 341}}},
      {"unused status bits are ignored", report13({{0x1F, 0, 0}}, 1), {{1, 0, 0}}},
      {"a touching record in the last slot", report13({{}, {}, {}, {}, {}, {}, {}, {}, {}, {touching(9), 1, 1}}, 1),
       {{9, 2, 3}}},
      {"ten contacts", report13(ten, 10), tenPoints},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(points(WCHRawTouchReport::decode(13, c.bytes)), c.expected) << c.name;
  }
}

TEST(WCHRawTouchReport, RejectsWholeReportWithFixedText) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* failure;
  };
  // Only 53 bytes, or 54 starting with 0x0D, pass the length check; the prefix 0x0C, 52 bytes and
  // 55 bytes all fail it.
  Bytes wrongPrefix = report13({}, 0, true);
  wrongPrefix[0] = 0x0C;
  Bytes tooShort = report13({}, 0);
  tooShort.pop_back();
  Bytes tooLong = report13({}, 0, true);
  tooLong.push_back(0);
  const char* length = "Unexpected Report 13 length or prefix";
  const char* outside = "Contact outside descriptor range";
  // Count 11 exceeds the ten slots. A duplicate ID wins over an out-of-range second record. The
  // count must equal the number of touching records exactly: 2 against 3 and 2 against 1 both
  // fail.
  const std::vector<Case> cases{
      {"54 bytes with another first byte", wrongPrefix, length},
      {"52 bytes", tooShort, length},
      {"55 bytes", tooLong, length},
      {"no bytes", {}, length},
      {"contact count 11", report13({{touching(1), 0, 0}, {touching(2), 0, 0}}, 11), "Unsupported hybrid/contact count"},
      {"duplicate id comes before the range check",
       report13({{touching(3), 10, 10}, {touching(3), 0xFFFF, 0xFFFF}}, 2), "Duplicate active contact ID"},
      {"X 16384", report13({{touching(1), 16384, 0}}, 1), outside},
      {"Y 9600", report13({{touching(1), 0, 9600}}, 1), outside},
      {"second record out of range", report13({{touching(1), 16383, 9599}, {touching(2), 0, 0xFFFF}}, 2), outside},
      {"count below tip switches", report13({{touching(5), 0, 0}, {touching(1), 0, 0}, {touching(3), 0, 0}}, 2),
       "ContactCount disagrees with Tip Switches"},
      {"count above tip switches", report13({{touching(5), 0, 0}}, 2), "ContactCount disagrees with Tip Switches"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureText(WCHRawTouchReport::decode(13, c.bytes)), c.failure) << c.name;
  }
}

TEST(WCHRawTouchReport, OtherReportIDsAreNotApplicable) {
  // Report IDs 12 and 7 give NotApplicable whatever the bytes, even for a valid report 13 payload.
  for (const auto& bytes : {report13({{touching(1), 0, 0}}, 1), Bytes{}, Bytes(54, 0x0D)}) {
    EXPECT_TRUE(std::holds_alternative<WCHRawTouchReport::NotApplicable>(WCHRawTouchReport::decode(12, bytes)));
    EXPECT_TRUE(std::holds_alternative<WCHRawTouchReport::NotApplicable>(WCHRawTouchReport::decode(7, bytes)));
  }
}

TEST(WCHMouseFallback, Decodes) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Point> expected;
  };
  // The mouse uses the same scaling as report 13 and gives its single point ID 0. A released
  // report yields an empty frame without any range check, so 0xFFFF passes.
  const std::vector<Case> cases{
      {"pressed", report7(1, 8191, 4799), {{0, 16382, 16381}}},
      {"pressed with report ID byte", report7(1, 8191, 4799, true), {{0, 16382, 16381}}},
      {"pressed at the range ends", report7(1, 16383, 9599), {{0, 32767, 32767}}},
      {"released", report7(0, 100, 100), {}},
      {"released far outside the range", report7(0, 0xFFFF, 0xFFFF), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(points(WCHMouseFallback::decode(7, c.bytes)), c.expected) << c.name;
  }
}

TEST(WCHMouseFallback, RejectsWithFixedText) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* failure;
  };
  Bytes wrongPrefix = report7(1, 0, 0, true);
  wrongPrefix[0] = 0x06;
  const char* length = "Unexpected WCH mouse report length or prefix";
  const char* outside = "WCH mouse coordinates outside declared range";
  // Button values 2 and 0xFF are rejected, while 0 and 1 decode above. The range check applies
  // while the button is pressed.
  const std::vector<Case> cases{
      {"7 bytes with another first byte", wrongPrefix, length},
      {"5 bytes", Bytes(5, 0), length},
      {"8 bytes", Bytes(8, 7), length},
      {"button state 2", report7(2, 0, 0), "Unsupported WCH mouse button flags"},
      {"button state 0xFF", report7(0xFF, 0, 0), "Unsupported WCH mouse button flags"},
      {"pressed with Y 9600", report7(1, 0, 9600), outside},
      {"pressed with X 16384", report7(1, 16384, 0), outside},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureText(WCHMouseFallback::decode(7, c.bytes)), c.failure) << c.name;
  }
  // Mouse decoding answers only report 7; reports 6 and 13 are NotApplicable.
  EXPECT_TRUE(std::holds_alternative<WCHRawTouchReport::NotApplicable>(WCHMouseFallback::decode(6, report7(1, 0, 0))));
  EXPECT_TRUE(std::holds_alternative<WCHRawTouchReport::NotApplicable>(WCHMouseFallback::decode(13, Bytes{})));
}

TEST(WCHMouseFallback, TargetIsTheOneDigitizerAtTheLocationOnTheSameParent) {
  using Candidate = WCHMouseFallback::Candidate<int>;
  // The reference candidate is an exact digitizer at location 0x100 on USB parent 50.
  const Candidate digitizer{.key = 1, .location = 0x100, .exactDigitizer = true, .usbParent = 50};
  struct Case {
    std::string name;
    std::optional<std::uint32_t> location;
    std::optional<std::uint64_t> parent;
    std::vector<Candidate> candidates;
    std::optional<int> target;
  };
  // An unknown parent on either side does not exclude a candidate; only two known, differing
  // parents do. Location 0 matches nothing. Two matching digitizers leave no target, unless a
  // differing known parent rules one of them out.
  const std::vector<Case> cases{
      {"same location and parent", 0x100, 50, {digitizer}, 1},
      {"mouse parent unknown", 0x100, std::nullopt, {digitizer}, 1},
      {"candidate parent unknown", 0x100, 50, {{.key = 2, .location = 0x100, .exactDigitizer = true}}, 2},
      {"other parent", 0x100, 51, {digitizer}, std::nullopt},
      {"other location", 0x200, 50, {digitizer}, std::nullopt},
      {"no location", std::nullopt, 50, {digitizer}, std::nullopt},
      {"location 0", 0, std::nullopt, {{.key = 3, .location = 0, .exactDigitizer = true}}, std::nullopt},
      {"not a WCH digitizer", 0x100, 50, {{.key = 4, .location = 0x100, .exactDigitizer = false, .usbParent = 50}},
       std::nullopt},
      {"two digitizers there", 0x100, std::nullopt, {digitizer, {.key = 5, .location = 0x100, .exactDigitizer = true}},
       std::nullopt},
      {"the other one on another parent", 0x100, 50,
       {digitizer, {.key = 6, .location = 0x100, .exactDigitizer = true, .usbParent = 60}}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WCHMouseFallback::target(c.location, c.parent, c.candidates), c.target) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
