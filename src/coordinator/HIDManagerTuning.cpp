// The coordinator's front of the tuning commands (coordinator/TuningCommands.h): the two readings
// of the device layer and the contact tracker the commands' gate asks for, and the forwards.
// Main thread only.

#include <algorithm>
#include <utility>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "coordinator/TuningCommands.h"

namespace orvelo {

bool HIDManager::hasActiveTouchSequence() const {
  return contactTracker_.globalActiveContacts() > 0 || deviceConnection_->hasActiveCapturedTouch();
}

// Some touchscreen is inside a touch-mode trial or holds back its trial output.
bool HIDManager::hasModeTrialInProgress() const {
  const auto& records = deviceConnection_->discoveredTouchscreens();
  return std::any_of(records.begin(), records.end(), [](const auto& entry) {
    const auto& record = *entry.second;
    return record.automaticModeTrial.has_value() || record.modeTrialOutput.waitingForLift ||
           record.modeTrialOutput.releasePending;
  });
}

// The commands reach the coordinator by reference: the coordinator owns them.
std::unique_ptr<TuningCommands> HIDManager::makeTuningCommands() {
  TuningCommands::Host host{
      .hasActiveTouchSequence = [this] { return hasActiveTouchSequence(); },
      .calibrating = [this] { return status_.calibration.active; },
      .setupCheckRunning = [this] { return setupCheck_->wizardActive().get(); },
      .modeTrialInProgress = [this] { return hasModeTrialInProgress(); },
      .endPointerInteraction = [this] { resetPointerInteraction(); },
      .stopInteractionInputMonitoring = [this] { interaction_->stopInteractionInputMonitoring(); },
  };
  // The undo records reach the user interface through the status's tuning gates
  // (watchSettingsForStatus), not through announcements of their own.
  return std::make_unique<TuningCommands>(std::move(host), settings_);
}

bool HIDManager::canAdjustTouchExperience() const { return tuning_->canAdjustTouchExperience(); }
bool HIDManager::canUndoTouchExperience() const { return tuning_->canUndoTouchExperience(); }
bool HIDManager::selectTouchExperience(TouchExperiencePreset preset) { return tuning_->selectTouchExperience(preset); }
bool HIDManager::undoTouchExperience() { return tuning_->undoTouchExperience(); }
bool HIDManager::applyTouchExperience(const TouchExperience& values) { return tuning_->applyTouchExperience(values); }
bool HIDManager::canChangeTouchInteraction() const { return tuning_->canChangeTouchInteraction(); }
bool HIDManager::canUndoTouchInteraction() const { return tuning_->canUndoTouchInteraction(); }
bool HIDManager::useClassicTouchInteraction(bool classic) { return tuning_->useClassicTouchInteraction(classic); }
bool HIDManager::undoTouchInteractionChange() { return tuning_->undoTouchInteractionChange(); }
void HIDManager::setNaturalScrollDirection(bool natural) { tuning_->setNaturalScrollDirection(natural); }
void HIDManager::resetTouchTuning() { tuning_->resetTouchTuning(); }

}  // namespace orvelo
