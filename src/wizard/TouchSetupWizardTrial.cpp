// The mode-trial half of the setup run: which candidate to write, the observation of the frames
// that follow the write through an adaptation trial, pause and resume of that observation, and
// the next modes the device layer prepares from its own Device Mode sequence.
//
// The wizard writes only the first entry of `candidates` itself: every entry into
// awaitingMultiTouch names index 0 (a resume keeps the submitted index), and each further mode
// arrives as a prepared continuation that replaces `candidates` with its single candidate. A
// candidate is written at most once per run: a set `submittedEpoch` means none is untried.
#include <algorithm>

#include "wizard/TouchSetupWizard.h"

namespace orvelo {

std::optional<TouchSetupWizard::Bytes> TouchSetupWizard::activationToSend() const {
  if (submittedEpoch_) return std::nullopt;
  const auto* awaiting = step_.get<Step::AwaitingMultiTouch>();
  if (!awaiting || !hasCandidate(awaiting->candidateIndex)) return std::nullopt;
  return candidateBytes(awaiting->candidateIndex);
}

bool TouchSetupWizard::startTrial(const Uuid& epoch, double at, double settling) {
  if (!trial_.begin(epoch, at)) return false;
  // The wizard's windows wait for the user: its deadline is recorded but ends nothing.
  trial_.startObserving(at, settling, /*waitsForUser=*/true, /*confirmedAllUp=*/false);
  return trial_.state() == AdaptationTrial::State::observing;
}

void TouchSetupWizard::candidateSubmitted(const std::optional<ActivationSendResult>& result,
                                          const std::optional<Uuid>& epoch, double at) {
  if (submittedEpoch_) return;
  const auto* awaiting = step_.get<Step::AwaitingMultiTouch>();
  // Nothing can have been written for a candidate that does not exist.
  if (!awaiting || !hasCandidate(awaiting->candidateIndex)) return;
  const std::int64_t index = awaiting->candidateIndex;

  if (!result || !result->isSubmitted() || !epoch) {
    resetTrial();
    step_ = Step::submissionFailed();
    return;
  }
  candidateIndex_ = index;
  submittedEpoch_ = epoch;
  verificationEpoch_ = epoch;
  waitingForFirstGuidedPair_ = readsInputFirst_;
  // Frames within the settling time may still describe the mode before the write.
  if (!startTrial(*epoch, at, AdaptationTrial::settlingDuration)) step_ = Step::observationPaused();
}

void TouchSetupWizard::observeTrial(const TouchFrame& active, const std::optional<Uuid>& epoch, double at,
                                    std::int64_t index) {
  if (!trial_.token() || !sameEpoch(epoch, trial_.token()->deviceSession)) return;
  const AdaptationTrial::Token token = *trial_.token();
  contactsAreDown_ = !active.empty();

  if (waitingForFirstGuidedPair_ && active.size() == 2 && trial_.extendObservation(token, at)) {
    waitingForFirstGuidedPair_ = false;
  }
  // A third finger spoils the pair the proof needs; the user gets one more go once all lift.
  switch (extraContactRetry_) {
    case ExtraContactRetry::available:
      if (active.size() >= 3 && trial_.extendObservation(token, at)) {
        extraContactRetry_ = ExtraContactRetry::waitingForRelease;
      }
      break;
    case ExtraContactRetry::waitingForRelease:
      if (active.empty() && trial_.extendObservation(token, at)) extraContactRetry_ = ExtraContactRetry::used;
      break;
    case ExtraContactRetry::used:
      break;
  }

  trial_.observe(active, token, at);
  switch (trial_.state()) {
    case AdaptationTrial::State::inconclusive:
      step_ = Step::observationPaused();
      return;
    case AdaptationTrial::State::verifiedForSession:
      if (!hasCandidate(index)) return;
      winningActivation_ = candidateBytes(index);
      if (!readsInputFirst_ || contactsAreDown_ || isCheckingModeBeforeDisplaySelection_) {
        step_ = Step::confirmSingle();  // single-finger input (or the display) is still to be confirmed
      } else {
        step_ = Step::success(winningActivation_);
      }
      return;
    case AdaptationTrial::State::idle:
    case AdaptationTrial::State::waitingForLift:
    case AdaptationTrial::State::readyToSubmit:
    case AdaptationTrial::State::observing:
    case AdaptationTrial::State::submissionFailed:
      return;
  }
}

void TouchSetupWizard::captureReleased() {
  renewGeneration();
  if (!submittedEpoch_ || step_.kind() != Step::Kind::awaitingMultiTouch) return;
  resetTrial();
  didResumeObservation_ = true;  // frames without the capture prove nothing: this pause is final
  step_ = Step::observationPaused();
}

bool TouchSetupWizard::canReportNoMultitouch() const {
  return step_.kind() == Step::Kind::awaitingMultiTouch && submittedEpoch_ && !contactsAreDown_;
}

void TouchSetupWizard::reportNoMultitouch() {
  if (!canReportNoMultitouch()) return;
  userReportedNoMultitouch_ = true;
  currentModeReportedNoResponse_ = true;
  renewGeneration();
  resetTrial();
  didResumeObservation_ = true;
  step_ = Step::observationPaused();
}

void TouchSetupWizard::resumeObservation(const std::optional<Uuid>& epoch, double at) {
  if (step_.kind() != Step::Kind::observationPaused || didResumeObservation_) return;
  if (!submittedEpoch_ || !sameEpoch(epoch, submittedEpoch_)) {
    // The input session of the write is gone: what follows would not be about that write.
    expirePausedObservation(/*keepingResult=*/false);
    return;
  }
  didResumeObservation_ = true;
  extraContactRetry_ = ExtraContactRetry::used;
  renewGeneration();
  waitingForFirstGuidedPair_ = readsInputFirst_;
  // The write settled long ago: frames count at once.
  if (startTrial(*submittedEpoch_, at, 0)) {
    step_ = Step::awaitingMultiTouch(candidateIndex_, static_cast<std::int64_t>(candidates_.size()));
  }
}

void TouchSetupWizard::expirePausedObservation(bool keepingResult) {
  if (step_.kind() != Step::Kind::observationPaused || didResumeObservation_) return;
  renewGeneration();
  resetTrial();
  didResumeObservation_ = true;
  if (!keepingResult) step_ = Step::resultUnconfirmed();
}

void TouchSetupWizard::resetForContinuation(const Continuation& continuation) {
  if (step_.kind() != Step::Kind::intro) return;
  rearmForContinuation(continuation);
}

void TouchSetupWizard::rearmForContinuation(const Continuation& continuation) {
  renewGeneration();
  userReportedNoMultitouch_ = true;
  currentModeReportedNoResponse_ = false;
  candidates_ = {continuation.plan.candidate};
  candidateIndex_ = 0;
  winningActivation_.reset();
  submittedEpoch_.reset();
  verificationEpoch_ = continuation.inputEpoch;
  continuationEpoch_ = continuation.inputEpoch;
  continuationScope_ = continuation.scope;
  resetTrial();
  multiTouchVerifier_ = IndependentTouchVerifier();
  singleTracking_ = SingleTouchTrackingVerifier();
  reusedVerifiedInput_ = false;
  receivedActiveContact_ = false;
  contactsAreDown_ = false;
  isWaitingForInitialRelease_ = false;
  isCheckingModeBeforeDisplaySelection_ = false;
  didResumeObservation_ = false;
  extraContactRetry_ = ExtraContactRetry::available;
  readsInputFirst_ = true;
}

bool TouchSetupWizard::prepareNextMode(const Continuation& continuation) {
  if (!canReportNoMultitouch()) return false;
  if (!sameEpoch(submittedEpoch_, continuation.previousObservationEpoch) ||
      continuation.inputEpoch == *submittedEpoch_) {
    return false;
  }
  // The same mode again would only repeat what the user just said does not work.
  if (hasCandidate(candidateIndex_) && continuation.plan.candidate.reportBytes() == candidateBytes(candidateIndex_)) {
    return false;
  }
  userReportedNoMultitouch_ = true;
  rearmForContinuation(continuation);
  step_ = Step::confirmSingle();
  return true;
}

bool TouchSetupWizard::canPrepareRestoredAlternative() const {
  const auto kind = step_.kind();
  return readsInputFirst_ && !submittedEpoch_ && !isSingleTouchOnly_ && !contactsAreDown_ &&
         !multiTouchVerifier_.verified() && !reusedVerifiedInput_ &&
         (kind == Step::Kind::confirmSingle || kind == Step::Kind::checkingCurrentMultitouch);
}

bool TouchSetupWizard::prepareRestoredAlternative(const Continuation& continuation,
                                                  const std::optional<Uuid>& replacingInputEpoch) {
  if (!canPrepareRestoredAlternative()) return false;
  const bool epochFits = !verificationEpoch_ || *verificationEpoch_ == continuation.inputEpoch ||
                         (replacingInputEpoch && sameEpoch(replacingInputEpoch, verificationEpoch_));
  if (!epochFits) return false;
  if (!candidates_.empty() && !(candidates_.front() == continuation.plan.candidate)) return false;
  rearmForContinuation(continuation);
  step_ = Step::confirmSingle();
  return true;
}

void TouchSetupWizard::endRestoredAlternativeRequest(bool reportedNoResponse) {
  const auto kind = step_.kind();
  if (!readsInputFirst_ || submittedEpoch_ || contactsAreDown_ ||
      (kind != Step::Kind::confirmSingle && kind != Step::Kind::checkingCurrentMultitouch)) {
    return;
  }
  renewGeneration();
  if (reportedNoResponse) {
    userReportedNoMultitouch_ = true;
    currentModeReportedNoResponse_ = true;
  }
  step_ = Step::resultUnconfirmed();
}

void TouchSetupWizard::refreshPreparedMode(const Continuation& continuation) {
  if (step_.kind() != Step::Kind::confirmSingle || !continuationEpoch_ || continuationScope_ != continuation.scope ||
      candidates_.empty() || !(candidates_.front() == continuation.plan.candidate)) {
    return;
  }
  rearmForContinuation(continuation);
}

bool TouchSetupWizard::prepareNextModeSubmission(const Uuid& epoch, const std::optional<Uuid>& idleEpoch,
                                                 bool beforeDisplaySelection) {
  if (step_.kind() != Step::Kind::confirmSingle || continuationEpoch_ != epoch || idleEpoch != epoch) return false;
  if (contactsAreDown_ || multiTouchVerifier_.verified() || reusedVerifiedInput_) return false;
  renewGeneration();
  continuationEpoch_.reset();
  continuationScope_.reset();
  isCheckingModeBeforeDisplaySelection_ = beforeDisplaySelection;
  step_ = firstCandidateStep();
  return true;
}

void TouchSetupWizard::endPreparedModeWithoutInput() {
  if (step_.kind() != Step::Kind::confirmSingle || !continuationEpoch_) return;
  renewGeneration();
  continuationEpoch_.reset();
  continuationScope_.reset();
  step_ = Step::resultUnconfirmed();
}

void TouchSetupWizard::recoverMissingTouchBeforeDisplaySelection() {
  if (!readsInputFirst_ || !canRecoverMissingTouch() || !hasUntriedModeCandidate()) return;
  isCheckingModeBeforeDisplaySelection_ = true;
  if (!canRecoverMissingTouch()) return;
  renewGeneration();
  step_ = hasUntriedModeCandidate() ? firstCandidateStep() : Step::needsManualProfile();
}

bool TouchSetupWizard::resumeModePreparation(std::span<const std::uint8_t> bytes) {
  if (!readsInputFirst_ || !canRecoverMissingTouch() || !hasUntriedModeCandidate()) return false;
  if (!std::ranges::equal(candidates_.front().reportBytes(), bytes)) return false;
  recoverMissingTouchBeforeDisplaySelection();
  if (!isCheckingModeBeforeDisplaySelection_) return false;
  const auto toSend = activationToSend();
  return toSend && std::ranges::equal(*toSend, bytes);
}

}  // namespace orvelo
