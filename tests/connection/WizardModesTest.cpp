/*
 * Exercises the wizard's Device Mode writes on a target touchscreen: which candidates it offers,
 * which writes it refuses and the reason recorded, how a trial with no response restores the
 * previous mode before preparing another, when a prepared mode may be written, and when a mode
 * check may run before the display is chosen. Each case builds its own WizardTarget, which holds
 * the harness, the connected device, its record and its input observation, and drives it through
 * layer().setupCheck() and DeviceConnectionTestAccess. Results are read from the device's recorded
 * feature writes, the record's mode sequence phase and outcome, the input epoch and the log.
 * RestoreHook lets a case act at the moment a wizard write is restored.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "connection/WizardTargetFixture.h"

namespace orvelo {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeHistoryHarness;
using testsupport::RecordingDelegate;
using testsupport::contains;
using testsupport::WizardTarget;
using testsupport::alternativeTo;
using Profile = testsupport::WizardProfile;
using Access = DeviceConnectionTestAccess;
using Bytes = std::vector<std::uint8_t>;
using O = ModeWriteOutcome;
using Phase = ModeCandidateSequence::Phase;

// Logged after a no-response only when another plan remained to prepare.
constexpr const char* kPreparedLine = "Previous mode restored and journal cleared; another distinct candidate prepared";

// Tells the test when a wizard write was restored.
class RestoreHook final : public testsupport::QuietDelegate {
 public:
  // Passes the restore's confirmation to onRestore when a callback is set, and does nothing
  // otherwise.
  void deviceConnectionDidRestoreWizardMode(DeviceConnection&, bool confirmed) override {
    if (onRestore) onRestore(confirmed);
  }
  std::function<void(bool)> onRestore;
};

// Candidates need the target to be the only connection and a mode that is neither already written
// and restored nor missing a prepared successor.
TEST(WizardModes, CandidatesNeedTheSoleConnectionAndAModeNotWrittenYetOrPrepared) {
  {
    WizardTarget w;
    EXPECT_EQ(w.layer().runtime().wizardTargetKey(), w.key());
    // The target's report is exactly the wire report of its plan's candidate.
    EXPECT_EQ(w.report, w.record().modePlan->candidate.wireReport());

    const auto other = w.h.plug();
    // A second connection ends the sole-connection condition: no candidates and no target.
    w.h.connect(other);
    EXPECT_TRUE(w.layer().setupCheck().wizardCandidates().empty());
    EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt);
  }
  {
    // Written and restored, with nothing prepared: the target is set, but no mode is offered.
    WizardTarget w;
    w.writeAndObserve();
    ASSERT_TRUE(Access::restoreMode(w.layer(), w.record()));
    EXPECT_TRUE(w.layer().setupCheck().wizardCandidates().empty());
    EXPECT_EQ(w.layer().runtime().wizardTargetKey(), w.key());
  }
}

// Each refusal sends no feature write, attempts no submission, keeps the wizard generation and
// records no application; an empty report is refused without recording any outcome.
TEST(WizardModes, RefusedWritesSendNothingAndRecordTheirReason) {
  struct Case {
    std::string name;
    std::function<void(WizardTarget&)> setUp;
    std::function<std::optional<ActivationSendResult>(WizardTarget&)> write;
    std::optional<O> reason;
  };
  const std::vector<Case> cases{
      {"competing descriptor input",
       [](WizardTarget& w) {
         InputObservationSnapshot::DescriptorComparison comparison;
         comparison.verifiedReportIDs = {1};
         w.observation->setDescriptorComparisonResult(comparison);
       },
       [](WizardTarget& w) { return w.layer().setupCheck().applyWizardActivation(w.report); },
       O::competingInputPresent},
      {"before the display choice without a reviewed profile", [](WizardTarget&) {},
       [](WizardTarget& w) { return w.layer().setupCheck().applyWizardActivationBeforeDisplaySelection(w.report); },
       O::inputNotReady},
      {"no bytes", [](WizardTarget&) {},
       [](WizardTarget& w) { return w.layer().setupCheck().applyWizardActivation(Bytes{}); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardTarget w;
    c.setUp(w);
    // Generation read before the write to prove a refusal does not advance it.
    const Uuid generation = w.layer().runtime().wizardGeneration();
    EXPECT_EQ(c.write(w), std::nullopt);
    EXPECT_TRUE(w.device->featureWrites().empty());
    EXPECT_FALSE(Access::wizardModeSubmissionWasAttempted(w.layer()));
    EXPECT_EQ(w.layer().runtime().wizardGeneration(), generation);
    EXPECT_FALSE(w.layer().runtime().lastWizardApplication());
    EXPECT_EQ(w.record().modeWriteOutcome, c.reason);
    if (c.reason) {
      // The log's last line names the recorded outcome.
      EXPECT_EQ(w.log().back(), "Device Mode write not sent: " + std::string(toString(*c.reason)));
    }
  }
}

// Only the before-display write may reach a capture whose route is lost, and that allowance ends
// with the one write it served.
TEST(WizardModes, AWriteBeforeTheDisplayChoiceReachesACaptureThatLostItsRoute) {
  WizardTarget w(Profile::bound);
  Access::setOutputRoutes(w.layer(), std::set<DeviceConnectionToken>{});
  // Refreshing with no output routes starts the route-loss deadline asserted next.
  Access::refreshRoute(w.layer(), w.h.record(w.device));
  ASSERT_TRUE(w.record().captureLease->routeLossDeadline);
  EXPECT_TRUE(w.layer().setupCheck().soleNeedsGuidedFirstMapping());

  // The ordinary write is refused while the route is lost.
  EXPECT_EQ(w.layer().setupCheck().applyWizardActivation(w.report),
            ActivationSendResult::failed(statusCode(HidStatus::notReady)));
  EXPECT_EQ(w.record().modeWriteOutcome, O::inputNotReady);
  EXPECT_TRUE(w.device->featureWrites().empty());

  EXPECT_EQ(w.layer().setupCheck().applyWizardActivationBeforeDisplaySelection(w.report),
            ActivationSendResult::submitted());
  ASSERT_EQ(w.device->featureWrites().size(), 1u);
  // The write carries the updated mode bytes.
  EXPECT_EQ(w.device->featureWrites().front().bytes, ModeHistoryHarness::kUpdated);
  EXPECT_TRUE(Access::wizardModeSubmissionWasAttempted(w.layer()));
  EXPECT_TRUE(w.record().wizardOwnsModeChange);
  EXPECT_TRUE(w.record().captureLease->guidedInputActive);
  // The exception was for that one write.
  EXPECT_EQ(Access::wizardUnboundWriteTarget(w.layer()), std::nullopt);
}

// A trial from another epoch is ignored, and a no-response report while a finger is down neither
// advances the sequence nor prepares a next mode; once lifted, the same report moves it to
// awaiting restoration.
TEST(WizardModes, AStaleTrialOrAFingerDownChangesNothing) {
  WizardTarget w;
  ASSERT_EQ(w.layer().setupCheck().applyWizardActivation(w.report), ActivationSendResult::submitted());
  const auto before = *w.record().modeSequence;

  AdaptationTrial stale;
  // A random epoch stands for a trial from another input session.
  ASSERT_TRUE(stale.begin(Uuid::random(), w.h.clock->uptime()));
  w.layer().setupCheck().recordWizardModeTrial(stale);
  EXPECT_EQ(*w.record().modeSequence, before);

  AdaptationTrial current;
  // Begun on the wizard's own input epoch, so it is accepted and the sequence starts observing.
  ASSERT_TRUE(current.begin(*w.layer().setupCheck().wizardInputEpoch(), w.h.clock->uptime()));
  w.layer().setupCheck().recordWizardModeTrial(current);
  ASSERT_EQ(w.record().modeSequence->phase(), Phase::observing);

  const auto observing = *w.record().modeSequence;
  w.record().contactDown = true;
  w.layer().setupCheck().recordWizardModeNoResponse();
  EXPECT_EQ(*w.record().modeSequence, observing);
  EXPECT_EQ(w.layer().setupCheck().prepareNextWizardModeAfterNoResponse(), std::nullopt);
  // The applied plan remains, showing no restore took place.
  EXPECT_TRUE(w.record().appliedModePlan);

  w.record().contactDown = false;
  w.layer().setupCheck().recordWizardModeNoResponse();
  EXPECT_EQ(w.record().modeSequence->phase(), Phase::awaitingRestoration);
}

// A no-response always restores the previous mode first; another mode is prepared only when a plan
// remains and the controller's report is unchanged after the restore, and an unconfirmed restore
// releases the capture.
TEST(WizardModes, NoResponseRestoresThePreviousModeBeforeTheNextIsPrepared) {
  struct Case {
    std::string name;
    int plans;
    std::function<void(WizardTarget&, const std::shared_ptr<RestoreHook>&)> arrange;
    bool prepared;
    bool keepsCapture;
  };
  const std::vector<Case> cases{
      {"a next plan remains", 2, [](WizardTarget&, const std::shared_ptr<RestoreHook>&) {}, true, true},
      {"the last plan", 1, [](WizardTarget&, const std::shared_ptr<RestoreHook>&) {}, false, true},
      {"the controller changed its report after the restore", 2,
       [](WizardTarget& w, const std::shared_ptr<RestoreHook>& hook) {
         // Changes the device's mode-report answer during the restore, so the report no longer
         // matches and no next mode is prepared.
         hook->onRestore = [&w](bool) { w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = {ModeHistoryHarness::kModeReport, 0x01, 0x00}}); };
         w.layer().setDelegate(hook);
       },
       false, true},
      {"the restore is not confirmed", 2,
       [](WizardTarget& w, const std::shared_ptr<RestoreHook>&) {
         // Writes succeed but are not confirmed, so the restore is unconfirmed and the capture is
         // released.
         w.device->setFeatureWriteBehaviour(ModeHistoryHarness::kModeReport, HidStatus::success, false);
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardTarget w(Profile::none, c.plans);
    const auto hook = std::make_shared<RestoreHook>();
    w.writeAndObserve();
    c.arrange(w, hook);

    const auto continuation = w.noResponse();
    EXPECT_EQ(continuation.has_value(), c.prepared);
    EXPECT_EQ(w.record().preparedSerialMode, c.prepared);
    EXPECT_EQ(Access::isConnected(w.layer(), w.key()), c.keepsCapture);
    if (!c.keepsCapture) {
      // The device's record outlives the released capture, so its release reason can be read.
      ASSERT_TRUE(w.h.record(w.device));
      EXPECT_EQ(w.record().lastReleaseReason, CaptureReleaseReason::modeWriteUnconfirmed);
      continue;
    }
    EXPECT_EQ(contains(w.log(), kPreparedLine), c.prepared);
    // The mode went back before anything else happened.
    EXPECT_EQ(w.device->featureWrites().back().bytes, ModeHistoryHarness::kOriginal);
    EXPECT_FALSE(w.record().appliedModePlan);
    if (c.plans == 1) {
      EXPECT_EQ(w.record().modeSequence->phase(), Phase::exhausted);
    }
    if (!continuation) continue;
    // The expected next plan is the alternative to the sequence's first plan.
    const auto next = alternativeTo(w.record().modeSequence->plans().front());
    EXPECT_TRUE(writesSameReport(continuation->plan, next));
    EXPECT_TRUE(writesSameReport(w.record().modePlan.value(), next));
    EXPECT_EQ(continuation->inputEpoch, w.observation->inputEpoch().generation());
    EXPECT_EQ(w.layer().setupCheck().wizardPreparedSerialMode(), continuation);
    EXPECT_EQ(w.layer().setupCheck().wizardCandidates(), std::vector<ActivationCandidate>{next.candidate});
  }
}

// A prepared mode is written only after a contact has gone down and fully up in its epoch; before
// that the write is refused and nothing is sent.
TEST(WizardModes, APreparedModeIsWrittenOnlyOnceEveryContactWasUpInItsEpoch) {
  WizardTarget w(Profile::none, 2);
  w.writeAndObserve();
  const auto continuation = w.noResponse();
  ASSERT_TRUE(continuation);
  const Bytes next = continuation->plan.candidate.wireReport();
  EXPECT_EQ(w.layer().setupCheck().wizardReadySerialModeEpoch(), std::nullopt);

  // Too early: refused by the transport, nothing sent.
  const auto writes = w.device->featureWrites().size();
  EXPECT_EQ(w.layer().setupCheck().applyWizardActivation(next),
            ActivationSendResult::failed(statusCode(HidStatus::unsupported)));
  EXPECT_EQ(w.record().modeWriteOutcome, O::serialContinuationUnavailable);
  EXPECT_EQ(w.device->featureWrites().size(), writes);

  // A contact down is not enough on its own.
  w.rawFrame({{true, 1, 4000, 4000}});
  EXPECT_EQ(w.layer().setupCheck().wizardReadySerialModeEpoch(), std::nullopt);
  // The empty frame lifts every contact, so the prepared epoch becomes ready.
  w.rawFrame({});
  EXPECT_EQ(w.layer().setupCheck().wizardReadySerialModeEpoch(), continuation->inputEpoch);

  EXPECT_EQ(w.layer().setupCheck().applyWizardActivation(next), ActivationSendResult::submitted());
  // The updated wire report of the prepared plan is what gets written.
  EXPECT_EQ(w.device->featureWrites().back().bytes, continuation->plan.updatedWireReport);
  EXPECT_FALSE(w.record().preparedSerialMode);
  EXPECT_TRUE(w.layer().runtime().wizardHadPriorSubmission());
}

// After a restore with no evidence the user may ask for the next mode, which prepares it on the
// current epoch, or discard it, which stops the sequence and notifies a capture state change.
TEST(WizardModes, AfterAnInconclusiveTrialTheUserMayAskForTheNextModeOrGiveItUp) {
  WizardTarget w(Profile::none, 2);
  w.writeAndObserve();
  // The trial ended without evidence and the original came back: the sequence waits for the user.
  ASSERT_TRUE(Access::restoreMode(w.layer(), w.record()));
  ASSERT_TRUE(w.layer().setupCheck().wizardHasRestoredModeAlternative());
  const auto next = alternativeTo(w.record().modeSequence->plans().front());

  const auto continuation = w.layer().setupCheck().requestWizardRestoredModeAlternative();
  ASSERT_TRUE(continuation);
  EXPECT_TRUE(writesSameReport(continuation->plan, next));
  EXPECT_EQ(continuation->inputEpoch, w.observation->inputEpoch().generation());
  EXPECT_TRUE(w.record().preparedSerialMode);
  EXPECT_EQ(w.log().back(), "Explicit guided feedback requested another mode after confirmed restoration");
  EXPECT_EQ(w.layer().setupCheck().wizardCandidates(), std::vector<ActivationCandidate>{next.candidate});

  const int changes = w.delegate->captureStateChanges;
  // Discarding is keyed by the record's attachment ID.
  w.layer().setupCheck().discardPreparedSerialMode(w.record().attachmentID);
  EXPECT_FALSE(w.record().preparedSerialMode);
  EXPECT_EQ(w.record().modeSequence->phase(), Phase::stopped);
  EXPECT_GT(w.delegate->captureStateChanges, changes);
  EXPECT_TRUE(w.layer().setupCheck().wizardCandidates().empty());
}

// A mode check before the display choice needs a profile bound to the descriptor, untouched input,
// no pending interrupted write and a live capture lease; a contact is tolerated while the user
// decides after a restore, and a lift wait when a mouse release is awaited.
TEST(WizardModes, AModeCheckBeforeTheDisplayChoiceNeedsAReviewedProfileAndUntouchedInput) {
  struct Case {
    std::string name;
    Profile profile;
    std::function<void(WizardTarget&)> arrange;
    bool awaitingMouseRelease;
    bool allowed;
  };
  // Brings the sequence to awaiting the user's decision after a confirmed restore.
  const auto awaitDecision = [](WizardTarget& w) {
    w.writeAndObserve();
    // The trial ended without evidence and the original came back: the user decides.
    ASSERT_TRUE(Access::restoreMode(w.layer(), w.record()));
    ASSERT_EQ(w.record().modeSequence->phase(), Phase::awaitingUserDecision);
    ASSERT_TRUE(w.layer().setupCheck().wizardHasRestoredModeAlternative());
  };
  const auto oneContact = [](WizardTarget& w) {
    w.observation->observeFrame(TouchFrame{{true, 1, 500, 500}}, true, ObservedFrameOrigins::Origin::elementInterpreter);
  };
  const std::vector<Case> cases{
      {"fresh capture", Profile::bound, [](WizardTarget&) {}, false, true},
      {"one contact seen", Profile::bound, oneContact, false, false},
      {"one contact seen while the user decides after a restore", Profile::bound,
       [&](WizardTarget& w) {
         awaitDecision(w);
         oneContact(w);
       },
       false, true},
      {"input waits for a lift", Profile::bound,
       [](WizardTarget& w) { w.observation->reopenedElementGate().waitingForLift = true; }, false, false},
      {"input waits for a lift, mouse release awaited", Profile::bound,
       [](WizardTarget& w) { w.observation->reopenedElementGate().waitingForLift = true; }, true, true},
      {"profile not bound to the descriptor", Profile::unbound, [](WizardTarget&) {}, false, false},
      {"plan from the descriptor only", Profile::none, [](WizardTarget&) {}, false, false},
      {"interrupted write pending", Profile::bound,
       [](WizardTarget& w) { w.record().interruptedModeRecovery = ModeWriteJournal::Recovery::observationOnly; },
       false, false},
      {"capture lease ran out", Profile::bound,
       [](WizardTarget& w) { w.record().captureLease->deadline = w.h.clock->uptime(); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardTarget w(c.profile, 2);
    c.arrange(w);
    // A lease whose deadline equals the current uptime counts as run out.
    EXPECT_EQ(w.layer().setupCheck().canCheckModeWithoutDisplay(w.key(), c.awaitingMouseRelease), c.allowed);
  }
}

}  // namespace
}  // namespace orvelo
