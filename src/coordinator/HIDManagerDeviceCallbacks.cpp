// What the coordinator does when the device layer reports a touchscreen's connection, its loss,
// spent routing tokens, a mode change, an input-source switch or an incomplete sequence, and its
// answers to the layer's two questions. Frames and unpublished motion are the frame pipeline's
// (HIDManagerFramePipeline.cpp).
//
// Main thread only. The published connection state always follows one main-queue turn later,
// read from the device layer as it is then.

#include <algorithm>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/HIDManager.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

void HIDManager::publishConnectionState(std::function<void(HIDManager&)> afterwards) {
  services_.mainQueue->post([weak = weak_from_this(), afterwards = std::move(afterwards)] {
    const auto self = weak.lock();
    if (!self) return;
    publishIfChanged(self->isConnected_, self->deviceConnection_->connectedDeviceCount() > 0);
    publishIfChanged(self->connectedDeviceName_, self->deviceConnection_->displayName());
    if (afterwards) afterwards(*self);
  });
}

void HIDManager::refreshPointerTargetAndIdentify() {
  (void)refreshPointerTarget(currentTopology());
  publishIdentifyState();
}

void HIDManager::deviceConnectionDidConnect(DeviceConnection& connection, const DeviceInfo& info,
                                            DeviceConnectionToken token,
                                            const std::optional<TouchscreenFingerprint>& fingerprint) {
  const bool several = connection.connectedDeviceCount() >= 2;
  // The setup check runs with one touchscreen only.
  if (wizardActive_.get() && several) (void)finishTouchWizard();
  // A shared calibration cannot tell two touchscreens apart; a per-touchscreen one can.
  if (isCalibrating_.get() && !calibration_->hasDeviceSession() && several) isCalibrating_.set(false);

  routeConnectedTouchscreen(token, fingerprint, info.name);
  refreshPointerTargetAndIdentify();

  publishConnectionState([](HIDManager& self) {
    if (self.wizardRetryAttachment_ && self.deviceConnection_->soleCapturedAttachment() == self.wizardRetryAttachment_ &&
        self.wizardCanRetryAfterDisplayReconnect()) {
      self.retryWizardAfterDisplayReconnect();
    }
  });
}

void HIDManager::deviceConnectionDidDisconnect(DeviceConnection& connection, const DeviceInfo&,
                                               HIDDeviceKey deviceKey, std::optional<DeviceConnectionToken> token) {
  wizardTouchscreenDisconnected(deviceKey);

  bool updateRouting = token.has_value();
  if (calibration_->endDeviceSessionOf(token)) {
    handleDeviceDisconnect(deviceKey);
  } else {
    if (isCalibrating_.get() && !calibration_->hasDeviceSession() && connection.connectedDeviceCount() == 0) {
      isCalibrating_.set(false);
    }
    handleDeviceDisconnect(deviceKey);
  }
  if (updateRouting) {
    routeDisconnectedTouchscreen(*token);
    (void)refreshPointerTarget(currentTopology());
  }
  publishIdentifyState();

  // The points and summary go in the same turn as the connection state, so the user interface
  // never shows a disconnected touchscreen with live contacts.
  publishConnectionState([](HIDManager& self) {
    if (self.deviceConnection_->connectedDeviceCount() > 0) return;
    self.touchPoints_.set(TouchFrame{});
    self.rawReportData_.set(std::nullopt);
  });
}

void HIDManager::deviceConnectionDidExhaustTokens(DeviceConnection&) {
  failRoutingClosed();
  refreshPointerTargetAndIdentify();
  publishConnectionState();
}

void HIDManager::deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode mode) {
  services_.mainQueue->post([weak = weak_from_this(), mode] {
    if (const auto self = weak.lock()) self->connectionMode_.set(mode);
  });
}

// The decoder feeding the touchscreen changed: its contact counts start over, so whatever it was
// doing with the pointer or a calibration ends here.
void HIDManager::deviceConnectionDidSwitchInputSource(DeviceConnection& connection, HIDDeviceKey deviceKey) {
  const bool soleWizardTarget = connection.connectedDeviceCount() == 1 && connection.isConnected(deviceKey) &&
                                connection.runtime().wizardTargetKey() == deviceKey;
  if (soleWizardTarget) {
    if (wizardHybridPreview_.get()) wizardHybridPreview_.set(std::nullopt);
    if (wizardTouchSignal_.get()) wizardTouchSignal_.set(std::nullopt);
    if (wizard_ && wizard_->isPreparingNextMode()) {
      services_.mainQueue->post([weak = weak_from_this(), machine = wizard_, deviceKey] {
        const auto self = weak.lock();
        if (!self || self->wizard_ != machine || !machine->isPreparingNextMode() ||
            !self->deviceConnection_->isWizardTarget(deviceKey)) {
          return;
        }
        self->continuePreparedWizardModeAfterInputSwitch();
      });
    }
  }
  if (wizardWaitingForDescriptorComparison_.get() && soleWizardTarget) wizardWaitingForDescriptorComparison_.set(false);

  const auto token = connection.routingToken(deviceKey);
  if (calibration_->endDeviceSessionOf(token)) {
    handleDeviceDisconnect(deviceKey);
    return;
  }
  calibration_->endSharedSession();
  handleDeviceDisconnect(deviceKey);
}

void HIDManager::deviceConnectionDidObserveIncompleteSequence(DeviceConnection&, HIDDeviceKey deviceKey) {
  if (activeGestureSource_ == deviceKey) resetPointerInteraction();
}

bool HIDManager::deviceConnectionDidObserveUnpublishedMotion(DeviceConnection&, const TouchPoint& from,
                                                             const TouchPoint& to, HIDDeviceKey deviceKey) {
  return discardUnpublishedPointerMotion(from, to, deviceKey);
}

// The input of the check's target was switched while a prepared next mode waits for its input
// check: the mode moves to the new input epoch, and input already verified there may complete it.
void HIDManager::continuePreparedWizardModeAfterInputSwitch() {
  const auto machine = wizard_;
  const auto continuation = deviceConnection_->wizardPreparedSerialMode();
  if (!continuation || continuation->inputEpoch == machine->continuationEpoch()) return;
  machine->refreshPreparedMode(*continuation);
  renewWizardInputBaseline();
  const auto target = deviceConnection_->readyWizardTarget();
  const auto verified = target ? deviceConnection_->verifiedIdleInput(*target) : std::nullopt;
  if (verified && verified->multitouch) {
    machine->reuseVerifiedInput(verified->epoch, true);
    if (wizardBoundDisplayFrame(currentTopology())) {
      finishWizardConfirm();
      return;
    }
  }
  syncWizardStep();
  (void)startPreparedWizardModeIfReady();
}

// The reaction by the published step, unless a result is being committed (the device layer ends
// the capture itself then) or the layer still holds the check's input epoch.
void HIDManager::wizardTouchscreenDisconnected(HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || isCommittingWizardResult_ || deviceConnection_->wizardInputEpoch()) return;
  const bool stillDiscovered = deviceConnection_->isDiscovered(deviceKey);
  // Another touchscreen captured after the target's capture ended may go away without touching
  // the check. An unplugged one has lost its attachment record already, so it can only be told
  // apart while the target's attachment is still discovered under another key.
  if (wizardTargetAttachment_) {
    const auto& discovered = deviceConnection_->discoveredTouchscreens();
    const auto isTarget = [&](const auto& entry) { return entry.second->attachmentID == *wizardTargetAttachment_; };
    const auto gone = discovered.find(deviceKey);
    const bool target = gone != discovered.end() ? isTarget(*gone)
                                                 : std::none_of(discovered.begin(), discovered.end(), isTarget);
    if (!target) return;
  }
  const auto controllerGone = [&] {
    wizardTouchControllerDisconnected_ = true;
    wizardStep_.set(TouchSetupWizardStep::targetDisplayUnavailable());
    publishIfChanged(wizardWaitingForDescriptorComparison_, false);
    restoreInputAfterWizardFailure();
  };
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
        controllerGone();
      }
      return;
    case TouchSetupWizardStep::Kind::observationPaused: {
      const auto machine = wizard_;
      if (!machine || machine->step().kind() != TouchSetupWizardStep::Kind::observationPaused ||
          machine->didResumeObservation()) {
        return;
      }
      if (!stillDiscovered) {
        controllerGone();
        return;
      }
      // The paused observation can no longer be resumed on this capture: it ends with what it saw.
      publishIfChanged(wizardCaptureEnded_, true);
      machine->expirePausedObservation(true);
      restoreInputAfterWizardFailure();
      objectWillChange_.emit();
      return;
    }
    case TouchSetupWizardStep::Kind::submissionFailed:
    case TouchSetupWizardStep::Kind::targetDisplayUnavailable:
    case TouchSetupWizardStep::Kind::resultUnconfirmed:
    case TouchSetupWizardStep::Kind::needsManualProfile:
      return;
  }
}

// The layer must not swap decoders under a calibration or the setup check.
bool HIDManager::deviceConnectionCanSelectInputSource(DeviceConnection&) {
  return !isCalibrating_.get() && !wizardActive_.get();
}

}  // namespace orvelo
