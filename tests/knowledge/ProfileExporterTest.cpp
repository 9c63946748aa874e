/*
 * Tests that ProfileExporter turns a learned device, plus a caller-chosen activation report and
 * flush policy, into a schema-2 device profile. It also checks that the profile is written as
 * indented JSON with sorted keys and reads back through DeviceProfileV2::decode and
 * DeviceProfileStore. Each test builds its input from panel(), then checks the built profile's
 * fields, the exported text, or what a store loaded from a temporary folder keeps. The activation
 * input's first byte becomes the report ID and the rest becomes hex payload text. A name that is
 * not valid UTF-8 makes exportJSON fail with encodingFailed.
 */
#include "knowledge/ProfileExporter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "knowledge/DeviceProfileStore.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ActivationReport = DeviceProfileV2::Quirks::ActivationReport;

// Fixed learned device shared by every test. Its notes and activationBytes are set so the tests
// can show that buildProfile ignores them and uses its own notes and activation arguments instead.
LearnedDevice panel() {
  LearnedDevice device;
  device.vendorID = 0x27C0;
  device.productID = 0x0859;
  device.name = "Panel Touch 15";
  device.maxX = 16383;
  device.maxY = 9599;
  device.contactSlotCount = 10;
  device.notes = "not exported";
  device.activationBytes = Bytes{0x01, 0x01};  // not exported either: the caller passes what to export
  return device;
}

TEST(ProfileExporter, BuildsOneExactMatcherAndTheLearnedFacts) {
  // The three activation bytes split into report ID 0x44 (68) and payload text "02 00". The notes
  // argument, not device.notes, becomes the profile notes.
  const auto profile = ProfileExporter::buildProfile(panel(), Bytes{0x44, 0x02, 0x00}, ProfileFlushPolicy::contactCountWrite,
                                                     "Please verify");
  EXPECT_EQ(profile.schemaVersion, 2);
  // The id joins the upper-case hex vendor and product without leading zeros: 0x0859 prints as
  // 859, the same text used in the matcher's pid and in the suggested file name.
  EXPECT_EQ(profile.id, "27C0-859");
  EXPECT_EQ(profile.name, "Panel Touch 15");
  EXPECT_EQ(profile.notes, "Please verify");
  EXPECT_EQ(profile.contributor, std::nullopt);
  ASSERT_EQ(profile.matchers.size(), 1u);
  EXPECT_EQ(profile.matchers[0], (DeviceProfileV2::Matcher{.vid = "0x27C0", .pid = "0x859"}));
  // The string matcher must still match the numeric IDs, so the exported profile applies to the
  // device it was learned from.
  EXPECT_TRUE(DeviceProfileStore::matches(profile.matchers[0], 0x27C0, 0x0859, {}));
  EXPECT_EQ(profile.interpreter, DeviceProfileV2::Interpreter::genericHIDTouch);
  EXPECT_EQ(profile.calibration, std::nullopt);
  ASSERT_TRUE(profile.quirks);
  EXPECT_EQ(profile.quirks->featureReportActivation,
            (std::vector<ActivationReport>{ActivationReport(68, "02 00", ActivationReport::ReportType::feature)}));
  EXPECT_EQ(profile.quirks->maxContacts, 10);
  EXPECT_EQ(profile.quirks->logicalRange, (DeviceProfileV2::Quirks::LogicalRange{16383, 9599}));
  EXPECT_EQ(profile.quirks->flushPolicy, ProfileFlushPolicy::contactCountWrite);
  // Only the flush policy passed in reaches the quirks; the watchdog interval stays unset.
  EXPECT_EQ(profile.quirks->watchdogIntervalMs, std::nullopt);
  EXPECT_EQ(ProfileExporter::suggestedFileName(0x27C0, 0x0859), "27C0-859.json");
}

// A report ID without payload is exported with empty payload text, which the strict payload
// syntax refuses, so no activation (and no one-byte write) can come of it.
TEST(ProfileExporter, ActivationEntryForEveryLearnedReportID) {
  // bytes is the activation input; payload is the expected payload text, or nullopt when no
  // activation entry should appear at all.
  struct Case {
    std::optional<Bytes> bytes;
    std::optional<std::string> payload;
  };
  // An empty byte vector behaves like no input, while a lone report ID still yields an entry with
  // empty payload text.
  const std::vector<Case> cases{
      {Bytes{0x44, 0x02, 0x00}, "02 00"},
      {Bytes{0x03, 0x0A, 0xFF}, "0A FF"},
      {Bytes{0x44}, ""},
      {Bytes{}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // No flush policy and empty notes, so only the activation entry differs between cases;
    // maxContacts and logicalRange still come from panel().
    const auto profile = ProfileExporter::buildProfile(panel(), c.bytes, std::nullopt, "");
    ASSERT_TRUE(profile.quirks);
    EXPECT_EQ(profile.quirks->maxContacts, 10);
    EXPECT_TRUE(profile.quirks->logicalRange);
    if (!c.payload) {
      EXPECT_EQ(profile.quirks->featureReportActivation, std::nullopt);
      continue;
    }
    ASSERT_TRUE(profile.quirks->featureReportActivation);
    const auto& entry = profile.quirks->featureReportActivation->front();
    EXPECT_EQ(entry.reportID, c.bytes->front());
    EXPECT_EQ(entry.bytes, *c.payload);
    if (c.payload->empty()) {
      EXPECT_FALSE(ActivationReport::parsePayload(entry.bytes));
    } else {
      // Parsing the payload text must give back exactly the bytes after the report ID, e.g. "0A
      // FF" to {0x0A, 0xFF}.
      EXPECT_EQ(ActivationReport::parsePayload(entry.bytes), Bytes(c.bytes->begin() + 1, c.bytes->end()));
    }
  }
}

TEST(ProfileExporter, ExportedTextLeavesAbsentFieldsOutAndReadsBackEqual) {
  // With no activation and no flush policy, absent optionals are left out of the text entirely
  // rather than written as null.
  const auto bare = ProfileExporter::buildProfile(panel(), std::nullopt, std::nullopt, "");
  const auto text = ProfileExporter::exportJSON(bare);
  ASSERT_TRUE(text);
  // Keys are alphabetical at every level with two-space indentation and no trailing newline; the
  // empty notes argument leaves no notes key.
  EXPECT_EQ(*text,
            "{\n"
            "  \"id\": \"27C0-859\",\n"
            "  \"interpreter\": \"GenericHIDTouch\",\n"
            "  \"matchers\": [\n"
            "    {\n"
            "      \"pid\": \"0x859\",\n"
            "      \"vid\": \"0x27C0\"\n"
            "    }\n"
            "  ],\n"
            "  \"name\": \"Panel Touch 15\",\n"
            "  \"quirks\": {\n"
            "    \"logicalRange\": {\n"
            "      \"maxX\": 16383,\n"
            "      \"maxY\": 9599\n"
            "    },\n"
            "    \"maxContacts\": 10\n"
            "  },\n"
            "  \"schemaVersion\": 2\n"
            "}");

  const auto full = ProfileExporter::buildProfile(panel(), Bytes{0x44, 0x02, 0x00}, ProfileFlushPolicy::watchdog, "n");
  const auto fullText = ProfileExporter::exportJSON(full);
  ASSERT_TRUE(fullText);
  // The full profile, with activation, watchdog policy and notes, must survive a decode round trip
  // field for field.
  const auto decoded = DeviceProfileV2::decode(*fullText);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, full);
}

TEST(ProfileExporter, TheStoreLoadsExportsAndKeepsTheFirstOfTwoWithOneId) {
  testing::TemporaryFolder folder;
  // Two exports share one id and differ only in payload and notes; the store keeps one of them and
  // reports no load error for the duplicate.
  const auto first = ProfileExporter::buildProfile(panel(), Bytes{0x44, 0x02, 0x00}, std::nullopt, "first");
  const auto second = ProfileExporter::buildProfile(panel(), Bytes{0x44, 0x03, 0x00}, std::nullopt, "second");
  std::ofstream(folder / "27C0-859.json") << *ProfileExporter::exportJSON(first);
  std::ofstream(folder / "27C0-859 copy.json") << *ProfileExporter::exportJSON(second);

  const DeviceProfileStore store(folder.path(), std::nullopt);
  EXPECT_TRUE(store.loadErrors().empty());
  ASSERT_EQ(store.profiles().size(), 1u);
  // The space in "27C0-859 copy.json" orders before the dot in "27C0-859.json", so the second
  // profile is the one kept.
  EXPECT_EQ(store.profiles().front(), second) << "\"27C0-859 copy.json\" sorts first";
  const auto found = store.find(0x27C0, 0x0859);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Panel Touch 15");
}

TEST(ProfileExporter, TextThatIsNotUtf8FailsTheExport) {
  auto device = panel();
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this name cannot be encoded as JSON text.
  device.name = "Panel \xFF\xFE";
  const auto result = ProfileExporter::exportJSON(ProfileExporter::buildProfile(device, std::nullopt, std::nullopt, ""));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ProfileExporter::ExportError::encodingFailed);
}

}  // namespace
}  // namespace orvelo
