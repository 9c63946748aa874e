// The setup check's single-finger input check and its recovery when no touch arrives: when the
// check may continue and how it is confirmed once a display is bound; touch seen on a hybrid
// report, by an alternate parser or on the companion mouse button turned into evidence for the
// machine; and the recovery ladder (listener refreshed once, an alternate element framing or
// descriptor candidate, the end of a guided descriptor comparison, then the machine's own
// recovery), each stage leaving its evidence for the support package.
//
// Main thread only. The hybrid preview and alternate-touch callbacks hop once to the main queue;
// the hop holds the coordinator weakly and drops its work when the run, the machine, its
// generation, the sole target or the target's input epoch changed meanwhile.

#include "coordinator/HIDManager.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {
namespace {

using InputCheckEvidence = SupportDiagnosticPackage::MissingTouchEvidence;
using InputCheckStep = TouchSetupWizardStep::Kind;

// Why no touch arrived since `baseline`, within one input epoch: element callbacks or reports
// mean the device talks but no parser found a contact; rejected reports alone mean only input
// older than the epoch came in.
InputCheckEvidence inputCheckClassify(const DeviceConnection::WizardInputActivity& baseline,
                                      const DeviceConnection::WizardInputActivity& current) {
  if (current.callbacks != baseline.callbacks || current.reports != baseline.reports) {
    return InputCheckEvidence::hidActivityWithoutContact;
  }
  if (current.rejected != baseline.rejected) return InputCheckEvidence::staleHIDActivityOnly;
  return InputCheckEvidence::noHIDActivity;
}

}  // namespace

// ---- Questions ----

bool HIDManager::wizardCanContinueInputCheck() const {
  if (!wizard_) return false;
  if (wizard_->isPreparingNextMode() && !wizard_->multiTouchVerifier().verified() && !wizard_->reusedVerifiedInput()) {
    return false;
  }
  if (wizardUsesHybridDisplayEvidence_) {
    // The check was accepted on a hybrid release: it holds only while the layer still vouches for it.
    const auto target = deviceConnection_->readyWizardTarget();
    if (!target || !deviceConnection_->verifiedHybridRelease(*target)) return false;
  }
  return wizard_->canContinueFromInputCheck(deviceConnection_->wizardInputEpoch());
}

bool HIDManager::wizardCanRecoverMissingTouch() const {
  return !inputPermissionDenied_.get() && !inputPermissionRetry_.blocksCapture &&
         deviceConnection_->wizardInputEpoch().has_value() && wizard_ &&
         (wizard_->canRecoverMissingTouch() || wizard_->isPreparingNextMode());
}

std::optional<SupportDiagnosticPackage::MissingTouchEvidence> HIDManager::wizardMissingTouchEvidence() const {
  if (wizardAlternateParserMissingEvidence_) return wizardAlternateParserMissingEvidence_;
  if (wizardRefreshedListenerMissingEvidence_) return wizardRefreshedListenerMissingEvidence_;
  return wizardOriginalParserMissingEvidence_;
}

// ---- Confirmation ----

void HIDManager::finishWizardConfirm() {
  if (!wizardCanContinueInputCheck() || !wizardBoundDisplayFrame(currentTopology())) return;
  const auto machine = wizard_;
  deviceConnection_->retainWizardCaptureAfterDisplayConfirmation();
  if (const auto hybrid = deviceConnection_->selectVerifiedHybridInputForWizard(false)) {
    if (wizard_ != machine) return;
    wizardUsesHybridDisplayEvidence_ = false;
    machine->reuseVerifiedInput(hybrid->epoch, hybrid->multitouch);
  }
  if (wizard_ != machine || wizardUsesHybridDisplayEvidence_) return;
  machine->finishConfirm(deviceConnection_->wizardInputEpoch());
  syncWizardStep();
}

void HIDManager::reviewVerifiedHybridInputInWizard() {
  const auto machine = wizard_;
  if (!machine) return;
  const auto target = deviceConnection_->readyWizardTarget();
  if (!target) return;
  const auto release = deviceConnection_->verifiedHybridRelease(*target);
  if (!release) return;
  switch (machine->step().kind()) {
    case InputCheckStep::checkingCurrentMultitouch: {
      if (!wizardBoundDisplayFrame(currentTopology())) return;
      const auto hybrid = deviceConnection_->selectVerifiedHybridInputForWizard(true);
      if (!hybrid || wizard_ != machine) return;
      machine->acceptVerifiedCurrentMultitouch(hybrid->epoch);
      syncWizardStep();
      return;
    }
    case InputCheckStep::confirmSingle: {
      if (!wizardCanContinueInputCheck()) {
        wizardUsesHybridDisplayEvidence_ = true;
        machine->reuseVerifiedInput(release->epoch, false);
      }
      const auto topology = currentTopology();
      if (wizardBoundDisplayFrame(topology)) {
        finishWizardConfirm();
      } else if (!wizardDisplayOptions(topology).empty()) {
        deviceConnection_->allowWizardDisplayConfirmation();
      }
      return;
    }
    case InputCheckStep::intro:
    case InputCheckStep::awaitingMultiTouch:
    case InputCheckStep::observationPaused:
    case InputCheckStep::success:
    case InputCheckStep::singleTouchSuccess:
    case InputCheckStep::resultUnconfirmed:
    case InputCheckStep::submissionFailed:
    case InputCheckStep::needsManualProfile:
    case InputCheckStep::targetDisplayUnavailable:
      return;
  }
}

// ---- Missing-touch recovery ----

bool HIDManager::wizardMayListenToInput() const {
  return services_.permissions && services_.permissions->inputMonitoringAccess() == HidAccess::granted;
}

void HIDManager::recordWizardMissingTouch(SupportDiagnosticPackage::MissingTouchEvidence evidence) {
  if (wizardRecheckingInputRoute_.get()) {
    wizardAlternateParserMissingEvidence_ = evidence;
  } else if (wizardRefreshedInputListener_.get()) {
    wizardRefreshedListenerMissingEvidence_ = evidence;
  } else {
    wizardOriginalParserMissingEvidence_ = evidence;
  }
}

bool HIDManager::tryAlternateWizardInput(bool completedComparison) {
  if (!wizardCanRecoverMissingTouch() || wizardRecheckingInputRoute_.get() || !wizardMayListenToInput()) return false;
  const bool switched = deviceConnection_->selectWizardElementFraming() ||
                        deviceConnection_->selectWizardDescriptorCandidate(true, completedComparison).has_value();
  if (!switched) return false;
  recordWizardMissingTouch(InputCheckEvidence::hidActivityWithoutContact);
  wizardInputBaseline_ = deviceConnection_->wizardInputActivity();
  publishIfChanged(wizardRecheckingInputRoute_, true);
  publishIfChanged(wizardWaitingForDescriptorComparison_, false);
  return true;
}

void HIDManager::recoverWizardMissingTouch() {
  if (prepareRestoredWizardAlternativeIfRequested()) return;
  const auto machine = wizard_;
  if (!machine) return;
  const auto target = deviceConnection_->readyWizardTarget();

  if (machine->isPreparingNextMode()) {
    // The prepared mode is written only into idle input: never while anything is held down.
    if (wizardCaptureEnded_.get() || hasActiveTouchSequence() || wizardContactCount_.get() != 0 ||
        wizardTouchSignal_.get() == WizardTouchSignal::pressed ||
        (target && deviceConnection_->hasCapturedTouch(*target))) {
      return;
    }
    if (!wizardRefreshedInputListener_.get() && deviceConnection_->refreshWizardInputListener()) {
      if (const auto prepared = deviceConnection_->wizardPreparedSerialMode(); prepared && wizard_ == machine) {
        machine->refreshPreparedMode(*prepared);
        renewWizardInputBaseline();
        publishIfChanged(wizardRefreshedInputListener_, true);
        return;
      }
    }
    if (wizard_ != machine) return;
    machine->endPreparedModeWithoutInput();
    syncWizardStep();
    return;
  }

  if (wizardWaitingForDescriptorComparison_.get() || inputPermissionDenied_.get() ||
      inputPermissionRetry_.blocksCapture) {
    return;
  }
  if (wizardTouchSignal_.get() == WizardTouchSignal::pressed || !wizardMayListenToInput() ||
      !wizardCanRecoverMissingTouch()) {
    return;
  }
  const auto activity = deviceConnection_->wizardInputActivity();
  if (!activity) return;

  if (!wizardInputBaseline_ || wizardInputBaseline_->epoch != activity->epoch) {
    // Another input session: what the old one showed says nothing about this one. Start over.
    recordWizardMissingTouch(InputCheckEvidence::inputSessionChanged);
    wizardInputBaseline_ = activity;
    publishIfChanged(wizardInputConnectionChanged_, true);
    return;
  }

  const auto evidence = inputCheckClassify(*wizardInputBaseline_, *activity);
  recordWizardMissingTouch(evidence);
  if (evidence == InputCheckEvidence::hidActivityWithoutContact &&
      (tryAlternateWizardInput(false) || tryAlternateWizardInput(true))) {
    return;
  }
  if (deviceConnection_->wizardDescriptorComparisonInProgress()) {
    // The layer is still comparing descriptor routes on this input; its end calls back here.
    publishIfChanged(wizardWaitingForDescriptorComparison_, true);
    return;
  }

  bool modeChangeAllowed = false;
  switch (evidence) {
    case InputCheckEvidence::staleHIDActivityOnly:
    case InputCheckEvidence::inputSessionChanged:
      // Only old input came in: the device answers, so writing another mode would prove nothing.
      break;
    case InputCheckEvidence::noHIDActivity:
      if (!wizardRefreshedInputListener_.get() && deviceConnection_->refreshWizardInputListener()) {
        renewWizardInputBaseline();
        publishIfChanged(wizardRefreshedInputListener_, true);
        return;
      }
      [[fallthrough]];
    case InputCheckEvidence::hidActivityWithoutContact:
      modeChangeAllowed = !wizardRecheckingInputRoute_.get() && !deviceConnection_->wizardHasCompetingDescriptorInput();
      break;
  }
  if (wizard_ != machine) return;

  const bool unbound = !wizardBoundDisplayFrame(currentTopology());
  if (unbound && modeChangeAllowed && target && deviceConnection_->canCheckModeWithoutDisplay(*target, false)) {
    machine->recoverMissingTouchBeforeDisplaySelection();
  } else {
    wizardReadTouchWithoutMatching_ = deviceConnection_->wizardHasUnselectedTouchEvidence();
    wizardModeCheckNeedsDisplay_ = unbound && modeChangeAllowed && machine->hasUntriedModeCandidate();
    machine->recoverMissingTouch(!unbound && modeChangeAllowed);
  }
  syncWizardStep();
  resumePreparedWizardModeCheckIfReady();
}

// ---- Device layer callbacks ----

void HIDManager::postWizardInputCheckWork(HIDDeviceKey deviceKey, const Uuid& epoch,
                                          std::function<void(HIDManager&)> work) {
  services_.mainQueue->post([weak = weak_from_this(), machine = std::weak_ptr<TouchSetupWizard>(wizard_),
                             generation = wizard_->generation(), deviceKey, epoch, work = std::move(work)] {
    const auto self = weak.lock();
    if (!self || !self->wizardActive_.get()) return;
    const auto current = machine.lock();
    if (!current || current != self->wizard_ || current->generation() != generation) return;
    if (!self->deviceConnection_->isWizardTarget(deviceKey) || self->deviceConnection_->wizardInputEpoch() != epoch) {
      return;
    }
    work(*self);
  });
}

void HIDManager::deviceConnectionDidPreviewHybridTouch(DeviceConnection&, const TouchFrame& points,
                                                       HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || !wizard_ || !deviceConnection_->isWizardTarget(deviceKey)) return;
  const auto epoch = deviceConnection_->wizardInputEpoch();
  if (!epoch) return;
  postWizardInputCheckWork(deviceKey, *epoch, [points](HIDManager& self) {
    // Every preview is news, even of the same points: no comparison.
    self.wizardHybridPreview_.set(points);
    // All contacts lifted: the release may now be verified and carry the check.
    if (points.empty()) self.reviewVerifiedHybridInputInWizard();
  });
}

void HIDManager::deviceConnectionDidObserveAlternateTouch(DeviceConnection&, HIDDeviceKey deviceKey) {
  if (!wizard_ ||
      (!wizard_->canRecoverMissingTouch() && wizard_->step().kind() != InputCheckStep::checkingCurrentMultitouch)) {
    return;
  }
  const auto inputEpoch = deviceConnection_->wizardInputEpoch();
  if (!inputEpoch) return;
  postWizardInputCheckWork(deviceKey, *inputEpoch, [](HIDManager& self) {
    const auto machine = self.wizard_;
    if (machine->step().kind() != InputCheckStep::checkingCurrentMultitouch) {
      (void)self.tryAlternateWizardInput(false);
      return;
    }
    if (self.wizardRecheckingInputRoute_.get() || !self.wizardBoundDisplayFrame(self.currentTopology()) ||
        !self.deviceConnection_->selectWizardElementFraming()) {
      return;
    }
    const auto epoch = self.deviceConnection_->wizardInputEpoch();
    if (!epoch || self.wizard_ != machine) return;
    machine->recheckCurrentMultitouch(*epoch);
    publishIfChanged(self.wizardRecheckingInputRoute_, true);
  });
}

void HIDManager::deviceConnectionDidCompleteDescriptorComparison(DeviceConnection&, HIDDeviceKey deviceKey) {
  const auto machine = wizard_;
  if (!wizardActive_.get() || !machine || !deviceConnection_->isWizardTarget(deviceKey) ||
      wizardRecheckingInputRoute_.get()) {
    return;
  }
  if (machine->canRecoverMissingTouch()) {
    (void)tryAlternateWizardInput(true);
    return;
  }
  if (machine->step().kind() != InputCheckStep::checkingCurrentMultitouch ||
      !wizardBoundDisplayFrame(currentTopology())) {
    return;
  }
  const auto epoch = deviceConnection_->selectWizardDescriptorCandidate(false, true);
  if (!epoch || wizard_ != machine) return;
  machine->recheckCurrentMultitouch(*epoch);
  publishIfChanged(wizardRecheckingInputRoute_, true);
}

void HIDManager::deviceConnectionDidEndGuidedDescriptorComparison(DeviceConnection&, HIDDeviceKey deviceKey,
                                                                  bool allUp) {
  if (!wizardWaitingForDescriptorComparison_.get() || !deviceConnection_->isWizardTarget(deviceKey)) return;
  publishIfChanged(wizardWaitingForDescriptorComparison_, false);
  if (wizardRecheckingInputRoute_.get() || !wizardCanRecoverMissingTouch()) return;
  if (allUp) {
    recoverWizardMissingTouch();
    return;
  }
  // A finger is still down and the comparison matched nothing: the touch is read but no parser
  // understands it, which no mode change or framing here can fix.
  wizardReadTouchWithoutMatching_ = deviceConnection_->wizardHasUnselectedTouchEvidence();
  (void)wizard_->endWithManualProfile();
  syncWizardStep();
}

void HIDManager::deviceConnectionDidObserveWizardMouseButton(DeviceConnection&, bool isDown, HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || wizardCaptureEnded_.get() || !deviceConnection_->isWizardTarget(deviceKey)) return;
  publishIfChanged(wizardTouchSignal_,
                   std::optional(isDown ? WizardTouchSignal::pressed : WizardTouchSignal::released));
  wizardLastButtonSignal_ =
      isDown ? SupportDiagnosticPackage::ButtonSignal::pressed : SupportDiagnosticPackage::ButtonSignal::released;
}

void HIDManager::deviceConnectionDidObserveWizardMouseRelease(DeviceConnection&, HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || !deviceConnection_->isWizardTarget(deviceKey)) return;
  if (wizard_ && wizard_->isPreparingNextMode()) {
    (void)startPreparedWizardModeIfReady();
    return;
  }
  if (wizardCanRecoverMissingTouch()) recoverWizardMissingTouch();
}

}  // namespace orvelo
