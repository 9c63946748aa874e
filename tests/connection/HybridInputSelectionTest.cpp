#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/CapturedInputFixture.h"
#include "decoding/HIDFeatureLayout.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using fixtures::SlotValues;
using testsupport::CapturedInput;

constexpr std::uint32_t kHybridReport = 1;
constexpr std::uint64_t kMs = 1'000'000;  // host ticks per millisecond on a 1/1 timebase
constexpr const char* kSelectedLine = "Selected hybrid input after verified touch and complete release";

std::vector<std::uint8_t> hybridDescriptor() { return fixtures::touchScreen(1, {}, {.scanTime = true, .capacityMax = 10}); }

DescriptorTouchReport hybridDecoder() {
  const auto reports = HIDFeatureLayout::parse(hybridDescriptor(), HIDFeatureLayout::kInputTag);
  return *DescriptorTouchReport::fromReport(reports->front(), true);
}

// Feeds one-contact reports to a hybrid observation on a virtual timeline, 5 ms apart.
struct HybridFeed {
  DescriptorTouchReport decoder = hybridDecoder();
  HybridTouchObservation observation{decoder, HostTimebase{1, 1}};
  std::uint64_t ticks = 5'000 * kMs;
  std::int64_t scan = 1;

  void send(SlotValues slot, std::int64_t count, bool endsScan) {
    ticks += 5 * kMs;
    const auto bytes = fixtures::encodeReport(decoder, {slot}, count, scan, 10);
    observation.observe(std::span<const std::uint8_t>(bytes), ticks, static_cast<double>(ticks) / 1e9);
    if (endsScan) ++scan;
  }

  // An all-up frame arms the proof, two contacts move in turn, and both lift.
  std::uint64_t verifiedPairRelease() {
    send({.tip = 0, .id = 1, .x = 100, .y = 100}, 1, true);
    for (const auto& [x1, x2] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {100, 3000}, {200, 3000}, {200, 3100}, {200, 3100}}) {
      send({.tip = 1, .id = 1, .x = x1, .y = 100}, 2, false);
      send({.tip = 1, .id = 2, .x = x2, .y = 3000}, 0, true);
    }
    send({.tip = 0, .id = 1, .x = 200, .y = 100}, 2, false);
    send({.tip = 0, .id = 2, .x = 3100, .y = 3000}, 0, true);
    EXPECT_TRUE(observation.verifiedReleaseTimestamp());
    return ticks;
  }

  // One finger sweeps across the panel and lifts.
  std::uint64_t verifiedSingleRelease() {
    send({.tip = 0, .id = 1, .x = 100, .y = 100}, 1, true);
    for (std::int64_t x = 100; x <= 1600; x += 300) send({.tip = 1, .id = 1, .x = x, .y = 100}, 1, true);
    send({.tip = 0, .id = 1, .x = 1600, .y = 100}, 1, true);
    EXPECT_TRUE(observation.verifiedSingleReleaseTimestamp());
    return ticks;
  }
};

class HybridInputSelection : public testsupport::CapturedInputTest {
 protected:
  // A captured touchscreen whose sole single-slot report holds `feed`'s observation.
  CapturedInput captureHybrid(const HybridFeed& feed, bool usesWCHRawReports = false) {
    auto screen = capture({.descriptor = hybridDescriptor()}, usesWCHRawReports);
    screen.record->captureLease->verified = true;
    screen.input->setSoleHybridTouchReportID(kHybridReport);
    screen.input->hybridObservations().insert_or_assign(kHybridReport, feed.observation);
    return screen;
  }

  void schedule(const CapturedInput& screen, std::uint64_t after) {
    DeviceConnectionTestAccess::scheduleHybridInputSelection(*layer, screen.key, kHybridReport, after);
    harness.mainQueue->runUntilIdle();
  }
};

TEST_F(HybridInputSelection, VerifiedReleaseMakesTheHybridReportTheInput) {
  HybridFeed feed;
  const auto released = feed.verifiedPairRelease();
  const auto screen = captureHybrid(feed);
  const auto verified = DeviceConnectionTestAccess::verifiedHybridRelease(*layer, screen.key);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->timestamp, released);

  schedule(screen, released);
  EXPECT_EQ(screen.input->activeHybridReportID(), kHybridReport);
  EXPECT_EQ(screen.input->inputEpoch().minimumTimestamp(), released + 1);
  EXPECT_TRUE(screen.input->independentTouchVerified()) << "the selected report's proof carries over";
  EXPECT_TRUE(logged(screen.key, kSelectedLine));
  EXPECT_TRUE(delegate->saw("switch"));
}

TEST_F(HybridInputSelection, SelectionNeedsACurrentProvenReleaseAndAWillingCoordinator) {
  struct Case {
    std::string name;
    bool singleRelease;
    std::int64_t parsedContacts;
    bool wch;
    std::int64_t releaseOffset;  // added to the verified release's timestamp
    bool coordinatorAllows;
    bool selects;
  };
  const std::vector<Case> cases{
      {"single release, silent element path", true, 0, false, 0, true, true},
      {"single release after a parsed contact", true, 1, false, 0, true, false},
      {"WCH raw-report connection", false, 0, true, 0, true, false},
      {"release older than the verified one", false, 0, false, -1, true, false},
      {"coordinator refuses", false, 0, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    HybridFeed feed;
    const auto released = c.singleRelease ? feed.verifiedSingleRelease() : feed.verifiedPairRelease();
    const auto screen = captureHybrid(feed, c.wch);
    if (c.parsedContacts > 0) screen.input->observeFrame(c.parsedContacts, ObservedFrameOrigins::Origin::elementInterpreter);
    delegate->allowsSelection = c.coordinatorAllows;

    EXPECT_EQ(DeviceConnectionTestAccess::verifiedHybridRelease(*layer, screen.key).has_value(), !c.wch && c.parsedContacts == 0);
    schedule(screen, released + c.releaseOffset);
    EXPECT_EQ(screen.input->activeHybridReportID().has_value(), c.selects);
    EXPECT_EQ(logged(screen.key, kSelectedLine), c.selects);
  }
}

TEST_F(HybridInputSelection, RefusedSelectionCanBeTakenUpLater) {
  HybridFeed feed;
  feed.verifiedPairRelease();
  const auto screen = captureHybrid(feed);
  delegate->allowsSelection = false;
  layer->scheduleVerifiedHybridInput({.device = screen.device, .inputObservation = screen.input}, screen.key);
  harness.mainQueue->runUntilIdle();
  ASSERT_FALSE(screen.input->activeHybridReportID());

  delegate->allowsSelection = true;
  layer->scheduleVerifiedHybridInput({.device = screen.device, .inputObservation = screen.input}, screen.key);
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(screen.input->activeHybridReportID(), kHybridReport);
}

TEST_F(HybridInputSelection, SelectionQueuedBeforeAResetDoesNothing) {
  HybridFeed feed;
  const auto released = feed.verifiedPairRelease();
  const auto screen = captureHybrid(feed);
  DeviceConnectionTestAccess::scheduleHybridInputSelection(*layer, screen.key, kHybridReport, released);
  layer->resetDescriptorRouteInput({.device = screen.device, .inputObservation = screen.input}, screen.key, released,
                                   true);
  harness.mainQueue->runUntilIdle();
  EXPECT_FALSE(screen.input->activeHybridReportID());
}

TEST_F(HybridInputSelection, BrokenActiveInputEndsTheCaptureOncePerAttachment) {
  for (const auto reason : {DescriptorConflict::invalidHybridFrame, DescriptorConflict::hybridTransportFailure,
                            DescriptorConflict::missingHybridContinuation}) {
    SCOPED_TRACE(std::string(toString(reason)));
    SetUp();
    HybridFeed feed;
    const auto screen = captureHybrid(feed);

    DeviceConnectionTestAccess::failHybridInput(*layer, screen.key, kHybridReport, reason);
    EXPECT_TRUE(screen.record->modeTrialOutput.releasePending);
    EXPECT_EQ(screen.record->recovery.descriptorConflictReportID, kHybridReport);
    EXPECT_EQ(screen.record->recovery.descriptorConflict, reason);
    EXPECT_EQ(screen.input->lastError(), "Hybrid touchscreen frame was invalid or incomplete");
    EXPECT_EQ(delegate->events, std::vector<std::string>{"switch"});

    DeviceConnectionTestAccess::failHybridInput(*layer, screen.key, 9, DescriptorConflict::invalidHybridFrame);
    EXPECT_EQ(screen.record->recovery.descriptorConflictReportID, kHybridReport) << "a second failure changes nothing";
    EXPECT_EQ(screen.record->recovery.descriptorConflict, reason);
    EXPECT_EQ(delegate->events.size(), 1u);

    EXPECT_FALSE(screen.record->lastReleaseReason);
    harness.mainQueue->runUntilIdle();
    EXPECT_EQ(screen.record->lastReleaseReason, CaptureReleaseReason::hybridFrameInterrupted);
    delegate->events.clear();
  }
}

}  // namespace
}  // namespace orvelo
