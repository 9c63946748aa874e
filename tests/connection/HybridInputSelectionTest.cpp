/*
 * Tests how a captured touchscreen's sole hybrid touch report becomes its active input once a
 * verified release has been seen. Each test first plays a HybridFeed through a verified release,
 * then captures a screen that holds that feed's observation. Selection is queued and only runs
 * when the main queue is drained, so tests drain it before checking the active report, the input
 * epoch, the log and the coordinator's events. The cases cover a plain selection, the facts that
 * block one, taking up a refused selection later, a first touch that leaves selection to a route
 * refresh, a reset that cancels a queued selection, and a broken active input that ends the
 * capture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/CapturedInputFixture.h"
#include "connection/HybridFeedFixture.h"
#include "decoding/HIDFeatureLayout.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using fixtures::SlotValues;
using testsupport::CapturedInput;
using testsupport::HybridFeed;
using testsupport::hybridDescriptor;
using testsupport::kHybridReport;
using testsupport::kMs;

// logged() is checked against this exact text to tell whether a selection happened, so it must
// match the connection's wording.
constexpr const char* kSelectedLine = "Selected hybrid input after verified touch and complete release";

class HybridInputSelection : public testsupport::CapturedInputTest {
 protected:
  // A captured touchscreen whose sole single-slot report holds `feed`'s observation.
  CapturedInput captureHybrid(const HybridFeed& feed, bool usesWCHRawReports = false) {
    // The lease is marked verified so that only the hybrid facts decide whether selection goes
    // ahead.
    auto screen = capture({.descriptor = hybridDescriptor()}, usesWCHRawReports);
    screen.record->captureLease->verified = true;
    // The report ID is declared the screen's sole hybrid report before its observation is stored
    // under that same key.
    screen.input->setSoleHybridTouchReportID(kHybridReport);
    // insert_or_assign takes the observation from a const feed, so every touch must be sent to the
    // feed before this call.
    screen.input->hybridObservations().insert_or_assign(kHybridReport, feed.observation);
    return screen;
  }

  // `after` is the release timestamp that selection is judged against. Draining the queue runs the
  // queued selection before the caller asserts.
  void schedule(const CapturedInput& screen, std::uint64_t after) {
    DeviceConnectionTestAccess::scheduleHybridInputSelection(*layer, screen.key, kHybridReport, after);
    harness.mainQueue->runUntilIdle();
  }
};

TEST_F(HybridInputSelection, VerifiedReleaseMakesTheHybridReportTheInput) {
  HybridFeed feed;
  // verifiedPairRelease returns the tick of its last report, which is the lift of both contacts.
  const auto released = feed.verifiedPairRelease();
  const auto screen = captureHybrid(feed);
  const auto verified = DeviceConnectionTestAccess::verifiedHybridRelease(*layer, screen.key);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->timestamp, released);

  schedule(screen, released);
  EXPECT_EQ(screen.input->activeHybridReportID(), kHybridReport);
  // The new epoch starts one tick after the release. Input stamped at or before the lift is kept
  // out of it.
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
  // Only the first case selects. Each later case breaks one fact: a parsed contact, WCH raw
  // reports, a release one tick older than the verified one, or a refusing coordinator.
  const std::vector<Case> cases{
      {"single release, silent element path", true, 0, false, 0, true, true},
      {"single release after a parsed contact", true, 1, false, 0, true, false},
      {"WCH raw-report connection", false, 0, true, 0, true, false},
      {"release older than the verified one", false, 0, false, -1, true, false},
      {"coordinator refuses", false, 0, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TEST_F runs SetUp once per test, so it is called again here to give each case a fresh layer
    // and delegate.
    SetUp();
    HybridFeed feed;
    const auto released = c.singleRelease ? feed.verifiedSingleRelease() : feed.verifiedPairRelease();
    const auto screen = captureHybrid(feed, c.wch);
    // A contact parsed by the element interpreter makes a single-finger release insufficient
    // proof, so no verified release is reported.
    if (c.parsedContacts > 0) screen.input->observeFrame(c.parsedContacts, ObservedFrameOrigins::Origin::elementInterpreter);
    delegate->allowsSelection = c.coordinatorAllows;

    // The stale-release and refusing-coordinator cases still hold a verified release. For those,
    // the selection fails later, in schedule().
    EXPECT_EQ(DeviceConnectionTestAccess::verifiedHybridRelease(*layer, screen.key).has_value(), !c.wch && c.parsedContacts == 0);
    // An offset of -1 passes a timestamp one tick before the verified release, which must not
    // select.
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
  // A refused request leaves no active report but keeps the proof, so the same request succeeds
  // once the coordinator allows it.
  DeviceConnectionTestAccess::inputRoutes(*layer).scheduleVerifiedHybridInput(
      {.device = screen.device, .inputObservation = screen.input}, screen.key);
  harness.mainQueue->runUntilIdle();
  ASSERT_FALSE(screen.input->activeHybridReportID());

  delegate->allowsSelection = true;
  DeviceConnectionTestAccess::inputRoutes(*layer).scheduleVerifiedHybridInput(
      {.device = screen.device, .inputObservation = screen.input}, screen.key);
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(screen.input->activeHybridReportID(), kHybridReport);
}

// The first touch of a capture refreshes its display route, but choosing the hybrid report is
// left to the capture's start, its route's changes and the wizard's end.
TEST_F(HybridInputSelection, AFirstTouchThatFindsTheRouteBackChoosesNothing) {
  HybridFeed feed;
  feed.verifiedPairRelease();
  const auto screen = captureHybrid(feed);
  auto& lease = *screen.record->captureLease;
  // Unverifying the lease and setting a deadline 20 ahead models a route that has come back but is
  // not yet applied.
  lease.verified = false;
  lease.routeLossDeadline = harness.clock->uptime() + 20;  // the route is back, not yet applied
  using Origin = ObservedFrameOrigins::Origin;
  // A touch-down and then a lift of one contact, sent as element-interpreter frames.
  for (const bool tip : {true, false}) {
    DeviceConnectionTestAccess::onTouchFrame(*layer, {TouchPoint(tip, 1, 100, 100)}, screen.key,
                                             Origin::elementInterpreter);
  }
  harness.mainQueue->runUntilIdle();
  ASSERT_FALSE(lease.routeLossDeadline) << "the first touch applied the route";
  EXPECT_FALSE(screen.input->activeHybridReportID());

  // A route refresh is one of the moments allowed to choose the hybrid report, so this call picks
  // it.
  DeviceConnectionTestAccess::refreshRoute(*layer, screen.record);
  harness.mainQueue->runUntilIdle();
  EXPECT_EQ(screen.input->activeHybridReportID(), kHybridReport);
}

TEST_F(HybridInputSelection, SelectionQueuedBeforeAResetDoesNothing) {
  HybridFeed feed;
  const auto released = feed.verifiedPairRelease();
  const auto screen = captureHybrid(feed);
  // The selection is queued but not yet run when the reset arrives, so once the queue drains it
  // has nothing left to apply.
  DeviceConnectionTestAccess::scheduleHybridInputSelection(*layer, screen.key, kHybridReport, released);
  DeviceConnectionTestAccess::inputRoutes(*layer).resetDescriptorRouteInput(
      {.device = screen.device, .inputObservation = screen.input}, screen.key, released, true);
  harness.mainQueue->runUntilIdle();
  EXPECT_FALSE(screen.input->activeHybridReportID());
}

TEST_F(HybridInputSelection, BrokenActiveInputEndsTheCaptureOncePerAttachment) {
  // Each conflict reason runs on a fresh layer, and each must end the capture and record itself.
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

    // A second failure, even for another report ID and reason, must not overwrite the first
    // conflict or notify the delegate again.
    DeviceConnectionTestAccess::failHybridInput(*layer, screen.key, 9, DescriptorConflict::invalidHybridFrame);
    EXPECT_EQ(screen.record->recovery.descriptorConflictReportID, kHybridReport) << "a second failure changes nothing";
    EXPECT_EQ(screen.record->recovery.descriptorConflict, reason);
    EXPECT_EQ(delegate->events.size(), 1u);

    // The capture release is queued and only lands when the queue is drained, with
    // hybridFrameInterrupted as its reason.
    EXPECT_FALSE(screen.record->lastReleaseReason);
    harness.mainQueue->runUntilIdle();
    EXPECT_EQ(screen.record->lastReleaseReason, CaptureReleaseReason::hybridFrameInterrupted);
    delegate->events.clear();
  }
}

}  // namespace
}  // namespace orvelo
