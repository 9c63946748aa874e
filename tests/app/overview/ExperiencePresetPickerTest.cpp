// The Overview's preset block over real settings on memory defaults: the mark and the header
// caption, the refusal sentence in its order, what clears the sentence (changes only, never the
// state it was built with), and the rows' shortcuts.

#include "app/overview/ExperiencePresetPicker.h"

#include <gtest/gtest.h>

#include <functional>

#include "settings/TouchSettings.h"
#include "support/FakeUiCoordinator.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;

// The picker reads a fake coordinator and real TouchSettings backed by an in-memory store, so each
// rig starts from the settings defaults.
struct PickerRig {
  FakeUiCoordinator coordinator;
  TouchSettings settings{KeyValueStore::inMemory()};

  // Stores a record whose values are a preset's definition with smoothing replaced. The caption
  // test relies on 0.77 making the values differ from the base preset's.
  void setRecord(std::optional<TouchExperiencePreset> base, double smoothing) {
    TouchExperienceRecord record;
    record.basePreset = base;
    // With no base preset the values start from everyday's definition, but basePreset stays empty.
    // The picker captions that case "Custom settings".
    record.values = definition(base.value_or(TouchExperiencePreset::everyday));
    record.values.smoothing = smoothing;
    settings.setExperienceRecord(record);
  }
  // Edits reach the picker only through the coordinator's status. The picker sees them once
  // observe is given that status.
  void change(const std::function<void(CoordinatorStatus&)>& edit) {
    coordinator.update(edit);
  }
};

TEST(ExperiencePresetPicker, MarksTheMatchingPresetOrCaptionsTheCustomizedValues) {
  PickerRig rig;
  // Applied before the picker is built, so the first rows already mark precision, the second row.
  rig.settings.applyExperience(TouchExperiencePreset::precision);
  ExperiencePresetPicker picker(rig.coordinator, rig.settings);
  const auto rows = picker.rows();
  ASSERT_EQ(rows.size(), 3U);
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"Everyday", "Balanced tapping, dragging, scrolling and zoom."},
      {"Precise control", "Gentler scrolling and zoom, with less inertia."},
      {"Reading & browsing", "Smooth scrolling through pages and documents."},
  };
  for (std::size_t index = 0; index < rows.size(); ++index) {
    EXPECT_EQ(rows[index].title, expected[index].first);
    EXPECT_EQ(rows[index].summary, expected[index].second);
    // Shortcuts follow row order: Ctrl+Alt+1 to Ctrl+Alt+3.
    EXPECT_EQ(rows[index].shortcut, "Ctrl+Alt+" + std::to_string(index + 1));
    EXPECT_EQ(rows[index].marked, index == 1) << index;
  }
  // An exact preset match marks its row and leaves no header caption.
  EXPECT_EQ(picker.headerCaption(), std::nullopt);

  rig.setRecord(TouchExperiencePreset::reading, 0.77);
  EXPECT_EQ(picker.headerCaption(), "Reading & browsing · Customized");
  // Customized values unmark every row, including the base preset's row.
  for (const auto& row : picker.rows()) EXPECT_FALSE(row.marked) << row.title;
  rig.setRecord(std::nullopt, 0.77);
  EXPECT_EQ(picker.headerCaption(), "Custom settings");
}

TEST(ExperiencePresetPicker, ARefusalExplainsTheFirstBlockingStateAndSuccessClearsIt) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorStatus&)> setup;
    std::string_view sentence;
  };
  // The cases run from the highest priority down. Each sets its own blocking state plus the lower
  // ones, so the sentence shows which state wins.
  const Case cases[] = {
      {"calibration over everything",
       [](auto& s) {
         s.calibration.active = true;
         s.setupCheck.active = true;
         s.capture.checkingTouchMode = true;
       },
       "Finish calibration before changing the touch experience."},
      {"touch check over a mode check",
       [](auto& s) {
         s.setupCheck.active = true;
         s.capture.checkingTouchMode = true;
       },
       "Finish the touch check before changing the touch experience."},
      {"mode check", [](auto& s) { s.capture.checkingTouchMode = true; },
       "Wait for Orvelo to finish checking the touch connection."},
      {"otherwise a touch", [](auto&) {}, "Finish the current touch, then try changing the preset again."},
  };
  for (const auto& c : cases) {
    PickerRig rig;
    ExperiencePresetPicker picker(rig.coordinator, rig.settings);
    rig.change(c.setup);
    // The coordinator refuses after the setup, so choose fails and builds its sentence from the
    // state set up.
    rig.coordinator.acceptsExperienceChanges = false;
    picker.choose(TouchExperiencePreset::precision);
    EXPECT_EQ(picker.message(), c.sentence) << c.name;
    // Undo leaves the refusal sentence; only a choose the coordinator accepts clears it.
    picker.undo();
    EXPECT_EQ(picker.message(), c.sentence) << c.name;
    rig.coordinator.acceptsExperienceChanges = true;
    picker.choose(TouchExperiencePreset::precision);
    EXPECT_EQ(picker.message(), std::nullopt) << c.name;
  }
  PickerRig rig;
  ExperiencePresetPicker picker(rig.coordinator, rig.settings);
  picker.choose(TouchExperiencePreset::reading);
  picker.undo();
  // Choose and undo are passed to the coordinator: one selection of reading and one undo are
  // recorded.
  EXPECT_EQ(rig.coordinator.selectedExperiences, std::vector{TouchExperiencePreset::reading});
  EXPECT_EQ(rig.coordinator.experienceUndos, 1);
}

TEST(ExperiencePresetPicker, TheSentenceClearsOnTheWatchedChangesOnly) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorStatus&)> change;
    bool liftsTheFinger;
    bool clears;
  };
  const Case cases[] = {
      {"mode check starts", [](auto& s) { s.capture.checkingTouchMode = true; }, false, true},
      {"touch check opens", [](auto& s) { s.setupCheck.active = true; }, false, true},
      {"calibration starts", [](auto& s) { s.calibration.active = true; }, false, true},
      {"the touch ends", [](auto&) {}, true, true},
      {"something else", [](auto& s) { s.connection.isConnected = !s.connection.isConnected; }, false, false},
  };
  for (const auto& c : cases) {
    PickerRig rig;
    ExperiencePresetPicker picker(rig.coordinator, rig.settings);
    // The refusal is built while a touch is in progress, so an unchanged status yields the "finish
    // the current touch" sentence.
    rig.coordinator.activeTouchSequence = true;
    rig.coordinator.acceptsExperienceChanges = false;
    picker.choose(TouchExperiencePreset::everyday);
    ASSERT_TRUE(picker.message()) << c.name;
    // For the touch-ends case the finger lifts with no other status change. For every other case
    // the touch continues.
    rig.coordinator.activeTouchSequence = !c.liftsTheFinger;
    rig.change(c.change);
    // The picker learns of the change only on observe.
    picker.observe(rig.coordinator.status());
    // Toggling the connection is not a watched change, so its sentence stays.
    EXPECT_EQ(!picker.message(), c.clears) << c.name;
  }

  // Built while a calibration and a touch run: the first states drawn clear nothing, a touch
  // starting clears nothing, and the calibration ending does.
  PickerRig rig;
  rig.change([](auto& s) { s.calibration.active = true; });
  // The picker is built while calibration is already active, so that first state is not a change.
  ExperiencePresetPicker picker(rig.coordinator, rig.settings);
  rig.coordinator.acceptsExperienceChanges = false;
  picker.choose(TouchExperiencePreset::everyday);
  picker.observe(rig.coordinator.status());
  rig.coordinator.activeTouchSequence = true;
  // A touch starting after the refusal is not one of the watched changes either.
  picker.observe(rig.coordinator.status());
  EXPECT_EQ(picker.message(), "Finish calibration before changing the touch experience.");
  rig.change([](auto& s) { s.calibration.active = false; });
  picker.observe(rig.coordinator.status());
  EXPECT_EQ(picker.message(), std::nullopt);
}

TEST(ExperiencePresetPicker, TheUndoButtonFollowsWhatWasDrawn) {
  PickerRig rig;
  ExperiencePresetPicker picker(rig.coordinator, rig.settings);
  // showsUndo comes from the last status the picker observed. It turns true only after observe,
  // not when the coordinator changes.
  EXPECT_FALSE(picker.showsUndo());
  rig.change([](auto& s) { s.tuning.canUndoTouchExperience = true; });
  EXPECT_FALSE(picker.showsUndo());
  picker.observe(rig.coordinator.status());
  EXPECT_TRUE(picker.showsUndo());
}

}  // namespace
}  // namespace orvelo
