// The setup check's trials of Device Mode candidates, as the coordinator runs them: the guards
// that keep a write from going out while a finger is down, while the capture is gone or while the
// window shows another step than the one acted on; the write and its report; a write that waited
// for capture to come back; a next mode the device layer prepared, written only at its idle
// boundary; and the fallbacks after the user says the touchscreen did not respond.
//
// The machine never calls the device layer: every call into it is followed by syncWizardStep().
// Main thread only.

#include "coordinator/HIDManager.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

bool HIDManager::wizardInputIsIdle(WizardIdleConditions required) const {
  if (required.noGlobalContact && contactTracker_.globalActiveContacts() != 0) return false;
  if (required.noActiveCapturedTouch && deviceConnection_->hasActiveCapturedTouch()) return false;
  if (required.noWizardContact && wizardContactCount_.get() != 0) return false;
  if (required.buttonNotPressed && wizardTouchSignal_.get() == WizardTouchSignal::pressed) return false;
  if (required.targetUntouched) {
    const auto target = deviceConnection_->runtime().wizardTargetKey();
    if (target && deviceConnection_->hasCapturedTouch(*target)) return false;
  }
  return true;
}

bool HIDManager::wizardCanStartModeCheck() const {
  return wizard_ && wizardStep_.get() == wizard_->step() && wizard_->activationToSend().has_value();
}

void HIDManager::startWizardModeCheck() {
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
    result = deviceConnection_->applyWizardActivationBeforeDisplaySelection(*bytes);
  } else {
    // A mode proven on a touchscreen that drives no display could not be used.
    if (!wizardBoundDisplayFrame(currentTopology())) {
      endWizardForUnavailableTarget(false);
      return;
    }
    result = deviceConnection_->applyWizardActivation(*bytes);
  }

  const bool attempted = deviceConnection_->wizardModeSubmissionWasAttempted();
  publishIfChanged(wizardModeSubmissionWasAttempted_, std::optional<bool>(attempted));
  // "Confirmed" is the transport's acceptance; only the two-finger proof that follows confirms the mode.
  logger_.info("Guided touch mode write attempted: {}; confirmed by readback: {}", attempted,
               result && result->isSubmitted());

  machine->candidateSubmitted(result, deviceConnection_->wizardInputEpoch(), services_.clock->uptime());
  deviceConnection_->recordWizardModeTrial(machine->trial());
  if (wizard_ != machine) return;
  if (wizardStep_.get() == machine->step()) {
    // Same step, new state (the write is now under observation): the window re-reads what it derives.
    objectWillChange_.emit();
  } else {
    syncWizardStep();
  }
}

void HIDManager::resumePreparedWizardModeCheckIfReady() {
  if (!wizardModeResumeRequest_) return;
  const auto sole = deviceConnection_->soleCapturedAttachment();
  if (!sole || *sole != wizardModeResumeRequest_->attachment) {
    // Another endpoint came back: the remembered write is not for it.
    wizardModeResumeRequest_.reset();
    return;
  }
  const auto target = deviceConnection_->readyWizardTarget();
  if (wizardCaptureEnded_.get() || !target || !deviceConnection_->canCheckModeWithoutDisplay(*target, false)) {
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
      request.matches(deviceConnection_->soleCapturedAttachment(), machine->activationToSend())) {
    startWizardModeCheck();
  }
}

bool HIDManager::startPreparedWizardModeIfReady() {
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
  const auto idleEpoch = deviceConnection_->wizardReadySerialModeEpoch();
  if (!idleEpoch) return true;

  const bool unbound = !wizardBoundDisplayFrame(currentTopology());
  if (unbound) {
    const auto target = deviceConnection_->readyWizardTarget();
    if (!target || !deviceConnection_->canCheckModeWithoutDisplay(*target, false)) return true;
  }
  if (machine->prepareNextModeSubmission(*idleEpoch, idleEpoch, unbound)) {
    syncWizardStep();
    if (wizard_ == machine) startWizardModeCheck();
  }
  return true;
}

void HIDManager::finishWizardCurrentMultitouchCheck() {
  const auto machine = wizard_;
  if (!machine || !wizardInputIsIdle({.noGlobalContact = true, .noActiveCapturedTouch = true})) return;
  machine->finishCurrentMultitouchCheck(deviceConnection_->wizardInputEpoch());
  syncWizardStep();
}

bool HIDManager::wizardCanTryAnotherMode() {
  const auto& machine = wizard_;
  if (!machine || machine->step().kind() != TouchSetupWizardStep::Kind::checkingCurrentMultitouch) return false;
  if (machine->contactsAreDown() || !machine->hasUntriedModeCandidate()) return false;
  if (!wizardInputIsIdle({.noGlobalContact = true, .noActiveCapturedTouch = true})) return false;
  if (wizardRecheckingInputRoute_.get() || deviceConnection_->wizardHasCompetingDescriptorInput()) return false;
  return wizardBoundDisplayFrame(currentTopology()).has_value();
}

void HIDManager::tryWizardAlternateMode() {
  if (!wizardCanTryAnotherMode()) return;
  if (prepareRestoredWizardAlternativeIfRequested()) return;
  const auto machine = wizard_;
  if (!machine) return;
  machine->tryAnotherMode(deviceConnection_->wizardInputEpoch());
  syncWizardStep();
}

bool HIDManager::prepareRestoredWizardAlternativeIfRequested() {
  const bool retained = deviceConnection_->wizardHasRetainedAutomaticMode();
  if (!retained && !deviceConnection_->wizardHasRestoredModeAlternative()) return false;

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

  auto package = makeSupportPackage();
  package.userReportedNoMultitouch = true;

  std::optional<ModeCandidateSequence::Continuation> continuation;
  std::optional<Uuid> replacing;
  if (retained) {
    replacing = deviceConnection_->wizardInputEpoch();
    continuation = deviceConnection_->prepareNextWizardModeAfterNoResponse();
  } else {
    continuation = deviceConnection_->requestWizardRestoredModeAlternative();
  }
  if (wizard_ != machine) return true;

  if (continuation && machine->prepareRestoredAlternative(*continuation, replacing)) {
    wizardFailureReport_.reset();
    wizardModeResumeRequest_.reset();
    publishIfChanged(wizardWaitingForDescriptorComparison_, false);
    if (wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
    publishIfChanged(wizardNeedsReleaseAfterExtraContact_, false);
    touchPoints_.set(TouchFrame{});
    deviceConnection_->beginWizardInputObservation();
    renewWizardInputBaseline();
    syncWizardStep();
    (void)startPreparedWizardModeIfReady();
    return true;
  }

  // No mode is left to try: the check ends with what the device layer knows of every candidate.
  if (const auto candidates = deviceConnection_->modeCandidateDiagnostics(wizardTargetAttachment_)) {
    package.updateSoleTouchscreenModeCandidates(*candidates);
  }
  wizardFailureReport_ = std::move(package);
  machine->endRestoredAlternativeRequest(true);
  deviceConnection_->discardPreparedSerialMode(wizardTargetAttachment_);
  syncWizardStep();
  return true;
}

void HIDManager::reportWizardCurrentMultitouchNoResponse() {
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
      wizardBoundDisplayFrame(currentTopology())) {
    if (const auto epoch = deviceConnection_->retryDefaultFramingAfterReportedNoResponse()) {
      machine->recheckCurrentMultitouch(*epoch);
      publishIfChanged(wizardRecheckingInputRoute_, true);
      return;
    }
  }

  if (prepareRestoredWizardAlternativeIfRequested()) return;
  if (!machine || wizard_ != machine) return;
  if (wizardCanTryAnotherMode()) {
    machine->tryAnotherMode(deviceConnection_->wizardInputEpoch());
  } else {
    machine->reportCurrentMultitouchNoResponse();
  }
  syncWizardStep();
}

bool HIDManager::wizardCanReportNoMultitouch() const {
  return wizardActive_.get() && !wizardCaptureEnded_.get() && wizard_ && wizard_->canReportNoMultitouch();
}

void HIDManager::reportWizardNoMultitouch() {
  const auto machine = wizard_;
  if (!wizardActive_.get() || wizardCaptureEnded_.get() || !machine || !machine->canReportNoMultitouch()) return;
  if (!wizardInputIsIdle({.noGlobalContact = true,
                          .noActiveCapturedTouch = true,
                          .noWizardContact = true,
                          .buttonNotPressed = true})) {
    return;
  }

  deviceConnection_->recordWizardModeNoResponse();
  auto package = makeSupportPackage();
  package.userReportedNoMultitouch = true;

  const auto continuation = deviceConnection_->prepareNextWizardModeAfterNoResponse();
  if (wizard_ != machine) return;
  if (continuation && machine->prepareNextMode(*continuation)) {
    // The next mode is written only once every contact was seen up under its own input epoch.
    wizardModeResumeRequest_.reset();
    wizardFailureReport_.reset();
    publishIfChanged(wizardWaitingForDescriptorComparison_, false);
    if (wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
    publishIfChanged(wizardNeedsReleaseAfterExtraContact_, false);
    wizardContactCount_.set(0);
    touchPoints_.set(TouchFrame{});
    deviceConnection_->beginWizardInputObservation();
    renewWizardInputBaseline();
    syncWizardStep();
    return;
  }

  if (const auto candidates = deviceConnection_->modeCandidateDiagnostics(wizardTargetAttachment_)) {
    package.updateSoleTouchscreenModeCandidates(*candidates);
  }
  wizardFailureReport_ = std::move(package);
  deviceConnection_->discardPreparedSerialMode(wizardTargetAttachment_);
  machine->reportNoMultitouch();
  syncWizardStep();
}

}  // namespace orvelo
