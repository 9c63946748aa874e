// The setup check's input check in the coordinator: when it may continue, its confirmation once a
// display is bound, the evidence of hybrid reports, alternate parsers and the companion mouse
// button, and the recovery when no touch arrives.
//
// Main thread only.

#include "coordinator/HIDManager.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

bool HIDManager::wizardCanContinueInputCheck() const { return false; }

bool HIDManager::wizardCanRecoverMissingTouch() const { return false; }

std::optional<SupportDiagnosticPackage::MissingTouchEvidence> HIDManager::wizardMissingTouchEvidence() const {
  return std::nullopt;
}

void HIDManager::finishWizardConfirm() {}

void HIDManager::recoverWizardMissingTouch() {}

bool HIDManager::tryAlternateWizardInput(bool) { return false; }

void HIDManager::recordWizardMissingTouch(SupportDiagnosticPackage::MissingTouchEvidence) {}

void HIDManager::reviewVerifiedHybridInputInWizard() {}

void HIDManager::deviceConnectionDidObserveAlternateTouch(DeviceConnection&, HIDDeviceKey) {}

void HIDManager::deviceConnectionDidPreviewHybridTouch(DeviceConnection&, const TouchFrame&, HIDDeviceKey) {}

void HIDManager::deviceConnectionDidCompleteDescriptorComparison(DeviceConnection&, HIDDeviceKey) {}

void HIDManager::deviceConnectionDidEndGuidedDescriptorComparison(DeviceConnection&, HIDDeviceKey, bool) {}

void HIDManager::deviceConnectionDidObserveWizardMouseRelease(DeviceConnection&, HIDDeviceKey) {}

void HIDManager::deviceConnectionDidObserveWizardMouseButton(DeviceConnection&, bool, HIDDeviceKey) {}

}  // namespace orvelo
