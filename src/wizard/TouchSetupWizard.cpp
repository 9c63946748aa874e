// The run's lifecycle, its frame intake, the single-finger input check and the check of the mode
// already in force. The mode trial and the modes the device layer prepares are in
// TouchSetupWizardTrial.cpp.
#include "wizard/TouchSetupWizard.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvelo {
namespace {

// A point without its tip switch set is dropped before any step handler sees it.
bool isActive(const TouchPoint& point) { return point.tipSwitch; }

}  // namespace

std::shared_ptr<TouchSetupWizard> TouchSetupWizard::create(bool isMultiTouch,
                                                           std::vector<ActivationCandidate> candidates,
                                                           bool singleTouchOnly) {
  // make_shared needs a public constructor, which is why the constructor is declared public beside
  // this factory.
  return std::make_shared<TouchSetupWizard>(isMultiTouch, std::move(candidates), singleTouchOnly);
}

// The run starts in intro carrying isMultiTouch; readsInputFirst_ and every epoch stay unset until
// begin.
TouchSetupWizard::TouchSetupWizard(bool isMultiTouch, std::vector<ActivationCandidate> candidates,
                                   bool singleTouchOnly)
    : step_(Step::intro(isMultiTouch)),
      isMultiTouch_(isMultiTouch),
      isSingleTouchOnly_(singleTouchOnly),
      candidates_(std::move(candidates)) {}

void TouchSetupWizard::begin(bool readInputFirst, bool contactsAlreadyDown) {
  // Acts only from intro, so a repeated begin changes nothing.
  if (step_.kind() != Step::Kind::intro) return;
  renewGeneration();
  readsInputFirst_ = readInputFirst;
  // Only a run that reads input first waits for the fingers to lift; until then observeInputCheck
  // drops every frame that has a contact.
  isWaitingForInitialRelease_ = readInputFirst && contactsAlreadyDown;
  // Reading input first, an already multi-touch screen or a single-touch-only check all start with
  // the single-finger check; only a mode-first run of a screen not known to be multi-touch goes to
  // the mode trial.
  if (readInputFirst || isMultiTouch_ || isSingleTouchOnly_) {
    step_ = Step::confirmSingle();
  } else {
    // With no candidates a mode-first run has nothing to write and ends in needsManualProfile at
    // once.
    step_ = candidates_.empty() ? Step::needsManualProfile() : firstCandidateStep();
  }
}

// Clears all run evidence and flags but keeps candidates_, isMultiTouch_, isSingleTouchOnly_ and
// readsInputFirst_; the next begin sets readsInputFirst_ again.
void TouchSetupWizard::retry() {
  endedIncompleteInputCheck_ = false;
  // Follow-ups the coordinator scheduled for the abandoned run go stale.
  renewGeneration();
  // Dropping the continuation epoch lets observe accept frames of any epoch again.
  continuationEpoch_.reset();
  continuationScope_.reset();
  winningActivation_.reset();
  submittedEpoch_.reset();
  verificationEpoch_.reset();
  reusedVerifiedInput_ = false;
  waitingForFirstGuidedPair_ = false;
  didResumeObservation_ = false;
  isCheckingModeBeforeDisplaySelection_ = false;
  isWaitingForInitialRelease_ = false;
  receivedActiveContact_ = false;
  contactsAreDown_ = false;
  userReportedNoMultitouch_ = false;
  currentModeReportedNoResponse_ = false;
  extraContactRetry_ = ExtraContactRetry::available;
  candidateIndex_ = 0;
  multiTouchVerifier_ = IndependentTouchVerifier();
  singleTracking_ = SingleTouchTrackingVerifier();
  resetTrial();
  step_ = Step::intro(isMultiTouch_);
}

// Moves the evidence to a new input epoch: the proof, reused input, both verifiers, contact flags
// and trial are reset, while the step, generation, submitted epoch and candidate index stay.
void TouchSetupWizard::startVerificationEpoch(const std::optional<Uuid>& epoch) {
  verificationEpoch_ = epoch;
  winningActivation_.reset();
  reusedVerifiedInput_ = false;
  multiTouchVerifier_ = IndependentTouchVerifier();
  singleTracking_ = SingleTouchTrackingVerifier();
  receivedActiveContact_ = false;
  contactsAreDown_ = false;
  resetTrial();
}

bool TouchSetupWizard::hasCandidate(std::int64_t index) const {
  // Negative indices are rejected before the cast, so the unsigned comparison cannot wrap: with 3
  // candidates, -1 fails the first test and 3 the second.
  return index >= 0 && static_cast<std::uint64_t>(index) < candidates_.size();
}

TouchSetupWizard::Step TouchSetupWizard::firstCandidateStep() const {
  return Step::awaitingMultiTouch(0, static_cast<std::int64_t>(candidates_.size()));
}

void TouchSetupWizard::observe(const TouchFrame& points, const std::optional<Uuid>& epoch, double at) {
  // While a prepared mode waits, a frame of any other epoch, or one with no epoch, is dropped
  // before any step sees it.
  if (continuationEpoch_ && !sameEpoch(epoch, continuationEpoch_)) return;

  // Lifted points carry no evidence. The coordinator usually passes active contacts only, so the
  // frame is copied only when it holds a lifted point.
  TouchFrame filtered;
  // Example: one active and one lifted point fail all_of, so filtered holds only the active one;
  // an empty frame passes all_of and is used as is.
  const bool allActive = std::all_of(points.begin(), points.end(), isActive);
  if (!allActive) std::copy_if(points.begin(), points.end(), std::back_inserter(filtered), isActive);
  const TouchFrame& active = allActive ? points : filtered;

  // Only the three steps that gather evidence take frames; the others ignore them.
  switch (step_.kind()) {
    case Step::Kind::awaitingMultiTouch:
      // The index comes from the step's payload, which exists because the kind was just matched.
      observeTrial(active, epoch, at, step_.get<Step::AwaitingMultiTouch>()->candidateIndex);
      return;
    case Step::Kind::confirmSingle:
      observeInputCheck(active, epoch);
      return;
    case Step::Kind::checkingCurrentMultitouch:
      observeCurrentMode(active, epoch);
      return;
    case Step::Kind::intro:
    case Step::Kind::success:
    case Step::Kind::observationPaused:
    case Step::Kind::submissionFailed:
    case Step::Kind::targetDisplayUnavailable:
    case Step::Kind::resultUnconfirmed:
    case Step::Kind::singleTouchSuccess:
    case Step::Kind::needsManualProfile:
      return;
  }
}

void TouchSetupWizard::observeInputCheck(std::span<const TouchPoint> active, const std::optional<Uuid>& epoch) {
  // Once evidence belongs to an epoch, a frame without one cannot be attributed and is dropped.
  if (verificationEpoch_ && !epoch) return;
  // A frame of a newer input session: what the older one showed no longer describes the device.
  if (epoch && !sameEpoch(epoch, verificationEpoch_)) startVerificationEpoch(epoch);
  if (isWaitingForInitialRelease_) {
    if (!active.empty()) return;
    isWaitingForInitialRelease_ = false;  // this all-up frame is the first one counted
  }
  // A single-touch-only check never feeds the two-contact verifier.
  if (!isSingleTouchOnly_) multiTouchVerifier_.observe(active);
  // The continue and end checks refuse while this is true, so every decision waits for an all-up
  // frame.
  contactsAreDown_ = !active.empty();
  // A contact counts as received only with both coordinates within kMaxCoordinate; an out-of-range
  // point still sets contactsAreDown_ but not receivedActiveContact_.
  if (std::any_of(active.begin(), active.end(), [](const TouchPoint& point) {
        return point.x <= TouchPoint::kMaxCoordinate && point.y <= TouchPoint::kMaxCoordinate;
      })) {
    receivedActiveContact_ = true;
  }
  singleTracking_.observe(active);
}

void TouchSetupWizard::observeCurrentMode(std::span<const TouchPoint> active, const std::optional<Uuid>& epoch) {
  // Unlike the input check, a frame of another epoch does not restart the evidence; it is dropped
  // until recheckCurrentMultitouch sets the new epoch.
  if (!sameEpoch(epoch, verificationEpoch_)) return;
  contactsAreDown_ = !active.empty();
  multiTouchVerifier_.observe(active);
  // The proof may arrive while fingers are down; success comes on the first all-up frame after it,
  // with no bytes because no candidate was written.
  if (multiTouchVerifier_.verified() && active.empty()) step_ = Step::success(std::nullopt);
}

void TouchSetupWizard::reuseVerifiedInput(const Uuid& epoch, bool multitouch) {
  if (!readsInputFirst_ || step_.kind() != Step::Kind::confirmSingle || isWaitingForInitialRelease_) return;
  // While a prepared mode waits, evidence from another epoch does not belong to it.
  if (continuationEpoch_ && *continuationEpoch_ != epoch) return;
  // The epoch is restarted before the evidence is recorded, so the reset cannot wipe it.
  if (!sameEpoch(verificationEpoch_, epoch)) startVerificationEpoch(epoch);
  receivedActiveContact_ = true;
  // With multitouch true on a single-touch-only check, only receivedActiveContact_ changes.
  if (multitouch && !isSingleTouchOnly_) reusedVerifiedInput_ = true;
  if (!multitouch) singleTracking_ = SingleTouchTrackingVerifier::alreadyVerified();
}

bool TouchSetupWizard::singleTrackingConfirmed() const {
  if (singleTracking_.verified()) return true;
  // A sweep long enough but not yet lifted counts too; the lift itself is asked for separately.
  const auto& bounds = singleTracking_.bounds();
  // Example: a sweep from x 1000 to x 4500 gives maxX - minX = 3500, which meets a 3000 sweep once
  // enough frames were seen, even with the finger still down; either axis suffices, and absent
  // bounds give false.
  return bounds && singleTracking_.frames() >= SingleTouchTrackingVerifier::kRequiredFrames &&
         (bounds->maxX - bounds->minX >= SingleTouchTrackingVerifier::kRequiredSweep ||
          bounds->maxY - bounds->minY >= SingleTouchTrackingVerifier::kRequiredSweep);
}

bool TouchSetupWizard::canContinueFromInputCheck() const {
  // Never while a contact is down, so a finger mid-sweep cannot advance the step.
  if (contactsAreDown_) return false;
  // When input is not read first, only single-finger tracking lets the check pass.
  if (!readsInputFirst_) return singleTrackingConfirmed();
  return singleTrackingConfirmed() || reusedVerifiedInput_ || multiTouchVerifier_.verified() ||
         trial_.state() == AdaptationTrial::State::verifiedForSession;
}

bool TouchSetupWizard::canContinueFromInputCheck(const std::optional<Uuid>& epoch) const {
  // An absent epoch never passes, even when no verification epoch exists.
  return epoch && sameEpoch(epoch, verificationEpoch_) && canContinueFromInputCheck();
}

bool TouchSetupWizard::canEndIncompleteInputCheck() const {
  // Input arrived and has lifted, yet none of the continue conditions holds.
  return readsInputFirst_ && !continuationEpoch_ && step_.kind() == Step::Kind::confirmSingle &&
         receivedActiveContact_ && !contactsAreDown_ && !canContinueFromInputCheck();
}

bool TouchSetupWizard::canRecoverMissingTouch() const {
  // The opposite case: no in-range contact ever counted, nothing is down, no release is awaited
  // and no candidate was written.
  return step_.kind() == Step::Kind::confirmSingle && !continuationEpoch_ && !isWaitingForInitialRelease_ &&
         !contactsAreDown_ && !receivedActiveContact_ && !submittedEpoch_;
}

bool TouchSetupWizard::hasUntriedModeCandidate() const {
  // A set submittedEpoch_ means a candidate was written, so this is false even when later
  // candidates remain.
  return !isSingleTouchOnly_ && !candidates_.empty() && !submittedEpoch_;
}

void TouchSetupWizard::finishConfirm(const std::optional<Uuid>& epoch) {
  // An absent epoch passes the epoch test only when verificationEpoch_ is also absent.
  if (step_.kind() != Step::Kind::confirmSingle || !canContinueFromInputCheck() ||
      !sameEpoch(epoch, verificationEpoch_)) {
    return;
  }
  const bool proven = multiTouchProven();
  if (readsInputFirst_ && !isSingleTouchOnly_ && !submittedEpoch_) {
    // Input works and no mode was written: prove multi-touch on the mode in force next.
    step_ = proven ? Step::success(winningActivation_) : Step::checkingCurrentMultitouch();
    return;
  }
  // Here a candidate was written, the check is single-touch-only or input was not read first:
  // without two-contact proof or a session-verified trial, only single touch is reported.
  if (isSingleTouchOnly_ || (!proven && trial_.state() != AdaptationTrial::State::verifiedForSession)) {
    step_ = Step::singleTouchSuccess();
  } else {
    step_ = Step::success(winningActivation_);
  }
}

void TouchSetupWizard::recoverMissingTouch(bool allowModeChange) {
  if (!canRecoverMissingTouch()) return;
  // The step changes, so the generation is renewed first.
  renewGeneration();
  // Example: allowModeChange with two candidates and none written gives awaitingMultiTouch(0, 2);
  // without allowModeChange it gives needsManualProfile.
  step_ = allowModeChange && hasUntriedModeCandidate() ? firstCandidateStep() : Step::needsManualProfile();
}

bool TouchSetupWizard::endIncompleteInputCheck() {
  if (!canEndIncompleteInputCheck()) return false;
  // Readable through endedIncompleteInputCheck(), telling this end from other ways into
  // resultUnconfirmed.
  endedIncompleteInputCheck_ = true;
  renewGeneration();
  step_ = Step::resultUnconfirmed();
  return true;
}

bool TouchSetupWizard::endWithManualProfile() {
  // Shares the guard of recoverMissingTouch but never tries a mode.
  if (!canRecoverMissingTouch()) return false;
  renewGeneration();
  step_ = Step::needsManualProfile();
  return true;
}

bool TouchSetupWizard::refuseResult(bool displayGone) {
  // The new step is no success, so a second call returns false and the refused result cannot be
  // committed again.
  if (step_.kind() != Step::Kind::success && step_.kind() != Step::Kind::singleTouchSuccess) return false;
  renewGeneration();
  step_ = displayGone ? Step::targetDisplayUnavailable() : Step::resultUnconfirmed();
  return true;
}

void TouchSetupWizard::acceptVerifiedCurrentMultitouch(const Uuid& epoch) {
  if (step_.kind() != Step::Kind::checkingCurrentMultitouch || isSingleTouchOnly_) return;
  // The device layer's epoch is taken as the evidence epoch without comparing it to the current
  // one.
  verificationEpoch_ = epoch;
  step_ = Step::success(std::nullopt);
}

void TouchSetupWizard::recheckCurrentMultitouch(const Uuid& epoch) {
  if (step_.kind() != Step::Kind::checkingCurrentMultitouch) return;
  renewGeneration();
  // From now on observeCurrentMode drops frames of the old epoch.
  verificationEpoch_ = epoch;
  // Armed at once: the coordinator rechecks only when no contact is down.
  multiTouchVerifier_ = IndependentTouchVerifier();
  multiTouchVerifier_.observe(TouchFrame{});
}

void TouchSetupWizard::finishCurrentMultitouchCheck(const std::optional<Uuid>& epoch) {
  // Settles for single touch only with the epoch matching and nothing down.
  if (step_.kind() != Step::Kind::checkingCurrentMultitouch || !sameEpoch(epoch, verificationEpoch_) ||
      contactsAreDown_) {
    return;
  }
  step_ = Step::singleTouchSuccess();
}

void TouchSetupWizard::tryAnotherMode(const std::optional<Uuid>& epoch) {
  // Leaves the check of the mode in force for candidate 0, only while no candidate was written and
  // no contact is down.
  if (step_.kind() != Step::Kind::checkingCurrentMultitouch || contactsAreDown_ || !hasUntriedModeCandidate() ||
      !sameEpoch(epoch, verificationEpoch_)) {
    return;
  }
  renewGeneration();
  step_ = firstCandidateStep();
}

void TouchSetupWizard::reportCurrentMultitouchNoResponse() {
  // Unlike the other check operations here, no epoch is compared; only the step and the lift are
  // required.
  if (step_.kind() != Step::Kind::checkingCurrentMultitouch || contactsAreDown_) return;
  userReportedNoMultitouch_ = true;
  currentModeReportedNoResponse_ = true;
  renewGeneration();
  step_ = Step::resultUnconfirmed();
}

}  // namespace orvelo
