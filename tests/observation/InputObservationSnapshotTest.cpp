/*
 * Tests InputObservationSnapshot, the value an InputStreamObservation produces through snapshot().
 * It covers the derived input state and summary, the diagnostic lines and the JSON coding.
 * Encoding writes keys in sorted order and leaves out absent optionals. Report counts become a
 * flat array of alternating ID and count. Decoding is strict and reports the path of the first
 * field it rejects. fullSnapshot fills every optional, so the round-trip and mutation cases start
 * from a complete document.
 */
#include "observation/InputObservationSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"
#include "observation/InputStreamObservation.h"
#include "observation/ObservationFixtures.h"

namespace orvelo {
namespace {

using Origin = ObservedFrameOrigins::Origin;
using InputState = InputObservationSnapshot::InputState;

// Keeps the order in which items() yields the keys, so comparing against a fixed vector also
// checks key order.
std::vector<std::string> keys(const json::Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(InputObservationSnapshot, FreshObservation) {
  auto o = InputStreamObservation::create(false, 0, false);
  const auto s = o->snapshot(std::nullopt);
  EXPECT_EQ(s.sessionID, o->sessionID());
  EXPECT_EQ(s.frames, 0u);
  EXPECT_EQ(s.valueCallbacks, 0u);
  EXPECT_TRUE(s.reports.empty());
  EXPECT_EQ(s.gestureOutputSubmissions, GestureOutputSubmissions{});
  EXPECT_EQ(s.recognizedTouchActions, RecognizedTouchActions{});
  EXPECT_FALSE(s.descriptorInputRoute);
  EXPECT_FALSE(s.descriptorComparison);
  EXPECT_FALSE(s.observedFrameOrigins);
  EXPECT_FALSE(s.fourFingerSwipeRecognized);
  EXPECT_FALSE(s.hybridReports);
  EXPECT_EQ(s.inputState(), InputState::awaitingInput);
  EXPECT_EQ(s.summary(), "Waiting for input; multi-touch not yet verified");

  // Keys sorted, absent optionals left out, the manager status only when given.
  EXPECT_EQ(keys(json::Json(s)),
            (std::vector<std::string>{"deviceOpenStatus", "frames", "gestureOutputSubmissions", "independentTouchVerified",
                                      "inputEpoch", "lastReportLength", "maximumObservedContacts", "mousePaired",
                                      "recognizedTouchActions", "reports", "sessionID", "staleInputRejected",
                                      "usesWCHRawReports", "valueCallbacks"}));
  // Passing a status to snapshot adds managerOpenStatus; with std::nullopt the key is absent, as
  // the list above shows.
  const json::Json withManager(o->snapshot(-536870201));
  EXPECT_EQ(withManager["managerOpenStatus"], -536870201) << "statuses are signed";
  EXPECT_EQ(withManager["sessionID"], o->sessionID().toString());
  // 36 characters is the length of the hyphenated UUID text form.
  EXPECT_EQ(withManager["sessionID"].get<std::string>().size(), 36u);
}

TEST(InputObservationSnapshot, InputStateAndSummary) {
  struct Case {
    std::string name;
    std::int64_t contacts;
    std::uint64_t frames;
    std::uint64_t reportCount;
    bool verified;
    InputState state;
    std::string summary;
  };
  // The state follows maximum contacts first: 1 gives single and 2 or more gives multiple. With no
  // contacts, a report with a nonzero count gives reportsWithoutContacts. Verification changes
  // only the summary text, not the state.
  const std::vector<Case> cases{
      {"one report, no frame", 0, 0, 1, false, InputState::reportsWithoutContacts,
       "Input received without active contacts; multi-touch not yet verified"},
      {"a report counted zero times", 0, 0, 0, false, InputState::awaitingInput,
       "Waiting for input; multi-touch not yet verified"},
      {"one contact", 1, 1, 0, false, InputState::singleContactObserved,
       "Single contact observed; multi-touch not yet verified"},
      {"two contacts", 2, 1, 0, false, InputState::multipleContactsObserved,
       "Multiple contacts observed; independent-touch verification pending"},
      {"verified", 2, 1, 0, true, InputState::multipleContactsObserved,
       "Independent two-finger input verified for this input epoch; gestures and mapping not yet verified"},
  };
  for (const auto& c : cases) {
    InputObservationSnapshot s;
    s.maximumObservedContacts = c.contacts;
    s.frames = c.frames;
    // operator[] inserts report ID 1 even with a count of 0, so the second case shows that an
    // entry with a zero count does not count as input.
    s.reports[1] = c.reportCount;
    s.independentTouchVerified = c.verified;
    EXPECT_EQ(s.inputState(), c.state) << c.name;
    EXPECT_EQ(s.summary(), c.summary) << c.name;
  }
}

TEST(InputObservationSnapshot, ShowsARunningComparisonAndHybridReports) {
  auto uncovered = InputStreamObservation::create(false, 0, false);
  // With no decoders, coverage false and uncovered {5}, the comparison view still appears in
  // waitingForTouch. Idle alternatives stay absent until there is a verdict.
  uncovered->configureDescriptorComparisons({}, false, std::vector<std::uint32_t>{5});
  const auto view = uncovered->snapshot(std::nullopt).descriptorComparison;
  ASSERT_TRUE(view);
  EXPECT_EQ(view->state, InputObservationSnapshot::DescriptorComparison::State::waitingForTouch);
  EXPECT_EQ(view->candidateReportIDs, std::vector<std::uint32_t>{});
  EXPECT_EQ(view->uncoveredReportIDs, std::vector<std::uint32_t>{5});
  EXPECT_EQ(view->coversAllTouchReports, false);
  EXPECT_FALSE(view->idleAlternativeReportIDs);

  auto running = InputStreamObservation::create(false, 0, false);
  // Decoders are given as 2 then 1, but the candidate list is expected in ascending order.
  running->configureDescriptorComparisons({fixtures::twoFingerDecoder(2), fixtures::twoFingerDecoder(1)}, true,
                                          std::nullopt);
  running->startDescriptorComparisonWindow(1, true, false);
  running->descriptorComparisonDecodedIDs().insert(2);
  const auto observing = *running->snapshot(std::nullopt).descriptorComparison;
  EXPECT_EQ(observing.state, InputObservationSnapshot::DescriptorComparison::State::observing);
  EXPECT_EQ(observing.candidateReportIDs, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(observing.decodedReportIDs, std::vector<std::uint32_t>{2});

  running->hybridObservations().emplace(7, HybridTouchObservation(fixtures::twoFingerDecoder(7), HostTimebase{1, 1}));
  running->selectHybridInput(HybridTouchObservation(fixtures::twoFingerDecoder(3), HostTimebase{1, 1}), 3, 0);
  const auto hybrid = *running->snapshot(std::nullopt).hybridReports;
  ASSERT_EQ(hybrid.size(), 2u);
  // Entries are ordered by report ID. The final flag is true only for report 3, the hybrid
  // selected through selectHybridInput.
  EXPECT_EQ(hybrid[0], (InputObservationSnapshot::HybridReport{3, 0, 0, false, true}));
  EXPECT_EQ(hybrid[1], (InputObservationSnapshot::HybridReport{7, 0, 0, false, false}));
}

TEST(InputObservationSnapshot, DiagnosticLines) {
  auto o = InputStreamObservation::create(false, -536870212, false);  // 0xE00002BC
  auto lines = o->lines();
  // A fresh observation gives nine lines; a tenth, the frame-origin summary, appears only after a
  // frame with a known origin.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Input path: Generic HID elements or descriptor reports");
  EXPECT_EQ(lines[1], "Descriptor input route: not applicable");
  EXPECT_EQ(lines[2], "WCH mouse interface paired: false; open result: not attempted");
  EXPECT_EQ(lines[3], "Device open result: 0xE00002BC");
  EXPECT_EQ(lines[5], "Raw reports received: none");
  EXPECT_EQ(lines[8], "Last input error: none");

  // Five reports of length 10 on ID 1 and two of length 12 on ID 3 give the counts "ID 1=5, ID
  // 3=2" and a last length of 12.
  for (int i = 0; i < 5; ++i) o->observeReport(1, 10);
  o->observeReport(3, 12);
  o->observeReport(3, 12);
  o->setMousePaired(true);
  o->setMouseOpenStatus(0);
  o->setDescriptorInputRoute(std::make_shared<DescriptorInputRoute>(fixtures::twoFingerDecoder(1), true, false, false));
  // One frame with 2 contacts from the element interpreter sets the parsed-frame line and records
  // its origin.
  o->observeFrame(2, Origin::elementInterpreter);
  lines = o->lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1], "Descriptor input route: waitingForTouch");
  EXPECT_EQ(lines[2], "WCH mouse interface paired: true; open result: 0x00000000");
  EXPECT_EQ(lines[5], "Raw reports received: ID 1=5, ID 3=2");
  EXPECT_EQ(lines[6], "Last raw report length: 12");
  EXPECT_EQ(lines[7], "Parsed frames: 1; maximum simultaneous contacts: 2");
  EXPECT_EQ(lines[9], o->observedFrameOrigins()->summary());
  EXPECT_EQ(InputStreamObservation::create(true, 0, false)->lines()[0], "Input path: WCH descriptor-matched raw reports");
}

// A snapshot with every optional present.
InputObservationSnapshot fullSnapshot() {
  auto o = InputStreamObservation::create(true, -1, false);
  o->observeReport(13, 64);
  o->observeReport(2, 9);
  o->observeFrame(2, Origin::wchDigitizerReport);
  o->noteRecognizedGesture(GestureEvent::fourFingerSwipeRight());
  o->noteGestureOutput(TouchGestureOutput::zoom);
  o->setLastError("short report");
  o->setMouseOpenStatus(-536870203);
  o->setDescriptorInputRoute(std::make_shared<DescriptorInputRoute>(fixtures::twoFingerDecoder(1), true, false, false));
  // Proving report 1 and finishing with capture and selection 1 fills the comparison verdict,
  // including endedWithCapture.
  o->configureDescriptorComparisons({fixtures::twoFingerDecoder(1)}, true, std::vector<std::uint32_t>{4});
  fixtures::provePair(*o->descriptorComparisons().at(1));
  o->finishDescriptorComparison(true, 1);
  o->selectHybridInput(HybridTouchObservation(fixtures::twoFingerDecoder(3), HostTimebase{1, 1}), 3, 0);
  // Passing 0 adds managerOpenStatus, so this optional is present as well.
  return o->snapshot(0);
}

TEST(InputObservationSnapshot, JsonRoundTrip) {
  // Both the sparse fresh snapshot and the full one must decode back equal to the original.
  for (const auto& snapshot : {InputStreamObservation::create(false, 0, false)->snapshot(std::nullopt), fullSnapshot()}) {
    const json::Json encoded(snapshot);
    const auto decoded = json::decode<InputObservationSnapshot>(encoded);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, snapshot);
  }
  const json::Json full(fullSnapshot());
  EXPECT_EQ(full["mouseOpenStatus"], -536870203);
  EXPECT_EQ(full["fourFingerSwipeRecognized"], true);
  EXPECT_EQ(full["descriptorComparison"]["endedWithCapture"], true);
  const auto& reports = full["reports"];
  ASSERT_TRUE(reports.is_array());
  ASSERT_EQ(reports.size(), 4u);
  // Reports 2 and 13, each seen once, become [2, 1, 13, 1] in ascending ID order.
  EXPECT_EQ(reports, json::Json::parse("[2, 1, 13, 1]")) << "report IDs and counts alternate";
  EXPECT_EQ(full["observedFrameOrigins"]["lastFrameOrigin"], "wchDigitizerReport");
}

TEST(InputObservationSnapshot, DecodingIsStrict) {
  const json::Json valid(fullSnapshot());
  struct Case {
    std::string name;
    std::function<void(json::Json&)> change;
    std::string path;  // empty: decodes
  };
  // Only hybridReports may be removed and still decode. Every other change must fail at the given
  // path: a duplicate ID fails at index 2, its second occurrence, 4294967296 is 2^32 and does not
  // fit 32 bits, and 4294967295 does not fit a signed 32-bit status.
  const std::vector<Case> cases{
      {"hybrid reports missing", [](json::Json& j) { j.erase("hybridReports"); }, ""},
      {"frames missing", [](json::Json& j) { j.erase("frames"); }, "frames"},
      {"odd reports array", [](json::Json& j) { j["reports"].push_back(5); }, "reports"},
      {"a report ID twice", [](json::Json& j) { j["reports"] = json::Json::parse("[2, 1, 2, 4]"); }, "reports[2]"},
      {"a report ID beyond 32 bits", [](json::Json& j) { j["reports"] = json::Json::parse("[4294967296, 1]"); },
       "reports[0]"},
      {"a negative count", [](json::Json& j) { j["reports"] = json::Json::parse("[1, -1]"); }, "reports[1]"},
      {"open status beyond 32 bits", [](json::Json& j) { j["deviceOpenStatus"] = 4294967295LL; }, "deviceOpenStatus"},
      {"unknown route state", [](json::Json& j) { j["descriptorInputRoute"] = "active"; }, "descriptorInputRoute"},
      {"unknown comparison state",
       [](json::Json& j) { j["descriptorComparison"]["state"] = "unique"; }, "descriptorComparison.state"},
      {"comparison without verified IDs",
       [](json::Json& j) { j["descriptorComparison"].erase("verifiedReportIDs"); },
       "descriptorComparison.verifiedReportIDs"},
      {"unknown frame origin",
       [](json::Json& j) { j["observedFrameOrigins"]["lastFrameOrigin"] = "mouse"; },
       "observedFrameOrigins.lastFrameOrigin"},
      {"origin counter missing",
       [](json::Json& j) { j["observedFrameOrigins"].erase("transitionFrames"); },
       "observedFrameOrigins.transitionFrames"},
      {"hybrid report ID missing",
       [](json::Json& j) { j["hybridReports"][0].erase("reportID"); }, "hybridReports[0].reportID"},
      {"submissions counter missing",
       [](json::Json& j) { j["gestureOutputSubmissions"].erase("zoomUpdates"); }, "gestureOutputSubmissions.zoomUpdates"},
      {"session ID not a UUID", [](json::Json& j) { j["sessionID"] = "session"; }, "sessionID"},
  };
  for (const auto& c : cases) {
    auto changed = valid;
    c.change(changed);
    const auto decoded = json::decode<InputObservationSnapshot>(changed);
    // An empty path marks the one case that must decode, and that case must leave hybridReports
    // absent.
    if (c.path.empty()) {
      ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().text();
      EXPECT_FALSE(decoded->hybridReports) << c.name;
    } else {
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_EQ(decoded.error().path, c.path) << c.name << ": " << decoded.error().text();
    }
  }

  // Origins decoded without their two optionals summarise as unknown and unobserved.
  auto bare = valid;
  // Both origin optionals are removed, so the summary must fall back to the words unknown and
  // unobserved.
  bare["observedFrameOrigins"].erase("lastFrameOrigin");
  bare["observedFrameOrigins"].erase("lastActiveContactOrigin");
  const auto decoded = json::decode<InputObservationSnapshot>(bare);
  ASSERT_TRUE(decoded);
  EXPECT_NE(decoded->observedFrameOrigins->summary().find("last frame=unknown, last active contact=unobserved"),
            std::string::npos);
}

}  // namespace
}  // namespace orvelo
