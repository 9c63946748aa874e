// The coordinator's setup-check members that wait for their own files: neutral answers (nothing
// happens, nothing is retried) until the mode trials and the interruptions move them out.

#include "coordinator/HIDManager.h"

namespace orvelo {

// Until the check can wait for a released capture, losing it ends the check.
void HIDManager::pauseWizardForReleasedCapture() { (void)finishTouchWizard(); }

void HIDManager::endWizardForUnavailableTarget(bool) {}

bool HIDManager::wizardCanRetryAfterDisplayReconnect() { return false; }

bool HIDManager::retryWizardAfterDisplayReconnect() { return false; }

// No mode write waits for capture, no next mode is prepared and no restored alternative is offered.
void HIDManager::resumePreparedWizardModeCheckIfReady() {}

bool HIDManager::startPreparedWizardModeIfReady() { return false; }

bool HIDManager::prepareRestoredWizardAlternativeIfRequested() { return false; }

}  // namespace orvelo
