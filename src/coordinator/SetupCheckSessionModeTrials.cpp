// The setup check's trials of Device Mode candidates, as the coordinator runs them: the guards
// that keep a write from going out while a finger is down, while the capture is gone or while the
// window shows another step than the one acted on; the write and its report; a write that waited
// for capture to come back; a next mode the device layer prepared, written only at its idle
// boundary; and the fallbacks after the user says the touchscreen did not respond.
//
// The machine never calls the device layer: every call into it is followed by syncWizardStep().
// Main thread only.

#include "coordinator/SetupCheckSession.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

bool SetupCheckSession::wizardInputIsIdle(WizardIdleConditions required) const {
  if (required.noGlobalContact && host_.globalActiveContacts() != 0) return false;
  if (required.noActiveCapturedTouch && devices().hasActiveCapturedTouch()) return false;
  if (required.noWizardContact && wizardContactCount_.get() != 0) return false;
  if (required.buttonNotPressed && wizardTouchSignal_.get() == WizardTouchSignal::pressed) return false;
  if (required.targetUntouched) {
    const auto target = devices().setupCheckTarget();
    if (target && devices().hasCapturedTouch(*target)) return false;
  }
  return true;
}

bool SetupCheckSession::wizardCanStartModeCheck() const {
  return wizard_ && wizardStep_.get() == wizard_->step() && wizard_->activationToSend().has_value();
}

void SetupCheckSession::startWizardModeCheck() {
  const auto machine = wizard_;
  if (!machine || !wizardActive_.get() || wizardStep_.get() != machine->step()) return;
  if (!wizardInputIsIdle({.noGlobalContact = true, .noActiveCapturedTouch = true, .targetUntouched = true})) return;
  const auto bytes = machine->activationToSend();
  if (!bytes) return;

  if (wizardCaptureEnded_.get()) {
    logger_.info("Guided mode check requested after capture ended; reopening for fresh input");
    (void)retryWizardAfterDisplayReconnect();
    return;
  }

  std::optional<ActivationSendResult> result;
  if (machine->isCheckingModeBeforeDisplaySelection()) {
    result = devices().applyWizardActivationBeforeDisplaySelection(*bytes);
  } else {
    // A mode proven on a touchscreen that drives no display could not be used.
    if (!wizardBoundDisplayFrame(host_.currentTopology())) {
      endWizardForUnavailableTarget(false);
      return;
    }
    result = devices().applyWizardActivation(*bytes);
  }

  const bool attempted = devices().wizardModeSubmissionWasAttempted();
  publishIfChanged(wizardModeSubmissionWasAttempted_, std::optional<bool>(attempted));
  // "Confirmed" is the transport's acceptance; only the two-finger proof that follows confirms the mode.
  logger_.info("Guided touch mode write attempted: {}; confirmed by readback: {}", attempted,
               result && result->isSubmitted());

  machine->candidateSubmitted(result, devices().wizardInputEpoch(), host_.uptime());
  devices().recordWizardModeTrial(machine->trial());
  if (wizard_ != machine) return;
  if (wizardStep_.get() == machine->step()) {
    // Same step, new state (the write is now under observation): the window re-reads what it derives.
    host_.announceChange();
  } else {
    syncWizardStep();
  }
}

void SetupCheckSession::resumePreparedWizardModeCheckIfReady() {
  if (!wizardModeResumeRequest_) return;
  const auto sole = devices().soleCapturedAttachment();
  if (!sole || *sole != wizardModeResumeRequest_->attachment) {
    // Another endpoint came back: the remembered write is not for it.
    wizardModeResumeRequest_.reset();
    return;
  }
  const auto target = devices().readyWizardTarget();
  if (wizardCaptureEnded_.get() || !target || !devices().canCheckModeWithoutDisplay(*target, false)) {
    return;  // kept until the capture is really back
  }

  const auto machine = wizard_;
  if (machine && machine->canRecoverMissingTouch()) {
    if (!machine->resumeModePreparation(wizardModeResumeRequest_->reportBytes)) {
      wizardModeResumeRequest_.reset();
      return;
    }
    syncWizardStep();
    if (wizard_ != machine) {
      wizardModeResumeRequest_.reset();
      return;
    }
  }

  const auto request = std::move(*wizardModeResumeRequest_);
  wizardModeResumeRequest_.reset();
  if (machine && machine->isCheckingModeBeforeDisplaySelection() &&
      request.matches(devices().soleCapturedAttachment(), machine->activationToSend())) {
    startWizardModeCheck();
  }
}

bool SetupCheckSession::startPreparedWizardModeIfReady() {
  const auto machine = wizard_;
  if (!machine || !machine->isPreparingNextMode() || machine->multiTouchVerifier().verified() ||
      machine->reusedVerifiedInput()) {
    return false;
  }
  // From here on the frame belongs to the prepared mode, whether or not it is written now.
  if (wizardCaptureEnded_.get()) return true;
  if (!wizardInputIsIdle({.noGlobalContact = true,
                          .noActiveCapturedTouch = true,
                          .noWizardContact = true,
                          .buttonNotPressed = true})) {
    return true;
  }
  const auto idleEpoch = devices().wizardReadySerialModeEpoch();
  if (!idleEpoch) return true;

  const bool unbound = !wizardBoundDisplayFrame(host_.currentTopology());
  if (unbound) {
    const auto target = devices().readyWizardTarget();
    if (!target || !devices().canCheckModeWithoutDisplay(*target, false)) return true;
  }
  if (machine->prepareNextModeSubmission(*idleEpoch, idleEpoch, unbound)) {
    syncWizardStep();
    if (wizard_ == machine) startWizardModeCheck();
  }
  return true;
}

void SetupCheckSession::finishWizardCurrentMultitouchCheck() {
  const auto machine = wizard_;
  if (!machine || !wizardInputIsIdle({.noGlobalContact = true, .noActiveCapturedTouch = true})) return;
  machine->finishCurrentMultitouchCheck(devices().wizardInputEpoch());
  syncWizardStep();
}

bool SetupCheckSession::wizardCanTryAnotherMode() {
  const auto& machine = wizard_;
  if (!machine || machine->step().kind() != TouchSetupWizardStep::Kind::checkingCurrentMultitouch) return false;
  if (machine->contactsAreDown() || !machine->hasUntriedModeCandidate()) return false;
  if (!wizardInputIsIdle({.noGlobalContact = true, .noActiveCapturedTouch = true})) return false;
  if (wizardRecheckingInputRoute_.get() || devices().wizardHasCompetingDescriptorInput()) return false;
  return wizardBoundDisplayFrame(host_.currentTopology()).has_value();
}

void SetupCheckSession::tryWizardAlternateMode() {
  if (!wizardCanTryAnotherMode()) return;
  if (prepareRestoredWizardAlternativeIfRequested()) return;
  const auto machine = wizard_;
  if (!machine) return;
  machine->tryAnotherMode(devices().wizardInputEpoch());
  syncWizardStep();
}

bool SetupCheckSession::prepareRestoredWizardAlternativeIfRequested() {
  const bool retained = devices().wizardHasRetainedAutomaticMode();
  if (!retained && !devices().wizardHasRestoredModeAlternative()) return false;

  // The device layer holds a mode of its own: only that path may go on, or nothing does.
  const auto machine = wizard_;
  if (!machine || !machine->canPrepareRestoredAlternative()) return true;
  if (!wizardActive_.get() || wizardCaptureEnded_.get()) return true;
  if (!wizardInputIsIdle({.noGlobalContact = true,
                          .noActiveCapturedTouch = true,
                          .noWizardContact = true,
                          .buttonNotPressed = true,
                          .targetUntouched = true})) {
    return true;
  }

  auto package = host_.makeSupportPackage();
  package.userReportedNoMultitouch = true;

  std::optional<ModeCandidateSequence::Continuation> continuation;
  std::optional<Uuid> replacing;
  if (retained) {
    replacing = devices().wizardInputEpoch();
    continuation = devices().prepareNextWizardModeAfterNoResponse();
  } else {
    continuation = devices().requestWizardRestoredModeAlternative();
  }
  if (wizard_ != machine) return true;

  if (continuation && machine->prepareRestoredAlternative(*continuation, replacing)) {
    wizardFailureReport_.reset();
    wizardModeResumeRequest_.reset();
    publishIfChanged(wizardWaitingForDescriptorComparison_, false);
    if (wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
    publishIfChanged(wizardNeedsReleaseAfterExtraContact_, false);
    host_.touchPoints().set(TouchFrame{});
    devices().beginWizardInputObservation();
    renewWizardInputBaseline();
    syncWizardStep();
    (void)startPreparedWizardModeIfReady();
    return true;
  }

  // No mode is left to try: the check ends with what the device layer knows of every candidate.
  if (const auto candidates = devices().modeCandidateDiagnostics(wizardTargetAttachment_)) {
    package.updateSoleTouchscreenModeCandidates(*candidates);
  }
  wizardFailureReport_ = std::move(package);
  machine->endRestoredAlternativeRequest(true);
  devices().discardPreparedSerialMode(wizardTargetAttachment_);
  syncWizardStep();
  return true;
}

void SetupCheckSession::reportWizardCurrentMultitouchNoResponse() {
  if (!wizardActive_.get() || wizardCaptureEnded_.get()) return;
  const auto& step = wizardStep_.get();
  if (!step || step->kind() != TouchSetupWizardStep::Kind::checkingCurrentMultitouch) return;
  if (!wizardInputIsIdle({.noGlobalContact = true,
                          .noActiveCapturedTouch = true,
                          .noWizardContact = true,
                          .buttonNotPressed = true,
                          .targetUntouched = true})) {
    return;
  }
  const auto machine = wizard_;

  // A remembered element framing may be what hides the second finger: the default one first.
  if (machine && !wizardRecheckingInputRoute_.get() &&
      machine->step().kind() == TouchSetupWizardStep::Kind::checkingCurrentMultitouch &&
      wizardBoundDisplayFrame(host_.currentTopology())) {
    if (const auto epoch = devices().retryDefaultFramingAfterReportedNoResponse()) {
      machine->recheckCurrentMultitouch(*epoch);
      publishIfChanged(wizardRecheckingInputRoute_, true);
      return;
    }
  }

  if (prepareRestoredWizardAlternativeIfRequested()) return;
  if (!machine || wizard_ != machine) return;
  if (wizardCanTryAnotherMode()) {
    machine->tryAnotherMode(devices().wizardInputEpoch());
  } else {
    machine->reportCurrentMultitouchNoResponse();
  }
  syncWizardStep();
}

bool SetupCheckSession::wizardCanReportNoMultitouch() const {
  return wizardActive_.get() && !wizardCaptureEnded_.get() && wizard_ && wizard_->canReportNoMultitouch();
}

void SetupCheckSession::reportWizardNoMultitouch() {
  const auto machine = wizard_;
  if (!wizardActive_.get() || wizardCaptureEnded_.get() || !machine || !machine->canReportNoMultitouch()) return;
  if (!wizardInputIsIdle({.noGlobalContact = true,
                          .noActiveCapturedTouch = true,
                          .noWizardContact = true,
                          .buttonNotPressed = true})) {
    return;
  }

  devices().recordWizardModeNoResponse();
  auto package = host_.makeSupportPackage();
  package.userReportedNoMultitouch = true;

  const auto continuation = devices().prepareNextWizardModeAfterNoResponse();
  if (wizard_ != machine) return;
  if (continuation && machine->prepareNextMode(*continuation)) {
    // The next mode is written only once every contact was seen up under its own input epoch.
    wizardModeResumeRequest_.reset();
    wizardFailureReport_.reset();
    publishIfChanged(wizardWaitingForDescriptorComparison_, false);
    if (wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
    publishIfChanged(wizardNeedsReleaseAfterExtraContact_, false);
    wizardContactCount_.set(0);
    host_.touchPoints().set(TouchFrame{});
    devices().beginWizardInputObservation();
    renewWizardInputBaseline();
    syncWizardStep();
    return;
  }

  if (const auto candidates = devices().modeCandidateDiagnostics(wizardTargetAttachment_)) {
    package.updateSoleTouchscreenModeCandidates(*candidates);
  }
  wizardFailureReport_ = std::move(package);
  devices().discardPreparedSerialMode(wizardTargetAttachment_);
  machine->reportNoMultitouch();
  syncWizardStep();
}

}  // namespace orvelo
