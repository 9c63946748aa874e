// What the setup check does with the frames of its target and with the device layer's reports of
// connection changes: a touchscreen gone or released, a capture back for a restart, and a switch
// of the decoder feeding the target.
//
// Main thread only. A frame reaches the machine at once; the published state and the check's next
// steps follow one main-queue turn later, for the same machine, generation and input epoch only.

#include <algorithm>
#include <iterator>

#include "coordinator/SetupCheckSession.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

bool SetupCheckSession::takesFrames() const { return wizardActive_.get() && wizard_ != nullptr; }

// The setup check takes every frame of its target while it runs (and drops the frames of any
// other touchscreen).
void SetupCheckSession::receiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey) {
  if (!devices().isReadyTarget(deviceKey)) return;
  // No pointer sequence runs during the check.
  host_.forceIdlePointerContacts();

  TouchFrame active;
  std::copy_if(points.begin(), points.end(), std::back_inserter(active),
               [](const TouchPoint& point) { return point.tipSwitch; });
  const auto epoch = devices().wizardInputEpoch();
  const auto machine = wizard_;
  machine->observe(active, epoch, host_.uptime());

  host_.post([weak = weak_from_this(), machine, generation = machine->generation(), deviceKey, epoch, points,
              activeCount = static_cast<std::int64_t>(active.size())] {
    const auto self = weak.lock();
    if (!self || self->wizard_ != machine || machine->generation() != generation) return;
    if (!self->devices().isReadyTarget(deviceKey) || self->devices().wizardInputEpoch() != epoch) return;
    self->continueWizardFrame(points, activeCount);
  });
}

void SetupCheckSession::continueWizardFrame(const TouchFrame& points, std::int64_t active) {
  const auto machine = wizard_;
  if (machine->step().kind() == TouchSetupWizardStep::Kind::intro) {
    // Input the device layer already verified needs no swipe: the check begins on it by itself.
    const auto target = devices().readyWizardTarget();
    if (active == 0 && target && devices().verifiedIdleInput(*target)) beginWizard(true);
    return;
  }

  publishIfChanged(wizardContactCount_, active);
  if (active == 0) {
    const auto target = devices().readyWizardTarget();
    const auto verified = target ? devices().verifiedIdleInput(*target) : std::nullopt;
    if (verified && !verified->usesHybridPreview) wizardUsesHybridDisplayEvidence_ = false;
    publishIfChanged(wizardNeedsReleaseAfterExtraContact_, false);
  }
  if (active >= 2 && wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
  if (active >= 3) publishIfChanged(wizardNeedsReleaseAfterExtraContact_, true);
  host_.touchPoints().set(points);
  devices().recordWizardModeTrial(machine->trial());
  // A prepared next mode holds every frame until it is written.
  if (startPreparedWizardModeIfReady()) return;

  const auto topology = host_.currentTopology();
  if (machine->step().kind() == TouchSetupWizardStep::Kind::confirmSingle && wizardCanContinueInputCheck()) {
    if (wizardBoundDisplayFrame(topology)) {
      finishWizardConfirm();
      return;
    }
    // Proven input without a display: keep the capture guided while the user picks one.
    if (!wizardDisplayOptions(topology).empty()) devices().allowWizardDisplayConfirmation();
  }
  if (machine->step().kind() == TouchSetupWizardStep::Kind::checkingCurrentMultitouch && active == 0 &&
      wizardBoundDisplayFrame(topology)) {
    // A descriptor route may carry the second finger the element parser misses.
    if (const auto epoch = devices().selectWizardDescriptorCandidate(false, false)) {
      machine->recheckCurrentMultitouch(*epoch);
      publishIfChanged(wizardRecheckingInputRoute_, true);
    }
  }
  syncWizardStep();
}

void SetupCheckSession::touchscreenCaptured(const std::optional<Uuid>& soleCaptured) {
  if (wizardRetryAttachment_ && soleCaptured == wizardRetryAttachment_ && wizardCanRetryAfterDisplayReconnect()) {
    (void)retryWizardAfterDisplayReconnect();
  }
}

void SetupCheckSession::targetInputSourceSwitched(HIDDeviceKey deviceKey) {
  if (wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
  if (wizardTouchSignal_.get()) wizardTouchSignal_.set(std::nullopt);
  if (wizard_ && wizard_->isPreparingNextMode()) {
    host_.post([weak = weak_from_this(), machine = wizard_, deviceKey] {
      const auto self = weak.lock();
      if (!self || self->wizard_ != machine || !machine->isPreparingNextMode() ||
          !self->devices().isReadyTarget(deviceKey)) {
        return;
      }
      self->continuePreparedWizardModeAfterInputSwitch();
    });
  }
  if (wizardWaitingForDescriptorComparison_.get()) wizardWaitingForDescriptorComparison_.set(false);
}

// The input of the check's target was switched while a prepared next mode waits for its input
// check: the mode moves to the new input epoch, and input already verified there may complete it.
void SetupCheckSession::continuePreparedWizardModeAfterInputSwitch() {
  const auto machine = wizard_;
  const auto continuation = devices().wizardPreparedSerialMode();
  if (!continuation || continuation->inputEpoch == machine->continuationEpoch()) return;
  machine->refreshPreparedMode(*continuation);
  renewWizardInputBaseline();
  const auto target = devices().readyWizardTarget();
  const auto verified = target ? devices().verifiedIdleInput(*target) : std::nullopt;
  if (verified && verified->multitouch) {
    machine->reuseVerifiedInput(verified->epoch, true);
    if (wizardBoundDisplayFrame(host_.currentTopology())) {
      finishWizardConfirm();
      return;
    }
  }
  syncWizardStep();
  (void)startPreparedWizardModeIfReady();
}

void SetupCheckSession::endForLostController() {
  wizardTouchControllerDisconnected_ = true;
  wizardStep_.set(TouchSetupWizardStep::targetDisplayUnavailable());
  publishIfChanged(wizardWaitingForDescriptorComparison_, false);
  restoreInputAfterWizardFailure();
}

// The reaction by the published step, unless a result is being committed (the device layer ends
// the capture itself then) or the layer still holds the check's input epoch.
void SetupCheckSession::touchscreenDisconnected(HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || isCommittingWizardResult_ || devices().wizardInputEpoch()) return;
  const bool stillDiscovered = devices().isDiscovered(deviceKey);
  // Another touchscreen captured after the target's capture ended may go away without touching
  // the check. An unplugged one has lost its attachment record already, so it can only be told
  // apart while the target's attachment is still discovered under another key.
  if (wizardTargetAttachment_) {
    if (!devices().mayBeAttachment(deviceKey, *wizardTargetAttachment_)) return;
  }
  const auto step = wizardStep_.get();
  if (!step) {
    (void)finishTouchWizard();
    return;
  }
  switch (step->kind()) {
    case TouchSetupWizardStep::Kind::success:
    case TouchSetupWizardStep::Kind::singleTouchSuccess:
      (void)finishTouchWizard();
      return;
    case TouchSetupWizardStep::Kind::intro:
      wizardCaptureEnded_.set(true);
      return;
    case TouchSetupWizardStep::Kind::awaitingMultiTouch:
    case TouchSetupWizardStep::Kind::checkingCurrentMultitouch:
    case TouchSetupWizardStep::Kind::confirmSingle:
      // Only the capture was lost when the attachment is still there.
      if (stillDiscovered) {
        pauseWizardForReleasedCapture();
      } else {
        endForLostController();
      }
      return;
    case TouchSetupWizardStep::Kind::observationPaused:
      disconnectDuringPausedObservation(stillDiscovered);
      return;
    case TouchSetupWizardStep::Kind::submissionFailed:
    case TouchSetupWizardStep::Kind::targetDisplayUnavailable:
    case TouchSetupWizardStep::Kind::resultUnconfirmed:
    case TouchSetupWizardStep::Kind::needsManualProfile:
      return;
  }
}

void SetupCheckSession::disconnectDuringPausedObservation(bool stillDiscovered) {
  const auto machine = wizard_;
  if (!machine || machine->step().kind() != TouchSetupWizardStep::Kind::observationPaused ||
      machine->didResumeObservation()) {
    return;
  }
  if (!stillDiscovered) {
    endForLostController();
    return;
  }
  // The paused observation can no longer be resumed on this capture: it ends with what it saw.
  publishIfChanged(wizardCaptureEnded_, true);
  machine->expirePausedObservation(true);
  restoreInputAfterWizardFailure();
  host_.announceChange();
}

}  // namespace orvelo
