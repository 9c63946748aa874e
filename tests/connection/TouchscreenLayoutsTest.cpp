// Touchscreens that carry several fingers in different report layouts (parallel slots, one scan
// split over several reports, a single slot, identifiers beyond their declared maximum), captured
// by the device layer on the sim HID port and fed their recorded sessions: every finger shows
// under one name and never jumps, three and four fingers show together, and a lost report costs at
// most one frame; a single slot proven to tell fingers apart carries every finger. The same
// recordings are what `orvelo-driver --simulate` replays in tests/programs/orvelo-driver-run.
//
// After changing the generator, write the recordings anew with
//   ORVELO_WRITE_LAYOUT_RECORDINGS=1 build/dev/test_connection --gtest_filter='TouchscreenLayouts.*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "connection/CaptureRig.h"
#include "connection/CapturedTouchscreen.h"
#include "connection/FrameContacts.h"
#include "decoding/DescriptorInputRoute.h"
#include "decoding/DescriptorTouchReport.h"
#include "platform/sim/HidRecording.h"
#include "support/TouchscreenLayouts.h"

namespace orvelo {
namespace {

using testsupport::CapturedTouchscreen;
using testsupport::contactsOf;
using Contacts = testsupport::FrameContacts;

// A finger moves at most about 60 display pixels between reports in these sessions; a jump to
// another finger is hundreds.
constexpr unsigned kMostTravelPerFrame = 2000;  // normalised units (32767 across 1920 pixels)

// Where the layer reads a captured touchscreen's contacts: its element values, or its raw reports
// through an active descriptor route.
enum class Input { elements, rawReports };

// The layout's session (without report `lost`), captured by the layer and played report by report
// at its recorded times; then a second passes. Every frame the layer published.
std::vector<Contacts> replay(const fixtures::TouchscreenLayout& layout, std::optional<std::size_t> lost = std::nullopt,
                             Input input = Input::elements) {
  const auto recording = HidRecording::parse(fixtures::layoutRecording(layout, lost));
  EXPECT_TRUE(recording) << recording.error().describe();
  if (!recording) return {};
  auto script = recording->devices.front();
  auto reports = std::exchange(script.reports, {});
  const auto descriptor = script.descriptor;
  CapturedTouchscreen captured;
  const auto device = captured.capture(std::move(script));
  if (input == Input::rawReports) {
    auto decoder = DescriptorTouchReport::fromDescriptor(descriptor, layout.screen.reportId);
    EXPECT_TRUE(decoder);
    if (!decoder) return {};
    captured.observation(device)->setDescriptorInputRoute(
        std::make_shared<DescriptorInputRoute>(std::move(*decoder), true, false, false, true));
  }
  double clock = 0;
  for (const auto& report : reports) {
    captured.harness.mainQueue->advance(report.at - clock);
    clock = report.at;
    device->sendReport(report.bytes);
    captured.harness.mainQueue->runUntilIdle();
  }
  captured.harness.mainQueue->advance(1.0);
  std::vector<Contacts> frames;
  for (const auto& frame : captured.delegate->frames) frames.push_back(contactsOf(frame.points));
  return frames;
}

bool splitsScans(const fixtures::TouchscreenLayout& layout) { return layout.screen.capacity > layout.screen.fingers; }

// The same session decoded from the raw reports by an active descriptor route, as the layer's
// route for a captured connection decodes them. The owner's scan wait runs where the next report
// comes more than ContactScanAssembly::kScanWaitMs later (several waits where the gap holds them).
std::vector<Contacts> replayRaw(const fixtures::TouchscreenLayout& layout,
                                std::optional<std::size_t> lost = std::nullopt) {
  const auto recording = HidRecording::parse(fixtures::layoutRecording(layout, lost));
  EXPECT_TRUE(recording);
  if (!recording) return {};
  const auto& script = recording->devices.front();
  auto decoder = DescriptorTouchReport::fromDescriptor(script.descriptor, layout.screen.reportId);
  EXPECT_TRUE(decoder);
  if (!decoder) return {};
  DescriptorInputRoute route(std::move(*decoder), false, false, false, true);
  std::vector<Contacts> frames;
  const auto scanWait = [&] {
    // Each wait that publishes is followed by another, as long as the route awaits a report.
    while (route.awaitsScanReport()) {
      const auto frame = route.scanWaitElapsed();
      if (!frame) break;
      frames.push_back(contactsOf(*frame));
    }
  };
  std::uint64_t timestamp = 0;
  for (std::size_t r = 0; r < script.reports.size(); ++r) {
    const auto& report = script.reports[r];
    if (r > 0 && report.at - script.reports[r - 1].at > ContactScanAssembly::kScanWaitMs / 1000.0) scanWait();
    const auto bytes = std::span<const std::uint8_t>(report.bytes);
    const auto output = route.observeRaw(route.decode(bytes), timestamp += 1000);
    EXPECT_NE(output.kind, DescriptorInputRoute::Output::Kind::rejected) << "report " << r;
    if (output.kind == DescriptorInputRoute::Output::Kind::frame) frames.push_back(contactsOf(output.contacts));
  }
  scanWait();
  return frames;
}

TEST(TouchscreenLayouts, TheCommittedRecordingsAreTheGeneratorsOutput) {
  const auto folder = std::filesystem::path(ORVELO_TEST_DATA) / fixtures::kLayoutFolder;
  const char* write = std::getenv("ORVELO_WRITE_LAYOUT_RECORDINGS");
  std::vector<std::pair<std::string, std::string>> recordings;
  for (const auto& layout : fixtures::touchscreenLayouts()) {
    recordings.emplace_back(layout.name, fixtures::layoutRecording(layout));
  }
  for (const auto& proof : fixtures::proofRecordings()) {
    recordings.emplace_back(proof.name, fixtures::proofRecording(proof.name, proof.screen, proof.lift));
  }
  for (const auto& [name, generated] : recordings) {
    const auto path = folder / (name + ".txt");
    if (write && std::string(write) == "1") {
      std::filesystem::create_directories(folder);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << generated;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path << " is missing";
    std::ostringstream committed;
    committed << file.rdbuf();
    EXPECT_TRUE(committed.str() == generated) << path << " differs from the generator's output; write it anew";
  }
}

// Each finger keeps one name and moves only as far as it moved; three and four fingers show in
// one frame with the names they were sent with; every touch ends with nothing down. A controller
// with one slot shows one finger at a time until it is proven to report fingers apart, and this
// session never proves it: the proof starts only after an all-up frame, so the first touch's pair
// merely arms it; then the scroll moves both fingers the same way, the swipes bring three and four
// and the taps hold still.
TEST(TouchscreenLayouts, EveryFingerShowsUnderItsNameWithoutJumping) {
  for (const auto& layout : fixtures::touchscreenLayouts()) {
    SCOPED_TRACE(std::string(layout.name));
    const auto frames = replay(layout);
    ASSERT_FALSE(frames.empty());
    std::map<unsigned, testsupport::FrameContact> last;
    std::size_t most = 0;
    std::set<std::set<unsigned>> groups;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      std::set<unsigned> names;
      for (const auto& contact : frames[f]) {
        EXPECT_TRUE(names.insert(contact.slot).second) << "frame " << f << " names #" << contact.slot << " twice";
        if (const auto before = last.find(contact.slot); before != last.end()) {
          const auto dx = contact.x > before->second.x ? contact.x - before->second.x : before->second.x - contact.x;
          const auto dy = contact.y > before->second.y ? contact.y - before->second.y : before->second.y - contact.y;
          EXPECT_LE(dx + dy, kMostTravelPerFrame) << "frame " << f << ": " << before->second << " -> " << contact;
        }
      }
      last.clear();
      for (const auto& contact : frames[f]) last.emplace(contact.slot, contact);
      most = std::max(most, frames[f].size());
      if (frames[f].size() >= 3) groups.insert(names);
    }
    EXPECT_TRUE(frames.back().empty());
    if (layout.screen.fingers == 1) {
      EXPECT_EQ(most, 1u);
      continue;
    }
    const auto capacity = static_cast<std::size_t>(layout.screen.capacity);
    EXPECT_EQ(most, std::min<std::size_t>(capacity, 4));
    if (splitsScans(layout)) {
      // Named by Contact Identifier, as they were sent.
      EXPECT_TRUE(groups.contains({7, 8, 9}));
      EXPECT_TRUE(groups.contains({0, 3, 5, 9}));
    } else if (capacity >= 4) {
      // Named by slot, as on any parallel touchscreen.
      EXPECT_TRUE(groups.contains({0, 1, 2}));
      EXPECT_TRUE(groups.contains({0, 1, 2, 3}));
    }
  }
}

// A continuation report lost in the middle of the four-finger swipe: the frames are those of the
// whole recording but for at most one, where the fingers it would have carried stay put. One lost
// at the swipe's end never holds a finger down.
TEST(TouchscreenLayouts, ALostContinuationCostsAtMostOneFrame) {
  for (const auto& layout : fixtures::touchscreenLayouts()) {
    if (!splitsScans(layout) || layout.screen.fingers == 1) continue;
    SCOPED_TRACE(std::string(layout.name));
    const auto recording = HidRecording::parse(fixtures::layoutRecording(layout));
    ASSERT_TRUE(recording);
    const auto& reports = recording->devices.front().reports;
    const auto countByte = static_cast<std::size_t>(1 + layout.screen.contactCountOffset() / 8);
    std::optional<std::size_t> continuation;
    for (std::size_t r = 1; r < reports.size() && !continuation; ++r) {
      if (reports[r].at > fixtures::kLayoutFourFingerSwipeAt + 0.08 && reports[r].bytes[countByte] == 0) {
        continuation = r;
      }
    }
    ASSERT_TRUE(continuation);

    const auto whole = replay(layout);
    const auto cut = replay(layout, continuation);
    ASSERT_EQ(cut.size(), whole.size());
    std::size_t differing = 0;
    for (std::size_t f = 0; f < whole.size(); ++f) {
      if (cut[f] != whole[f]) ++differing;
    }
    EXPECT_LE(differing, 1u);

    // The continuation that lifts the last fingers of the swipe is lost: the scan wait lets them go
    // before the next touch, rather than holding them down until then.
    std::optional<std::size_t> lift;
    for (std::size_t r = *continuation; r < reports.size() && reports[r].at < fixtures::kLayoutLateTapAt; ++r) {
      if (reports[r].bytes[countByte] == 0) lift = r;
    }
    ASSERT_TRUE(lift);
    const auto unlifted = replay(layout, lift);
    std::size_t lastOfSwipe = 0;
    for (std::size_t f = 0; f < unlifted.size(); ++f) {
      if (unlifted[f].size() == 4) lastOfSwipe = f;
    }
    bool letGo = false;
    for (std::size_t f = lastOfSwipe + 1; f < unlifted.size() && !letGo; ++f) {
      if (unlifted[f].empty()) letGo = true;
      ASSERT_TRUE(letGo || unlifted[f].size() < 4) << "frame " << f;
      if (!letGo) {
        for (const auto& contact : unlifted[f]) ASSERT_NE(contact.slot, fixtures::kLayoutLateTap.id) << "frame " << f;
      }
    }
    EXPECT_TRUE(letGo);
  }
}

// The raw-report route frames a touchscreen that splits its scans as a parallel one sending the
// same touches: one frame per scan, the same contacts under the same identifiers. A parallel
// layout's frames are its reports decoded one by one, as before split scans were read. A lost
// continuation costs at most one frame, and a lost lift never holds a finger down past the scan
// wait.
TEST(TouchscreenLayouts, RawReportsGiveOneFramePerScan) {
  std::optional<std::vector<Contacts>> parallel;
  for (const auto& layout : fixtures::touchscreenLayouts()) {
    if (layout.name == "parallel-10") parallel = replayRaw(layout);
  }
  ASSERT_TRUE(parallel && !parallel->empty());
  for (const auto& layout : fixtures::touchscreenLayouts()) {
    if (layout.screen.fingers == 1) continue;  // single-slot reports have their own observation
    SCOPED_TRACE(std::string(layout.name));
    const auto raw = replayRaw(layout);
    if (!splitsScans(layout)) {
      const auto recording = HidRecording::parse(fixtures::layoutRecording(layout));
      ASSERT_TRUE(recording);
      const auto& script = recording->devices.front();
      const auto decoder = DescriptorTouchReport::fromDescriptor(script.descriptor, layout.screen.reportId);
      ASSERT_TRUE(decoder);
      std::vector<Contacts> decoded;
      TouchFrame previous;
      for (const auto& report : script.reports) {
        auto frame = decoder->decode(report.bytes, previous, false);
        ASSERT_TRUE(frame);
        decoded.push_back(contactsOf(*frame));
        previous = std::move(*frame);
      }
      EXPECT_EQ(raw, decoded);
      continue;
    }
    EXPECT_EQ(raw, *parallel);

    const auto recording = HidRecording::parse(fixtures::layoutRecording(layout));
    ASSERT_TRUE(recording);
    const auto& reports = recording->devices.front().reports;
    const auto countByte = static_cast<std::size_t>(1 + layout.screen.contactCountOffset() / 8);
    std::optional<std::size_t> continuation;
    std::optional<std::size_t> lift;
    for (std::size_t r = 1; r < reports.size() && reports[r].at < fixtures::kLayoutLateTapAt; ++r) {
      if (reports[r].at <= fixtures::kLayoutFourFingerSwipeAt + 0.08 || reports[r].bytes[countByte] != 0) continue;
      if (!continuation) continuation = r;
      lift = r;
    }
    ASSERT_TRUE(continuation && lift && *lift != *continuation);

    const auto cut = replayRaw(layout, continuation);
    ASSERT_EQ(cut.size(), raw.size());
    std::size_t differing = 0;
    for (std::size_t f = 0; f < raw.size(); ++f) differing += cut[f] != raw[f] ? 1 : 0;
    EXPECT_LE(differing, 1u);

    const auto unlifted = replayRaw(layout, lift);
    std::size_t lastOfSwipe = 0;
    for (std::size_t f = 0; f < unlifted.size(); ++f) {
      if (unlifted[f].size() == 4) lastOfSwipe = f;
    }
    bool letGo = false;
    for (std::size_t f = lastOfSwipe + 1; f < unlifted.size() && !letGo; ++f) {
      letGo = unlifted[f].empty();
      for (const auto& contact : unlifted[f]) ASSERT_NE(contact.slot, fixtures::kLayoutLateTap.id) << "frame " << f;
    }
    EXPECT_TRUE(letGo) << "the swipe's fingers stay down into the next touch";
  }
}

// A captured touchscreen whose raw reports are its input loses the continuation that lifts the
// last fingers of the four-finger swipe: the layer's own scan wait lets them go before the next
// touch, rather than holding them down until then.
TEST(TouchscreenLayouts, TheLayerLetsALostLiftGoOnTheRawReportRoute) {
  for (const auto& layout : fixtures::touchscreenLayouts()) {
    if (!splitsScans(layout) || layout.screen.fingers == 1 || layout.screen.capacity < 4) continue;
    SCOPED_TRACE(std::string(layout.name));
    const auto recording = HidRecording::parse(fixtures::layoutRecording(layout));
    ASSERT_TRUE(recording);
    const auto& reports = recording->devices.front().reports;
    const auto countByte = static_cast<std::size_t>(1 + layout.screen.contactCountOffset() / 8);
    std::optional<std::size_t> lift;
    for (std::size_t r = 1; r < reports.size() && reports[r].at < fixtures::kLayoutLateTapAt; ++r) {
      if (reports[r].at > fixtures::kLayoutFourFingerSwipeAt + 0.08 && reports[r].bytes[countByte] == 0) lift = r;
    }
    ASSERT_TRUE(lift);

    const auto frames = replay(layout, lift, Input::rawReports);
    std::size_t lastOfSwipe = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      if (frames[f].size() == 4) lastOfSwipe = f;
    }
    ASSERT_GT(lastOfSwipe, 0u);
    bool letGo = false;
    for (std::size_t f = lastOfSwipe + 1; f < frames.size() && !letGo; ++f) {
      letGo = frames[f].empty();
      for (const auto& contact : frames[f]) ASSERT_NE(contact.slot, fixtures::kLayoutLateTap.id) << "frame " << f;
    }
    EXPECT_TRUE(letGo) << "the swipe's fingers stay down into the next touch";
  }
}

// What the layer made of a recorded session played through its own capture path, as
// `orvelo-driver --simulate` plays it: the first touch is listened to and hands the touchscreen over,
// the rest is captured.
struct CapturedSession {
  std::vector<Contacts> frames;  // the touching contacts of every frame the layer published
  bool hybridInput = false;      // a single-slot report became the input
  std::vector<std::string> log;  // the capture's activation log
};

CapturedSession playThroughCapture(const std::string& text) {
  CapturedSession played;
  const auto recording = HidRecording::parse(text);
  EXPECT_TRUE(recording) << recording.error().describe();
  if (!recording) return played;
  auto script = recording->devices.front();
  auto reports = std::exchange(script.reports, {});
  testsupport::CaptureRig rig;
  const auto device = rig.plug(std::move(script));
  double clock = 0;
  for (const auto& report : reports) {
    rig.advance(report.at - clock);
    clock = report.at;
    rig.send(*device, report.bytes);
  }
  rig.advance(1.0);
  for (const auto& frame : rig.delegate->frames) {
    TouchFrame touching;
    for (const auto& point : frame.points) {
      if (point.tipSwitch) touching.push_back(point);
    }
    played.frames.push_back(contactsOf(touching));
  }
  const auto observation = DeviceConnectionTestAccess::observation(*rig.layer, device->key());
  EXPECT_TRUE(observation) << "the first touch did not hand the touchscreen over to the capture";
  played.hybridInput = observation && observation->activeHybridReportID().has_value();
  if (const auto* state = rig.layer->runtime().state(device->key())) played.log = state->activationLog;
  return played;
}

// A controller that sends one contact per input report is proven to tell fingers apart by two
// fingers moving apart and lifting; its report then carries every finger, however the two lift: in
// one scan, or either of them a scan before the other. Unless the finger put down first lifts
// first, the element path's one followed finger lifts only in the values that come after the
// report completing the release, so the choice has to wait for those values.
TEST(TouchscreenLayouts, ASingleSlotProvenToTellFingersApartCarriesEveryFingerAfterAnyLiftOrder) {
  using fixtures::PairLift;
  struct Case {
    std::string name;
    fixtures::MultiFingerTouchScreen screen;
    PairLift lift;
    bool proves;
  };
  const auto feature = fixtures::singleSlotWithFeatureCapacity();
  const auto input = fixtures::singleSlotWithInputCapacity();
  const std::vector<Case> cases{
      {"capacity feature, lifted together", feature, PairLift::together, true},
      {"capacity feature, first down lifts first", feature, PairLift::firstDownFirst, true},
      {"capacity feature, last down lifts first", feature, PairLift::lastDownFirst, true},
      {"capacity input, lifted together", input, PairLift::together, true},
      {"capacity input, first down lifts first", input, PairLift::firstDownFirst, true},
      {"capacity input, last down lifts first", input, PairLift::lastDownFirst, true},
      // Two fingers that move the same way, tap or come as three never show that the slot carries
      // them apart (a pinch would, so the session has none): the report stays observed and the
      // element path keeps following one finger.
      {"no proof", feature, PairLift::together, false},
  };
  constexpr const char* kSelected = "Selected hybrid input after verified touch and complete release";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto played = playThroughCapture(fixtures::proofRecording("single slot", c.screen, c.lift, c.proves));
    ASSERT_FALSE(played.frames.empty());
    EXPECT_EQ(played.hybridInput, c.proves);
    EXPECT_EQ(std::count(played.log.begin(), played.log.end(), kSelected), c.proves ? 1 : 0);
    std::set<std::set<unsigned>> groups;
    std::size_t most = 0;
    for (const auto& frame : played.frames) {
      std::set<unsigned> names;
      for (const auto& contact : frame) names.insert(contact.slot);
      if (names.size() >= 2) groups.insert(names);
      most = std::max(most, frame.size());
    }
    EXPECT_TRUE(played.frames.back().empty());
    if (!c.proves) {
      EXPECT_EQ(most, 1u);
      continue;
    }
    // The two-finger tap, the three-finger swipe and the pinch, under the names they were sent with.
    EXPECT_TRUE(groups.contains({fixtures::kLayoutTwoFingerTap[0].id, fixtures::kLayoutTwoFingerTap[1].id}));
    EXPECT_TRUE(groups.contains({7, 8, 9}));
    EXPECT_TRUE(groups.contains({4, 5}));
  }
}

}  // namespace
}  // namespace orvelo
