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

void HIDManager::endDeviceCalibration(const Uuid& id) {
  if (!deviceCalibration_ || deviceCalibration_->id != id) return;
  if (isCalibrating_.get()) isCalibrating_.set(false);
}

void HIDManager::endSharedCalibration(const Uuid& id) {
  if (!sharedCalibration_ || sharedCalibration_->id != id) return;
  if (isCalibrating_.get()) isCalibrating_.set(false);
}

}  // namespace orvelo
