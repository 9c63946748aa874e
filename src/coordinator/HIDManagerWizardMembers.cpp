// The coordinator's setup-wizard and calibration members as they stand until the setup wizard
// comes: there is no wizard object, so a check can only be ended, and ending one (or a
// calibration) publishes that none runs.

#include "coordinator/HIDManager.h"

namespace orvelo {

std::optional<SupportDiagnosticPackage::TouchCheckRecovery> HIDManager::finishTouchWizard() {
  deviceConnection_->cancelWizardSession();
  wizardTargetAttachment_.reset();
  wizardRetryAttachment_.reset();
  publishIfChanged(wizardActive_, false);
  publishIfChanged(wizardStep_, std::optional<TouchSetupWizardStep>());
  return std::nullopt;
}

// No calibration capture exists yet: its frames go nowhere (and never reach the pointer).
void HIDManager::receiveCalibrationFrame(const TouchFrame&, HIDDeviceKey, std::optional<DeviceConnectionToken>) {}

// Without a wizard object the check cannot wait for a released capture: it ends.
void HIDManager::pauseWizardForReleasedCapture() { (void)finishTouchWizard(); }

// The check writes no modes yet, so there is no input to restore.
void HIDManager::restoreInputAfterWizardFailure() {}

bool HIDManager::wizardCanRetryAfterDisplayReconnect() const { return false; }

// The check never waits for a display choice until that step is wired, so it suggests none.
bool HIDManager::wizardNeedsDisplaySelection(const DisplayTopology&) const { return false; }

bool HIDManager::wizardNeedsDisplaySelection() const { return false; }

std::optional<WizardDisplaySuggestion> HIDManager::wizardDisplaySuggestion(DeviceConnectionToken,
                                                                           const DisplayTopology&,
                                                                           std::optional<std::int64_t>) const {
  return std::nullopt;
}

void HIDManager::retryWizardAfterDisplayReconnect() {}

// The reaction by the published step; `observationPaused` needs a wizard object, so with none it
// does nothing.
void HIDManager::wizardTouchscreenDisconnected(HIDDeviceKey deviceKey) {
  if (!wizardActive_.get() || isCommittingWizardResult_ || deviceConnection_->wizardInputEpoch()) return;
  const auto touchscreenGone = [&] {
    if (deviceConnection_->isDiscovered(deviceKey)) {
      // Only the capture was lost; the attachment is still there.
      pauseWizardForReleasedCapture();
      return;
    }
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
      touchscreenGone();
      return;
    case TouchSetupWizardStep::Kind::observationPaused:
    case TouchSetupWizardStep::Kind::submissionFailed:
    case TouchSetupWizardStep::Kind::targetDisplayUnavailable:
    case TouchSetupWizardStep::Kind::resultUnconfirmed:
    case TouchSetupWizardStep::Kind::needsManualProfile:
      return;
  }
}

void HIDManager::endDeviceCalibration(const Uuid& id) {
  if (!deviceCalibration_ || deviceCalibration_->id != id) return;
  if (isCalibrating_.get()) isCalibrating_.set(false);
}

void HIDManager::endSharedCalibration(const Uuid& id) {
  if (!sharedCalibration_ || sharedCalibration_->id != id) return;
  if (isCalibrating_.get()) isCalibrating_.set(false);
}

}  // namespace orvelo
