#pragma once
// The touch settings' tuning commands: the experience presets and their undo, the classic or
// automatic interaction and its undo, natural scrolling and the reset. They must know whether a
// touch, a calibration, the setup check or a touch-mode trial is in progress, which they ask of
// their owner through Host. Each change first ends every pointer and gesture interaction, so
// that no gesture continues under changed settings. The undo records are one step deep, live in
// memory only, and apply only while neither this process nor another writer of the user defaults
// changed the setting since.
//
// A refusal is only the false result (or doing nothing); the user interface words the reason from
// the calibration, setup-check and touch flags. The undo records are published: their owner
// follows them to keep its status's tuning gates current. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "coordinator/CoordinatorStatus.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "settings/TouchExperience.h"

namespace orvelo {

class TouchSettings;

class TuningCommands {
 public:
  struct Host {
    // A contact is down on some touchscreen, or the device layer reports a captured touch.
    std::function<bool()> hasActiveTouchSequence;
    std::function<bool()> calibrating;
    std::function<bool()> setupCheckRunning;
    // Some touchscreen is inside a touch-mode trial or holds back its trial output.
    std::function<bool()> modeTrialInProgress;
    // Ends every pointer and gesture interaction.
    std::function<void()> endPointerInteraction;
    // Stops the input monitors of the automatic interaction (classic needs none).
    std::function<void()> stopInteractionInputMonitoring;
  };

  struct ExperienceUndo {
    TouchExperienceRecord before;
    Uuid appliedRevision;
    friend bool operator==(const ExperienceUndo&, const ExperienceUndo&) = default;
  };
  struct InteractionPreferenceUndo {
    std::optional<std::vector<std::uint8_t>> before;
    Uuid appliedRevision;
    friend bool operator==(const InteractionPreferenceUndo&, const InteractionPreferenceUndo&) = default;
  };

  TuningCommands(Host host, std::shared_ptr<TouchSettings> settings);

  const Published<std::optional<ExperienceUndo>>& experienceUndo() const { return experienceUndo_; }
  const Published<std::optional<InteractionPreferenceUndo>>& interactionPreferenceUndo() const {
    return interactionPreferenceUndo_;
  }

  // The adjustment gate: no setup check, no calibration, no touch-mode trial or held trial
  // output on any touchscreen, and no touch in progress.
  bool canAdjustTouchExperience() const;
  // Not gated: the user interface may show the undo as available while a touch is down.
  bool canUndoTouchExperience() const;
  // All four answers, with the calibration and setup-check inputs given rather than asked of the
  // host: the owner works them out for a status it has not yet published.
  CoordinatorStatus::Tuning gates(bool calibrating, bool setupCheckRunning) const;
  // Accepted (true) also when the preset is already in effect; then nothing else happens.
  bool selectTouchExperience(TouchExperiencePreset preset);
  bool undoTouchExperience();
  // Sets all twelve values; records no undo.
  bool applyTouchExperience(const TouchExperience& values);
  bool canChangeTouchInteraction() const;
  bool canUndoTouchInteraction() const;
  // True for classic, false for automatic; false when refused or already in that mode.
  bool useClassicTouchInteraction(bool classic);
  bool undoTouchInteractionChange();
  void setNaturalScrollDirection(bool natural);
  // Restores the tuning defaults (see TouchSettings::resetToDefaults) and drops the experience
  // undo; the interaction undo stays.
  void resetTouchTuning();

 private:
  bool adjustable(bool calibrating, bool setupCheckRunning) const;
  bool interactionChangeable(bool adjustable) const;
  bool interactionUndoable(bool changeable) const;

  Host host_;
  std::shared_ptr<TouchSettings> settings_;
  Published<std::optional<ExperienceUndo>> experienceUndo_{};
  Published<std::optional<InteractionPreferenceUndo>> interactionPreferenceUndo_{};
};

}  // namespace orvelo
