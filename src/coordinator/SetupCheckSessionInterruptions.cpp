// What the setup check does when it loses what it needs while it runs: the exclusive capture of
// the touchscreen (the endpoint stays), the display the touchscreen drives, or the touchscreen
// itself; the one resume of a mode trial whose observation paused; when the user may continue;
// and how the check restarts once capture or the display is back, carrying a pending mode write
// over the restart only when it names the endpoint that is captured or requestable now.
//
// Main thread only. Nothing here runs on a timer: it moves on device callbacks, display changes
// and the user's actions.

#include "coordinator/SetupCheckSession.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

namespace {

using InterruptionStepKind = TouchSetupWizardStep::Kind;

bool interruptionStepIs(const std::optional<TouchSetupWizardStep>& step, InterruptionStepKind kind) {
  return step && step->kind() == kind;
}

}  // namespace

void SetupCheckSession::pauseWizardForReleasedCapture() {
  if (!wizardActive_.get()) return;
  wizardCaptureEnded_.set(true);
  const auto machine = wizard_;
  if (machine) machine->captureReleased();
  if (machine && machine->step().kind() == InterruptionStepKind::observationPaused) {
    syncWizardStep();
  } else {
    restoreInputAfterWizardFailure();
  }
}

void SetupCheckSession::endWizardForUnavailableTarget(bool controllerDisconnected) {
  wizardTouchControllerDisconnected_ = controllerDisconnected;
  if (!controllerDisconnected) {
    // Remembered so that the check can restart by itself when this very display returns.
    const auto& bindings = host_.screenBindings();
    if (bindings.size() == 1 && bindings.front().target) {
      if (const auto* stable = bindings.front().target->asStable()) {
        wizardInterruptedDisplayBinding_ = WizardInterruptedDisplayBinding{bindings.front().id, stable->identity};
      }
    }
  }
  publishIfChanged(wizardStep_, std::optional(TouchSetupWizardStep::targetDisplayUnavailable()));
  publishIfChanged(wizardWaitingForDescriptorComparison_, false);
  restoreInputAfterWizardFailure();
}

bool SetupCheckSession::wizardCanResumeObservation() const {
  return wizard_ && wizard_->step().kind() == InterruptionStepKind::observationPaused &&
         !wizard_->didResumeObservation();
}

void SetupCheckSession::resumeWizardObservation() {
  const auto machine = wizard_;
  if (!machine || !wizardCanResumeObservation()) return;
  if (!machine->isCheckingModeBeforeDisplaySelection()) {
    const auto topology = host_.currentTopology();
    if (!wizardBoundDisplayFrame(topology)) {
      wizardDisplayTopologyDidChange(topology);
      return;
    }
  }
  machine->resumeObservation(devices().wizardInputEpoch(), host_.uptime());
  devices().recordWizardModeTrial(machine->trial());
  syncWizardStep();
}

bool SetupCheckSession::wizardWaitingToContinue() const {
  if (!wizardActive_.get()) return false;
  if (wizardRecovery_.get() == SupportDiagnosticPackage::TouchCheckRecovery::originalModeUnconfirmed) return false;
  if (wizard_ && wizard_->readsInputFirst() && wizard_->step().kind() == InterruptionStepKind::observationPaused &&
      !wizard_->currentModeReportedNoResponse()) {
    return true;
  }
  if (!wizardCaptureEnded_.get()) return false;
  const auto& step = wizardStep_.get();
  if (!step) return false;
  switch (step->kind()) {
    case InterruptionStepKind::awaitingMultiTouch:
      return wizardCanStartModeCheck();
    case InterruptionStepKind::checkingCurrentMultitouch:
    case InterruptionStepKind::confirmSingle:
      return true;
    case InterruptionStepKind::intro:
    case InterruptionStepKind::success:
    case InterruptionStepKind::observationPaused:
    case InterruptionStepKind::submissionFailed:
    case InterruptionStepKind::targetDisplayUnavailable:
    case InterruptionStepKind::resultUnconfirmed:
    case InterruptionStepKind::singleTouchSuccess:
    case InterruptionStepKind::needsManualProfile:
      return false;
  }
  return false;
}

bool SetupCheckSession::wizardCanContinueWaitingCheck() {
  if (!wizardWaitingToContinue()) return false;
  return (!wizardCaptureEnded_.get() && wizardCanResumeObservation()) || wizardCanRetryAfterDisplayReconnect();
}

bool SetupCheckSession::continueWizardWaitingCheck() {
  if (!wizardCanContinueWaitingCheck()) return false;
  if (!wizardCaptureEnded_.get() && wizardCanResumeObservation()) {
    resumeWizardObservation();
    return !wizard_ || wizard_->step().kind() != InterruptionStepKind::observationPaused;
  }
  return retryWizardAfterDisplayReconnect();
}

bool SetupCheckSession::wizardCanRetryAfterDisplayReconnect() {
  const auto& step = wizardStep_.get();
  const bool displayLoss = interruptionStepIs(step, InterruptionStepKind::targetDisplayUnavailable) ||
                           (interruptionStepIs(step, InterruptionStepKind::needsManualProfile) &&
                            wizardModeCheckNeedsDisplay_);
  // A pause after the one resume (or with no machine left to resume) ends the observation for good.
  const bool secondPause = interruptionStepIs(step, InterruptionStepKind::observationPaused) &&
                           (!wizard_ || wizard_->step().kind() != InterruptionStepKind::observationPaused ||
                            wizard_->didResumeObservation());

  if (!wizardActive_.get() || !canStartWizardInputCheck()) return false;
  if (host_.inputPermissionBlocks()) return false;

  const bool reopensCapture = wizardCaptureEnded_.get() || secondPause;
  const auto connected = devices().connectedDeviceCount();
  if (reopensCapture && connected == 0) {
    // Only a single endpoint can be asked for without making the user choose by touch.
    return !devices().captureSelectionRunning() && devices().requestableAttachment() &&
           !devices().hasSelectableReleasedEndpoints();
  }
  if (connected != 1) return false;
  if (wizardTouchControllerDisconnected_) return true;
  if (reopensCapture) return true;
  if (!displayLoss) return false;
  return wizardBoundDisplayFrame(host_.currentTopology()).has_value();
}

bool SetupCheckSession::retryWizardAfterDisplayReconnect() {
  if (!wizardCanRetryAfterDisplayReconnect()) return false;

  // A write that was due before the display choice resumes after the restart, but only on the
  // endpoint it was meant for.
  if (const auto machine = wizard_; machine && machine->isCheckingModeBeforeDisplaySelection() &&
                                    wizardTargetAttachment_) {
    if (auto bytes = machine->activationToSend()) {
      auto current = devices().soleCapturedAttachment();
      if (!current && !devices().captureSelectionRunning()) current = devices().requestableAttachment();
      if (current && *current == *wizardTargetAttachment_) {
        wizardModeResumeRequest_ = WizardModeResumeRequest{*current, std::move(*bytes)};
      }
    }
  }

  if (devices().connectedDeviceCount() != 1) {
    wizardRetryAttachment_.reset();
    if (!devices().captureSelectionRunning()) wizardRetryAttachment_ = devices().requestableAttachment();
    (void)host_.refreshPointerTarget();
    devices().requestCapture();
    // The connect handling retries once that endpoint is the sole captured one.
    if (devices().connectedDeviceCount() != 1 || !canStartWizardInputCheck()) return false;
  }

  auto resume = std::move(wizardModeResumeRequest_);
  prepareWizard();
  wizardModeResumeRequest_ = std::move(resume);
  (void)beginWizard();
  return true;
}

void SetupCheckSession::wizardDisplayTopologyDidChange(const DisplayTopology& topology) {
  if (!wizardActive_.get()) return;
  // A write waits to reopen capture; it checks the display itself when it goes out.
  if (wizardCaptureEnded_.get() && wizardCanStartModeCheck()) return;

  if (!wizardBoundDisplayFrame(topology)) {
    if (wizard_ && wizard_->isCheckingModeBeforeDisplaySelection()) return;
    const auto& step = wizardStep_.get();
    if (!step) return;
    switch (step->kind()) {
      case InterruptionStepKind::awaitingMultiTouch:
      case InterruptionStepKind::checkingCurrentMultitouch:
        break;
      case InterruptionStepKind::observationPaused:
        if (!wizardCanResumeObservation()) return;
        break;
      case InterruptionStepKind::intro:
      case InterruptionStepKind::success:
      case InterruptionStepKind::submissionFailed:
      case InterruptionStepKind::targetDisplayUnavailable:
      case InterruptionStepKind::resultUnconfirmed:
      case InterruptionStepKind::confirmSingle:  // the display choice asks for a display there
      case InterruptionStepKind::singleTouchSuccess:
      case InterruptionStepKind::needsManualProfile:
        return;
    }
    endWizardForUnavailableTarget(false);
    return;
  }

  if (wizardTouchControllerDisconnected_ || wizardCaptureEnded_.get()) return;
  if (!wizardInterruptedDisplayBinding_ || !wizardCanRetryAfterDisplayReconnect()) return;
  const auto binding = *wizardInterruptedDisplayBinding_;
  const auto route = host_.sourceRoute(binding.controller, topology);
  if (!route || route->target != TouchscreenDisplayTarget::stable(binding.display)) return;
  // The touchscreen drives the display it was checked on again: its verified input still holds.
  prepareWizard();
  (void)beginWizard(true);
}

}  // namespace orvelo
