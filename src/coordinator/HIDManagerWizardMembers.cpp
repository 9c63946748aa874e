// The coordinator's setup-check and calibration members that wait for their own files: neutral
// answers (nothing happens, nothing is offered, nothing is retried) until the display choice,
// the mode trials, the interruptions and the calibration sessions move them out.

#include "coordinator/HIDManager.h"

namespace orvelo {

// No calibration capture exists yet: its frames go nowhere (and never reach the pointer).
void HIDManager::receiveCalibrationFrame(const TouchFrame&, HIDDeviceKey, std::optional<DeviceConnectionToken>) {}

// Until the check can wait for a released capture, losing it ends the check.
void HIDManager::pauseWizardForReleasedCapture() { (void)finishTouchWizard(); }

void HIDManager::endWizardForUnavailableTarget(bool) {}

bool HIDManager::wizardCanRetryAfterDisplayReconnect() { return false; }

bool HIDManager::retryWizardAfterDisplayReconnect() { return false; }

// No mode write waits for capture, no next mode is prepared and no restored alternative is offered.
void HIDManager::resumePreparedWizardModeCheckIfReady() {}

bool HIDManager::startPreparedWizardModeIfReady() { return false; }

bool HIDManager::prepareRestoredWizardAlternativeIfRequested() { return false; }

std::vector<TouchscreenDisplayOption> HIDManager::wizardDisplayOptions(const DisplayTopology&) { return {}; }

// The check never waits for a display choice until that step is wired, so it suggests none.
bool HIDManager::wizardNeedsDisplaySelection(const DisplayTopology&) const { return false; }

bool HIDManager::wizardNeedsDisplaySelection() const { return false; }

std::optional<WizardDisplaySuggestion> HIDManager::wizardDisplaySuggestion(DeviceConnectionToken,
                                                                           const DisplayTopology&,
                                                                           std::optional<std::int64_t>) const {
  return std::nullopt;
}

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
