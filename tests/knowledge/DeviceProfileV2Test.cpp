/*
 * Checks DeviceProfileV2: how it decodes profile JSON, how it encodes back, how equality works,
 * and the text helpers on its nested Matcher and ActivationReport types. Most decode cases start
 * from kFullDocument, which sets every field. decodeWith replaces the value at one JSON-pointer
 * location and decodeWithout removes one key, so each case changes a single value. Failed decodes
 * are checked through DecodeError's path and message. Successful ones are checked through the
 * decoded fields and a round trip through nlohmann::json. ActivationReport cases cover strict and
 * lenient payload parsing, descriptor digest matching, and a recovery baseline that needs all of
 * its conditions at once.
 */
#include "knowledge/DeviceProfileV2.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvelo {
namespace {

using Matcher = DeviceProfileV2::Matcher;
using ActivationReport = DeviceProfileV2::Quirks::ActivationReport;
using Bytes = std::vector<std::uint8_t>;

// The activation entry in kFullDocument carries this exact text as its descriptorHash, and the
// decoded report must keep it unchanged. The digest tests build uppercase, truncated, prefixed and
// non-hex variants from it.
const std::string kProfileDigest = "87df6efb4b401cb20bea0dba6823e44f65181d943b4216f521a33f276a30f186";

// A document that uses every field of the format.
const char* const kFullDocument = R"({
  "schemaVersion": 2,
  "id": "27C0-859",
  "name": "Panel Touch 15",
  "contributor": "field tester",
  "notes": "reviewed",
  "comment": "unknown keys are ignored",
  "matchers": [
    {"vid": "0x27C0", "pid": "0x0859"},
    {"vid": "0x27C0", "usagePage": "0x0D", "usage": "0x04", "descriptorHash": "sha256:87DF6EFB4B401CB20BEA0DBA6823E44F65181D943B4216F521A33F276A30F186"}
  ],
  "interpreter": "GenericHIDTouch",
  "quirks": {
    "featureReportActivation": [
      {"reportID": 68, "bytes": "03 02", "reportType": "feature", "expectAck": true,
       "descriptorHash": "87df6efb4b401cb20bea0dba6823e44f65181d943b4216f521a33f276a30f186",
       "passiveButtonReportID": 7, "recoveryBaselineBytes": "03 00"}
    ],
    "slotMap": [0, 1, 2],
    "maxContacts": 10,
    "axis": {"invertX": false, "swapXY": true},
    "logicalRange": {"maxX": 16383, "maxY": 9599},
    "flushPolicy": "watchdog",
    "watchdogIntervalMs": 8
  },
  "calibration": {
    "topLeft": {"x": 10, "y": 20}, "topRight": {"x": 16000, "y": 20},
    "bottomLeft": {"x": 10, "y": 9500}, "bottomRight": {"x": 16000, "y": 9500}
  }
})";

// Holds only the keys whose removal the missing-key cases reject; matchers may be an empty array.
const char* const kMinimalDocument = R"({"schemaVersion": 2, "id": "m", "name": "Minimal", "matchers": []})";

// Replaces `path` (a JSON pointer) in the full document and decodes the result.
Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> decodeWith(const std::string& pointer, const nlohmann::json& value) {
  // Each call parses the document again, so no case sees another case's edit.
  auto document = nlohmann::json::parse(kFullDocument);
  // A non-const pointer lookup creates the key if it is absent. A value of nullptr writes JSON
  // null, which the decoder reads as absent where the field is optional.
  document[nlohmann::json::json_pointer(pointer)] = value;
  return DeviceProfileV2::decode(document.dump());
}

Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> decodeWithout(const std::string& pointer) {
  auto document = nlohmann::json::parse(kFullDocument);
  const nlohmann::json::json_pointer p(pointer);
  // Erases the pointer's last token from its parent object; every pointer passed here ends in an
  // object key.
  document[p.parent_pointer()].erase(p.back());
  return DeviceProfileV2::decode(document.dump());
}

TEST(DeviceProfileV2Matcher, ParseHexAcceptsTheNumberSyntaxOnly) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // The accepted syntax is hex digits, an optional 0x or 0X prefix, and an optional sign after any
  // prefix. The value must fit a signed 64-bit integer, so 7FFFFFFFFFFFFFFF is accepted and
  // 8000000000000000 is rejected. Surrounding spaces, a doubled prefix, a trailing suffix, a sign
  // before the prefix and non-ASCII bytes all fail.
  const std::vector<Case> cases{
      {"0x27C0", 0x27C0},
      {"0X27c0", 0x27C0},
      {"27C0", 0x27C0},
      {"0x0027C0", 0x27C0},
      {"+27C0", 0x27C0},
      {"0x+27C0", 0x27C0},
      {"-1", -1},
      {"0", 0},
      {"7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()},
      {"-8000000000000000", std::numeric_limits<std::int64_t>::min()},
      {"8000000000000000", std::nullopt},
      {"-8000000000000001", std::nullopt},
      {"10000000000000000", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"+", std::nullopt},
      {" 27C0", std::nullopt},
      {"27C0 ", std::nullopt},
      {"0x0x27C0", std::nullopt},
      {"27C0h", std::nullopt},
      {"-0x27C0", std::nullopt},
      {"27\xC3\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matcher::parseHex(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(DeviceProfileV2Matcher, DerivedIdentifiersFallBackWhenTextIsNotANumber) {
  EXPECT_EQ((Matcher{.vid = "0x27C0", .pid = "0x0859"}.vendorID()), 0x27C0);
  EXPECT_EQ((Matcher{.vid = "0x27C0", .pid = "0x0859"}.productID()), 0x0859);
  // vendorID returns 0 when the vid text is not a number. productID returns nullopt both when pid
  // is absent and when it is not a number.
  EXPECT_EQ((Matcher{.vid = "vendor", .pid = "0x0859"}.vendorID()), 0);
  EXPECT_EQ(Matcher{.vid = "0x27C0"}.productID(), std::nullopt);
  EXPECT_EQ((Matcher{.vid = "0x27C0", .pid = "any"}.productID()), std::nullopt);
}

TEST(DeviceProfileV2, DecodesEveryFieldOfAFullDocument) {
  const auto profile = DeviceProfileV2::decode(std::string_view(kFullDocument));
  ASSERT_TRUE(profile) << profile.error().text();
  EXPECT_EQ(profile->schemaVersion, 2);
  EXPECT_EQ(profile->id, "27C0-859");
  EXPECT_EQ(profile->name, "Panel Touch 15");
  EXPECT_EQ(profile->contributor, "field tester");
  EXPECT_EQ(profile->notes, "reviewed");
  ASSERT_EQ(profile->matchers.size(), 2u);
  EXPECT_EQ(profile->matchers[1].usagePage, "0x0D");
  EXPECT_EQ(profile->interpreter, DeviceProfileV2::Interpreter::genericHIDTouch);
  ASSERT_TRUE(profile->quirks);
  const auto& q = *profile->quirks;
  ASSERT_TRUE(q.featureReportActivation);
  ASSERT_EQ(q.featureReportActivation->size(), 1u);
  EXPECT_EQ(q.featureReportActivation->front(),
            ActivationReport(68, "03 02", ActivationReport::ReportType::feature, true, kProfileDigest, 7, "03 00"));
  EXPECT_EQ(q.slotMap, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(q.maxContacts, 10);
  // The middle field is not set in the document, so it decodes as nullopt rather than as false.
  EXPECT_EQ(q.axis, (DeviceProfileV2::Quirks::Axis{false, std::nullopt, true}));
  EXPECT_EQ(q.logicalRange, (DeviceProfileV2::Quirks::LogicalRange{16383, 9599}));
  EXPECT_EQ(q.flushPolicy, ProfileFlushPolicy::watchdog);
  EXPECT_EQ(q.watchdogIntervalMs, 8);
  ASSERT_TRUE(profile->calibration);
  EXPECT_EQ(profile->calibration->bottomRight, (DeviceProfileV2::Calibration::Point{16000, 9500}));
}

TEST(DeviceProfileV2, ShapeErrorsFailTheWholeDocumentAndNameTheValue) {
  struct Case {
    std::string pointer;
    nlohmann::json value;
    std::string path;
  };
  // Each row breaks one rule: a wrong JSON type, an enum spelling in the wrong case, a byte-sized
  // ID given as 300 or -1, a fractional version, or a version that does not fit a signed 64-bit
  // integer. The path uses dots between keys and [n] for array elements, so the bad second slotMap
  // element is reported as quirks.slotMap[1]. Null is rejected for the required name, unlike the
  // optional notes.
  const std::vector<Case> cases{
      {"/matchers/0/vid", 10176, "matchers[0].vid"},
      {"/quirks/flushPolicy", "TipSwitchEdge", "quirks.flushPolicy"},
      {"/quirks/featureReportActivation/0/passiveButtonReportID", 300, "quirks.featureReportActivation[0].passiveButtonReportID"},
      {"/quirks/featureReportActivation/0/passiveButtonReportID", -1, "quirks.featureReportActivation[0].passiveButtonReportID"},
      {"/quirks/featureReportActivation/0/reportType", "Feature", "quirks.featureReportActivation[0].reportType"},
      {"/quirks/featureReportActivation/0/reportID", "68", "quirks.featureReportActivation[0].reportID"},
      {"/quirks/featureReportActivation/0/expectAck", 1, "quirks.featureReportActivation[0].expectAck"},
      {"/interpreter", "genericHIDTouch", "interpreter"},
      {"/schemaVersion", 2.5, "schemaVersion"},
      {"/schemaVersion", 18446744073709551615ull, "schemaVersion"},
      {"/quirks/maxContacts", "10", "quirks.maxContacts"},
      {"/quirks/slotMap", nlohmann::json::array({0, "1"}), "quirks.slotMap[1]"},
      {"/matchers", nlohmann::json::object(), "matchers"},
      {"/name", nullptr, "name"},
      {"/quirks", nlohmann::json::array(), "quirks"},
      {"/calibration/topLeft/x", true, "calibration.topLeft.x"},
  };
  for (const auto& c : cases) {
    const auto result = decodeWith(c.pointer, c.value);
    // ASSERT stops the case on an unexpected success, because error() is only valid on a failed
    // result.
    ASSERT_FALSE(result) << c.pointer << " = " << c.value.dump();
    EXPECT_EQ(result.error().path, c.path) << result.error().text();
  }
  // Also covers required keys nested inside optional parts: a matcher's vid, an activation entry's
  // bytes and a calibration corner.
  for (const std::string pointer : {"/schemaVersion", "/id", "/name", "/matchers", "/matchers/0/vid",
                                    "/quirks/featureReportActivation/0/bytes", "/calibration/bottomLeft"}) {
    const auto result = decodeWithout(pointer);
    ASSERT_FALSE(result) << "without " << pointer;
    EXPECT_NE(result.error().message.find("missing"), std::string::npos) << result.error().text();
  }
}

TEST(DeviceProfileV2, OptionalPartsStayAbsentNotDefaulted) {
  const auto minimal = DeviceProfileV2::decode(std::string_view(kMinimalDocument));
  ASSERT_TRUE(minimal);
  // Absent optional parts decode as empty optionals, not as default-filled structs.
  EXPECT_FALSE(minimal->quirks);
  EXPECT_FALSE(minimal->interpreter);
  EXPECT_TRUE(minimal->matchers.empty());

  const auto noPolicy = decodeWithout("/quirks/flushPolicy");
  ASSERT_TRUE(noPolicy);
  // Removing the policy does not drop the interval; the two quirks decode independently.
  EXPECT_EQ(noPolicy->quirks->flushPolicy, std::nullopt);
  EXPECT_EQ(noPolicy->quirks->watchdogIntervalMs, 8);

  // null stands for absent in an optional place.
  const auto nullNotes = decodeWith("/notes", nullptr);
  ASSERT_TRUE(nullNotes);
  EXPECT_EQ(nullNotes->notes, std::nullopt);
}

TEST(DeviceProfileV2, InvalidJsonAndNonObjectsAreRejected) {
  // Rejects empty text, a truncated object, non-object top levels (array, null, number), a
  // trailing comma, and a string holding a byte that is not valid UTF-8.
  for (const std::string text : {"", "{", "[]", "null", "2", R"({"schemaVersion": 2,})", "{\"id\": \"\xFF\"}"}) {
    EXPECT_FALSE(DeviceProfileV2::decode(text)) << text;
  }
}

TEST(DeviceProfileV2, EncodingRoundTripsAndLeavesAbsentFieldsOut) {
  const auto profile = DeviceProfileV2::decode(std::string_view(kFullDocument));
  ASSERT_TRUE(profile);
  nlohmann::json encoded = *profile;
  // Decoding keeps only known fields, so the comment key is gone after one trip.
  EXPECT_FALSE(encoded.contains("comment"));  // unknown keys are not kept
  const auto again = DeviceProfileV2::decode(encoded.dump());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *profile);

  const auto minimal = DeviceProfileV2::decode(std::string_view(kMinimalDocument));
  ASSERT_TRUE(minimal);
  const nlohmann::json written = *minimal;
  // Keys come out sorted and absent optionals are omitted rather than written as null.
  EXPECT_EQ(written.dump(), R"({"id":"m","matchers":[],"name":"Minimal","schemaVersion":2})");

  // The two-argument constructor leaves every optional member absent, so only reportID and bytes
  // are written.
  ActivationReport bare(1, "02");
  EXPECT_EQ(nlohmann::json(bare).dump(), R"({"bytes":"02","reportID":1})");
}

TEST(DeviceProfileV2, EqualityComparesEveryFieldAndMatcherOrder) {
  const auto base = DeviceProfileV2::decode(std::string_view(kFullDocument));
  ASSERT_TRUE(base);
  auto otherNotes = *base;
  otherNotes.notes = "different";
  EXPECT_NE(otherNotes, *base);
  auto swapped = *base;
  // Matchers are compared in order, so the same two matchers swapped make the profiles unequal.
  std::swap(swapped.matchers[0], swapped.matchers[1]);
  EXPECT_NE(swapped, *base);
  auto noNotes = *base;
  noNotes.notes.reset();
  // An empty notes and a set notes are unequal, even though absence could be read as a default.
  EXPECT_NE(noNotes, *base);
}

TEST(DeviceProfileV2ActivationReport, ParsePayloadIsStrict) {
  struct Case {
    std::string text;
    std::optional<Bytes> expected;
  };
  // Tokens must be exactly two hex digits, in any case, separated by spaces; runs of spaces and
  // leading or trailing spaces are allowed. One-digit tokens, digits run together, tabs, commas,
  // signs, and text that is empty or only spaces all yield nullopt.
  const std::vector<Case> cases{
      {"03 00", Bytes{0x03, 0x00}},
      {"   03    00  ", Bytes{0x03, 0x00}},
      {"aB Cd", Bytes{0xAB, 0xCD}},
      {"ff", Bytes{0xFF}},
      {"3", std::nullopt},
      {"0300", std::nullopt},
      {"0G", std::nullopt},
      {"03\t00", std::nullopt},
      {"", std::nullopt},
      {"    ", std::nullopt},
      {"03,00", std::nullopt},
      {"+3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ActivationReport::parsePayload(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(DeviceProfileV2ActivationReport, ByteArraySkipsTokensItCannotRead) {
  // Unlike parsePayload, byteArray reads each space-separated token as a number and drops tokens
  // it cannot read or that exceed a byte. "3" becomes 0x03, while "zz" and "100" (256) are
  // dropped.
  EXPECT_EQ(ActivationReport(1, "3 00 zz 100").byteArray(), (Bytes{0x03, 0x00}));
  // Leading zeros, a plus sign and "-0" are read (0002 gives 0x02, +7 gives 0x07, -0 gives 0x00).
  // "-1" is dropped as out of range.
  EXPECT_EQ(ActivationReport(1, " 0002  ff +7 -0 -1 ").byteArray(), (Bytes{0x02, 0xFF, 0x07, 0x00}));
  EXPECT_TRUE(ActivationReport(1, "").byteArray().empty());
}

TEST(DeviceProfileV2ActivationReport, MatchesDescriptorOnlyForAValidEqualDigest) {
  std::string upper = kProfileDigest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<std::string> entryHash;
    std::optional<std::string> observed;
    bool expected;
  };
  // An entry without a hash matches any observation, including none. An entry with a hash needs an
  // observed digest that is 64 hex digits and equal apart from letter case. A sha256: prefix, 63
  // digits or a non-hex digit fail even when both sides are identical.
  const std::vector<Case> cases{
      {std::nullopt, kProfileDigest, true},
      {std::nullopt, std::nullopt, true},
      {kProfileDigest, kProfileDigest, true},
      {upper, kProfileDigest, true},
      {kProfileDigest, upper, true},
      {kProfileDigest, std::nullopt, false},
      {"sha256:" + kProfileDigest, kProfileDigest, false},
      {kProfileDigest.substr(1), kProfileDigest.substr(1), false},
      {kProfileDigest.substr(0, 63) + "g", kProfileDigest.substr(0, 63) + "g", false},
      {kProfileDigest, std::string(64, '0'), false},
  };
  for (const auto& c : cases) {
    // Only the report ID, payload and hash are set; the report type and expectAck stay absent.
    ActivationReport entry(68, "02 00", std::nullopt, std::nullopt, c.entryHash);
    EXPECT_EQ(entry.matchesDescriptor(c.observed), c.expected)
        << c.entryHash.value_or("(none)") << " vs " << c.observed.value_or("(none)");
  }
}

TEST(DeviceProfileV2ActivationReport, RecoveryBaselineNeedsEveryCondition) {
  using Type = ActivationReport::ReportType;
  const ActivationReport good(0x44, "03 02", Type::feature, std::nullopt, kProfileDigest, std::nullopt, "03 00");
  // The result is the report ID followed by the parsed baseline: 0x44, 03, 00 gives {0x44, 0x03,
  // 0x00}.
  EXPECT_EQ(good.recoveryBaseline(0x44, kProfileDigest), (Bytes{0x44, 0x03, 0x00}));

  struct Case {
    const char* what;
    ActivationReport entry;
    std::uint8_t reportID;
    std::optional<std::string> observed;
  };
  // Copies the good entry and applies one change, so each refused case breaks exactly one
  // condition.
  auto with = [&](auto change) {
    ActivationReport e = good;
    change(e);
    return e;
  };
  // Refusal needs only one failed condition: a matching digest on both sides, a feature report
  // type, the same non-zero report ID, and a baseline that parses strictly, differs from the
  // payload and has the payload's length. A malformed payload also refuses.
  const std::vector<Case> refused{
      {"no digest on the entry", with([](auto& e) { e.descriptorHash.reset(); }), 0x44, kProfileDigest},
      {"digest differs", good, 0x44, std::string(64, 'a')},
      {"nothing observed", good, 0x44, std::nullopt},
      {"no report type", with([](auto& e) { e.reportType.reset(); }), 0x44, kProfileDigest},
      {"output report", with([](auto& e) { e.reportType = Type::output; }), 0x44, kProfileDigest},
      {"other report ID", good, 0x45, kProfileDigest},
      {"report ID 0", with([](auto& e) { e.reportID = 0; }), 0, kProfileDigest},
      {"no baseline", with([](auto& e) { e.recoveryBaselineBytes.reset(); }), 0x44, kProfileDigest},
      {"baseline equals payload", with([](auto& e) { e.recoveryBaselineBytes = "03 02"; }), 0x44, kProfileDigest},
      {"baseline shorter", with([](auto& e) { e.recoveryBaselineBytes = "03"; }), 0x44, kProfileDigest},
      {"baseline malformed", with([](auto& e) { e.recoveryBaselineBytes = "03 0"; }), 0x44, kProfileDigest},
      {"payload malformed", with([](auto& e) { e.bytes = "0302"; }), 0x44, kProfileDigest},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(c.entry.recoveryBaseline(c.reportID, c.observed), std::nullopt) << c.what;
  }
}

TEST(DeviceProfileV2, NestedTypesDecodeOnTheirOwn) {
  const auto matcher = Matcher::fromJSON(nlohmann::json{{"vid", "0x1"}, {"pid", "0x2"}});
  ASSERT_TRUE(matcher);
  EXPECT_EQ(*matcher, (Matcher{.vid = "0x1", .pid = "0x2"}));
  // A matcher without vid fails on its own, as it does inside a whole document.
  EXPECT_FALSE(Matcher::fromJSON(nlohmann::json{{"pid", "0x2"}}));
  const auto point = DeviceProfileV2::Calibration::Point::fromJSON(nlohmann::json{{"x", 1}, {"y", -2}});
  ASSERT_TRUE(point);
  // Calibration coordinates may be negative.
  EXPECT_EQ(point->y, -2);
}

}  // namespace
}  // namespace orvelo
