/*
 * Tests HybridTouchObservation, which builds touch frames from reports that each carry one
 * contact: a first report gives the contact count, and count-0 reports add contacts until that
 * count is reached, all within a 100 ms window on both the host ticks and the uptime, with
 * matching scan and capacity values. HybridStream drives one observation along a virtual timeline:
 * each send moves both clocks on, encodes one slot through the fixtures and calls observe. Passing
 * a callback puts observe in passive mode, and the callback counts interruptions; passing an empty
 * function gives captured mode. The tests check output kinds, the ordered contact IDs and the
 * observation's counters, verifier and set of lifts it waits for.
 */
#include "decoding/HybridTouchObservation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using Kind = HybridTouchObservation::Output::Kind;
using fixtures::SlotValues;

// advance multiplies by this, so the default 5 ms step becomes 5'000'000 ticks.
constexpr std::uint64_t kMs = 1'000'000;  // host ticks (ns) per millisecond on a 1/1 timebase

// Builds a one-finger touchscreen descriptor with the given report-wide fields, parses its input
// reports and decodes the first one; a failure to decode is recorded as a test failure.
DescriptorTouchReport hybridDecoder(const fixtures::ReportWideSpec& wide) {
  const auto reports = HIDFeatureLayout::parse(fixtures::touchScreen(1, {}, wide), HIDFeatureLayout::kInputTag);
  auto decoder = DescriptorTouchReport::fromReport(reports->front(), true);
  EXPECT_TRUE(decoder);
  return *decoder;
}

// A stream of one-contact reports on a virtual timeline.
class HybridStream {
 public:
  // The default spec declares a scan time field and a capacity of at most 10, which most Report
  // values below fill in. decoder_ is declared before observation_, so it is already built when
  // the observation is constructed from it.
  explicit HybridStream(const fixtures::ReportWideSpec& wide = {.scanTime = true, .capacityMax = 10})
      : decoder_(hybridDecoder(wide)), observation_(decoder_, HostTimebase{1, 1}) {}

  struct Report {
    SlotValues slot;
    std::int64_t count = 0;
    // Left empty for a stream whose descriptor lacks the field, as in the noScan stream.
    std::optional<std::int64_t> scan = std::nullopt;
    std::optional<std::int64_t> capacity = std::nullopt;
  };

  // Sends `report` `afterMs` milliseconds after the previous one.
  HybridTouchObservation::Output send(const Report& report, double afterMs = 5, bool passive = false) {
    // The clocks move before encoding, so each report is stamped later than the one before it.
    advance(afterMs);
    const auto bytes = fixtures::encodeReport(decoder_, {report.slot}, report.count, report.scan, report.capacity);
    return observation_.observe(std::span<const std::uint8_t>(bytes), ticks_, uptime_,
                                passive ? std::function<void()>([this] { ++interruptions_; }) : std::function<void()>());
  }
  // Moves the clocks like send but hands observe no report bytes.
  HybridTouchObservation::Output sendNothing(double afterMs = 5, bool passive = false) {
    advance(afterMs);
    return observation_.observe(std::nullopt, ticks_, uptime_,
                                passive ? std::function<void()>([this] { ++interruptions_; }) : std::function<void()>());
  }
  // Leaves the stored clocks alone, so a report can reuse or go back on the last timestamp. It
  // passes no callback, so the call is always in captured mode.
  HybridTouchObservation::Output sendAt(const Report& report, std::uint64_t ticks) {
    const auto bytes = fixtures::encodeReport(decoder_, {report.slot}, report.count, report.scan, report.capacity);
    return observation_.observe(std::span<const std::uint8_t>(bytes), ticks, uptime_);
  }
  // Sends `report` with the host clock and the uptime moved on by different amounts.
  HybridTouchObservation::Output sendSkewed(const Report& report, std::uint64_t afterTicks, double afterSeconds) {
    // Lets the tick clock and the uptime disagree, which checks that the window is tested on both
    // of them.
    ticks_ += afterTicks;
    uptime_ += afterSeconds;
    return sendAt(report, ticks_);
  }

  void advance(double ms) {
    // The cast truncates, so fractions of a tick are dropped.
    ticks_ += static_cast<std::uint64_t>(ms * kMs);
    uptime_ += ms / 1000;
  }
  std::uint64_t ticks() const { return ticks_; }
  int interruptions() const { return interruptions_; }
  HybridTouchObservation& observation() { return observation_; }

 private:
  DescriptorTouchReport decoder_;
  HybridTouchObservation observation_;
  // Both clocks start at 5000 ms, so stepping one tick back from the last timestamp stays
  // positive.
  std::uint64_t ticks_ = 5'000 * kMs;
  double uptime_ = 5000.0;
  int interruptions_ = 0;
};

SlotValues down(std::int64_t id, std::int64_t x = 100, std::int64_t y = 100) { return {.tip = 1, .id = id, .x = x, .y = y}; }
SlotValues up(std::int64_t id, std::int64_t x = 100, std::int64_t y = 100) { return {.tip = 0, .id = id, .x = x, .y = y}; }

// Keeps the order of out.points. The tests expect ascending IDs whatever order the contacts
// arrived in.
std::vector<int> ids(const HybridTouchObservation::Output& out) {
  std::vector<int> result;
  for (const auto& p : out.points) result.push_back(p.contactID);
  return result;
}

TEST(HybridTouchObservation, WindowFollowsTheHostTimebase) {
  // The 100 ms window is 100'000'000 ns turned into ticks: {1,1} gives 100'000'000, and {125,3}
  // gives 100'000'000 × 3 / 125 = 2'400'000. A zero in either part gives 0.
  EXPECT_EQ(HybridTouchObservation::windowTicks({1, 1}), 100'000'000u);
  EXPECT_EQ(HybridTouchObservation::windowTicks({125, 3}), 2'400'000u);
  EXPECT_EQ(HybridTouchObservation::windowTicks({0, 1}), 0u);
  EXPECT_EQ(HybridTouchObservation::windowTicks({1, 0}), 0u);
}

TEST(HybridTouchObservation, DecodesFragmentsOfOneContact) {
  const auto decoder = hybridDecoder({.scanTime = true, .capacityMax = 10});
  // Logical x 4095 comes back as 32767, and count, scan, capacity and ID are returned as they were
  // encoded.
  const auto touching = decoder.singleSlotHybridFragment(fixtures::encodeReport(decoder, {down(4, 4095, 0)}, 2, 77, 10));
  ASSERT_TRUE(touching);
  EXPECT_EQ(touching->count, 2);
  EXPECT_EQ(touching->scan, 77);
  EXPECT_EQ(touching->capacity, 10);
  EXPECT_EQ(touching->contactID, 4);
  ASSERT_TRUE(touching->point);
  EXPECT_EQ(touching->point->x, 32767);
  const auto lifted = decoder.singleSlotHybridFragment(fixtures::encodeReport(decoder, {up(4)}, 0, 77, 10));
  ASSERT_TRUE(lifted);
  // A lifted contact still gives a fragment, but it has no point.
  EXPECT_FALSE(lifted->point);
  EXPECT_FALSE(decoder.singleSlotHybridFragment(fixtures::encodeReport(decoder, {down(4)}, 3, 77, 2)))
      << "capacity below the count";
  EXPECT_FALSE(decoder.singleSlotHybridFragment(fixtures::encodeReport(decoder, {down(4)}, 1, 77, 0)))
      << "capacity 0";
  const auto parallel = DescriptorTouchReport::fromDescriptor(fixtures::touchScreen(2), 1);
  // A decoder for a two-finger report yields no single-slot fragment.
  EXPECT_FALSE(parallel->singleSlotHybridFragment(fixtures::encodeReport(*parallel, {down(1)}, 1)));
}

TEST(HybridTouchObservation, AssemblesAFrameWithinTheWindow) {
  HybridStream s;
  // A count-0 lift with no frame open and no contact down is ignored.
  EXPECT_EQ(s.send({up(1), 0, 9, 10}).kind, Kind::ignoredReport);  // idle
  EXPECT_EQ(s.send({down(7), 2, 10, 10}).kind, Kind::partialFrame);
  // 50 ms after the first fragment is still inside the window, and the second fragment completes
  // the count of 2.
  const auto frame = s.send({down(3), 0, 10, 10}, 50);
  ASSERT_EQ(frame.kind, Kind::decodedFrame);
  EXPECT_EQ(ids(frame), (std::vector<int>{3, 7}));
  EXPECT_EQ(s.observation().completedFrames(), 1);
  EXPECT_EQ(s.observation().maximumActiveContacts(), 2);
}

TEST(HybridTouchObservation, RejectsASecondFragmentThatBreaksTheFrame) {
  struct Case {
    std::string name;
    HybridStream::Report second;
    double afterMs;
  };
  // Each case opens a count-2 frame and then breaks it with one fault: late arrival, a repeated
  // contact, a different scan or capacity, or an x the decoder refuses.
  const std::vector<Case> cases{
      {"after the window", {down(2), 0, 10, 10}, 150},
      {"same contact again", {down(1, 200), 0, 10, 10}, 5},
      {"another scan", {down(2), 0, 11, 10}, 5},
      {"another capacity", {down(2), 0, 10, 5}, 5},
      {"undecodable", {{.tip = 1, .id = 2, .x = 5000}, 0, 10, 10}, 5},
  };
  for (const auto& c : cases) {
    HybridStream s;
    ASSERT_EQ(s.send({down(1), 2, 10, 10}).kind, Kind::partialFrame) << c.name;
    EXPECT_EQ(s.send(c.second, c.afterMs).kind, Kind::rejectedReport) << c.name;
    // The broken frame is gone: its continuation has nothing to join.
    EXPECT_EQ(s.send({down(3), 0, 10, 10}).kind, Kind::rejectedReport) << c.name;
  }
}

TEST(HybridTouchObservation, WindowEndsAfterOneHundredMillisecondsOnBothClocks) {
  struct Case {
    std::string name;
    std::uint64_t ticks;
    double seconds;
    Kind expected;
  };
  const std::vector<Case> cases{
      {"exactly 100 ms", 100 * kMs, 0.0, Kind::decodedFrame},
      {"one tick more", 100 * kMs + 1, 0.0, Kind::rejectedReport},
      {"inside in ticks, 0.2 s later in uptime", 5 * kMs, 0.2, Kind::rejectedReport},
  };
  for (const auto& c : cases) {
    HybridStream s;
    ASSERT_EQ(s.send({down(1), 2, 10, 10}).kind, Kind::partialFrame) << c.name;
    EXPECT_EQ(s.sendSkewed({down(2), 0, 10, 10}, c.ticks, c.seconds).kind, c.expected) << c.name;
  }
}

TEST(HybridTouchObservation, IgnoresStaleAndIdleReports) {
  HybridStream s;
  ASSERT_EQ(s.send({down(1), 2, 10, 10}).kind, Kind::partialFrame);
  const auto last = s.ticks();
  // A report stamped at or before the last accepted one is dropped without changing the open
  // frame.
  EXPECT_EQ(s.sendAt({down(2), 0, 10, 10}, last).kind, Kind::ignoredReport);
  EXPECT_EQ(s.sendAt({down(2), 0, 10, 10}, last - 1).kind, Kind::ignoredReport);
  EXPECT_EQ(ids(s.send({down(2), 0, 10, 10})), (std::vector<int>{1, 2}));  // the frame was untouched

  // A count-0 report while contacts are down and no frame is open breaks.
  EXPECT_EQ(s.send({down(2), 0, 11, 10}).kind, Kind::rejectedReport);
}

TEST(HybridTouchObservation, RepeatsOfADeliveredScan) {
  HybridStream s;
  ASSERT_EQ(ids(s.send({down(1, 300, 300), 1, 20, 10})), std::vector<int>{1});
  // A byte-identical repeat of a delivered scan is ignored, while the same scan with a moved
  // contact is rejected. The noScan stream below decodes every repeat, because there is no scan
  // value to match.
  EXPECT_EQ(s.send({down(1, 300, 300), 1, 20, 10}, 10).kind, Kind::ignoredReport);
  EXPECT_EQ(s.send({down(1, 301, 300), 1, 20, 10}, 10).kind, Kind::rejectedReport);

  HybridStream noScan({.capacityMax = 10});
  ASSERT_EQ(noScan.send({down(1), 1, std::nullopt, 10}).kind, Kind::decodedFrame);
  EXPECT_EQ(noScan.send({down(1), 1, std::nullopt, 10}, 10).kind, Kind::decodedFrame);
}

TEST(HybridTouchObservation, CountsAboveFortyBreak) {
  HybridStream s({.scanTime = true});
  // 41 is one over the limit and is rejected. 40 still opens a frame, since no capacity field
  // bounds it.
  EXPECT_EQ(s.send({down(1), 41, 1}).kind, Kind::rejectedReport);
  EXPECT_EQ(s.send({down(1), 40, 2}).kind, Kind::partialFrame);
}

TEST(HybridTouchObservation, CapturedModeDropsAnInterruptedFrame) {
  HybridStream s;
  ASSERT_EQ(s.send({down(1), 2, 10, 10}).kind, Kind::partialFrame);
  // In captured mode, a new count-2 first report while a frame is open breaks it, and no frame is
  // restarted, so the count-0 follow-up has nothing to join.
  EXPECT_EQ(s.send({down(5), 2, 11, 10}).kind, Kind::rejectedReport);
  EXPECT_EQ(s.send({down(6), 0, 11, 10}).kind, Kind::rejectedReport) << "the interrupting fragment was lost";
  EXPECT_TRUE(s.observation().awaitingPassiveLifts().empty());
  EXPECT_EQ(s.interruptions(), 0);
}

TEST(HybridTouchObservation, PassiveModeRestartsAnInterruptedFrame) {
  HybridStream s;
  // Passive mode: a new first report with the same count restarts the frame and calls the callback
  // once.
  ASSERT_EQ(ids(s.send({down(1), 1, 9, 10}, 5, true)), std::vector<int>{1});
  ASSERT_EQ(s.send({down(1), 2, 10, 10}, 5, true).kind, Kind::partialFrame);
  EXPECT_EQ(s.send({down(2), 2, 11, 10}, 5, true).kind, Kind::partialFrame);  // the lost second report
  EXPECT_EQ(s.interruptions(), 1);
  // Contact 1 was down: a frame without it is not delivered.
  EXPECT_EQ(s.send({down(3), 0, 11, 10}, 5, true).kind, Kind::rejectedReport);
  EXPECT_FALSE(s.observation().awaitingPassiveLifts().empty());
}

TEST(HybridTouchObservation, PassiveInterruptionOfAnotherShapeBreaks) {
  HybridStream s;
  ASSERT_EQ(s.send({down(1), 2, 10, 10}, 5, true).kind, Kind::partialFrame);
  // A new first report, but counting three contacts: not the lost continuation's frame restarting.
  EXPECT_EQ(s.send({down(2), 3, 11, 10}, 5, true).kind, Kind::rejectedReport);
  EXPECT_EQ(s.interruptions(), 0);
  // Contact 1 was touching in the broken frame: output waits for its lift.
  EXPECT_TRUE(s.observation().awaitingPassiveLifts().contains(1));
  EXPECT_EQ(s.observation().awaitingPassiveLifts().size(), 1u);

  HybridStream captured;
  ASSERT_EQ(captured.send({down(1), 2, 10, 10}).kind, Kind::partialFrame);
  EXPECT_EQ(captured.send({{.tip = 1, .id = 2, .x = 5000}, 0, 10, 10}).kind, Kind::rejectedReport);
  EXPECT_TRUE(captured.observation().awaitingPassiveLifts().empty()) << "only a listened-to stream waits";
}

// Three contacts make the catalog peak 3. The rejected report at scan 11 resets it to 0.
TEST(HybridTouchObservation, DiscardingAFrameForgetsTheCatalogPeak) {
  HybridStream s;
  ASSERT_EQ(s.send({down(1, 100, 100), 3, 10, 10}).kind, Kind::partialFrame);
  ASSERT_EQ(s.send({down(2, 200, 200), 0, 10, 10}).kind, Kind::partialFrame);
  ASSERT_EQ(ids(s.send({down(3, 300, 300), 0, 10, 10})), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.observation().distinctCatalogPeak(), 3);
  EXPECT_EQ(s.send({down(1), 0, 11, 10}).kind, Kind::rejectedReport);
  EXPECT_EQ(s.observation().distinctCatalogPeak(), 0);
}

TEST(HybridTouchObservation, PassiveModeWaitsForEveryLostContactToLift) {
  HybridStream s;
  ASSERT_EQ(s.send({down(1), 2, 10, 10}, 5, true).kind, Kind::partialFrame);
  ASSERT_EQ(ids(s.send({down(2), 0, 10, 10}, 5, true)), (std::vector<int>{1, 2}));
  // Contact 2 is missing from the next complete frame.
  EXPECT_EQ(s.send({down(1), 1, 11, 10}, 5, true).kind, Kind::rejectedReport);
  EXPECT_EQ(s.send({down(1), 1, 12, 10}, 5, true).kind, Kind::rejectedReport);
  EXPECT_EQ(s.send({up(1), 1, 13, 10}, 5, true).kind, Kind::rejectedReport) << "contact 2 not seen lifted yet";
  ASSERT_EQ(s.send({up(1), 2, 14, 10}, 5, true).kind, Kind::partialFrame);
  const auto released = s.send({up(2), 0, 14, 10}, 5, true);
  EXPECT_EQ(released.kind, Kind::decodedFrame);
  EXPECT_TRUE(released.points.empty());
  EXPECT_TRUE(s.observation().awaitingPassiveLifts().empty());
  EXPECT_EQ(ids(s.send({down(4), 1, 15, 10}, 5, true)), std::vector<int>{4});
}

TEST(HybridTouchObservation, RemembersTheReleaseAfterAVerifiedPair) {
  HybridStream s;
  std::int64_t scan = 1;
  // An all-lifted frame arms the proof; then each contact moves while the other holds still.
  ASSERT_EQ(s.send({up(1), 1, scan++, 10}).kind, Kind::decodedFrame);
  // Each pair is the x of contacts 1 and 2 in one frame. Contact 1 moves 100→200 while contact 2
  // holds at 3000, then contact 2 moves 3000→3100 while contact 1 holds, and the last frame
  // repeats with neither moving.
  const std::vector<std::pair<std::int64_t, std::int64_t>> steps{{100, 3000}, {200, 3000}, {200, 3100}, {200, 3100}};
  for (const auto& [x1, x2] : steps) {
    ASSERT_EQ(s.send({down(1, x1, 100), 2, scan, 10}).kind, Kind::partialFrame);
    ASSERT_EQ(s.send({down(2, x2, 3000), 0, scan++, 10}).kind, Kind::decodedFrame);
  }
  ASSERT_EQ(s.send({up(1, 400, 100), 2, scan, 10}).kind, Kind::partialFrame);
  EXPECT_FALSE(s.observation().verifiedReleaseTimestamp()) << "absent while a frame is assembling";
  // Both contacts lift in this frame, which verifies the pair and stores the current ticks as the
  // release timestamp. The single-contact release stays empty.
  ASSERT_EQ(s.send({up(2, 3000, 3000), 0, scan++, 10}).kind, Kind::decodedFrame);
  const auto released = s.ticks();
  EXPECT_TRUE(s.observation().verifier().verified());
  EXPECT_EQ(s.observation().verifiedReleaseTimestamp(), released);
  EXPECT_FALSE(s.observation().verifiedSingleReleaseTimestamp());

  // A new touch-down clears the stored release.
  ASSERT_EQ(s.send({down(1), 1, scan++, 10}).kind, Kind::decodedFrame);
  EXPECT_FALSE(s.observation().verifiedReleaseTimestamp()) << "a new contact clears it";
}

}  // namespace
}  // namespace orvelo
