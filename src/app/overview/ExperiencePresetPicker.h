#pragma once
// The Overview page's touch experience block: the three presets as rows (the one the current
// values equal marked), a header caption once the values match none, a one-step undo, and one
// sentence saying why the coordinator refused the last choice. Applying, refusing and undoing
// are the coordinator's; the values live in the settings.
//
// The sentence is the block's only own state. It clears when the coordinator starts or stops
// checking the touch mode, the setup check or a calibration, and when the touch in progress
// ends; observe() is handed every state the page draws and compares it with the previous one,
// so the state at construction never clears anything. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/UiCoordinator.h"
#include "settings/TouchExperience.h"

namespace orvelo {

class TouchSettings;

class ExperiencePresetPicker {
 public:
  static constexpr std::string_view kHeading = "Touch experience";
  static constexpr std::string_view kCustomSettings = "Custom settings";
  static constexpr std::string_view kCustomizedSuffix = " · Customized";
  static constexpr std::string_view kNewerVersionNote =
      "Preset changes apply in this version. A newer version can still load its own saved settings.";
  static constexpr std::string_view kUndoTitle = "Undo experience change";
  static constexpr std::string_view kUndoShortcut = "Ctrl+Z";
  static constexpr std::string_view kFinishCalibration = "Finish calibration before changing the touch experience.";
  static constexpr std::string_view kFinishTouchCheck = "Finish the touch check before changing the touch experience.";
  static constexpr std::string_view kWaitForCheck = "Wait for Orvelo to finish checking the touch connection.";
  static constexpr std::string_view kFinishTouch = "Finish the current touch, then try changing the preset again.";

  struct Row {
    TouchExperiencePreset preset;
    std::string_view title;
    std::string_view summary;
    // "Ctrl+Alt+" and the row's position counted from 1.
    std::string shortcut;
    // The current values equal this preset's.
    bool marked = false;
    friend bool operator==(const Row&, const Row&) = default;
  };

  ExperiencePresetPicker(UiCoordinator& coordinator, const TouchSettings& settings);

  // None while the values match a preset; else "Custom settings", or the preset they were derived
  // from followed by " · Customized".
  std::optional<std::string> headerCaption() const;
  std::vector<Row> rows() const;
  const std::optional<std::string_view>& message() const { return message_; }
  bool showsNewerVersionNote() const;
  // As of the last state observed.
  bool showsUndo() const { return canUndo_; }

  // A row or its shortcut; a refusal leaves the sentence for the state at that moment.
  void choose(TouchExperiencePreset preset);
  // The undo button or its shortcut.
  void undo();
  // The state the page draws next; clears the sentence on the changes listed above.
  void observe(const CoordinatorStatus& state);
  // The page was shown again: it starts without a sentence.
  void forgetMessage() { message_.reset(); }

 private:
  struct Watched {
    bool isCheckingTouchMode = false;
    bool wizardActive = false;
    bool isCalibrating = false;
    bool hasActiveTouchSequence = false;
  };
  Watched watched(const CoordinatorStatus& state) const;
  void answered(bool carriedOut);

  UiCoordinator& coordinator_;
  const TouchSettings& settings_;
  std::optional<std::string_view> message_;
  Watched last_;
  bool canUndo_ = false;
};

}  // namespace orvelo
