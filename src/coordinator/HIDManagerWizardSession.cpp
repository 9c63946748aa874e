// The setup check's session in the coordinator: one run of the setup machine for the single
// connected touchscreen, from its start on the intro to its end, with the published state the
// setup window reads.
//
// Main thread only.

#include "coordinator/HIDManager.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

void HIDManager::startTouchWizard() {}

bool HIDManager::beginWizard() { return false; }

bool HIDManager::wizardCanBeginInputCheck() { return false; }

bool HIDManager::wizardHasVerifiedInput() const { return false; }

// Ends the session through the same teardown as finishTouchWizard and drops the recovery value it
// returns.
void HIDManager::stopTouchWizard() { (void)finishTouchWizard(); }

void HIDManager::endWizardIncompleteInputCheck() {}

SupportDiagnosticPackage HIDManager::finishTouchWizardWithSupportReport(SupportDiagnosticPackage::TouchCheckOutcome) {
  (void)finishTouchWizard();
  // The session is torn down before the package is built, so the package is made from the app
  // version, the Accessibility trust and whether Input Monitoring was not denied, with no further
  // optional data passed.
  return SupportDiagnosticPackage::create(DeviceConnection::appVersionString(), isAccessibilityTrusted_.get(),
                                          !inputPermissionDenied_.get(), std::nullopt, {}, *services_.clock);
}

std::optional<SupportDiagnosticPackage::TouchCheckRecovery> HIDManager::finishTouchWizard() {
  // The device layer cancels its side of the session first; then the machine and both remembered
  // attachments are dropped, and the window is told the check is inactive with no step.
  deviceConnection_->cancelWizardSession();
  // The mode-trial members compare wizard_ with a local copy after each call into the device
  // layer, so clearing it here makes such a call stop at its next check.
  wizard_.reset();
  wizardTargetAttachment_.reset();
  wizardRetryAttachment_.reset();
  publishIfChanged(wizardActive_, false);
  publishIfChanged(wizardStep_, std::optional<TouchSetupWizardStep>());
  return std::nullopt;
}

std::optional<Rect> HIDManager::wizardBoundDisplayFrame(const DisplayTopology&) { return std::nullopt; }

bool HIDManager::wizardWaitingForInitialRelease() const { return false; }

bool HIDManager::wizardPreparingNextMode() const { return false; }

bool HIDManager::wizardCanEndIncompleteInputCheck() const { return false; }

bool HIDManager::wizardSingleTouchOnly() const { return false; }

bool HIDManager::wizardSingleTrackingConfirmed() const { return false; }

void HIDManager::deviceConnectionDidRestoreWizardMode(DeviceConnection&, bool) {}

void HIDManager::prepareWizard() {}

void HIDManager::beginWizard(bool) {}

void HIDManager::syncWizardStep() {}

void HIDManager::completeWizardResult(const TouchSetupWizardStep::Success&) {}

void HIDManager::completeWizardResult(const TouchSetupWizardStep::SingleTouchSuccess&) {}

void HIDManager::restoreInputAfterWizardFailure() {}

void HIDManager::renewWizardInputBaseline() {
  // Callers renew the baseline right after beginWizardInputObservation, so the snapshot belongs to
  // the fresh observation.
  wizardInputBaseline_ = deviceConnection_->wizardInputActivity();
  // The signal is cleared when the mouse button is not tracked; wizardInputIsIdle tests only for
  // pressed, so a cleared signal never blocks a write.
  publishIfChanged(wizardTouchSignal_, deviceConnection_->tracksWizardMouseButton()
                                           ? std::optional(WizardTouchSignal::waitingForPress)
                                           : std::nullopt);
}

bool HIDManager::canStartWizardInputCheck() const { return false; }

std::optional<Uuid> HIDManager::releasedTouchCheckAttachment() const { return std::nullopt; }

}  // namespace orvelo
