// The touch settings' tuning commands, as members of the coordinator because they must know
// whether a touch, a calibration, the setup check or a touch-mode trial is in progress. Each
// change first ends every pointer and gesture interaction, so that no gesture continues under
// changed settings. The undo records are one step deep, live in memory only, and apply only while
// neither this process nor another writer of the user defaults changed the setting since.
//
// A refusal is only the false result (or doing nothing); the user interface words the reason from
// the calibration, the setup check and hasActiveTouchSequence. Main thread only.

#include <algorithm>
#include <string>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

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

bool HIDManager::canAdjustTouchExperience() const {
  return adjustmentGateOpen(status_.calibration.active, setupCheck_->wizardActive().get());
}

bool HIDManager::adjustmentGateOpen(bool calibrating, bool setupCheckActive) const {
  if (setupCheckActive || calibrating) return false;
  return !hasModeTrialInProgress() && !hasActiveTouchSequence();
}

// Not gated: the user interface may show the undo as available while a touch is down.
bool HIDManager::canUndoTouchExperience() const {
  const auto& undo = state_->experienceUndo.get();
  return undo && undo->appliedRevision == settings_->experienceRevision() && settings_->savedExperienceMatchesCurrent();
}

bool HIDManager::selectTouchExperience(TouchExperiencePreset preset) {
  if (!canAdjustTouchExperience()) return false;
  const TouchExperience wanted = definition(preset);
  const TouchExperience before = settings_->currentExperience();
  // Another writer may have changed the stored experience since it was loaded.
  settings_->refreshExperienceFromDefaults();
  const TouchExperienceRecord refreshed = settings_->experienceRecord().get();
  if (before == wanted && refreshed.values == wanted) return true;
  resetPointerInteraction();
  // The refresh brought the preset's values: they changed under a running gesture, but there
  // is nothing to write and nothing to undo.
  if (refreshed.values == wanted) return true;
  settings_->setExperienceRecord(TouchExperienceRecord{.version = TouchExperienceRecord::kCurrentVersion,
                                                       .basePreset = preset,
                                                       .values = wanted,
                                                       .legacyPreset = std::string(kLegacyPresetCustom)});
  state_->experienceUndo.set(
      State::ExperienceUndo{.before = refreshed, .appliedRevision = settings_->experienceRevision()});
  return true;
}

bool HIDManager::undoTouchExperience() {
  if (!canAdjustTouchExperience() || !state_->experienceUndo.get() || !canUndoTouchExperience()) return false;
  resetPointerInteraction();
  // The whole earlier record: values, base preset, older preset name and version.
  settings_->setExperienceRecord(state_->experienceUndo.get()->before);
  state_->experienceUndo.set(std::nullopt);
  return true;
}

bool HIDManager::applyTouchExperience(const TouchExperience& values) {
  if (!canAdjustTouchExperience()) return false;
  resetPointerInteraction();
  // A change renews the revision, so an earlier selection can no longer be undone.
  settings_->restoreExperience(values);
  return true;
}

bool HIDManager::canChangeTouchInteraction() const { return interactionChangeAllowed(canAdjustTouchExperience()); }

bool HIDManager::interactionChangeAllowed(bool adjustable) const {
  return adjustable && !settings_->hasProtectedInteractionPreference() &&
         settings_->interactionPreferenceMatchesStorage();
}

bool HIDManager::canUndoTouchInteraction() const { return interactionUndoAllowed(canChangeTouchInteraction()); }

bool HIDManager::interactionUndoAllowed(bool changeable) const {
  const auto& undo = state_->interactionPreferenceUndo.get();
  return changeable && undo && undo->appliedRevision == settings_->interactionPreference().get().changeID;
}

bool HIDManager::useClassicTouchInteraction(bool classic) {
  if (!canChangeTouchInteraction()) return false;
  using Mode = TouchInteractionPreference::Mode;
  const Mode requested = classic ? Mode::classic : Mode::automatic;
  const auto& preference = settings_->interactionPreference().get();
  if (preference.mode == requested) return false;
  auto before = preference.storedData;
  resetPointerInteraction();
  const auto changeID = settings_->setInteractionPreference(requested);
  if (!changeID) return false;
  if (requested == Mode::classic) interaction_->stopInteractionInputMonitoring();
  state_->interactionPreferenceUndo.set(
      State::InteractionPreferenceUndo{.before = std::move(before), .appliedRevision = *changeID});
  return true;
}

bool HIDManager::undoTouchInteractionChange() {
  if (!canUndoTouchInteraction()) return false;
  resetPointerInteraction();
  // Writes the earlier stored form back, or removes the stored preference when there was none.
  if (!settings_->restoreInteractionPreference(state_->interactionPreferenceUndo.get()->before)) return false;
  if (settings_->prefersClassicTouchInteraction()) interaction_->stopInteractionInputMonitoring();
  state_->interactionPreferenceUndo.set(std::nullopt);
  return true;
}

void HIDManager::setNaturalScrollDirection(bool natural) {
  if (!canAdjustTouchExperience() || settings_->naturalScroll.get() == natural) return;
  resetPointerInteraction();
  settings_->naturalScroll.set(natural);
}

void HIDManager::resetTouchTuning() {
  if (!canAdjustTouchExperience()) return;
  resetPointerInteraction();
  settings_->resetToDefaults();
  state_->experienceUndo.set(std::nullopt);
}

}  // namespace orvelo
