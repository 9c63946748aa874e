#pragma once
// The state machine of the guided touch setup check of one touchscreen: a single-finger input
// check and, where the controller is not already proven multi-touch, a trial of its Device Mode
// candidates one at a time with a proof of two independent contacts, ending in a result step. A
// run either reads input first and tries modes afterwards, or tries a mode first and confirms
// single-finger input once the mode is proven.
//
// Pure logic: no clock, timer, thread or device, and nothing written anywhere. The coordinator
// creates one per run and holds the only reference; it feeds the checked touchscreen's frames
// with the input epoch each was admitted under and the uptime in seconds, reports what the device
// layer did (a candidate written, the capture released, input already verified), forwards the
// user's answers, and publishes `step` after every call. The wizard never calls the device layer.
//
// Every operation checks the step, the epochs and whether a contact is down before it acts; a call
// that does not fit changes nothing and reports nothing (the caller reads the unchanged step), so
// late or repeated calls are harmless. Follow-up work the coordinator schedules is tied to
// `generation`, which changes at the transitions that make such work stale. Main thread only.
//
// Step graph (ends: success, singleTouchSuccess, resultUnconfirmed, submissionFailed,
// needsManualProfile, targetDisplayUnavailable; only retry() leaves them, and refuseResult() a
// success):
//   intro -> (begin) confirmSingle | awaitingMultiTouch | needsManualProfile
//   confirmSingle -> (finishConfirm) success | singleTouchSuccess | checkingCurrentMultitouch
//   confirmSingle -> (recoverMissingTouch…) awaitingMultiTouch | needsManualProfile
//   confirmSingle, prepared mode -> (prepareNextModeSubmission) awaitingMultiTouch(0, 1)
//   confirmSingle | checkingCurrentMultitouch -> (prepareRestoredAlternative) confirmSingle, prepared mode
//   checkingCurrentMultitouch -> success | singleTouchSuccess | awaitingMultiTouch | resultUnconfirmed
//   awaitingMultiTouch -> (proof) success | confirmSingle; (pause) observationPaused;
//                         (failed write) submissionFailed; (prepareNextMode) confirmSingle
//   observationPaused -> (one resume) awaitingMultiTouch | (expiry) resultUnconfirmed
//   success | singleTouchSuccess -> (refuseResult) resultUnconfirmed | targetDisplayUnavailable
//   any -> (retry) intro

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "activation/ActivationCandidate.h"
#include "activation/ActivationSendResult.h"
#include "activation/AdaptationTrial.h"
#include "activation/ModeCandidateSequence.h"
#include "decoding/IndependentTouchVerifier.h"
#include "decoding/SingleTouchTrackingVerifier.h"
#include "decoding/TouchPoint.h"
#include "foundation/Uuid.h"
#include "wizard/TouchSetupWizardStep.h"
#include "wizard/WizardModeResumeRequest.h"

namespace orvelo {

class TouchSetupWizard {
 public:
  using Step = TouchSetupWizardStep;
  using Bytes = std::vector<std::uint8_t>;
  using Continuation = ModeCandidateSequence::Continuation;

  // `isMultiTouch`: the touchscreen already works multi-touch; `singleTouchOnly`: it is checked as
  // single-touch only and no multi-touch proof is attempted; `candidates`: the modes to try, in order.
  static std::shared_ptr<TouchSetupWizard> create(bool isMultiTouch, std::vector<ActivationCandidate> candidates,
                                                  bool singleTouchOnly);
  TouchSetupWizard(bool isMultiTouch, std::vector<ActivationCandidate> candidates, bool singleTouchOnly);
  TouchSetupWizard& operator=(const TouchSetupWizard&) = delete;

  // --- Lifecycle ----------------------------------------------------------------------------------

  // From intro only. `contactsAlreadyDown` matters when input is read first: frames are then
  // ignored until every contact has lifted.
  void begin(bool readInputFirst, bool contactsAlreadyDown);
  // Back to intro from any step, keeping the candidates and whether input is read first.
  void retry();

  // --- Frames and evidence ------------------------------------------------------------------------

  // One frame of the checked touchscreen: `epoch` is the input epoch it was admitted under, `at`
  // the uptime in seconds. Only points with their tip switch set count.
  void observe(const TouchFrame& points, const std::optional<Uuid>& epoch, double at);
  // Input the device layer already verified in `epoch`, with two independent contacts or not.
  void reuseVerifiedInput(const Uuid& epoch, bool multitouch);

  // --- Input check --------------------------------------------------------------------------------

  bool canContinueFromInputCheck() const;
  // Also demands that `epoch` is the epoch the evidence belongs to.
  bool canContinueFromInputCheck(const std::optional<Uuid>& epoch) const;
  // One finger was tracked over five frames with a 3000-unit sweep (raw units, 0...32767).
  bool singleTrackingConfirmed() const;
  // The user touched and input arrived, but the check cannot pass: the coordinator may end it.
  bool canEndIncompleteInputCheck() const;
  // The user touched but nothing arrived.
  bool canRecoverMissingTouch() const;
  // No candidate of this run has been written yet (and there is one to write).
  bool hasUntriedModeCandidate() const;
  // A mode prepared by the device layer waits for its input check.
  bool isPreparingNextMode() const { return continuationEpoch_.has_value(); }

  // Ends the input check in confirmSingle when its evidence belongs to `epoch`.
  void finishConfirm(const std::optional<Uuid>& epoch);
  // When canRecoverMissingTouch: try the first mode (with `allowModeChange` and a candidate left)
  // or end in needsManualProfile.
  void recoverMissingTouch(bool allowModeChange);
  // The coordinator gives up the input check (when canEndIncompleteInputCheck): resultUnconfirmed,
  // endedIncompleteInputCheck set. Answers whether it acted.
  bool endIncompleteInputCheck();
  // The coordinator ends a run whose touch was read but never matched (when
  // canRecoverMissingTouch): needsManualProfile. Answers whether it acted.
  bool endWithManualProfile();
  // The coordinator could not keep a success: the device layer refused to commit it
  // (resultUnconfirmed), or the display it was proven on was gone (targetDisplayUnavailable). From
  // success or singleTouchSuccess only, so that the refused result is never committed again.
  // Answers whether it acted.
  bool refuseResult(bool displayGone);

  // --- Check of the mode in force (from checkingCurrentMultitouch only) ---------------------------

  void acceptVerifiedCurrentMultitouch(const Uuid& epoch);
  // Restarts the two-finger proof under `epoch`.
  void recheckCurrentMultitouch(const Uuid& epoch);
  void finishCurrentMultitouchCheck(const std::optional<Uuid>& epoch);
  void tryAnotherMode(const std::optional<Uuid>& epoch);
  void reportCurrentMultitouchNoResponse();

  // --- Mode trial ---------------------------------------------------------------------------------

  // The report (ID, then payload) to write now: only in awaitingMultiTouch before a submission.
  std::optional<Bytes> activationToSend() const;
  // What writing that report gave (absent: nothing was sent) and the input epoch the write opened.
  void candidateSubmitted(const std::optional<ActivationSendResult>& result, const std::optional<Uuid>& epoch,
                          double at);
  // The exclusive capture ended: an observation in progress pauses for good.
  void captureReleased();
  bool canReportNoMultitouch() const;
  // The user says the written mode shows no multi-touch.
  void reportNoMultitouch();
  // Resumes a paused observation once, in the submission's epoch; another epoch ends the run.
  void resumeObservation(const std::optional<Uuid>& epoch, double at);
  void expirePausedObservation(bool keepingResult);

  // --- Modes prepared by the device layer ---------------------------------------------------------

  // Re-arms the run for the continuation's single candidate under its input epoch (step kept).
  // The coordinator calls it on a fresh run, in intro only; elsewhere it changes nothing.
  void resetForContinuation(const Continuation& continuation);
  // The user reported no response and the device layer prepared its next mode.
  bool prepareNextMode(const Continuation& continuation);
  bool canPrepareRestoredAlternative() const;
  // The device layer restored the starting mode and offers another plan.
  bool prepareRestoredAlternative(const Continuation& continuation, const std::optional<Uuid>& replacingInputEpoch);
  void endRestoredAlternativeRequest(bool reportedNoResponse);
  // The prepared mode moved to a new input epoch: the input check restarts under it.
  void refreshPreparedMode(const Continuation& continuation);
  // Input was confirmed idle under the prepared mode's epoch: its write may go out.
  bool prepareNextModeSubmission(const Uuid& epoch, const std::optional<Uuid>& idleEpoch, bool beforeDisplaySelection);
  void endPreparedModeWithoutInput();
  void recoverMissingTouchBeforeDisplaySelection();
  // Resumes a remembered write of exactly `bytes`; true when that write is now the one to send.
  bool resumeModePreparation(std::span<const std::uint8_t> bytes);

  // --- Read-only state ----------------------------------------------------------------------------

  const Uuid& generation() const { return generation_; }
  const Step& step() const { return step_; }
  bool userReportedNoMultitouch() const { return userReportedNoMultitouch_; }
  bool currentModeReportedNoResponse() const { return currentModeReportedNoResponse_; }
  bool isMultiTouch() const { return isMultiTouch_; }
  bool isSingleTouchOnly() const { return isSingleTouchOnly_; }
  const std::vector<ActivationCandidate>& candidates() const { return candidates_; }
  const std::optional<Uuid>& continuationEpoch() const { return continuationEpoch_; }
  const std::optional<ModeCandidateSequence::Scope>& continuationScope() const { return continuationScope_; }
  const std::optional<Bytes>& winningActivation() const { return winningActivation_; }
  const IndependentTouchVerifier& multiTouchVerifier() const { return multiTouchVerifier_; }
  bool reusedVerifiedInput() const { return reusedVerifiedInput_; }
  const AdaptationTrial& trial() const { return trial_; }
  const std::optional<Uuid>& submittedEpoch() const { return submittedEpoch_; }
  bool didResumeObservation() const { return didResumeObservation_; }
  const std::optional<Uuid>& verificationEpoch() const { return verificationEpoch_; }
  std::int64_t candidateIndex() const { return candidateIndex_; }
  bool waitingForFirstGuidedPair() const { return waitingForFirstGuidedPair_; }
  const SingleTouchTrackingVerifier& singleTracking() const { return singleTracking_; }
  bool endedIncompleteInputCheck() const { return endedIncompleteInputCheck_; }
  bool receivedActiveContact() const { return receivedActiveContact_; }
  bool contactsAreDown() const { return contactsAreDown_; }
  bool readsInputFirst() const { return readsInputFirst_; }
  bool isWaitingForInitialRelease() const { return isWaitingForInitialRelease_; }
  bool isCheckingModeBeforeDisplaySelection() const { return isCheckingModeBeforeDisplaySelection_; }

 private:
  // The one extension of an observation granted when three or more contacts appear: the trial is
  // extended on the crowded frame and once more when every contact has lifted.
  enum class ExtraContactRetry {
    available,          // not used yet
    waitingForRelease,  // granted on a crowded frame; the lift earns the second extension
    used,               // spent (also after a resume)
  };

  // Snapshots of the whole state, for tests that check a refused call changed nothing.
  friend struct TouchSetupWizardTestAccess;
  TouchSetupWizard(const TouchSetupWizard&) = default;
  bool operator==(const TouchSetupWizard&) const = default;

  // Two absent epochs are equal; an absent epoch never equals a present one.
  static bool sameEpoch(const std::optional<Uuid>& a, const std::optional<Uuid>& b) { return a == b; }

  void renewGeneration() { generation_ = Uuid::random(); }
  void startVerificationEpoch(const std::optional<Uuid>& epoch);
  void resetTrial() { trial_.reset(); }
  // Whether candidate `index` exists; every index is checked here before it is used.
  bool hasCandidate(std::int64_t index) const;
  Bytes candidateBytes(std::int64_t index) const { return candidates_[static_cast<std::size_t>(index)].reportBytes(); }
  bool multiTouchProven() const { return reusedVerifiedInput_ || multiTouchVerifier_.verified(); }
  Step firstCandidateStep() const;
  // Begins the trial of the submitted candidate in `epoch` and opens its window after `settling`
  // seconds; false when the trial could not start (a time that is negative or not finite).
  bool startTrial(const Uuid& epoch, double at, double settling);
  void rearmForContinuation(const Continuation& continuation);

  // Frame handling per step (the continuation-epoch rule and the tip filter already applied).
  void observeInputCheck(std::span<const TouchPoint> active, const std::optional<Uuid>& epoch);
  void observeCurrentMode(std::span<const TouchPoint> active, const std::optional<Uuid>& epoch);
  void observeTrial(const TouchFrame& active, const std::optional<Uuid>& epoch, double at, std::int64_t index);

  // Stored state, in the order of the run's data model.
  Uuid generation_ = Uuid::random();
  Step step_;
  bool userReportedNoMultitouch_ = false;
  bool currentModeReportedNoResponse_ = false;
  bool isMultiTouch_ = false;
  bool isSingleTouchOnly_ = false;
  std::vector<ActivationCandidate> candidates_;
  // Input epoch of a next mode prepared by the device layer; while set, only its frames count.
  std::optional<Uuid> continuationEpoch_;
  std::optional<ModeCandidateSequence::Scope> continuationScope_;
  // Report ID and payload of the candidate proven during this run.
  std::optional<Bytes> winningActivation_;
  IndependentTouchVerifier multiTouchVerifier_;
  bool reusedVerifiedInput_ = false;
  AdaptationTrial trial_;
  // Input epoch under which the current candidate was written; set means no candidate is untried.
  std::optional<Uuid> submittedEpoch_;
  bool didResumeObservation_ = false;
  ExtraContactRetry extraContactRetry_ = ExtraContactRetry::available;
  // Input epoch the current evidence belongs to.
  std::optional<Uuid> verificationEpoch_;
  std::int64_t candidateIndex_ = 0;
  // After a submission in a run that read input first: the first two-contact frame extends the trial.
  bool waitingForFirstGuidedPair_ = false;
  SingleTouchTrackingVerifier singleTracking_;
  bool endedIncompleteInputCheck_ = false;
  // An active contact with in-range coordinates arrived during the input check.
  bool receivedActiveContact_ = false;
  // The latest counted frame had an active contact.
  bool contactsAreDown_ = false;
  bool readsInputFirst_ = false;
  // The run began with fingers down; frames are ignored until they lift.
  bool isWaitingForInitialRelease_ = false;
  bool isCheckingModeBeforeDisplaySelection_ = false;
};

}  // namespace orvelo
