// The tuning commands over the touch settings (see TuningCommands.h). Main thread only.

#include "coordinator/TuningCommands.h"

#include <string>
#include <utility>

#include "settings/TouchSettings.h"

namespace orvelo {

TuningCommands::TuningCommands(Host host, std::shared_ptr<TouchSettings> settings)
    : host_(std::move(host)), settings_(std::move(settings)) {}

bool TuningCommands::canAdjustTouchExperience() const {
  return adjustable(host_.calibrating(), host_.setupCheckRunning());
}

// The caller's calibrating and setup-check flags are checked first, so the host's mode trial and
// touch sequence are asked only when both are false.
bool TuningCommands::adjustable(bool calibrating, bool setupCheckRunning) const {
  if (setupCheckRunning || calibrating) return false;
  return !host_.modeTrialInProgress() && !host_.hasActiveTouchSequence();
}

// One pass for the status: adjust feeds change, and change feeds the interaction undo. A blocked
// adjustment therefore also blocks interaction change and its undo, while the experience undo is
// judged by its own revision check.
CoordinatorStatus::Tuning TuningCommands::gates(bool calibrating, bool setupCheckRunning) const {
  const bool adjust = adjustable(calibrating, setupCheckRunning);
  const bool change = interactionChangeable(adjust);
  return {
      .canAdjustTouchExperience = adjust,
      .canUndoTouchExperience = canUndoTouchExperience(),
      .canChangeTouchInteraction = change,
      .canUndoTouchInteraction = interactionUndoable(change),
  };
}

// An undo holds only while the settings' revision is still the one recorded when the preset was
// applied and the saved experience matches the current one; a later restoreExperience renews the
// revision and so voids it.
bool TuningCommands::canUndoTouchExperience() const {
  const auto& undo = experienceUndo_.get();
  return undo && undo->appliedRevision == settings_->experienceRevision() && settings_->savedExperienceMatchesCurrent();
}

bool TuningCommands::selectTouchExperience(TouchExperiencePreset preset) {
  if (!canAdjustTouchExperience()) return false;
  const TouchExperience wanted = definition(preset);
  const TouchExperience before = settings_->currentExperience();
  // Another writer may have changed the stored experience since it was loaded.
  settings_->refreshExperienceFromDefaults();
  const TouchExperienceRecord refreshed = settings_->experienceRecord().get();
  // When the preset's values were in force both before and after the refresh, this reports success
  // without ending the gesture or recording an undo.
  if (before == wanted && refreshed.values == wanted) return true;
  host_.endPointerInteraction();
  // The refresh brought the preset's values: they changed under a running gesture, but there
  // is nothing to write and nothing to undo.
  if (refreshed.values == wanted) return true;
  // The undo keeps the refreshed record, not the one read before the refresh, so undoing returns
  // to what storage held at the moment of selection.
  settings_->setExperienceRecord(TouchExperienceRecord{.version = TouchExperienceRecord::kCurrentVersion,
                                                       .basePreset = preset,
                                                       .values = wanted,
                                                       .legacyPreset = std::string(kLegacyPresetCustom)});
  experienceUndo_.set(ExperienceUndo{.before = refreshed, .appliedRevision = settings_->experienceRevision()});
  return true;
}

bool TuningCommands::undoTouchExperience() {
  if (!canAdjustTouchExperience() || !experienceUndo_.get() || !canUndoTouchExperience()) return false;
  host_.endPointerInteraction();
  // The whole earlier record: values, base preset, older preset name and version.
  settings_->setExperienceRecord(experienceUndo_.get()->before);
  // Cleared after use, so a second undo reports false until a new selection records another.
  experienceUndo_.set(std::nullopt);
  return true;
}

bool TuningCommands::applyTouchExperience(const TouchExperience& values) {
  if (!canAdjustTouchExperience()) return false;
  host_.endPointerInteraction();
  // A change renews the revision, so an earlier selection can no longer be undone.
  settings_->restoreExperience(values);
  return true;
}

bool TuningCommands::canChangeTouchInteraction() const { return interactionChangeable(canAdjustTouchExperience()); }

bool TuningCommands::interactionChangeable(bool adjustable) const {
  return adjustable && !settings_->hasProtectedInteractionPreference() &&
         settings_->interactionPreferenceMatchesStorage();
}

bool TuningCommands::canUndoTouchInteraction() const { return interactionUndoable(canChangeTouchInteraction()); }

bool TuningCommands::interactionUndoable(bool changeable) const {
  const auto& undo = interactionPreferenceUndo_.get();
  return changeable && undo && undo->appliedRevision == settings_->interactionPreference().get().changeID;
}

bool TuningCommands::useClassicTouchInteraction(bool classic) {
  if (!canChangeTouchInteraction()) return false;
  using Mode = TouchInteractionPreference::Mode;
  const Mode requested = classic ? Mode::classic : Mode::automatic;
  const auto& preference = settings_->interactionPreference().get();
  // Asking for the mode already in force reports false and leaves the running gesture and any
  // earlier undo untouched.
  if (preference.mode == requested) return false;
  // The stored form is kept rather than the mode, so an undo can restore exactly what storage held
  // before.
  auto before = preference.storedData;
  host_.endPointerInteraction();
  const auto changeID = settings_->setInteractionPreference(requested);
  // A refused write reports false and records no undo, though the gesture has already been ended.
  if (!changeID) return false;
  // Only a switch to classic stops the interaction input monitoring; a switch to automatic starts
  // nothing here.
  if (requested == Mode::classic) host_.stopInteractionInputMonitoring();
  interactionPreferenceUndo_.set(InteractionPreferenceUndo{.before = std::move(before), .appliedRevision = *changeID});
  return true;
}

bool TuningCommands::undoTouchInteractionChange() {
  if (!canUndoTouchInteraction()) return false;
  host_.endPointerInteraction();
  // Writes the earlier stored form back, or removes the stored preference when there was none.
  if (!settings_->restoreInteractionPreference(interactionPreferenceUndo_.get()->before)) return false;
  // The restored preference may be classic, so monitoring stops by the same rule as a forward
  // change.
  if (settings_->prefersClassicTouchInteraction()) host_.stopInteractionInputMonitoring();
  interactionPreferenceUndo_.set(std::nullopt);
  return true;
}

void TuningCommands::setNaturalScrollDirection(bool natural) {
  // Setting the direction already in force writes nothing and leaves a running gesture alone.
  if (!canAdjustTouchExperience() || settings_->naturalScroll.get() == natural) return;
  host_.endPointerInteraction();
  settings_->naturalScroll.set(natural);
}

void TuningCommands::resetTouchTuning() {
  if (!canAdjustTouchExperience()) return;
  host_.endPointerInteraction();
  settings_->resetToDefaults();
  // Only the experience undo is dropped; the interaction undo stays subject to its own change-ID
  // check.
  experienceUndo_.set(std::nullopt);
}

}  // namespace orvelo
