/*
 * Presents the touch experience presets and keeps the one refusal sentence current. Choices and
 * undo go to the coordinator. answered() clears the sentence on success or picks one from a fresh
 * status on refusal, and observe() clears it by comparing each drawn state with the baseline in
 * last_.
 */
#include "app/overview/ExperiencePresetPicker.h"

#include <array>

#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

// This order sets the rows and their shortcut digits: everyday Ctrl+Alt+1, precision 2, reading 3.
constexpr std::array<TouchExperiencePreset, 3> kPresets = {
    TouchExperiencePreset::everyday, TouchExperiencePreset::precision, TouchExperiencePreset::reading};

}  // namespace

ExperiencePresetPicker::ExperiencePresetPicker(UiCoordinator& coordinator, const TouchSettings& settings)
    : coordinator_(coordinator), settings_(settings) {
  const auto state = coordinator.status();
  // The baseline comes from construction, so the first observe compares with it rather than with
  // an all-false state.
  last_ = watched(state);
  canUndo_ = state.tuning.canUndoTouchExperience;
}

std::optional<std::string> ExperiencePresetPicker::headerCaption() const {
  if (settings_.matchingExperiencePreset()) return std::nullopt;
  const auto base = settings_.experienceBasePreset();
  // With no base preset the caption is the plain one; otherwise it is the base's title followed by
  // the suffix.
  if (!base) return std::string(kCustomSettings);
  return std::string(title(*base)) + std::string(kCustomizedSuffix);
}

std::vector<ExperiencePresetPicker::Row> ExperiencePresetPicker::rows() const {
  const auto matching = settings_.matchingExperiencePreset();
  std::vector<Row> rows;
  for (std::size_t index = 0; index < kPresets.size(); ++index) {
    const auto preset = kPresets[index];
    // At most one row is marked, and none while the values match no preset.
    rows.push_back({.preset = preset,
                    .title = title(preset),
                    .summary = summary(preset),
                    .shortcut = "Ctrl+Alt+" + std::to_string(index + 1),
                    .marked = matching == preset});
  }
  return rows;
}

bool ExperiencePresetPicker::showsNewerVersionNote() const { return settings_.hasNewerSavedExperience(); }

void ExperiencePresetPicker::choose(TouchExperiencePreset preset) {
  answered(coordinator_.selectTouchExperience(preset));
}

void ExperiencePresetPicker::undo() { answered(coordinator_.undoTouchExperience()); }

void ExperiencePresetPicker::answered(bool carriedOut) {
  if (carriedOut) {
    message_.reset();
    return;
  }
  // A refusal rebaselines last_ on the state at that moment, so a touch that is active then clears
  // the sentence when it ends. The sentence follows a priority: calibration, then the setup check,
  // then the touch mode check, and otherwise the touch in progress.
  const auto state = coordinator_.status();
  // The touch that caused the refusal may end before the page redraws: its end must still clear.
  last_ = watched(state);
  if (state.calibration.active) {
    message_ = kFinishCalibration;
  } else if (state.setupCheck.active) {
    message_ = kFinishTouchCheck;
  } else if (state.capture.checkingTouchMode) {
    message_ = kWaitForCheck;
  } else {
    message_ = kFinishTouch;
  }
}

ExperiencePresetPicker::Watched ExperiencePresetPicker::watched(const CoordinatorStatus& state) const {
  return {.isCheckingTouchMode = state.capture.checkingTouchMode,
          .wizardActive = state.setupCheck.active,
          .isCalibrating = state.calibration.active,
          .hasActiveTouchSequence = coordinator_.hasActiveTouchSequence()};
}

void ExperiencePresetPicker::observe(const CoordinatorStatus& state) {
  const auto now = watched(state);
  // The three activity flags clear the sentence when they change either way; a touch clears it
  // only when it ends, not when it starts.
  const bool clears = now.isCheckingTouchMode != last_.isCheckingTouchMode || now.wizardActive != last_.wizardActive ||
                      now.isCalibrating != last_.isCalibrating ||
                      (last_.hasActiveTouchSequence && !now.hasActiveTouchSequence);
  if (clears) message_.reset();
  last_ = now;
  canUndo_ = state.tuning.canUndoTouchExperience;
}

}  // namespace orvelo
