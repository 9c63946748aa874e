/*
 * Checks how InterpreterFactory::make builds a HIDReportParser's FlushConfig from an optional
 * profile's flush quirks and from whether the descriptor has a Contact Count. Also checks how make
 * cleans up axis ranges, and that the watchdog and split-scan waits it creates run on the injected
 * ManualMainQueue. The fixture's parsers append every published frame to frames. Time moves only
 * through queue->advance or runUntilIdle, so the tests can show that nothing is published by the
 * timers inside a handleElement call.
 */
#include "knowledge/InterpreterFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "decoding/HidUsages.h"
#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

// Only the two flush quirks are set; every other quirk and the matchers stay absent.
std::optional<DeviceProfileV2> profileWith(std::optional<ProfileFlushPolicy> policy, std::optional<std::int64_t> interval) {
  DeviceProfileV2 profile;
  profile.id = "p";
  profile.name = "P";
  DeviceProfileV2::Quirks quirks;
  quirks.flushPolicy = policy;
  quirks.watchdogIntervalMs = interval;
  profile.quirks = quirks;
  return profile;
}

class InterpreterFactoryTest : public ::testing::Test {
 protected:
  // Shared by every parser a test makes, so timers from an earlier parser in the same test stay
  // pending on it.
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  std::vector<TouchFrame> frames;

  std::shared_ptr<HIDReportParser> make(const std::optional<DeviceProfileV2>& profile, bool contactCount, bool scanTime) {
    auto parser = InterpreterFactory::make(profile, AxisRange(0, 4095), AxisRange(0, 4095), contactCount, scanTime, queue);
    parser->setOnFrame([this](const TouchFrame& frame) { frames.push_back(frame); });
    return parser;
  }

  // One finger down at (x, y), then moved to x + 100 without any frame boundary.
  void pressAndMove(HIDReportParser& parser, std::int64_t x, std::int64_t y) {
    parser.handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 1, 0);
    parser.handleElement(hid::kPageGenericDesktop, hid::kUsageX, x, 0);
    parser.handleElement(hid::kPageGenericDesktop, hid::kUsageY, y, 0);
    // The second X value arrives after the press's early frame, so only a later flush can publish
    // x + 100.
    parser.handleElement(hid::kPageGenericDesktop, hid::kUsageX, x + 100, 0);
  }
};

TEST_F(InterpreterFactoryTest, FramingComesFromTheProfilesQuirksAndTheDescriptor) {
  using Config = HIDReportParser::FlushConfig;
  struct Case {
    const char* what;
    std::optional<DeviceProfileV2> profile;
    bool contactCount;
    Config expected;
  };
  DeviceProfileV2 withoutQuirks;
  // Without a profile, or with a profile that has no quirks, and without Contact Count, the parser
  // gets a 16 ms watchdog. A Contact Count removes the watchdog. A watchdog policy's interval
  // replaces 16 even with Contact Count. The tip-switch-edge policy changes the framing flags and
  // drops any interval. With no policy, only the interval is taken from the profile.
  const std::vector<Case> cases{
      {"no profile, no boundary usage", std::nullopt, false, Config{false, true, true, true, 16, true}},
      {"no profile, Contact Count", std::nullopt, true, Config{false, true, true, true, std::nullopt, false}},
      {"profile without quirks", withoutQuirks, false, Config{false, true, true, true, 16, true}},
      {"watchdog policy, 8 ms", profileWith(ProfileFlushPolicy::watchdog, 8), true, Config{false, true, true, true, 8, false}},
      {"tip-edge policy ignores the interval", profileWith(ProfileFlushPolicy::tipSwitchEdge, 8), false,
       Config{true, true, true, false, std::nullopt, false}},
      {"no policy, 25 ms", profileWith(std::nullopt, 25), false, Config{false, true, true, true, 25, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make(c.profile, c.contactCount, false)->config(), c.expected) << c.what;
  }
}

TEST_F(InterpreterFactoryTest, TheWatchdogRunsOnTheMainQueueAfterTheResolvedInterval) {
  const auto parser = make(std::nullopt, false, false);
  pressAndMove(*parser, 1000, 2000);
  ASSERT_EQ(frames.size(), 1u) << "the early frame of the fresh press";
  // 15 ms is just short of the 16 ms default, so the count stays at one; the next millisecond
  // reaches it.
  queue->advance(0.015);
  EXPECT_EQ(frames.size(), 1u);
  queue->advance(0.001);
  ASSERT_EQ(frames.size(), 2u) << "16 ms after the movement";
  ASSERT_EQ(frames.back().size(), 1u);
  // The flushed contact holds the last X value, 1100, normalized through the 0..4095 range.
  EXPECT_EQ(frames.back()[0].x, AxisRange(0, 4095).normalize(1100));

  const auto profiled = make(profileWith(ProfileFlushPolicy::watchdog, 8), false, false);
  frames.clear();
  // Here there is no second X, so the queued frame is the first one seen; it appears only when 8
  // ms have passed.
  profiled->handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 1, 0);
  profiled->handleElement(hid::kPageGenericDesktop, hid::kUsageX, 10, 0);
  profiled->handleElement(hid::kPageGenericDesktop, hid::kUsageY, 10, 0);
  queue->advance(0.008);
  EXPECT_EQ(frames.size(), 1u) << "8 ms after the last value";
}

TEST_F(InterpreterFactoryTest, NoWatchdogMeansNothingIsScheduled) {
  const auto parser = make(std::nullopt, true, false);
  pressAndMove(*parser, 1000, 2000);
  // With Contact Count as the boundary and no watchdog, make queues no timer, so advancing a full
  // second publishes nothing.
  EXPECT_EQ(queue->pendingCount(), 0u);
  queue->advance(1.0);
  EXPECT_TRUE(frames.empty()) << "frames wait for a Contact Count value";
}

TEST_F(InterpreterFactoryTest, AZeroIntervalFlushesOnTheNextTurn) {
  const auto parser = make(profileWith(ProfileFlushPolicy::watchdog, 0), false, false);
  parser->handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 1, 0);
  parser->handleElement(hid::kPageGenericDesktop, hid::kUsageX, 10, 0);
  parser->handleElement(hid::kPageGenericDesktop, hid::kUsageY, 10, 0);
  // A zero interval still posts the flush to the queue rather than running it synchronously.
  EXPECT_TRUE(frames.empty()) << "never inside the element call";
  queue->runUntilIdle();
  EXPECT_EQ(frames.size(), 1u);
}

TEST_F(InterpreterFactoryTest, ADegenerateRangeFallsBackToTheFullScale) {
  // An X range whose minimum equals its maximum is replaced by 0..32767, while the valid Y range
  // is kept as given.
  const auto parser = InterpreterFactory::make(std::nullopt, AxisRange(100, 100), AxisRange(0, 4095), true, true, queue);
  EXPECT_EQ(parser->rangeX(), AxisRange(0, 32767));
  EXPECT_EQ(parser->rangeY(), AxisRange(0, 4095));
}

// A touch report with fewer slots than the contacts its controller tracks gets split-scan
// framing and a scheduler for its scan wait, also without a watchdog: a scan whose rest never
// comes is published 100 ms after it opened. Only with a Contact Count and more contacts than slots.
TEST_F(InterpreterFactoryTest, ASplitScanLayoutWaitsOnTheMainQueue) {
  struct Case {
    const char* name;
    bool contactCount;
    InterpreterFactory::ScanLayout scans;
    bool splits;
  };
  // Only the first row splits: a Contact Count is present and 10 tracked contacts exceed the 2
  // slots. Two slots of two, or no Contact Count, give no scan layout, so the loop skips the rest
  // for them.
  for (const Case& c : {Case{"2 slots of 10", true, {2, 10}, true}, Case{"2 slots of 2", true, {2, 2}, false},
                        Case{"no Contact Count", false, {2, 10}, false}}) {
    SCOPED_TRACE(c.name);
    frames.clear();
    auto parser = InterpreterFactory::make(std::nullopt, AxisRange(0, 4095), AxisRange(0, 4095), c.contactCount, false,
                                           queue, c.scans);
    parser->setOnFrame([this](const TouchFrame& frame) { frames.push_back(frame); });
    EXPECT_EQ(parser->contactScans().has_value(), c.splits);
    if (!c.splits) continue;
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
      parser->handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 1, slot);
      parser->handleElement(hid::kPageDigitizer, hid::kUsageContactIdentifier, 5 + slot, slot);
      parser->handleElement(hid::kPageGenericDesktop, hid::kUsageX, 100, slot);
      parser->handleElement(hid::kPageGenericDesktop, hid::kUsageY, 100, slot);
    }
    // A count of 3 after two slots means the scan is incomplete, so the parser waits for more
    // slots instead of publishing.
    parser->handleElement(hid::kPageDigitizer, hid::kUsageContactCount, 3, 0);
    EXPECT_TRUE(frames.empty());
    // At 99 ms the wait has not expired; 2 ms more passes the 100 ms limit and publishes the two
    // contacts received, in slot order.
    queue->advance(0.099);
    EXPECT_TRUE(frames.empty());
    queue->advance(0.002);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 2u);
    EXPECT_EQ(frames[0][0].contactID, 5);
    EXPECT_EQ(frames[0][1].contactID, 6);
  }
}

}  // namespace
}  // namespace orvelo
