// The touch-tuning commands of the coordinator: the adjustment gate, preset selection and its
// undo, the interaction-mode switch and its undo, natural scrolling and the reset, over the
// coordinator's settings on in-memory user defaults.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::Coordinator;
using Access = HIDManagerTestAccess;
using Preset = TouchExperiencePreset;
using Mode = TouchInteractionPreference::Mode;

// The user-defaults key under which the interaction switch stores its choice. The tests check
// whether the key is present, so they can show that the undo removes the key rather than writing
// the automatic mode back.
constexpr std::string_view kPreferenceKey = "touchInteractionPreference";
// This key only fills the pipeline's active-source slot through the test access, which marks a
// gesture as in progress. Nothing here plugs a device with this key.
constexpr HIDDeviceKey kTouchscreen{11};

// Each test builds its own coordinator, so no undo record or setting carries over between tests or
// table cases. `c` is declared first because `manager` and `settings` are initialised from it.
struct Tuning {
  Coordinator c;
  std::shared_ptr<HIDManager> manager = c.make(false);
  TouchSettings& settings = *c.settings;

  // A gesture in progress: true when a command ended it.
  void startInteraction() { Access::setActiveGestureSource(*manager, kTouchscreen); }
  // A command that ends the interaction clears the active source. Call startInteraction again
  // before each command you check, since an earlier command may already have cleared it.
  bool interactionEnded() const { return !Access::activeGestureSource(*manager).has_value(); }
};

// Precision is selected first so that it is the preset in effect. Selecting it again still returns
// true, but it ends no gesture and moves no revision.
TEST(HIDManagerTuning, SelectingThePresetInEffectAcceptsAndChangesNothing) {
  Tuning t;
  ASSERT_TRUE(t.manager->selectTouchExperience(Preset::precision));
  ASSERT_TRUE(t.manager->canUndoTouchExperience());
  const auto revision = t.settings.experienceRevision();

  t.startInteraction();
  EXPECT_TRUE(t.manager->selectTouchExperience(Preset::precision));
  EXPECT_FALSE(t.interactionEnded());
  EXPECT_EQ(t.settings.experienceRevision(), revision);
  EXPECT_TRUE(t.manager->canUndoTouchExperience());  // the earlier undo is kept
}

TEST(HIDManagerTuning, UndoingASelectionRestoresTheWholeEarlierRecordOnce) {
  Tuning t;
  // The whole record is copied before the selection, so the check after the undo also covers the
  // legacy name "Normal" and not just the base preset.
  const TouchExperienceRecord everyday = t.settings.experienceRecord().get();
  ASSERT_EQ(everyday.basePreset, Preset::everyday);
  ASSERT_EQ(everyday.legacyPreset, "Normal");

  t.startInteraction();
  ASSERT_TRUE(t.manager->selectTouchExperience(Preset::precision));
  EXPECT_TRUE(t.interactionEnded());
  // A selection writes version 1, the preset's own definition as its values, and the legacy name
  // "Custom".
  EXPECT_EQ(t.settings.experienceRecord().get(),
            (TouchExperienceRecord{.version = 1,
                                   .basePreset = Preset::precision,
                                   .values = definition(Preset::precision),
                                   .legacyPreset = "Custom"}));
  const auto selected = t.settings.experienceRevision();

  t.startInteraction();
  EXPECT_TRUE(t.manager->undoTouchExperience());
  EXPECT_TRUE(t.interactionEnded());
  EXPECT_EQ(t.settings.experienceRecord().get(), everyday);
  // The undo writes a new revision instead of going back to the old one, so the revision only ever
  // moves forward.
  EXPECT_NE(t.settings.experienceRevision(), selected);
  EXPECT_FALSE(t.manager->canUndoTouchExperience());
  // The undo record is used up by the first undo, so a second undo is refused.
  EXPECT_FALSE(t.manager->undoTouchExperience());
}

TEST(HIDManagerTuning, AnUndoIsRefusedOnceAnythingElseChangedTheExperience) {
  // A value changed through the settings store: the revision moved on, for good.
  {
    Tuning t;
    ASSERT_TRUE(t.manager->selectTouchExperience(Preset::precision));
    t.settings.setTapMaxMovement(t.settings.tapMaxMovement() + 1);
    EXPECT_FALSE(t.manager->canUndoTouchExperience());
    EXPECT_FALSE(t.manager->undoTouchExperience());
    // Applying twelve values records no undo either.
    EXPECT_TRUE(t.manager->applyTouchExperience(definition(Preset::precision)));
    EXPECT_FALSE(t.manager->undoTouchExperience());
  }
  // Another writer of the user defaults: refused while what is stored differs.
  {
    Tuning t;
    ASSERT_TRUE(t.manager->selectTouchExperience(Preset::precision));
    TouchSettings otherWriter(t.settings.defaults());
    const double tap = otherWriter.tapMaxMovement();
    otherWriter.setTapMaxMovement(tap + 3);
    EXPECT_FALSE(t.manager->canUndoTouchExperience());
    EXPECT_FALSE(t.manager->undoTouchExperience());
    otherWriter.setTapMaxMovement(tap);
    EXPECT_TRUE(t.manager->undoTouchExperience());
    EXPECT_EQ(t.settings.experienceBasePreset(), Preset::everyday);
  }
}

// Each case closes the gate in a different way. `touchInProgress` is true only for the case with a
// contact down, because only that case makes hasActiveTouchSequence report true.
TEST(HIDManagerTuning, EveryCommandRefusesWhileTheGateIsClosed) {
  using Close = std::function<void(Tuning&)>;
  // Plugs a sim multi-finger touchscreen and registers its attachment record with the device
  // connection. The returned record is what a case changes to start a trial or hold trial output.
  const auto firstRecord = [](Tuning& t) -> DiscoveredTouchscreen& {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    auto record = std::make_shared<DiscoveredTouchscreen>(t.c.sim.hid->plug(std::move(script)), 0.0);
    DeviceConnectionTestAccess::addAttachment(*t.manager->deviceConnection(), record);
    return *record;
  };
  struct Case {
    const char* name;
    Close close;
    bool touchInProgress;
  };
  const std::vector<Case> cases = {
      {"a contact is down", [](Tuning& t) { Access::setActiveContacts(*t.manager, kTouchscreen, 1); }, true},
      {"calibrating", [](Tuning& t) { t.manager->setCalibrating(true); }, false},
      {"setup check", [](Tuning& t) { t.manager->setupCheck().wizardActive().set(true); }, false},
      {"automatic mode trial", [&](Tuning& t) { firstRecord(t).automaticModeTrial = AdaptationTrial{}; }, false},
      {"trial output waits for lift", [&](Tuning& t) { firstRecord(t).modeTrialOutput.waitingForLift = true; }, false},
      {"trial output release pending", [&](Tuning& t) { firstRecord(t).modeTrialOutput.releasePending = true; },
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Tuning t;
    // Undo records that would apply with the gate open.
    ASSERT_TRUE(t.manager->selectTouchExperience(Preset::reading));
    ASSERT_TRUE(t.manager->useClassicTouchInteraction(true));
    // The record and the scroll direction are captured after those commands, so the checks below
    // show that no refused command wrote anything.
    const TouchExperienceRecord record = t.settings.experienceRecord().get();
    const bool natural = t.settings.naturalScroll.get();

    test.close(t);
    t.startInteraction();
    EXPECT_EQ(t.manager->hasActiveTouchSequence(), test.touchInProgress);
    EXPECT_FALSE(t.manager->canAdjustTouchExperience());
    EXPECT_FALSE(t.manager->canChangeTouchInteraction());
    EXPECT_FALSE(t.manager->canUndoTouchInteraction());
    EXPECT_FALSE(t.manager->selectTouchExperience(Preset::precision));
    EXPECT_FALSE(t.manager->undoTouchExperience());
    EXPECT_FALSE(t.manager->applyTouchExperience(definition(Preset::precision)));
    EXPECT_FALSE(t.manager->useClassicTouchInteraction(false));
    EXPECT_FALSE(t.manager->undoTouchInteractionChange());
    // setNaturalScrollDirection and resetTouchTuning return nothing, so their refusal is seen only
    // in the unchanged settings that follow.
    t.manager->setNaturalScrollDirection(!natural);
    t.manager->resetTouchTuning();
    EXPECT_EQ(t.settings.experienceRecord().get(), record);
    EXPECT_EQ(t.settings.naturalScroll.get(), natural);
    // The mode stays classic because both the switch back and the interaction undo were refused.
    EXPECT_EQ(t.settings.interactionPreference().get().mode, Mode::classic);
    EXPECT_FALSE(t.interactionEnded());
    // Only the undo's availability ignores the gate.
    EXPECT_TRUE(t.manager->canUndoTouchExperience());
  }
}

TEST(HIDManagerTuning, TheInteractionSwitchAndItsUndoPutBackWhatWasStored) {
  Tuning t;
  ASSERT_FALSE(t.settings.defaults().contains(kPreferenceKey));

  t.startInteraction();
  ASSERT_TRUE(t.manager->useClassicTouchInteraction(true));
  EXPECT_TRUE(t.interactionEnded());
  EXPECT_TRUE(t.settings.defaults().contains(kPreferenceKey));

  // Asking for the mode in effect: refused, nothing ended, the undo kept.
  t.startInteraction();
  EXPECT_FALSE(t.manager->useClassicTouchInteraction(true));
  EXPECT_FALSE(t.interactionEnded());
  EXPECT_TRUE(t.manager->canUndoTouchInteraction());

  EXPECT_TRUE(t.manager->undoTouchInteractionChange());
  EXPECT_TRUE(t.interactionEnded());
  // The undo puts back the missing key, not an explicit automatic entry.
  EXPECT_FALSE(t.settings.defaults().contains(kPreferenceKey));
  EXPECT_EQ(t.settings.interactionPreference().get().mode, Mode::automatic);
  EXPECT_FALSE(t.manager->undoTouchInteractionChange());
}

TEST(HIDManagerTuning, TheResetDropsOnlyTheExperienceUndo) {
  Tuning t;
  ASSERT_TRUE(t.manager->selectTouchExperience(Preset::precision));
  ASSERT_TRUE(t.manager->useClassicTouchInteraction(true));
  // These values are set straight on the settings to show that the reset also restores natural
  // scrolling (true) and the four-finger swipe threshold (25).
  t.settings.naturalScroll.set(false);
  t.settings.fourSwipeThreshold.set(60);

  t.startInteraction();
  t.manager->resetTouchTuning();
  EXPECT_TRUE(t.interactionEnded());
  EXPECT_EQ(t.settings.experienceRecord().get(), TouchExperienceRecord::defaults());
  EXPECT_TRUE(t.settings.naturalScroll.get());
  EXPECT_EQ(t.settings.fourSwipeThreshold.get(), 25);
  EXPECT_FALSE(t.manager->undoTouchExperience());
  // The interaction mode is not part of tuning, so the reset keeps it.
  EXPECT_EQ(t.settings.interactionPreference().get().mode, Mode::classic);  // not tuning
  // The reset keeps the interaction undo as well, so it still applies.
  EXPECT_TRUE(t.manager->undoTouchInteractionChange());
}

TEST(HIDManagerTuning, NaturalScrollingEndsInteractionsOnlyWhenItChanges) {
  Tuning t;
  const bool natural = t.settings.naturalScroll.get();
  t.startInteraction();
  // Setting the direction already in effect changes nothing, so no interaction ends.
  t.manager->setNaturalScrollDirection(natural);
  EXPECT_FALSE(t.interactionEnded());

  t.manager->setNaturalScrollDirection(!natural);
  EXPECT_TRUE(t.interactionEnded());
  EXPECT_EQ(t.settings.naturalScroll.get(), !natural);
  // The change is written through to the user defaults under "naturalScroll", not only to the
  // in-memory value.
  EXPECT_EQ(t.settings.defaults().boolForKey("naturalScroll"), !natural);
}

// The panel rereads the undo answers when the coordinator announces a change: every write of an
// undo record is announced through it.
TEST(HIDManagerTuning, EveryUndoRecordChangeReachesTheStatusWithAnAnnouncement) {
  Tuning t;
  int announcements = 0;
  // The subscription is held in a local for the whole test. The counter is reset to zero before
  // each command, so each check counts only the announcements of the command just before it.
  const auto counting = t.manager->subscribeWillChange([&] { ++announcements; });
  // This is a reference into the status. The checks read it right after each command returns, so
  // the status must already hold the new undo answers by then.
  const auto& tuning = t.manager->status().tuning;
  ASSERT_TRUE(t.manager->selectTouchExperience(Preset::precision));
  EXPECT_GE(announcements, 1);
  EXPECT_TRUE(tuning.canUndoTouchExperience);
  announcements = 0;
  ASSERT_TRUE(t.manager->useClassicTouchInteraction(true));
  EXPECT_GE(announcements, 1);
  EXPECT_TRUE(tuning.canUndoTouchInteraction);
  announcements = 0;
  ASSERT_TRUE(t.manager->undoTouchInteractionChange());
  EXPECT_GE(announcements, 1);
  EXPECT_FALSE(tuning.canUndoTouchInteraction);
  announcements = 0;
  ASSERT_TRUE(t.manager->undoTouchExperience());
  EXPECT_GE(announcements, 1);
  EXPECT_FALSE(tuning.canUndoTouchExperience);
}

}  // namespace
}  // namespace orvelo
