/*
 * Pins DiagnosticSnapshot's text and JSON rendering, its field-by-field equality, withUpdated and
 * recordElementAssembly, using the fixture records. The text tests compare whole strings, so any
 * change to a label, to group order or to spacing in the renderer must be mirrored here. The JSON
 * tests check the key set and count, key order, the absence of nulls and chosen values, and parse
 * with key order kept where order matters. The last test drives an HIDReportParser through two
 * guided-framing trials and shows what the snapshot copies from it.
 */
#include "diagnostics/DiagnosticSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticFixtures.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using testing::filledSnapshot;
using testing::freshSnapshot;

// Adapts the template helper to json::Json; the keys come back in the order that type iterates
// them.
std::vector<std::string> keys(const json::Json& object) { return testing::jsonKeys(object); }

// Same pattern as the report test: a failed render is recorded and yields a null Json instead of a
// crash.
json::Json parsedJSON(const DiagnosticSnapshot& snapshot) {
  const auto bytes = snapshot.renderJSON();
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *json::parse(*bytes) : json::Json();
}

TEST(DiagnosticSnapshot, FilledRecordRendersEveryGroupInOrder) {
  // IDs render in hex with their decimal value (0x1B96 is 7062); the element count and the
  // descriptor byte count appear in their group headings. Optional groups such as the declared
  // ranges, layout review and raw comparison appear because the filled record sets them.
  EXPECT_EQ(filledSnapshot().renderText(),
            "OrveloDriver Diagnostic Report\n"
            "=================================\n"
            "App version       : 1.4 (212)\n"
            "\n"
            "Device\n"
            "------\n"
            "Name              : Panel Ten\n"
            "Manufacturer      : Vendo\n"
            "Vendor ID         : 0x1B96 (7062)\n"
            "Product ID        : 0x000F (15)\n"
            "Parser max X/Y    : 4095 / 2303\n"
            "Declared touch ranges: X 0...4095 (conflicting declarations), Y 0...2303\n"
            "Has ContactCount  : true\n"
            "Finger collections: 5\n"
            "Mapped slots      : 10\n"
            "Touch input layout review: parsed; structure only, not verified touch input\n"
            "  Report 1: parallel, axis ranges match: true, declared finger collections: 5, Contact Count: true, "
            "Scan Time: true, unmapped input: false\n"
            "\n"
            "Detection\n"
            "---------\n"
            "Matched profile   : Panel Ten\n"
            "Operational route : Full Multi-touch\n"
            "Tip releases observed by the element parser: 7\n"
            "Element releases with both fresh axes and no assembled contact: 2\n"
            "Element releases with fewer than two fresh axes and no assembled contact: 1\n"
            "Guided element framing: awaitingVerification\n"
            "Configured element handling (raw routes may bypass): Tip press=false, release=true, Scan Time=true, "
            "Contact Count=false, watchdog(ms)=16, automatic boundaryless=false\n"
            "Reason            : Descriptor declares 5 finger collections with Contact Count\n"
            "Catalog controller: Panel Ten controller (catalog revision 3)\n"
            "Possible model    : Vendo T-15 [E1, E2]\n"
            "  Manufacturer declares 10 points (rev B) [E2]\n"
            "  Manufacturer declares 5 points [E3]\n"
            "  E1 [manufacturerDeclared, S1]: Listed in the manual. Model year unknown.\n"
            "  S1: Vendo manual, reviewed 2026-01-05 https://example.com/t15/manual.pdf\n"
            "  S2: Forum thread, reviewed 2026-02-01\n"
            "Catalog controller: Bridge chip (catalog revision 3)\n"
            "  E9 [externalReported, S9]: Two contacts seen. One unit only.\n"
            "\n"
            "Activation attempts\n"
            "-------------------\n"
            "Mode verification: verifiedForSession\n"
            "Successful mode history: prioritizedForTrial\n"
            "Mode history scope: deviceInstance\n"
            "  Activation started\n"
            "  Full multi-touch confirmed\n"
            "\n"
            "Input observation (current connection)\n"
            "--------------------------------------\n"
            "Observation       : Independent two-finger input verified for this input epoch; gestures and mapping "
            "not yet verified\n"
            "Connection session: 5A1F0C2E-1111-4222-8333-444455556666\n"
            "Input epoch       : 0B7E9D31-AAAA-4BBB-8CCC-DDDDEEEEFFFF; stale reports rejected: 3\n"
            "Observed maximum  : 2 (not a verified capability limit)\n"
            "Manager open result: 0x00000000\n"
            "Reports: 1=40\n"
            "Parser comparison : oneStrategyObserved; verified strategies: automatic, scanTime\n"
            "Raw comparison    : plan-7 r2, 120 reports, 4 disagreements, 1 WCH rejections, 0 descriptor rejections\n"
            "\n"
            "Feature reports\n"
            "---------------\n"
            "Connect-time snapshot, captured before activation; not post-write readback.\n"
            "  Feature Report 2: 02 03\n"
            "  Feature Report 5: 05 00 00\n"
            "\n"
            "HID elements (2)\n"
            "------------\n"
            "  page=0x0D usage=0x04 Collection reportID=0 size=0 count=0\n"
            "  page=0xFF00 usage=0x1234 Input reportID=3 size=8 count=64\n"
            "\n"
            "Raw HID report descriptor (4 bytes)\n"
            "-------------------------\n"
            "05 0D 09 04\n");
}

TEST(DiagnosticSnapshot, FreshRecordRendersItsPlaceholders) {
  // With the optional fields unset, their lines disappear and fixed placeholders stand in: the
  // generic matched profile, "(none)" activations, an unrecorded observation, no accessible
  // feature reports and an unavailable descriptor.
  EXPECT_EQ(freshSnapshot().renderText(),
            "OrveloDriver Diagnostic Report\n"
            "=================================\n"
            "App version       : 1.4 (212)\n"
            "\n"
            "Device\n"
            "------\n"
            "Name              : Panel\n"
            "Manufacturer      : unknown\n"
            "Vendor ID         : 0x0EEF (3823)\n"
            "Product ID        : 0x0001 (1)\n"
            "Parser max X/Y    : 4095 / 4095\n"
            "Has ContactCount  : false\n"
            "Finger collections: 0\n"
            "Mapped slots      : 1\n"
            "\n"
            "Detection\n"
            "---------\n"
            "Matched profile   : (none — generic handling)\n"
            "Operational route : Single Point\n"
            "Reason            : No finger collections\n"
            "\n"
            "Activation attempts\n"
            "-------------------\n"
            "(none)\n"
            "\n"
            "Input observation (current connection)\n"
            "--------------------------------------\n"
            "(not recorded by this snapshot)\n"
            "\n"
            "Feature reports\n"
            "---------------\n"
            "Connect-time snapshot, captured before activation; not post-write readback.\n"
            "(none accessible)\n"
            "\n"
            "HID elements (0)\n"
            "------------\n"
            "\n"
            "Raw HID report descriptor (0 bytes)\n"
            "-------------------------\n"
            "(unavailable)\n");
}

// The lines the text leaves out or shortens when a part of a group is missing.
TEST(DiagnosticSnapshot, OptionalPartsOfAGroupLeaveNoTrace) {
  // Dropping the scope removes its line; an empty strategy list prints "none"; dropping the raw
  // statistics removes the Raw comparison line, so Feature reports follows right after the blank
  // line.
  auto snapshot = filledSnapshot();
  snapshot.modePreference->scope.reset();
  snapshot.parserComparison->verifiedStrategies.clear();
  snapshot.parserComparison->rawStatistics.reset();
  const std::string text = snapshot.renderText();
  EXPECT_NE(text.find("Successful mode history: prioritizedForTrial\n  Activation started\n"), std::string::npos);
  EXPECT_EQ(text.find("Mode history scope"), std::string::npos);
  EXPECT_NE(text.find("Parser comparison : oneStrategyObserved; verified strategies: none\n\nFeature reports\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Raw comparison"), std::string::npos);
}

TEST(DiagnosticSnapshot, ObservationLineFollowsTheInputStateUnlessIndependentTouchIsVerified) {
  struct Case {
    std::string name;
    std::function<void(InputObservationSnapshot&)> change;
    std::string line;
  };
  // Each case changes one field of a default observation. The "verified" case sets no contacts yet
  // still gets the verified line, so that flag wins over the contact-based wording.
  const std::vector<Case> cases = {
      {"nothing arrived", [](auto&) {}, "Waiting for input; multi-touch not yet verified"},
      {"reports without contacts", [](auto& o) { o.reports = {{1, 3}}; },
       "Input received without active contacts; multi-touch not yet verified"},
      {"one contact", [](auto& o) { o.maximumObservedContacts = 1; },
       "Single contact observed; multi-touch not yet verified"},
      {"two contacts", [](auto& o) { o.maximumObservedContacts = 2; },
       "Multiple contacts observed; independent-touch verification pending"},
      {"verified", [](auto& o) { o.independentTouchVerified = true; },
       "Independent two-finger input verified for this input epoch; gestures and mapping not yet verified"},
  };
  for (const auto& c : cases) {
    auto snapshot = freshSnapshot();
    InputObservationSnapshot observation;
    c.change(observation);
    snapshot.inputObservation = observation;
    const std::string text = snapshot.renderText();
    const std::string heading = "--------------------------------------\n";
    // A run of 38 dashes occurs only under the input observation heading, so this finds the line
    // right after it.
    const auto start = text.find(heading) + heading.size();
    EXPECT_EQ(text.substr(start, text.find('\n', start) + 1 - start), "Observation       : " + c.line + "\n") << c.name;
  }
}

TEST(DiagnosticSnapshot, FreshRecordWritesExactlyItsNonOptionalKeys) {
  // Optional fields are left out rather than written as null: a fresh record has exactly these 20
  // keys.
  const auto fresh = parsedJSON(freshSnapshot());
  EXPECT_EQ(keys(fresh), (std::vector<std::string>{
                             "activationLog", "appVersion", "connectionMode", "detectorReason", "elements",
                             "featureReadbackMetadata", "featureReports", "fingerCollectionCount", "hasContactCount",
                             "inputDiagnostics", "logicalMaxX", "logicalMaxY", "manufacturerName", "productID",
                             "productName", "reportDescriptorByteCount", "reportDescriptorHex", "schemaVersion",
                             "slotCount", "vendorID"}));
  EXPECT_EQ(fresh["schemaVersion"], 1);
  // The mode is written as its display name, not as its enumerator.
  EXPECT_EQ(fresh["connectionMode"], "Single Point");
  EXPECT_EQ(fresh["elements"], json::Json::array());

  auto named = freshSnapshot();
  named.matchedProfileName = "Panel Ten";
  EXPECT_EQ(parsedJSON(named)["matchedProfileName"], "Panel Ten");
}

// Every object of the document, embedded records included, lists its keys in order, holds no
// null, and the text is indented by two spaces without a final line feed.
TEST(DiagnosticSnapshot, FilledRecordJSONIsSortedWithoutNulls) {
  const auto bytes = filledSnapshot().renderJSON();
  ASSERT_TRUE(bytes.has_value());
  const std::string text(bytes->begin(), bytes->end());
  // activationLog sorts first, and its array opens with a four-space indent, which shows both the
  // sorting and the two-space indentation.
  EXPECT_TRUE(text.starts_with("{\n  \"activationLog\": [\n    \"Activation started\""));
  EXPECT_TRUE(text.ends_with("}"));
  EXPECT_NE(text.find("https://example.com/t15/manual.pdf"), std::string::npos) << "the solidus is not escaped";

  // Parsed with key order kept, so the fault walk sees the keys as written rather than in an order
  // the plain parse might impose.
  const auto ordered = json::parseOrdered(text);
  ASSERT_TRUE(ordered.has_value());
  const auto faults = testing::jsonShapeFaults(*ordered);
  EXPECT_EQ(faults.unsortedObjects, std::vector<std::string>{});
  EXPECT_EQ(faults.nulls, std::vector<std::string>{});

  const auto document = *json::parse(text);
  // The 20 keys of a fresh record plus 18 that the fresh record leaves out and the filled one
  // sets.
  EXPECT_EQ(document.size(), 38u);
  EXPECT_EQ(document["connectionMode"], "Full Multi-touch");
  EXPECT_EQ(document["modeVerification"], "verifiedForSession");
  EXPECT_EQ(document["guidedElementFraming"], "awaitingVerification");
  EXPECT_EQ(document["modePreference"], (json::Json{{"scope", "deviceInstance"}, {"status", "prioritizedForTrial"}}));
  EXPECT_EQ(document["inputObservation"]["sessionID"], "5A1F0C2E-1111-4222-8333-444455556666");
  EXPECT_EQ(document["possibleSingleSlotHybridReportIDs"], json::Json::array({4}));
  EXPECT_EQ(document["featureReadbackMetadata"][1], (json::Json{{"byteCount", 3}, {"reportID", 5}}));
  // Element keys use reportCount and reportSize where the text says count and size; usage values
  // are plain integers.
  EXPECT_EQ(document["elements"][1],
            (json::Json{{"kind", "Input"}, {"reportID", 3}, {"reportCount", 64}, {"reportSize", 8}, {"usage", 0x1234},
                        {"usagePage", 0xFF00}}));
  EXPECT_EQ(document["touchParserCandidates"][1], (json::Json{{"reportID", 4}}));
  const auto& tried = document["deviceModeCandidates"][0];
  EXPECT_EQ(tried["outcome"], "verifiedForSession");
  EXPECT_EQ(tried["restoration"], "restored");
  EXPECT_EQ(tried["deferredAutomaticRetry"], "userReportedNoResponse");
  EXPECT_EQ(tried["input"]["parsedFrames"], 30);
  // A candidate with only nullopt optionals keeps just its three required keys.
  EXPECT_EQ(keys(document["deviceModeCandidates"][1]), (std::vector<std::string>{"reportID", "selectedForTrial", "source"}));
}

TEST(DiagnosticSnapshot, EqualityComparesEveryField) {
  using S = DiagnosticSnapshot;
  // Each lambda changes one field to a value that differs from the fixture; several dereference
  // optionals, so filledSnapshot must set them all. A field added to DiagnosticSnapshot needs its
  // own entry here to prove operator== compares it.
  const std::vector<std::function<void(S&)>> changes = {
      [](S& s) { s.declaredAxes->yConflict = true; },
      [](S& s) { s.schemaVersion = 2; },
      [](S& s) { s.inputObservation->staleInputRejected = 4; },
      [](S& s) { s.parserComparison->rawStatistics->disagreements = 5; },
      [](S& s) { s.compatibilityHints->pop_back(); },
      [](S& s) { s.featureLayouts->front().payloadLength = 2; },
      [](S& s) { s.featureLayoutError.reset(); },
      [](S& s) { s.featureReadbackMetadata[0].byteCount = 9; },
      [](S& s) { s.modeVerification = ModeVerification::previouslyVerified; },
      [](S& s) { s.modePreference->scope = ModePreferenceEvidence::Scope::port; },
      [](S& s) { (*s.touchParserCandidates)[1].catalogPlanRevision = 1; },
      [](S& s) { s.touchInputLayout->reports[0].hasScanTime = false; },
      [](S& s) { s.possibleSingleSlotHybridReportIDs->push_back(6); },
      [](S& s) { (*s.deviceModeCandidates)[0].failureHistorySaved = true; },
      [](S& s) { s.appVersion = "1.5 (220)"; },
      [](S& s) { s.vendorID = 1; },
      [](S& s) { s.productID = 1; },
      [](S& s) { s.productName = "Other"; },
      [](S& s) { s.manufacturerName = "Other"; },
      [](S& s) { s.logicalMaxX = 1; },
      [](S& s) { s.logicalMaxY = 1; },
      [](S& s) { s.hasContactCount = false; },
      [](S& s) { s.reportDescriptorHex = "05 0D"; },
      [](S& s) { s.reportDescriptorByteCount = 2; },
      [](S& s) { s.elements[1].usage = 0x30; },
      [](S& s) { s.featureReports.pop_back(); },
      [](S& s) { s.fingerCollectionCount = 1; },
      [](S& s) { s.slotCount = 1; },
      [](S& s) { s.matchedProfileName.reset(); },
      [](S& s) { s.detectorReason = "Other"; },
      [](S& s) { s.connectionMode = ConnectionMode::diagnostics; },
      [](S& s) { s.activationLog.clear(); },
      [](S& s) { s.inputDiagnostics.clear(); },
      [](S& s) { s.observedElementReleases = 8; },
      [](S& s) { s.unpublishedCompleteElementReleases.reset(); },
      [](S& s) { s.unpublishedIncompleteElementReleases = 0; },
      [](S& s) { s.elementAssembly->watchdogMs.reset(); },
      [](S& s) { s.guidedElementFraming = HIDReportParser::GuidedFramingStatus::verifiedForSession; },
  };
  const auto original = filledSnapshot();
  // Two separate builds compare equal, so the fixture is deterministic and equality holds across
  // distinct objects.
  EXPECT_EQ(filledSnapshot(), original);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto changed = original;
    changes[i](changed);
    EXPECT_NE(changed, original) << "change " << i;
  }
}

TEST(DiagnosticSnapshot, WithUpdatedReplacesOnlyTheModeAndTheLog) {
  const auto original = filledSnapshot();
  const auto updated = original.withUpdated(ConnectionMode::singlePointMouse, {"Fell back to a single point"});
  EXPECT_EQ(updated.connectionMode, ConnectionMode::singlePointMouse);
  EXPECT_EQ(updated.activationLog, std::vector<std::string>{"Fell back to a single point"});
  // Putting the two replaced fields back and comparing with the original proves that withUpdated
  // changed nothing else.
  auto expected = updated;
  expected.connectionMode = original.connectionMode;
  expected.activationLog = original.activationLog;
  EXPECT_EQ(expected, original) << "input diagnostics, release counters and every other field stay";
}

TEST(DiagnosticSnapshot, ElementAssemblyShowsAPendingGuidedTrialOverTheSettledStatus) {
  HIDReportParser::FlushConfig before;
  before.flushOnTipRelease = true;
  before.flushOnContactCount = true;
  auto trial = before;
  trial.flushOnContactCount = false;
  trial.flushOnScanTime = true;
  // The parser starts with before; a trial with trial is begun and confirmed, then a second trial
  // back to before is begun and left unconfirmed.
  const auto parser = HIDReportParser::create({0, 4095}, {0, 4095}, before);
  ASSERT_TRUE(parser->beginGuidedFraming(trial));
  parser->confirmGuidedFraming();
  ASSERT_TRUE(parser->beginGuidedFraming(before));

  auto snapshot = filledSnapshot();
  // The pending trial is what gets copied: its config, which here equals before, and
  // awaitingVerification rather than the status already settled.
  snapshot.recordElementAssembly(*parser);
  EXPECT_EQ(snapshot.elementAssembly, before);
  EXPECT_EQ(snapshot.guidedElementFraming, HIDReportParser::GuidedFramingStatus::awaitingVerification);
  EXPECT_EQ(snapshot.observedElementReleases, 7) << "release counters are left alone";

  // Confirming the pending trial and recording again moves the status to verifiedForSession.
  parser->confirmGuidedFraming();
  snapshot.recordElementAssembly(*parser);
  EXPECT_EQ(snapshot.guidedElementFraming, HIDReportParser::GuidedFramingStatus::verifiedForSession);
}

}  // namespace
}  // namespace orvelo
