/*
 * Reads HID recordings, a line-tagged text of devices and timed reports, into per-device scripts
 * that SimHidSystem can plug and replay against a fake clock. D: picks the device number. R: gives
 * its descriptor as a count and hex bytes, and N: and I: fill properties. E: adds a report at a
 * time in seconds. read() keeps every report, while scan() keeps devices and counts but no
 * reports. ReportStream reads one device's reports back from the file on demand. A broken
 * recording is refused whole, with its line and reason.
 */
#include "platform/sim/HidRecording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A single-finger screen without scan time or feature report keeps the descriptor and reports
// short.
const fixtures::MultiFingerTouchScreen kScreen{.fingers = 1, .withScanTime = false, .featureReportId = std::nullopt};

// Formats bytes as the recording expects: a decimal count, then each byte as two lowercase hex
// digits. For example, {0x05, 0x0d} becomes "2 05 0d". The buffer holds the space, two digits and
// the terminator.
std::string hex(const Bytes& bytes) {
  std::string out = std::to_string(bytes.size());
  for (const std::uint8_t b : bytes) {
    char text[4];
    std::snprintf(text, sizeof text, " %02x", b);
    out += text;
  }
  return out;
}

Bytes mouseDescriptor() {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication);
  b.usagePage(hid::kPageButton).usage(1).logical(0, 1).bits(8, 1).input(hid::kDataVariable).endCollection();
  return b.bytes();
}

// A touch of three reports on device 0, a mouse on device 1, comments and an unknown tag.
std::string recording() {
  return "# Orvelo test panel\n"
         "D: 0\n"
         "R: " + hex(kScreen.descriptor()) + "\n"
         "N: Test Panel\n"
         "P: usb-0000:00:14.0-1/input0\n"
         "I: 3 1a2b 0c0d\n"
         "D: 1\r\n"
         "R: " + hex(mouseDescriptor()) + "\n"
         "N: Other Mouse\n"
         "I: 5 0001 0002\n"
         "S: a tag this reader does not know\n"
         "E: 000000.250000 1 01\n"
         "D: 0\n"
         "#  Tip Switch: 1 | Contact Id: 7 | X: 100 | Y: 200\n"
         "E: 000000.500000 " + hex(kScreen.report({{true, 7, 100, 200}}, 1)) + "\n"
         "E: 000000.508000 " + hex(kScreen.report({{true, 7, 110, 200}}, 1)) + "\n"
         "\n"
         "E: 000000.516000 " + hex(kScreen.report({{false, 7, 110, 200}}, 0)) + "\n";
}

TEST(HidRecording, AWrittenRecordingReplaysThroughTheSimDevice) {
  testing::TemporaryFolder folder;
  { std::ofstream(folder / "touch.txt") << recording(); }
  auto read = HidRecording::read(folder / "touch.txt");
  ASSERT_TRUE(read) << read.error().describe();
  // Only the unknown S: line counts as skipped. Comment lines and the blank line do not.
  EXPECT_EQ(read->skippedLines, 1u);
  ASSERT_EQ(read->devices.size(), 2u);

  const auto& touch = read->devices[0];
  EXPECT_EQ(touch.descriptor, kScreen.descriptor());
  EXPECT_EQ(touch.properties.at("Product"), HidProperty{std::string("Test Panel")});
  EXPECT_EQ(touch.properties.at("VendorID"), HidProperty{std::int64_t{0x1a2b}});
  EXPECT_EQ(touch.properties.at("ProductID"), HidProperty{std::int64_t{0x0c0d}});
  EXPECT_EQ(touch.properties.at("Transport"), HidProperty{std::string("USB")});
  ASSERT_EQ(touch.reports.size(), 3u);
  // "000000.508000" is read as 0.508 seconds.
  EXPECT_DOUBLE_EQ(touch.reports[1].at, 0.508);
  const auto& mouse = read->devices[1];
  EXPECT_EQ(mouse.properties.at("Transport"), HidProperty{std::string("Bluetooth")});
  EXPECT_EQ(mouse.properties.at("Product"), HidProperty{std::string("Other Mouse")});
  ASSERT_EQ(mouse.reports.size(), 1u);
  EXPECT_EQ(mouse.reports[0].bytes, Bytes{1});

  // Replayed: each report at its recorded time after the plug, then its changed values.
  auto clock = std::make_shared<FakeClock>(10.0);
  auto queue = std::make_shared<ManualMainQueue>(clock);
  SimHidSystem system(queue, clock);
  auto device = system.plug(touch);
  // Runs the work queued by plugging before the device is opened.
  queue->runUntilIdle();
  ASSERT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
  Bytes buffer(64);
  std::vector<std::pair<double, std::size_t>> reports;
  std::vector<std::pair<std::uint32_t, std::int64_t>> xs;
  device->setInputReportCallback(buffer, [&](const HidInputReport& r) {
    // Converts report timestamps from clock ticks to seconds through the fake clock's timebase.
    reports.emplace_back(clock->timebase().secondsForTicks(r.timestamp), r.length);
  });
  device->setInputValueCallback([&](HidStatus, const HidInputValue& v) {
    if (v.element->usage == hid::kUsageX) xs.emplace_back(v.element->cookie, v.integerValue);
  });
  device->schedule();
  // One second covers all three touch reports, at 0.5, 0.508 and 0.516 s after the plug.
  queue->advance(1.0);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NEAR(reports[0].first, 10.5, 1e-9);
  EXPECT_NEAR(reports[2].first, 10.516, 1e-9);
  EXPECT_EQ(reports[2].second, static_cast<std::size_t>(kScreen.payloadLength() + 1));
  // Three reports but two X values: the lift report keeps X at 110, so no new value is delivered
  // for it.
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_EQ(xs[1].second, 110);
}

// One refused input: its text, the line where refusal is reported (counted from 1), and the exact
// reason.
struct BadRecording {
  std::string text;
  std::size_t line;
  std::string reason;
};

TEST(HidRecording, RefusesABrokenRecordingWholeWithTheLineAndTheReason) {
  // A minimal valid descriptor line for device 0, so that later lines in a case fail on their own.
  const std::string r = "R: 2 a1 01\n";
  std::vector<BadRecording> cases{
      {"R: 3 05 0d\n", 1, "descriptor length 3 but 2 bytes"},
      {"R: 2 05 zz\n", 1, "bad hex byte 'zz'"},
      {"R: 2 05 0d0\n", 1, "bad hex byte '0d0'"},
      {"R: 4097\n", 1, "descriptor of 4097 bytes is over 4096"},
      {"R: 0\n", 1, "empty descriptor"},
      {r + r, 2, "second R: line for device 0"},
      {r + "E: 0.000000 16385\n", 2, "report of 16385 bytes is over 16384"},
      {r + "E: 0.000000 2 01\n", 2, "report length 2 but 1 bytes"},
      {"R: 1 05 0d\n", 1, "descriptor length 1 but more than 1 bytes"},
      // A line of 80,000 words is refused once the word after the declared length shows up.
      {r + "E: 0.000000 2" + [] {
         std::string many;
         for (int i = 0; i < 80'000; ++i) many += " 01";
         return many;
       }() + "\n",
       2, "report length 2 but more than 2 bytes"},
      {r + "E: 0.000000 0\n", 2, "report without bytes"},
      {r + "E: 1.000000 1 01\nE: 0.999999 1 01\n", 3, "time goes back to 0.999999"},
      {r + "E: 1 1 01\n", 2, "bad time '1'"},
      {r + "E: 86400.000001 1 01\n", 2, "report at 86400.000001 s is over the 86400 s a replay may last"},
      {r + "E: 0.000000 1 01\nE: 4294967295.000000 1 01\n", 3,
       "report at 4294967295.000000 s is over the 86400 s a replay may last"},
      // Bad tokens are quoted safely for a terminal: control, non-ASCII and backslash bytes escaped,
      // no more than 64 bytes shown.
      {r + "E: 0.000000 1 \x1b[2J\n", 2, "bad hex byte '\\x1b[2J'"},
      {r + "D: 7\x07\xc3\xa9\\\n", 2, "bad device number '7\\x07\\xc3\\xa9\\x5c'"},
      {r + "E: 0.000000 1 " + std::string(100'000, 'a') + "\n", 2, "bad hex byte '" + std::string(64, 'a') + "'..."},
      {r + "E: 0.000000 1 01\n" + std::string(HidRecording::kMaxLineBytes + 1, '#') + "\n", 3, "line longer than 256 KiB"},
      {r + "E: 1.1234567 1 01\n", 2, "bad time '1.1234567'"},
      {r + "I: 3 1a2b\n", 2, "I: needs bus, vendor and product"},
      {r + "I: 3 10000 0001\n", 2, "bad hexadecimal ID '10000'"},
      {r + "D: one\n", 2, "bad device number 'one'"},
      {r + "just words\n", 2, "not a tagged line"},
      {"N: Panel\nE: 0.000000 1 01\n", 1, "device 0 has no R: line"},
      {r + "D: 3\nN: Ghost\n", 2, "device 3 has no R: line"},
  };
  // Eight devices are the most a recording may declare; naming one of them again is no new one.
  std::string eight;
  for (int n = 0; n < 8; ++n) eight += "D: " + std::to_string(n) + "\n" + r;
  // Selecting devices 7 and 0 again declares no new device.
  ASSERT_TRUE(HidRecording::parse(eight + "D: 7\nD: 0\n"));
  cases.push_back({eight + "D: 3\nD: 8\n" + r, 18, "more than 8 devices"});
  for (const auto& c : cases) {
    const auto parsed = HidRecording::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().line, c.line) << c.text;
    EXPECT_EQ(parsed.error().reason, c.reason) << c.text;
  }

  // describe() joins the line and the reason as "line N: reason".
  EXPECT_EQ(HidRecording::parse(r + "E: 1 1 01\n").error().describe(), "line 2: bad time '1'");
  // The day limit is inclusive: exactly 86400 s is accepted.
  EXPECT_TRUE(HidRecording::parse(r + "E: 86400.000000 1 01\n")) << "a report exactly a day in";
  // Two characters plus kMaxLineBytes - 2 make a line of exactly the bound, not counting its
  // newline. One byte more was refused among the cases.
  EXPECT_TRUE(HidRecording::parse(r + "# " + std::string(HidRecording::kMaxLineBytes - 2, '#') + "\n"))
      << "a line of exactly the bound";

  // From a file, the same reasons with the same line numbers, whichever reading keeps what.
  testing::TemporaryFolder folder;
  for (const auto& c : cases) {
    { std::ofstream(folder / "bad.txt", std::ios::binary | std::ios::trunc) << c.text; }
    // scan() keeps no reports but must still check them, giving the same line and reason as
    // read().
    for (const auto& read : {HidRecording::read(folder / "bad.txt"), HidRecording::scan(folder / "bad.txt")}) {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().line, c.line) << c.text;
      EXPECT_EQ(read.error().reason, c.reason) << c.text;
    }
  }
  // A file over the cap (sparse: its size costs no disk) is refused before a line is read.
  { std::ofstream(folder / "huge.txt") << r; }
  // Growing the file with resize_file pads it with zero bytes. One byte over the cap is refused by
  // size alone.
  std::filesystem::resize_file(folder / "huge.txt", HidRecording::kMaxFileBytes + 1);
  EXPECT_EQ(HidRecording::scan(folder / "huge.txt").error().describe(), "recording larger than 1 GiB");
  std::filesystem::resize_file(folder / "huge.txt", HidRecording::kMaxFileBytes);
  EXPECT_EQ(HidRecording::scan(folder / "huge.txt").error().describe(), "line 2: line longer than 256 KiB")
      << "at the cap the file is read, and its run of zero bytes is one long line";
  EXPECT_FALSE(HidRecording::read(folder / "missing.txt"));
  // A missing file and a directory are both refused.
  EXPECT_FALSE(HidRecording::scan(folder.path()));
}

// The streamed replay: the scan keeps every device but no report, and each device's stream reads
// back exactly the reports read() keeps, which the sim device then plays at the same times.
TEST(HidRecording, AScannedRecordingStreamsEachDevicesReportsFromTheFile) {
  testing::TemporaryFolder folder;
  { std::ofstream(folder / "touch.txt") << recording(); }
  const auto whole = HidRecording::read(folder / "touch.txt");
  const auto scanned = HidRecording::scan(folder / "touch.txt");
  ASSERT_TRUE(whole && scanned);
  // reportCount and lastReportAt span all devices: three touch reports plus one mouse report, the
  // latest at 0.516 s. deviceNumbers lists the devices in the order they were declared.
  EXPECT_EQ(scanned->reportCount, 4u);
  EXPECT_DOUBLE_EQ(scanned->lastReportAt, 0.516);
  EXPECT_EQ(scanned->deviceNumbers, (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(scanned->devices.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(scanned->devices[i].reports.empty());
    EXPECT_EQ(scanned->devices[i].descriptor, whole->devices[i].descriptor);
    EXPECT_EQ(scanned->devices[i].properties, whole->devices[i].properties);
    // Each stream opens the file again and keeps only the E: lines of the given device number.
    HidRecording::ReportStream stream(folder / "touch.txt", scanned->deviceNumbers[i]);
    std::vector<std::pair<double, Bytes>> streamed;
    while (auto report = stream.next()) streamed.emplace_back(report->at, report->bytes);
    EXPECT_FALSE(stream.error());
    EXPECT_FALSE(stream.next()) << "an ended stream stays ended";
    ASSERT_EQ(streamed.size(), whole->devices[i].reports.size());
    for (std::size_t k = 0; k < streamed.size(); ++k) {
      // Times must match exactly, so stream and read() parse times the same way.
      EXPECT_EQ(streamed[k].first, whole->devices[i].reports[k].at);
      EXPECT_EQ(streamed[k].second, whole->devices[i].reports[k].bytes);
    }
  }

  // Played by the sim device from the stream and from the kept reports: the same deliveries.
  const auto play = [&](SimHidDevice::Script script) {
    auto clock = std::make_shared<FakeClock>(10.0);
    auto queue = std::make_shared<ManualMainQueue>(clock);
    SimHidSystem system(queue, clock);
    auto device = system.plug(std::move(script));
    queue->runUntilIdle();
    EXPECT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
    Bytes buffer(64);
    std::vector<std::pair<std::uint64_t, Bytes>> delivered;
    device->setInputReportCallback(buffer, [&](const HidInputReport& r) {
      delivered.emplace_back(r.timestamp, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length)));
    });
    device->schedule();
    queue->advance(1.0);
    return delivered;
  };
  auto streamedScript = scanned->devices[0];
  auto stream = std::make_shared<HidRecording::ReportStream>(folder / "touch.txt", 0);
  // The source replaces kept reports: the device pulls each next report from the stream. The
  // captured shared_ptr keeps the stream alive inside the copied script.
  streamedScript.reportSource = [stream] { return stream->next(); };
  const auto fromStream = play(streamedScript);
  EXPECT_EQ(fromStream.size(), 3u);
  EXPECT_EQ(fromStream, play(whole->devices[0]));

  // A file that changed since its scan ends the stream with the line and the reason.
  HidRecording::ReportStream changed(folder / "touch.txt", 0);
  // The stream has read a report before the file grows.
  ASSERT_TRUE(changed.next());
  { std::ofstream(folder / "touch.txt", std::ios::app) << "E: 000000.100000 1 01\n"; }
  while (changed.next()) {
  }
  ASSERT_TRUE(changed.error());
  EXPECT_EQ(changed.error()->describe(), "line 19: time goes back to 000000.100000");
  HidRecording::ReportStream missing(folder / "gone.txt", 0);
  // A stream over a missing file yields nothing and records an error.
  EXPECT_FALSE(missing.next());
  EXPECT_TRUE(missing.error());
}

}  // namespace
}  // namespace orvelo
