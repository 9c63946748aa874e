// The setup check's single-finger input check and its recovery when no touch arrives: when the
// check may continue and how it is confirmed once a display is bound; touch seen on a hybrid
// report, by an alternate parser or on the companion mouse button turned into evidence for the
// machine; and the recovery ladder (listener refreshed once, an alternate element framing or
// descriptor candidate, the end of a guided descriptor comparison, then the machine's own
// recovery), each stage leaving its evidence for the support package.
//
// Main thread only. The hybrid preview and alternate-touch callbacks hop once to the main queue;
// the hop holds the session weakly and drops its work when the run, the machine, its
// generation, the sole target or the target's input epoch changed meanwhile.

#include "coordinator/SetupCheckSession.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {
namespace {

using InputCheckEvidence = SupportDiagnosticPackage::MissingTouchEvidence;
using InputCheckStep = TouchSetupWizardStep::Kind;

// Why no touch arrived since `baseline`, within one input epoch: element callbacks or reports
// mean the device talks but no parser found a contact; rejected reports alone mean only input
// older than the epoch came in.
InputCheckEvidence inputCheckClassify(const WizardInputActivity& baseline,
                                      const WizardInputActivity& current) {
  if (current.callbacks != baseline.callbacks || current.reports != baseline.reports) {
    return InputCheckEvidence::hidActivityWithoutContact;
  }
  if (current.rejected != baseline.rejected) return InputCheckEvidence::staleHIDActivityOnly;
  return InputCheckEvidence::noHIDActivity;
}

}  // namespace

// ---- Questions ----

bool SetupCheckSession::wizardCanContinueInputCheck() const {
  if (!wizard_) return false;
  if (wizard_->isPreparingNextMode() && !wizard_->multiTouchVerifier().verified() && !wizard_->reusedVerifiedInput()) {
    return false;
  }
  if (wizardUsesHybridDisplayEvidence_) {
    // The check was accepted on a hybrid release: it holds only while the layer still vouches for it.
    const auto target = devices().readyWizardTarget();
    if (!target || !devices().verifiedHybridRelease(*target)) return false;
  }
  return wizard_->canContinueFromInputCheck(devices().wizardInputEpoch());
}

bool SetupCheckSession::wizardCanRecoverMissingTouch() const {
  return !host_.inputPermissionBlocks() &&
         devices().wizardInputEpoch().has_value() && wizard_ &&
         (wizard_->canRecoverMissingTouch() || wizard_->isPreparingNextMode());
}

std::optional<SupportDiagnosticPackage::MissingTouchEvidence> SetupCheckSession::wizardMissingTouchEvidence() const {
  if (wizardAlternateParserMissingEvidence_) return wizardAlternateParserMissingEvidence_;
  if (wizardRefreshedListenerMissingEvidence_) return wizardRefreshedListenerMissingEvidence_;
  return wizardOriginalParserMissingEvidence_;
}

// ---- Confirmation ----

void SetupCheckSession::finishWizardConfirm() {
  if (!wizardCanContinueInputCheck() || !wizardBoundDisplayFrame(host_.currentTopology())) return;
  const auto machine = wizard_;
  devices().retainWizardCaptureAfterDisplayConfirmation();
  if (const auto hybrid = devices().selectVerifiedHybridInputForWizard(false)) {
    if (wizard_ != machine) return;
    wizardUsesHybridDisplayEvidence_ = false;
    machine->reuseVerifiedInput(hybrid->epoch, hybrid->multitouch);
  }
  if (wizard_ != machine || wizardUsesHybridDisplayEvidence_) return;
  machine->finishConfirm(devices().wizardInputEpoch());
  syncWizardStep();
}

void SetupCheckSession::reviewVerifiedHybridInputInWizard() {
  const auto machine = wizard_;
  if (!machine) return;
  const auto target = devices().readyWizardTarget();
  if (!target) return;
  const auto release = devices().verifiedHybridRelease(*target);
  if (!release) return;
  switch (machine->step().kind()) {
    case InputCheckStep::checkingCurrentMultitouch: {
      if (!wizardBoundDisplayFrame(host_.currentTopology())) return;
      const auto hybrid = devices().selectVerifiedHybridInputForWizard(true);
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
      const auto topology = host_.currentTopology();
      if (wizardBoundDisplayFrame(topology)) {
        finishWizardConfirm();
      } else if (!wizardDisplayOptions(topology).empty()) {
        devices().allowWizardDisplayConfirmation();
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

void SetupCheckSession::recordWizardMissingTouch(SupportDiagnosticPackage::MissingTouchEvidence evidence) {
  if (wizardRecheckingInputRoute_.get()) {
    wizardAlternateParserMissingEvidence_ = evidence;
  } else if (wizardRefreshedInputListener_.get()) {
    wizardRefreshedListenerMissingEvidence_ = evidence;
  } else {
    wizardOriginalParserMissingEvidence_ = evidence;
  }
}

bool SetupCheckSession::tryAlternateWizardInput(bool completedComparison) {
  if (!wizardCanRecoverMissingTouch() || wizardRecheckingInputRoute_.get() || !host_.mayListenToInput()) return false;
  const bool switched = devices().selectWizardElementFraming() ||
                        devices().selectWizardDescriptorCandidate(true, completedComparison).has_value();
  if (!switched) return false;
  recordWizardMissingTouch(InputCheckEvidence::hidActivityWithoutContact);
  wizardInputBaseline_ = devices().wizardInputActivity();
  publishIfChanged(wizardRecheckingInputRoute_, true);
  publishIfChanged(wizardWaitingForDescriptorComparison_, false);
  return true;
}

void SetupCheckSession::recoverWizardMissingTouch() {
  if (prepareRestoredWizardAlternativeIfRequested()) return;
  const auto machine = wizard_;
  if (!machine) return;
  const auto target = devices().readyWizardTarget();
  if (machine->isPreparingNextMode()) {
    recoverMissingTouchForPreparedMode(machine, target);
    return;
  }

  const auto evidence = classifyMissingTouch();
  if (!evidence) return;
  const auto modeChangeAllowed = missingTouchAllowsModeChange(*evidence);
  if (!modeChangeAllowed || wizard_ != machine) return;

  const bool unbound = !wizardBoundDisplayFrame(host_.currentTopology());
  if (unbound && *modeChangeAllowed && target && devices().canCheckModeWithoutDisplay(*target, false)) {
    machine->recoverMissingTouchBeforeDisplaySelection();
  } else {
    wizardReadTouchWithoutMatching_ = devices().wizardHasUnselectedTouchEvidence();
    wizardModeCheckNeedsDisplay_ = unbound && *modeChangeAllowed && machine->hasUntriedModeCandidate();
    machine->recoverMissingTouch(!unbound && *modeChangeAllowed);
  }
  syncWizardStep();
  resumePreparedWizardModeCheckIfReady();
}

void SetupCheckSession::recoverMissingTouchForPreparedMode(const std::shared_ptr<TouchSetupWizard>& machine,
                                                           const std::optional<HIDDeviceKey>& target) {
  // The prepared mode is written only into idle input: never while anything is held down.
  if (wizardCaptureEnded_.get() || host_.hasActiveTouchSequence() || wizardContactCount_.get() != 0 ||
      wizardTouchSignal_.get() == WizardTouchSignal::pressed || (target && devices().hasCapturedTouch(*target))) {
    return;
  }
  if (!wizardRefreshedInputListener_.get() && devices().refreshWizardInputListener()) {
    if (const auto prepared = devices().wizardPreparedSerialMode(); prepared && wizard_ == machine) {
      machine->refreshPreparedMode(*prepared);
      renewWizardInputBaseline();
      publishIfChanged(wizardRefreshedInputListener_, true);
      return;
    }
  }
  if (wizard_ != machine) return;
  machine->endPreparedModeWithoutInput();
  syncWizardStep();
}

std::optional<InputCheckEvidence> SetupCheckSession::classifyMissingTouch() {
  if (wizardWaitingForDescriptorComparison_.get() || host_.inputPermissionBlocks()) return std::nullopt;
  if (wizardTouchSignal_.get() == WizardTouchSignal::pressed || !host_.mayListenToInput() ||
      !wizardCanRecoverMissingTouch()) {
    return std::nullopt;
  }
  const auto activity = devices().wizardInputActivity();
  if (!activity) return std::nullopt;

  if (!wizardInputBaseline_ || wizardInputBaseline_->epoch != activity->epoch) {
    // Another input session: what the old one showed says nothing about this one. Start over.
    recordWizardMissingTouch(InputCheckEvidence::inputSessionChanged);
    wizardInputBaseline_ = activity;
    publishIfChanged(wizardInputConnectionChanged_, true);
    return std::nullopt;
  }
  const auto evidence = inputCheckClassify(*wizardInputBaseline_, *activity);
  recordWizardMissingTouch(evidence);
  return evidence;
}

std::optional<bool> SetupCheckSession::missingTouchAllowsModeChange(InputCheckEvidence evidence) {
  if (evidence == InputCheckEvidence::hidActivityWithoutContact &&
      (tryAlternateWizardInput(false) || tryAlternateWizardInput(true))) {
    return std::nullopt;
  }
  if (devices().wizardDescriptorComparisonInProgress()) {
    // The layer is still comparing descriptor routes on this input; its end calls back here.
    publishIfChanged(wizardWaitingForDescriptorComparison_, true);
    return std::nullopt;
  }
  switch (evidence) {
    case InputCheckEvidence::staleHIDActivityOnly:
    case InputCheckEvidence::inputSessionChanged:
      // Only old input came in: the device answers, so writing another mode would prove nothing.
      return false;
    case InputCheckEvidence::noHIDActivity:
      if (!wizardRefreshedInputListener_.get() && devices().refreshWizardInputListener()) {
        renewWizardInputBaseline();
        publishIfChanged(wizardRefreshedInputListener_, true);
        return std::nullopt;
      }
      [[fallthrough]];
    case InputCheckEvidence::hidActivityWithoutContact:
      return !wizardRecheckingInputRoute_.get() && !devices().wizardHasCompetingDescriptorInput();
  }
  return false;
}

// ---- Device layer callbacks ----

void SetupCheckSession::postWizardInputCheckWork(HIDDeviceKey deviceKey, const Uuid& epoch,
                                                 std::function<void(SetupCheckSession&)> work) {
  host_.post([weak = weak_from_this(), machine = std::weak_ptr<TouchSetupWizard>(wizard_),
              generation = wizard_->generation(), deviceKey, epoch, work = std::move(work)] {
    const auto self = weak.lock();
    if (!self || !self->wizardActive_.get()) return;
    const auto current = machine.lock();
    if (!current || current != self->wizard_ || current->generation() != generation) return;
    if (!self->devices().isReadyTarget(deviceKey) || self->devices().wizardInputEpoch() != epoch) {
      return;
    }
    work(*self);
  });
}

void SetupCheckSession::didPreviewHybridTouch(const TouchFrame& points, HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || !wizard_ || !devices().isReadyTarget(deviceKey)) return;
  const auto epoch = devices().wizardInputEpoch();
  if (!epoch) return;
  postWizardInputCheckWork(deviceKey, *epoch, [points](SetupCheckSession& self) {
    // Every preview is news, even of the same points: no comparison.
    self.wizardHybridPreview_.set(points);
    // All contacts lifted: the release may now be verified and carry the check.
    if (points.empty()) self.reviewVerifiedHybridInputInWizard();
  });
}

void SetupCheckSession::didObserveAlternateTouch(HIDDeviceKey deviceKey) {
  if (!wizard_ ||
      (!wizard_->canRecoverMissingTouch() && wizard_->step().kind() != InputCheckStep::checkingCurrentMultitouch)) {
    return;
  }
  const auto inputEpoch = devices().wizardInputEpoch();
  if (!inputEpoch) return;
  postWizardInputCheckWork(deviceKey, *inputEpoch, [](SetupCheckSession& self) {
    const auto machine = self.wizard_;
    if (machine->step().kind() != InputCheckStep::checkingCurrentMultitouch) {
      (void)self.tryAlternateWizardInput(false);
      return;
    }
    if (self.wizardRecheckingInputRoute_.get() || !self.wizardBoundDisplayFrame(self.host_.currentTopology()) ||
        !self.devices().selectWizardElementFraming()) {
      return;
    }
    const auto epoch = self.devices().wizardInputEpoch();
    if (!epoch || self.wizard_ != machine) return;
    machine->recheckCurrentMultitouch(*epoch);
    publishIfChanged(self.wizardRecheckingInputRoute_, true);
  });
}

void SetupCheckSession::didCompleteDescriptorComparison(HIDDeviceKey deviceKey) {
  const auto machine = wizard_;
  if (!wizardActive_.get() || !machine || !devices().isReadyTarget(deviceKey) ||
      wizardRecheckingInputRoute_.get()) {
    return;
  }
  if (machine->canRecoverMissingTouch()) {
    (void)tryAlternateWizardInput(true);
    return;
  }
  if (machine->step().kind() != InputCheckStep::checkingCurrentMultitouch ||
      !wizardBoundDisplayFrame(host_.currentTopology())) {
    return;
  }
  const auto epoch = devices().selectWizardDescriptorCandidate(false, true);
  if (!epoch || wizard_ != machine) return;
  machine->recheckCurrentMultitouch(*epoch);
  publishIfChanged(wizardRecheckingInputRoute_, true);
}

void SetupCheckSession::didEndGuidedDescriptorComparison(HIDDeviceKey deviceKey, bool allUp) {
  if (!wizardWaitingForDescriptorComparison_.get() || !devices().isReadyTarget(deviceKey)) return;
  publishIfChanged(wizardWaitingForDescriptorComparison_, false);
  if (wizardRecheckingInputRoute_.get() || !wizardCanRecoverMissingTouch()) return;
  if (allUp) {
    recoverWizardMissingTouch();
    return;
  }
  // A finger is still down and the comparison matched nothing: the touch is read but no parser
  // understands it, which no mode change or framing here can fix.
  wizardReadTouchWithoutMatching_ = devices().wizardHasUnselectedTouchEvidence();
  (void)wizard_->endWithManualProfile();
  syncWizardStep();
}

void SetupCheckSession::didObserveMouseButton(bool isDown, HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || wizardCaptureEnded_.get() || !devices().isReadyTarget(deviceKey)) return;
  publishIfChanged(wizardTouchSignal_,
                   std::optional(isDown ? WizardTouchSignal::pressed : WizardTouchSignal::released));
  wizardLastButtonSignal_ =
      isDown ? SupportDiagnosticPackage::ButtonSignal::pressed : SupportDiagnosticPackage::ButtonSignal::released;
}

void SetupCheckSession::didObserveMouseRelease(HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || !devices().isReadyTarget(deviceKey)) return;
  if (wizard_ && wizard_->isPreparingNextMode()) {
    (void)startPreparedWizardModeIfReady();
    return;
  }
  if (wizardCanRecoverMissingTouch()) recoverWizardMissingTouch();
}

}  // namespace orvelo
