// Touchscreens of every common descriptor shape, captured by the device layer on the sim HID port
// and fed their recorded sessions report by report: each report closes one frame that shows the
// contacts the report carries. The same recordings are what `orvelo-driver --simulate` replays in
// tests/programs/orvelo-driver-run.
//
// After changing the generator, write the recordings anew with
//   ORVELO_WRITE_SHAPE_RECORDINGS=1 build/dev/test_connection --gtest_filter='TouchscreenShapes.*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "connection/FrameContacts.h"
#include "connection/GuidedFramingFixture.h"
#include "decoding/AxisRange.h"
#include "decoding/HIDReportParser.h"
#include "platform/sim/HidRecording.h"
#include "support/TouchscreenShapes.h"

namespace orvelo {
namespace {

using testsupport::CapturedTouchscreen;

using Contact = testsupport::FrameContact;
using Contacts = testsupport::FrameContacts;
using testsupport::contactsOf;

constexpr AxisRange kShapeRange{0, 4095};

// What a report of a shape carries: the touching contacts in slot order, and how many lift in it.
struct Carried {
  Contacts touching;
  int lifts = 0;
};

Carried carried(const fixtures::MultiFingerTouchScreen& screen, const std::vector<std::uint8_t>& report,
                const Contacts& before) {
  const auto field = [&](std::int64_t bit, int width) {
    std::int64_t value = 0;
    for (int i = 0; i < width; ++i) {
      const auto at = static_cast<std::size_t>(bit + i);
      value |= static_cast<std::int64_t>((report[1 + at / 8] >> (at % 8)) & 1) << i;
    }
    return value;
  };
  Carried out;
  for (int slot = 0; slot < screen.fingers; ++slot) {
    const std::int64_t base = slot * fixtures::MultiFingerTouchScreen::kFingerBits;
    const auto id = static_cast<unsigned>(slot);
    if (field(base + fixtures::MultiFingerTouchScreen::kTipOffset, 1) != 0) {
      out.touching.push_back({id, kShapeRange.normalize(field(base + fixtures::MultiFingerTouchScreen::kXOffset, 16)),
                              kShapeRange.normalize(field(base + fixtures::MultiFingerTouchScreen::kYOffset, 16))});
    } else if (std::any_of(before.begin(), before.end(), [&](const Contact& c) { return c.slot == id; })) {
      ++out.lifts;
    }
  }
  return out;
}

// A shape's recording, its device captured by the layer, fed one report at a time.
struct ShapeReplay {
  explicit ShapeReplay(const fixtures::TouchscreenShape& shape) : screen(shape.screen) {
    const auto recording = HidRecording::parse(fixtures::shapeRecording(shape));
    EXPECT_TRUE(recording) << recording.error().describe();
    if (!recording) return;
    auto script = recording->devices.front();
    reports = std::exchange(script.reports, {});
    device = captured.capture(std::move(script));
  }

  // Sends the report at its recorded time (running the watchdog's turns before it); the frames
  // the layer published from it on.
  std::vector<TouchFrame> play(const SimHidDevice::TimedReport& report) {
    captured.harness.mainQueue->advance(report.at - clock);
    clock = report.at;
    const std::size_t before = captured.delegate->frames.size();
    device->sendReport(report.bytes);
    captured.harness.mainQueue->runUntilIdle();
    std::vector<TouchFrame> out;
    for (std::size_t i = before; i < captured.delegate->frames.size(); ++i) {
      out.push_back(captured.delegate->frames[i].points);
    }
    return out;
  }

  fixtures::MultiFingerTouchScreen screen;
  CapturedTouchscreen captured;
  std::shared_ptr<SimHidDevice> device;
  std::vector<SimHidDevice::TimedReport> reports;
  double clock = 0;
};

TEST(TouchscreenShapes, TheCommittedRecordingsAreTheGeneratorsOutput) {
  const auto folder = std::filesystem::path(ORVELO_TEST_DATA) / fixtures::kShapeFolder;
  const char* write = std::getenv("ORVELO_WRITE_SHAPE_RECORDINGS");
  for (const auto& shape : fixtures::touchscreenShapes()) {
    const auto path = folder / (std::string(shape.name) + ".txt");
    const std::string generated = fixtures::shapeRecording(shape);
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

// With a frame boundary in every report, each report closes exactly one frame (a lifting contact
// adds its release frame) showing what the report carries: the tap at its point, the drag at a
// new point on every report, both scrolling contacts.
TEST(TouchscreenShapes, EveryReportWithABoundaryClosesOneFrameOfItsContacts) {
  for (const auto& shape : fixtures::touchscreenShapes()) {
    if (!shape.screen.withContactCount && !shape.screen.withScanTime) continue;
    SCOPED_TRACE(std::string(shape.name));
    ShapeReplay replay(shape);
    ASSERT_FALSE(replay.reports.empty());
    Contacts before;
    std::set<Contacts> positions;
    for (std::size_t r = 0; r < replay.reports.size(); ++r) {
      const auto frames = replay.play(replay.reports[r]);
      const Carried expected = carried(replay.screen, replay.reports[r].bytes, before);
      ASSERT_EQ(frames.size(), static_cast<std::size_t>(1 + expected.lifts)) << "report " << r;
      ASSERT_EQ(contactsOf(frames.back()), expected.touching) << "report " << r;
      before = expected.touching;
      positions.insert(expected.touching);
    }
    // The session moves: frames at a new place on every moving report.
    EXPECT_GT(positions.size(), static_cast<std::size_t>(fixtures::kShapeDragMoves));
  }
}

// Without any boundary the watchdog closes the frames: the tap still shows at its point, the drag
// and the scroll still move, and every touch ends in an empty frame.
TEST(TouchscreenShapes, WithoutABoundaryTheWatchdogFramesTheSameTouches) {
  for (const auto& shape : fixtures::touchscreenShapes()) {
    if (shape.screen.withContactCount || shape.screen.withScanTime) continue;
    SCOPED_TRACE(std::string(shape.name));
    ShapeReplay replay(shape);
    ASSERT_FALSE(replay.reports.empty());
    Contacts before;
    std::set<Contact> sent;
    for (const auto& report : replay.reports) {
      const Carried expected = carried(replay.screen, report.bytes, before);
      sent.insert(expected.touching.begin(), expected.touching.end());
      replay.play(report);
      before = expected.touching;
    }
    replay.captured.harness.mainQueue->advance(1.0);
    // Nothing but contacts at positions the reports carried (a frame may show the contacts of a
    // report before all its values came), most of them, the tap's among them.
    std::set<Contact> published;
    for (const auto& frame : replay.captured.delegate->frames) {
      for (const Contact& contact : contactsOf(frame.points)) {
        EXPECT_TRUE(sent.contains(contact)) << contact;
        published.insert(contact);
      }
    }
    EXPECT_GT(published.size(), sent.size() / 2);
    const Contact tap{0, kShapeRange.normalize(std::lround(fixtures::kShapeTap.x / fixtures::kRecordingDisplayWidth * 4095)),
                      kShapeRange.normalize(std::lround(fixtures::kShapeTap.y / fixtures::kRecordingDisplayHeight * 4095))};
    EXPECT_TRUE(published.contains(tap));
    ASSERT_FALSE(replay.captured.delegate->frames.empty());
    EXPECT_TRUE(replay.captured.delegate->frames.back().points.empty());
  }
}

// A framing change starts the assembler afresh; a finger that then taps where the last one lifted
// changes nothing but its Tip Switch, and must still click there.
TEST(TouchscreenShapes, AStationaryTapAfterAFramingChangeShowsAtItsPoint) {
  const auto& shape = fixtures::touchscreenShapes().front();
  ASSERT_TRUE(shape.screen.withContactCount);
  ShapeReplay replay(shape);
  const auto& screen = replay.screen;
  replay.captured.send(replay.device, screen.report({{true, 1, 1000, 2000}}, 1));
  replay.captured.send(replay.device, screen.report({{false, 1, 1000, 2000}}, 1));

  const auto* connection = DeviceConnectionTestAccess::connection(*replay.captured.layer, replay.device->key());
  ASSERT_NE(connection, nullptr);
  const auto parser = std::dynamic_pointer_cast<HIDReportParser>(connection->parser);
  ASSERT_NE(parser, nullptr);
  ASSERT_TRUE(parser->beginGuidedFraming(testsupport::guidedFraming(false, true)));

  replay.captured.delegate->frames.clear();
  for (int i = 0; i < 3; ++i) replay.captured.send(replay.device, screen.report({{true, 2, 1000, 2000}}, 1));
  replay.captured.send(replay.device, screen.report({{false, 2, 1000, 2000}}, 1));
  const Contacts finger{{0, kShapeRange.normalize(1000), kShapeRange.normalize(2000)}};
  std::vector<Contacts> frames;
  for (const auto& frame : replay.captured.delegate->frames) frames.push_back(contactsOf(frame.points));
  EXPECT_EQ(frames, (std::vector<Contacts>{finger, finger, finger, {}, {}}));
}

}  // namespace
}  // namespace orvelo
