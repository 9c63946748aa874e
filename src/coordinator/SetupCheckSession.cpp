// The setup check's run: its start on the intro, its begin, the publication of the machine's step,
// the commit of a result, the restoration after a failure and the end.
//
// Main thread only. The run's only asynchronous entries are the main-queue continuations of
// frames and of the input check; they hold the session weakly and drop themselves when the
// machine, its generation or the input epoch moved on.

#include <algorithm>
#include <functional>
#include <utility>

#include "coordinator/SetupCheckSession.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

namespace {

using WizardStepKind = TouchSetupWizardStep::Kind;

}  // namespace

SetupCheckSession::SetupCheckSession(SetupCheckHost& host) : host_(host) {}

std::vector<Subscription> SetupCheckSession::forwardWillChange(const std::function<void()>& handler) const {
  std::vector<Subscription> subscriptions;
  const auto forward = [&](const auto& property) { subscriptions.push_back(property.subscribeWillChange(handler)); };
  forward(wizardCaptureEnded_);
  forward(wizardActive_);
  forward(wizardStep_);
  forward(wizardContactCount_);
  forward(wizardHybridPreview_);
  forward(wizardTouchSignal_);
  forward(wizardNeedsReleaseAfterExtraContact_);
  forward(wizardInputConnectionChanged_);
  forward(wizardRefreshedInputListener_);
  forward(wizardWaitingForDescriptorComparison_);
  forward(wizardRecheckingInputRoute_);
  forward(wizardModeSubmissionWasAttempted_);
  forward(wizardRecovery_);
  return subscriptions;
}

// ---- What the setup window calls ----

void SetupCheckSession::startTouchWizard() {
  if (wizardActive_.get() || !canStartWizardInputCheck()) return;
  // With no captured touchscreen the check may start on a released one and reopen it at begin.
  const auto released =
      devices().connectedDeviceCount() == 1 ? std::nullopt : releasedTouchCheckAttachment();
  prepareWizard();
  if (released) {
    wizardTargetAttachment_ = released;
    publishIfChanged(wizardCaptureEnded_, true);
  }
}

bool SetupCheckSession::beginWizard() {
  const auto& step = wizardStep_.get();
  if (!step || step->kind() != WizardStepKind::intro) return false;
  if (wizardCaptureEnded_.get()) return retryWizardAfterDisplayReconnect();
  beginWizard(false);
  return true;
}

bool SetupCheckSession::wizardCanBeginInputCheck() {
  if (!canStartWizardInputCheck() || host_.inputPermissionBlocks()) return false;
  if (wizardCaptureEnded_.get()) return wizardCanRetryAfterDisplayReconnect();
  return devices().connectedDeviceCount() == 1;
}

bool SetupCheckSession::wizardHasVerifiedInput() const {
  const auto target = devices().readyWizardTarget();
  return target && devices().verifiedIdleInput(*target).has_value();
}

void SetupCheckSession::stopTouchWizard() { (void)finishTouchWizard(); }

void SetupCheckSession::endWizardIncompleteInputCheck() {
  if (!wizard_) return;
  (void)wizard_->endIncompleteInputCheck();
  syncWizardStep();
}

SupportDiagnosticPackage SetupCheckSession::finishTouchWizardWithSupportReport(
    SupportDiagnosticPackage::TouchCheckOutcome outcome) {
  // Finishing clears the evidence, so it is read first.
  const auto originalEvidence = wizardOriginalParserMissingEvidence_;
  const bool listenerRefreshed = wizardRefreshedInputListener_.get();
  const auto refreshedEvidence = wizardRefreshedListenerMissingEvidence_;
  const bool alternateTried = wizardRecheckingInputRoute_.get();
  const auto alternateEvidence = wizardAlternateParserMissingEvidence_;

  auto package = wizardFailureReport_ ? *wizardFailureReport_ : host_.makeSupportPackage();
  if (outcome == SupportDiagnosticPackage::TouchCheckOutcome::resultUnconfirmed && wizard_ &&
      wizard_->endedIncompleteInputCheck()) {
    outcome = SupportDiagnosticPackage::TouchCheckOutcome::incompleteSingleFingerSwipe;
  }
  package.touchCheckOutcome = outcome;
  package.touchCheckRecovery = finishTouchWizard();
  package.missingTouchEvidence = originalEvidence;
  if (originalEvidence) package.touchListenerRefreshed = listenerRefreshed;
  package.refreshedListenerMissingEvidence = refreshedEvidence;
  if (alternateTried) package.alternateTouchParserTried = true;
  package.alternateTouchParserMissingEvidence = alternateEvidence;
  return package;
}

std::optional<SupportDiagnosticPackage::TouchCheckRecovery> SetupCheckSession::finishTouchWizard() {
  // A written mode that cannot be put back makes the device layer end the capture, and with it
  // report the target's disconnect from inside the cancel below: that run is ending here already.
  const bool wasCommitting = std::exchange(isCommittingWizardResult_, true);
  devices().discardPreparedSerialMode(wizardTargetAttachment_);
  wizardRetryAttachment_.reset();
  wizardTargetAttachment_.reset();
  wizardModeResumeRequest_.reset();
  const bool singleTouchSucceeded = wizardStep_.get() == TouchSetupWizardStep::singleTouchSuccess();

  wizardInterruptedDisplayBinding_.reset();
  auto recovery = devices().cancelWizardSession();
  isCommittingWizardResult_ = wasCommitting;
  if (!recovery) recovery = wizardRecovery_.get();
  clearWizardRunEvidence();

  wizard_.reset();
  wizardSyncedStep_.reset();
  publishIfChanged(wizardActive_, false);
  publishIfChanged(wizardStep_, std::optional<TouchSetupWizardStep>());
  publishIfChanged(wizardContactCount_, std::int64_t{0});
  clearWizardLiveInput();

  // A touchscreen that works single-touch may now take its verified hybrid report as input.
  if (singleTouchSucceeded) {
    devices().scheduleSoleVerifiedHybridInput();
  }
  return recovery;
}

std::optional<Rect> SetupCheckSession::wizardBoundDisplayFrame(const DisplayTopology& topology) {
  if (host_.sourceRoutingEnabled()) {
    const auto& bindings = host_.screenBindings();
    if (bindings.size() != 1) return std::nullopt;
    const auto route = host_.sourceRoute(bindings.front().id, topology);
    return route ? std::optional(route->appKitFrame) : std::nullopt;
  }
  // The shared output: a selection that names one output in this topology.
  const auto selection = host_.usableSharedSelection(topology);
  if (!selection) return std::nullopt;
  const auto resolution = topology.resolveTarget(*selection);
  // A missing display falls back to the primary one for pointer output, but that is no binding.
  const bool resolved = resolution.as<DisplayTargetResolution::MatchedIdentity>() ||
                        resolution.as<DisplayTargetResolution::LegacyIndex>() ||
                        resolution.as<DisplayTargetResolution::AmbiguousIdentity>();
  if (!resolved) return std::nullopt;
  const auto frame = topology.targetAppKitFrame(*selection);
  if (!frame || !topology.usableCGEventFrame(*frame)) return std::nullopt;
  return frame;
}

bool SetupCheckSession::wizardWaitingForInitialRelease() const { return wizard_ && wizard_->isWaitingForInitialRelease(); }

bool SetupCheckSession::wizardPreparingNextMode() const { return wizard_ && wizard_->isPreparingNextMode(); }

bool SetupCheckSession::wizardCanEndIncompleteInputCheck() const { return wizard_ && wizard_->canEndIncompleteInputCheck(); }

bool SetupCheckSession::wizardSingleTouchOnly() const {
  return wizardActive_.get() && devices().primaryDeviceIsSingleTouchFallback();
}

bool SetupCheckSession::wizardSingleTrackingConfirmed() const { return wizard_ && wizard_->singleTrackingConfirmed(); }

bool SetupCheckSession::userReportedNoMultitouch() const { return wizard_ && wizard_->userReportedNoMultitouch(); }

void SetupCheckSession::didRestoreMode(bool confirmed) {
  if (!wizardActive_.get()) return;
  publishIfChanged(wizardRecovery_, std::optional(confirmed
                                                      ? SupportDiagnosticPackage::TouchCheckRecovery::originalModeConfirmed
                                                      : SupportDiagnosticPackage::TouchCheckRecovery::originalModeUnconfirmed));
}

// ---- The run ----

void SetupCheckSession::clearWizardRunEvidence() {
  publishIfChanged(wizardRecovery_, std::optional<SupportDiagnosticPackage::TouchCheckRecovery>());
  wizardFailureReport_.reset();
  wizardLastButtonSignal_.reset();
  wizardInputBaseline_.reset();
  wizardOriginalParserMissingEvidence_.reset();
  wizardRefreshedListenerMissingEvidence_.reset();
  wizardModeCheckNeedsDisplay_ = false;
  wizardReadTouchWithoutMatching_ = false;
  publishIfChanged(wizardInputConnectionChanged_, false);
  publishIfChanged(wizardRefreshedInputListener_, false);
  publishIfChanged(wizardWaitingForDescriptorComparison_, false);
}

void SetupCheckSession::clearWizardLiveInput() {
  if (wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
  publishIfChanged(wizardTouchSignal_, std::optional<WizardTouchSignal>());
  wizardUsesHybridDisplayEvidence_ = false;
  publishIfChanged(wizardNeedsReleaseAfterExtraContact_, false);
  publishIfChanged(wizardRecheckingInputRoute_, false);
  wizardAlternateParserMissingEvidence_.reset();
}

void SetupCheckSession::prepareWizard() {
  publishIfChanged(wizardModeSubmissionWasAttempted_, std::optional<bool>());
  wizardRetryAttachment_.reset();
  wizardTargetAttachment_ = devices().soleCapturedAttachment();
  wizardModeResumeRequest_.reset();
  wizardTouchControllerDisconnected_ = false;
  publishIfChanged(wizardCaptureEnded_, false);
  wizardInterruptedDisplayBinding_.reset();
  clearWizardRunEvidence();

  // A raw sample and a pointer interaction would read the same touches as the check.
  devices().discardRawTouchSample();
  host_.resetPointerInteraction();

  const bool multiTouch = devices().soleConfirmedFullDigitizer();
  // Also makes the sole connection the check's target.
  auto candidates = devices().wizardCandidates();
  auto machine = TouchSetupWizard::create(multiTouch, std::move(candidates), false);
  if (const auto prepared = devices().wizardPreparedSerialMode();
      prepared && machine->step().kind() == WizardStepKind::intro) {
    machine->resetForContinuation(*prepared);
  }

  wizard_ = machine;
  wizardSyncedStep_ = machine->step();
  publishIfChanged(wizardActive_, true);
  publishIfChanged(wizardContactCount_, std::int64_t{0});
  if (!host_.touchPoints().get().empty()) host_.touchPoints().set(TouchFrame{});
  clearWizardLiveInput();
  publishIfChanged(wizardStep_, std::optional(machine->step()));
}

void SetupCheckSession::beginWizard(bool reuseVerifiedInputWithDisplay) {
  const auto machine = wizard_;
  if (!machine || machine->step().kind() != WizardStepKind::intro) return;
  const auto target = devices().setupCheckTarget();
  const bool contactDown = target && devices().hasCapturedTouch(*target);
  // Input is read first; fingers already down are ignored until they lift.
  machine->begin(true, contactDown);

  const bool bound = wizardBoundDisplayFrame(host_.currentTopology()).has_value();
  if (!bound || reuseVerifiedInputWithDisplay) {
    const auto ready = devices().readyWizardTarget();
    const auto verified = ready ? devices().verifiedIdleInput(*ready) : std::nullopt;
    if (verified) {
      wizardUsesHybridDisplayEvidence_ = verified->usesHybridPreview;
      machine->reuseVerifiedInput(verified->epoch, verified->multitouch);
      // Proven input without a display: keep the capture guided while the user picks one.
      if (!bound && machine->canContinueFromInputCheck(verified->epoch)) {
        devices().allowWizardDisplayConfirmation();
      }
      if (!verified->multitouch) devices().beginWizardInputObservation();
    } else {
      devices().beginWizardInputObservation();
    }
  } else {
    devices().beginWizardInputObservation();
  }

  renewWizardInputBaseline();
  publishIfChanged(wizardInputConnectionChanged_, false);
  syncWizardStep();
  if (bound && reuseVerifiedInputWithDisplay) finishWizardConfirm();
  resumePreparedWizardModeCheckIfReady();
}

void SetupCheckSession::syncWizardStep() {
  // Held here: a subscriber of the published step may end the run.
  const auto machine = wizard_;
  if (!machine) return;
  const TouchSetupWizardStep step = machine->step();
  if (wizardSyncedStep_ == step) return;
  wizardSyncedStep_ = step;
  if (wizardStep_.get() == step) return;

  switch (step.kind()) {
    case WizardStepKind::success:
      // Never shown as such: the commit decides what the window sees.
      completeWizardResult(*step.get<TouchSetupWizardStep::Success>());
      return;
    case WizardStepKind::singleTouchSuccess:
      completeWizardResult(*step.get<TouchSetupWizardStep::SingleTouchSuccess>());
      return;
    case WizardStepKind::intro:
    case WizardStepKind::awaitingMultiTouch:
    case WizardStepKind::checkingCurrentMultitouch:
    case WizardStepKind::observationPaused:
    case WizardStepKind::submissionFailed:
    case WizardStepKind::targetDisplayUnavailable:
    case WizardStepKind::resultUnconfirmed:
    case WizardStepKind::confirmSingle:
    case WizardStepKind::needsManualProfile:
      break;
  }

  wizardStep_.set(step);
  // A subscriber of the step may have ended the run: what the step demands is that run's no more.
  if (wizard_ != machine) return;
  switch (step.kind()) {
    case WizardStepKind::awaitingMultiTouch:
      // A mode trial needs the display it is watched on, unless it runs before the display choice.
      if (!machine->isCheckingModeBeforeDisplaySelection() && !wizardBoundDisplayFrame(host_.currentTopology())) {
        endWizardForUnavailableTarget(false);
      }
      return;
    case WizardStepKind::resultUnconfirmed:
    case WizardStepKind::needsManualProfile:
    case WizardStepKind::submissionFailed:
      restoreInputAfterWizardFailure();
      return;
    case WizardStepKind::observationPaused:
      // The second pause of a run is its end.
      if (machine->didResumeObservation()) restoreInputAfterWizardFailure();
      return;
    case WizardStepKind::intro:
    case WizardStepKind::success:
    case WizardStepKind::checkingCurrentMultitouch:
    case WizardStepKind::targetDisplayUnavailable:
    case WizardStepKind::confirmSingle:
    case WizardStepKind::singleTouchSuccess:
      return;
  }
}

void SetupCheckSession::completeWizardResult(const TouchSetupWizardStep::Success& success) {
  const auto bytes = success.activationBytes;
  commitWizardResult([this, bytes] { return devices().finishMultitouchWizardResult(bytes); });
}

void SetupCheckSession::completeWizardResult(const TouchSetupWizardStep::SingleTouchSuccess&) {
  const bool trackingConfirmed = wizardSingleTrackingConfirmed();
  commitWizardResult(
      [this, trackingConfirmed] { return devices().finishSingleTouchWizardResult(trackingConfirmed); });
}

void SetupCheckSession::commitWizardResult(const std::function<DeviceWizardResult()>& finish) {
  const auto machine = wizard_;
  if (!machine) return;
  // The device layer may report the target's disconnect while it commits or cancels.
  const bool wasCommitting = std::exchange(isCommittingWizardResult_, true);

  const auto bound = wizardBoundDisplayFrame(host_.currentTopology());
  auto package = host_.makeSupportPackage();
  // Without the display the result was proven on, nothing of it is kept.
  const auto result = bound ? finish() : DeviceWizardResult{false, devices().cancelWizardSession()};
  if (result.recovery) publishIfChanged(wizardRecovery_, result.recovery);

  // A run that ended or was replaced meanwhile shows nothing of this result.
  if (wizard_ == machine) {
    if (result.confirmed) {
      publishIfChanged(wizardStep_, std::optional(machine->step()));
    } else {
      // The first failure's package is the one kept.
      if (!wizardFailureReport_) wizardFailureReport_ = std::move(package);
      // Off success, so that a later publication does not commit the refused result again.
      if (machine->refuseResult(!bound)) wizardSyncedStep_ = machine->step();
      publishIfChanged(wizardStep_, std::optional(bound ? TouchSetupWizardStep::resultUnconfirmed()
                                                        : TouchSetupWizardStep::targetDisplayUnavailable()));
    }
  }
  isCommittingWizardResult_ = wasCommitting;
}

void SetupCheckSession::restoreInputAfterWizardFailure() {
  const bool wasCommitting = std::exchange(isCommittingWizardResult_, true);
  if (!wizardFailureReport_) wizardFailureReport_ = host_.makeSupportPackage();
  // The layer's "nothing to report" never hides a recovery already known.
  if (const auto recovery = devices().cancelWizardSession()) publishIfChanged(wizardRecovery_, recovery);
  isCommittingWizardResult_ = wasCommitting;
}

void SetupCheckSession::renewWizardInputBaseline() {
  wizardInputBaseline_ = devices().wizardInputActivity();
  publishIfChanged(wizardTouchSignal_, devices().tracksWizardMouseButton()
                                           ? std::optional(WizardTouchSignal::waitingForPress)
                                           : std::nullopt);
}

// ---- Start conditions ----

bool SetupCheckSession::canStartWizardInputCheck() const {
  return host_.otherTouchWorkAllowsCheck();
}

std::optional<Uuid> SetupCheckSession::releasedTouchCheckAttachment() const {
  const auto pending = host_.pendingGuidedModeAttachment();
  const auto candidate = pending ? pending : host_.deferredModeRetryAttachment();
  if (!candidate || devices().captureSelectionRunning()) return std::nullopt;
  if (devices().requestableAttachment() != *candidate) return std::nullopt;
  return candidate;
}

}  // namespace orvelo
