/*
 * Checks what the setup check's wizard queries answer for one captured hybrid touchscreen that the
 * CapturedInputTest fixture makes the wizard target. Each test feeds observations through the
 * connection's InputStreamObservation, or advances the harness main queue, and then reads the
 * answers back through layer->setupCheck(). The tests cover how a second connection empties the
 * sole-target queries, which touch evidence yields an observed maximum contact count, and how the
 * lease's guided-input flag holds off or re-arms the probation release. Table-driven tests call
 * SetUp() again for each case, so every case starts from fresh fixture state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/CapturedInputFixture.h"
#include "connection/DeviceSetupCheck.h"
#include "connection/HybridFeedFixture.h"

namespace orvelo {
namespace {

using testsupport::CapturedInput;
using testsupport::HybridFeed;
using testsupport::hybridDescriptor;
using testsupport::kHybridReport;
using Access = DeviceConnectionTestAccess;
using Origin = ObservedFrameOrigins::Origin;

// Frames that raise the distinct-contact peak to `peak`, then prove two independent contacts and
// lift them all.
void proveIndependentTouch(InputStreamObservation& input, std::uint8_t peak) {
  // One frame holding `peak` contacts with ids 1..peak, spaced 3000 apart on x; for peak 5 the x
  // values are 4000, 7000, 10000, 13000 and 16000.
  TouchFrame many;
  for (std::uint8_t id = 1; id <= peak; ++id) {
    many.push_back({true, id, static_cast<std::uint16_t>(1000 + 3000 * id), 1000});
  }
  input.observeFrame(many, true, Origin::elementInterpreter);
  // An empty frame lifts the contacts. Two contacts then land far apart, contact 1 moves 1000 on x
  // while contact 2 stays put, then contact 2 moves while contact 1 holds. The final empty frame
  // lifts both.
  for (const auto& frame : {TouchFrame{}, TouchFrame{{true, 1, 1000, 1000}, {true, 2, 20000, 20000}},
                            TouchFrame{{true, 1, 2000, 1000}, {true, 2, 20000, 20000}},
                            TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}},
                            TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}}, TouchFrame{}}) {
    input.observeFrame(frame, true, Origin::elementInterpreter);
  }
  // Because this is a void helper, a failed ASSERT here returns only from the helper; the calling
  // test goes on running.
  ASSERT_TRUE(input.independentTouchVerified());
}

class WizardSession : public testsupport::CapturedInputTest {
 protected:
  // A captured touchscreen that the wizard works on.
  CapturedInput target() {
    // Setting the target through the runtime is what the setupCheck queries read, so capture alone
    // would not make the screen the wizard's.
    auto screen = capture({.descriptor = hybridDescriptor()});
    layer->runtime().setWizardTarget(screen.key);
    return screen;
  }
  double now() const { return harness.clock->uptime(); }
};

TEST_F(WizardSession, ASecondTouchscreenEmptiesTheSoleTargetQueriesButNotTheDescriptorInputOnes) {
  const auto screen = target();
  // Writes a known token straight into the connection so the routing-token query has a value to
  // return.
  Access::connection(*layer, screen.key)->routingToken = DeviceConnectionToken{7};
  // One value callback plus the two reports below become the 1 and the {kHybridReport, 2} entry in
  // the expected activity.
  screen.input->noteValueCallback();
  screen.input->observeReport(kHybridReport, 12);
  screen.input->observeReport(kHybridReport, 12);
  // Peak 2 here is what the observed maximum contacts query later reports as 2.
  proveIndependentTouch(*screen.input, 2);
  // A finished descriptor comparison that proved report 1: it competes with the element input and
  // holds evidence that is not the selected input.
  InputObservationSnapshot::DescriptorComparison comparison;
  comparison.state = InputObservationSnapshot::DescriptorComparison::State::uniqueReport;
  comparison.verifiedReportIDs = {kHybridReport};
  screen.input->setDescriptorComparisonResult(comparison);

  // Taken before any query, so the epoch the wizard reports can be matched to the observation's
  // own generation.
  const Uuid epoch = screen.input->inputEpoch().generation();
  EXPECT_TRUE(layer->setupCheck().isReadyTarget(screen.key));
  EXPECT_EQ(layer->setupCheck().wizardInputEpoch(), epoch);
  EXPECT_EQ(layer->setupCheck().wizardInputActivity(), (WizardInputActivity{epoch, 1, {{kHybridReport, 2}}, 0}));
  EXPECT_EQ(layer->setupCheck().wizardRoutingToken(), DeviceConnectionToken{7});
  EXPECT_EQ(layer->setupCheck().wizardObservedMaximumContacts(), 2);
  EXPECT_TRUE(layer->setupCheck().wizardHasLiveCapture());

  // Admitting a second connection drops the target in the runtime; it is set again so that the
  // queries themselves are seen to refuse a target that is not the only connection.
  capture({.descriptor = hybridDescriptor()});
  layer->runtime().setWizardTarget(screen.key);
  // With two connections, each query tied to the sole target comes back empty or false, even
  // though the target key is set again.
  EXPECT_FALSE(layer->setupCheck().isReadyTarget(screen.key));
  EXPECT_EQ(layer->setupCheck().wizardInputEpoch(), std::nullopt);
  EXPECT_EQ(layer->setupCheck().wizardInputActivity(), std::nullopt);
  EXPECT_EQ(layer->setupCheck().wizardRoutingToken(), std::nullopt);
  EXPECT_EQ(layer->setupCheck().wizardObservedMaximumContacts(), std::nullopt);
  EXPECT_FALSE(layer->setupCheck().wizardHasLiveCapture());
  // These two still answer true with a second connection present: they do not depend on the target
  // being the only connection.
  EXPECT_TRUE(layer->setupCheck().wizardHasCompetingDescriptorInput());
  EXPECT_TRUE(layer->setupCheck().wizardHasUnselectedTouchEvidence());

  // Once the target is cleared, the competing-descriptor query turns false, so it does depend on a
  // target being set.
  layer->runtime().clearWizardTarget();
  EXPECT_FALSE(layer->setupCheck().wizardHasCompetingDescriptorInput());
}

TEST_F(WizardSession, ObservedMaximumContactsComeOnlyFromAProofOfIndependentTouch) {
  struct Case {
    std::string name;
    std::function<void(CapturedInput&)> touch;
    std::optional<std::int64_t> expected;
  };
  const std::vector<Case> cases{
      {"no touch", [](CapturedInput&) {}, std::nullopt},
      {"one finger seen, proof from the mode trial",
       [](CapturedInput& s) {
         // Only one finger is ever seen, yet the verified mode trial is enough to yield 2.
         s.input->observeFrame(TouchFrame{{true, 1, 500, 500}}, true, Origin::elementInterpreter);
         s.input->setModeTrialVerified(true);
       },
       2},
      {"two independent fingers", [](CapturedInput& s) { proveIndependentTouch(*s.input, 2); }, 2},
      {"five fingers, two proven independent", [](CapturedInput& s) { proveIndependentTouch(*s.input, 5); }, 5},
      {"hybrid report released after a two-finger proof",
       [](CapturedInput& s) {
         // The hybrid cases bypass frames and install a finished observation for the sole hybrid
         // report. Only the pair release yields 2; a single swipe yields nothing.
         HybridFeed feed;
         feed.verifiedPairRelease();
         s.input->setSoleHybridTouchReportID(kHybridReport);
         s.input->hybridObservations().insert_or_assign(kHybridReport, feed.observation);
       },
       2},
      {"hybrid report released after a single swipe",
       [](CapturedInput& s) {
         HybridFeed feed;
         feed.verifiedSingleRelease();
         s.input->setSoleHybridTouchReportID(kHybridReport);
         s.input->hybridObservations().insert_or_assign(kHybridReport, feed.observation);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-runs the fixture setup so the earlier case's capture and target do not leak into this
    // one.
    SetUp();
    auto screen = target();
    c.touch(screen);
    EXPECT_EQ(layer->setupCheck().wizardObservedMaximumContacts(), c.expected);
  }
}

TEST_F(WizardSession, AGuidedLeaseOutlivesItsDeadlineAndTheCheckEndSettlesIt) {
  struct Case {
    std::string name;
    bool provenIdle;
    bool confirmDisplay;  // the user confirmed the display before the check ended
    bool keepsCapture;
  };
  const std::vector<Case> cases{
      {"ended without proven input", false, false, false},
      {"ended with proven, idle input", true, false, true},
      {"display confirmed with proven, idle input", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto screen = target();
    // Passing true marks the capture lease as guided, which is what keeps the capture past its
    // deadline below.
    Access::refreshRoute(*layer, screen.record, true);
    ASSERT_TRUE(screen.record->captureLease->guidedInputActive);

    // Far past the probation deadline: the guided check still holds the capture.
    harness.mainQueue->advance(TouchCaptureLease::kProbation + 10);
    ASSERT_TRUE(Access::isConnected(*layer, screen.key));
    EXPECT_TRUE(layer->setupCheck().wizardHasLiveCapture());

    if (c.provenIdle) proveIndependentTouch(*screen.input, 2);
    if (c.confirmDisplay) {
      // A display confirmation marks the lease verified before the check ends.
      layer->setupCheck().retainWizardCaptureAfterDisplayConfirmation();
      EXPECT_TRUE(screen.record->captureLease->verified);
    }
    // Ending the guided capture leaves the release decision to queued work; advancing by 1 lets it
    // run. Only proven input keeps the connection, and otherwise the release reason is
    // noUsableInput.
    layer->setupCheck().endGuidedCapture(screen.key);
    harness.mainQueue->advance(1);
    EXPECT_EQ(Access::isConnected(*layer, screen.key), c.keepsCapture);
    if (c.keepsCapture) {
      EXPECT_TRUE(screen.record->captureLease->verified);
      EXPECT_FALSE(screen.record->captureLease->guidedInputActive);
    } else {
      EXPECT_EQ(screen.record->lastReleaseReason, CaptureReleaseReason::noUsableInput);
    }
  }
}

TEST_F(WizardSession, GuidedOffRearmsTheLeaseForItsOwnDeadline) {
  auto screen = target();
  // Guided input is switched on at capture time (t = 0) and switched off 5 s later.
  Access::refreshRoute(*layer, screen.record, true);
  harness.mainQueue->advance(5);
  Access::refreshRoute(*layer, screen.record, false);
  EXPECT_FALSE(screen.record->captureLease->guidedInputActive);

  // The probation deadline still counts from the capture: it ends 15 s later, not 20.
  harness.mainQueue->advance(TouchCaptureLease::kProbation - 5 - 0.5);
  EXPECT_TRUE(Access::isConnected(*layer, screen.key));
  // One more second brings the elapsed time to kProbation + 0.5, and the capture is released.
  harness.mainQueue->advance(1);
  EXPECT_FALSE(Access::isConnected(*layer, screen.key));
  EXPECT_EQ(screen.record->lastReleaseReason, CaptureReleaseReason::noUsableInput);
}

}  // namespace
}  // namespace orvelo
