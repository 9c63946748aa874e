/*
 * Checks TouchSettings against a key-value store. It covers how stored values are converted and
 * written back at construction, and the order of will-change, publish and store on a write. It
 * also covers rotation clearing calibration, the readiness test for four calibration corners, and
 * saving the corners as a set. Further tests cover the experience record with its mirror keys and
 * a newer stored record, the interaction preference with its guarded writes and undo, and a store
 * that can never be written. Most tests use the fixture's empty in-memory store.
 */
#include "settings/TouchSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "settings/TouchExperienceCoding.h"

namespace orvelo {
namespace {

// Builds a plist array of doubles, which is the shape calibration corners are stored in.
PlistValue numbers(std::initializer_list<double> values) {
  PlistArray array;
  for (double v : values) array.emplace_back(v);
  return PlistValue(array);
}

// Reads a corner through the static loader, without any TouchSettings instance, to see what
// another reader of the same defaults would get.
std::vector<double> cornerValues(const KeyValueStore& store, std::string_view key) {
  return TouchSettings::loadCal(store, key);
}

// Each test gets its own empty in-memory store, so no key carries over between tests.
class TouchSettingsTest : public ::testing::Test {
 protected:
  KeyValueStore store = KeyValueStore::inMemory();
};

TEST_F(TouchSettingsTest, EmptyDefaultsGiveDefaultsAndWriteEveryPlainKeyBack) {
  TouchSettings settings(store);
  EXPECT_EQ(settings.fourSwipeThreshold.get(), 25);
  EXPECT_EQ(settings.magnifyBackendMode.get(), "Auto");
  EXPECT_EQ(settings.threeFingerMode.get(), "swipe");
  EXPECT_EQ(settings.rotateThresholdRadians.get(), 0.087);
  EXPECT_EQ(settings.strokeConfidenceThreshold.get(), 0.82);
  EXPECT_FALSE(settings.hasCalibration());

  // After construction every key holds the value in force, in the kind it is written as.
  EXPECT_EQ(store.object("fourSwipeThreshold"), PlistValue(25.0));
  EXPECT_EQ(store.object("enableTap"), PlistValue(true));
  EXPECT_EQ(store.object("touchRotation"), PlistValue(std::int64_t{0}));
  EXPECT_EQ(store.object("threeFingerMode"), PlistValue("swipe"));
  EXPECT_EQ(store.object("strokeMinBboxFactor"), PlistValue(0.03));
  EXPECT_EQ(store.object("calTL"), PlistValue(PlistArray{}));
  EXPECT_EQ(store.object("calBR"), PlistValue(PlistArray{}));
  // Loading writes nothing for the preference or the experience.
  EXPECT_FALSE(store.contains("touchInteractionPreference"));
  EXPECT_FALSE(store.contains("touchExperience"));
  // tapMaxMovement is one of the experience mirror keys that loadExperience reads, so, like the
  // record, loading does not write it.
  EXPECT_FALSE(store.contains("tapMaxMovement"));
}

TEST_F(TouchSettingsTest, StoredValuesAreReadWithTheStoreConversions) {
  (void)store.set("fourSwipeThreshold", PlistValue("abc"));  // wrong kind: 0, not the default
  (void)store.set("threeSwipeThreshold", PlistValue("12"));
  (void)store.set("enableTap", PlistValue(std::int64_t{0}));
  (void)store.set("threeFingerMode", PlistValue("sideways"));  // unknown text kept as is
  (void)store.set("magnifyBackendMode", PlistValue(PlistArray{}));  // no text: default stays
  (void)store.set("touchRotation", PlistValue("90"));
  // Each stored value goes through the store's conversion, and the result is written back in the
  // setting's own kind. For enableTap the integer 0 becomes false; the text 12 parses to 12, and
  // the text 90 gives rotation 90.
  TouchSettings settings(store);
  EXPECT_EQ(settings.fourSwipeThreshold.get(), 0);
  EXPECT_EQ(store.object("fourSwipeThreshold"), PlistValue(0.0));
  EXPECT_EQ(settings.threeSwipeThreshold.get(), 12);
  EXPECT_FALSE(settings.enableTap.get());
  EXPECT_EQ(store.object("enableTap"), PlistValue(false));
  EXPECT_EQ(settings.threeFingerMode.get(), "sideways");
  EXPECT_EQ(settings.magnifyBackendMode.get(), "Auto");
  EXPECT_EQ(store.object("magnifyBackendMode"), PlistValue("Auto"));
  EXPECT_EQ(settings.touchRotation.get(), 90);
}

// A set calls the will-change observers while the old value is still readable, then publishes the
// new value, and only then stores it. The subscriber checks that the store still holds 0.5 during
// the publish.
TEST_F(TouchSettingsTest, WritesAnnounceThenPublishThenStore) {
  TouchSettings settings(store);
  std::vector<std::string> seen;
  auto will = settings.subscribeWillChange([&] { seen.push_back("will:" + std::to_string(settings.palmFreezeDuration.get())); });
  auto did = settings.palmFreezeDuration.subscribe([&](const double& v) {
    seen.push_back("did:" + std::to_string(v));
    EXPECT_EQ(store.object("palmFreezeDuration"), PlistValue(0.5)) << "published before it is stored";
  });
  settings.palmFreezeDuration.set(0.75);
  // std::to_string prints six decimals, which gives 0.500000 and 0.750000.
  EXPECT_EQ(seen, (std::vector<std::string>{"will:0.500000", "did:0.750000"}));
  EXPECT_EQ(store.object("palmFreezeDuration"), PlistValue(0.75));
}

// Stored corners load alongside a stored rotation and are kept. Only a change of rotation empties
// all four corners, both in memory and in the store.
TEST_F(TouchSettingsTest, RotationChangeClearsSharedCornersButLoadingDoesNot) {
  (void)store.set("touchRotation", PlistValue(std::int64_t{90}));
  (void)store.set("calTL", numbers({0, 0, 80, 80}));
  (void)store.set("calTR", numbers({32767, 0, 1840, 80}));
  (void)store.set("calBL", numbers({0, 32767, 80, 1000}));
  (void)store.set("calBR", numbers({32767, 32767, 1840, 1000}));
  TouchSettings settings(store);
  EXPECT_TRUE(settings.hasCalibration());

  settings.touchRotation.set(90);  // same value: kept
  EXPECT_TRUE(settings.hasCalibration());
  settings.touchRotation.set(180);
  EXPECT_FALSE(settings.hasCalibration());
  for (const char* key : {"calTL", "calTR", "calBL", "calBR"}) EXPECT_EQ(store.object(key), PlistValue(PlistArray{})) << key;
}

// One row of the readiness table, with the hasCalibration result expected once all four corners
// are set.
struct CornerCase {
  const char* name;
  std::vector<std::vector<double>> corners;  // TL, TR, BL, BR
  bool calibrated;
};

// The first two values of a corner are raw coordinates and the last two are targets. The table
// expects a corner of five values, a NaN raw value, crossed edges or three raw points on one line
// to block readiness. A left-right mirror and a NaN target value are both accepted.
TEST_F(TouchSettingsTest, CalibrationReadinessTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<CornerCase> cases{
      {"square", {{0, 0, 80, 80}, {32767, 0, 1, 1}, {0, 32767, 1, 1}, {32767, 32767, 1, 1}}, true},
      {"bottom corners exchanged (crossed)", {{0, 0, 1, 1}, {32767, 0, 1, 1}, {32767, 32767, 1, 1}, {0, 32767, 1, 1}}, false},
      {"mirrored left to right", {{32767, 0, 1, 1}, {0, 0, 1, 1}, {32767, 32767, 1, 1}, {0, 32767, 1, 1}}, true},
      {"three on one line", {{0, 0, 1, 1}, {100, 0, 1, 1}, {200, 0, 1, 1}, {300, 500, 1, 1}}, false},
      {"five values", {{0, 0, 1, 1, 5}, {32767, 0, 1, 1}, {0, 32767, 1, 1}, {32767, 32767, 1, 1}}, false},
      {"raw NaN", {{0, nan, 1, 1}, {32767, 0, 1, 1}, {0, 32767, 1, 1}, {32767, 32767, 1, 1}}, false},
      {"target NaN only", {{0, 0, nan, 1}, {32767, 0, 1, 1}, {0, 32767, 1, 1}, {32767, 32767, 1, 1}}, true},
  };
  // A fresh store per case makes sure the three-corner check starts with no calibration left over
  // from an earlier row.
  for (const auto& c : cases) {
    TouchSettings settings(KeyValueStore::inMemory());
    settings.calibrationTopLeft.set(c.corners[0]);
    settings.calibrationTopRight.set(c.corners[1]);
    settings.calibrationBottomLeft.set(c.corners[2]);
    EXPECT_FALSE(settings.hasCalibration()) << c.name << ": three corners never suffice";
    settings.calibrationBottomRight.set(c.corners[3]);
    EXPECT_EQ(settings.hasCalibration(), c.calibrated) << c.name;
  }
}

// A corner that is not an array, or an array holding any non-number, loads as empty and is written
// back empty. A numeric array of the wrong length loads and stays stored as it is, leaving its
// length to the readiness check.
TEST_F(TouchSettingsTest, UnreadableCornerLoadsEmptyAndIsStoredBackEmpty) {
  (void)store.set("calTL", PlistValue("text"));
  PlistArray mixed{PlistValue(1.0), PlistValue("x")};
  (void)store.set("calTR", PlistValue(mixed));
  (void)store.set("calBL", numbers({1, 2, 3}));
  TouchSettings settings(store);
  EXPECT_TRUE(settings.calibrationTopLeft.get().empty());
  EXPECT_TRUE(settings.calibrationTopRight.get().empty());
  EXPECT_EQ(settings.calibrationBottomLeft.get(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(store.object("calTL"), PlistValue(PlistArray{}));
  EXPECT_EQ(cornerValues(store, "calBL"), (std::vector<double>{1, 2, 3}));
}

// Saving and clearing each announce every corner once, so the count reaches 4 after the save and 8
// after the clear.
TEST_F(TouchSettingsTest, SavedCornersAreStoredWholeBeforeAnyCornerIsAnnounced) {
  const std::vector<std::vector<double>> before{{100, 100, 80, 80}, {32000, 100, 1840, 80}, {100, 32000, 80, 1000},
                                                {32000, 32000, 1840, 1000}};
  const std::vector<std::vector<double>> after{{0, 0, 80, 80}, {32767, 0, 1840, 80}, {0, 32767, 80, 1000},
                                               {32767, 32767, 1840, 1000}};
  // Four empty corners, which is what clearCalibration leaves in every key.
  const std::vector<std::vector<double>> cleared(4);
  TouchSettings settings(store);
  ASSERT_TRUE(settings.saveCalibration(before));
  ASSERT_TRUE(settings.hasCalibration());

  // Every corner's observer, whichever fires first, finds the calibration not ready and another
  // handle on the defaults already holding all four new corners.
  const KeyValueStore anotherReader = store;
  // Points at the corner set that each announcement must find stored; it is switched before each
  // save or clear.
  const std::vector<std::vector<double>>* expected = nullptr;
  int announced = 0;
  const auto check = [&](const std::vector<double>&) {
    ++announced;
    EXPECT_FALSE(settings.hasCalibration());
    std::vector<std::vector<double>> stored;
    for (const char* key : {"calTL", "calTR", "calBL", "calBR"}) stored.push_back(cornerValues(anotherReader, key));
    EXPECT_EQ(stored, *expected);
  };
  const Subscription subscriptions[] = {settings.calibrationTopLeft.subscribe(check),
                                        settings.calibrationTopRight.subscribe(check),
                                        settings.calibrationBottomLeft.subscribe(check),
                                        settings.calibrationBottomRight.subscribe(check)};

  expected = &after;
  ASSERT_TRUE(settings.saveCalibration(after));
  EXPECT_EQ(announced, 4);
  EXPECT_TRUE(settings.hasCalibration());
  // Once all four corners are announced, readiness returns and each corner holds its new values.
  EXPECT_EQ(settings.calibrationTopRight.get(), after[1]);

  expected = &cleared;
  settings.clearCalibration();
  EXPECT_EQ(announced, 8);
  EXPECT_FALSE(settings.hasCalibration());

  // Anything but four corners changes nothing.
  EXPECT_FALSE(settings.saveCalibration({after[0], after[1], after[2]}));
  EXPECT_EQ(announced, 8);
  EXPECT_TRUE(cornerValues(store, "calTL").empty());
}

// The tuning values and the experience record return to their defaults, including the legacy name
// Normal. enableTap and touchRotation keep what the user set.
TEST_F(TouchSettingsTest, ResetRestoresTuningOnly) {
  TouchSettings settings(store);
  settings.enableTap.set(false);
  settings.touchRotation.set(90);
  settings.fourSwipeThreshold.set(99);
  settings.applyExperience(TouchExperiencePreset::precision);
  settings.resetToDefaults();
  EXPECT_FALSE(settings.enableTap.get());
  EXPECT_EQ(settings.touchRotation.get(), 90);
  EXPECT_EQ(settings.fourSwipeThreshold.get(), 25);
  EXPECT_EQ(settings.experienceRecord().get(), TouchExperienceRecord::defaults());
  EXPECT_EQ(store.object("activePreset"), PlistValue("Normal"));
}

// ---- Experience ----

TEST_F(TouchSettingsTest, ExperienceLoadsFromMirrorsOverEverydayValues) {
  {
    // The inner scope ends these settings before the store is changed, and with empty defaults the
    // record equals the defaults.
    TouchSettings settings(store);
    EXPECT_EQ(settings.experienceRecord().get(), TouchExperienceRecord::defaults());
  }
  (void)store.set("pointerSpeedMultiplier", PlistValue(0.8));
  // loadExperience lays the mirror keys over everyday's values. One changed pointer speed leaves
  // no matching base preset, and the legacy name is Normal.
  auto record = TouchSettings::loadExperience(store);
  EXPECT_EQ(record.values.pointerSpeed, 0.8);
  EXPECT_FALSE(record.basePreset);
  EXPECT_EQ(record.legacyPreset, "Normal");

  // A separate store whose mirrors all equal precision's values gives precision as the base
  // preset, and the stored Custom name becomes the legacy preset.
  auto other = KeyValueStore::inMemory();
  const auto p = definition(TouchExperiencePreset::precision);
  (void)other.set("tapMaxMovement", PlistValue(p.tapMovement));
  (void)other.set("tapMaxTime", PlistValue(p.tapTime));
  (void)other.set("dragThreshold", PlistValue(p.dragThreshold));
  (void)other.set("scrollThreshold", PlistValue(p.scrollThreshold));
  (void)other.set("scrollMultiplier", PlistValue(p.scrollMultiplier));
  (void)other.set("pinchThreshold", PlistValue(p.pinchThreshold));
  (void)other.set("magnifyStep", PlistValue(p.magnifyStep));
  (void)other.set("magnifyDeltaMin", PlistValue(p.magnifyDeltaMin));
  (void)other.set("pointerSpeedMultiplier", PlistValue(p.pointerSpeed));
  (void)other.set("momentumDecay", PlistValue(p.momentumDecay));
  (void)other.set("enableMomentum", PlistValue(false));
  (void)other.set("activePreset", PlistValue("Custom"));
  record = TouchSettings::loadExperience(other);
  EXPECT_EQ(record.basePreset, TouchExperiencePreset::precision);
  EXPECT_EQ(record.legacyPreset, "Custom");
}

TEST_F(TouchSettingsTest, SelectingAPresetWritesRecordAndOnlyChangedMirrors) {
  TouchSettings settings(store);
  const Uuid revision = settings.experienceRevision();
  int notifications = 0;
  auto sub = settings.experienceRecord().subscribe([&](const TouchExperienceRecord&) { ++notifications; });

  settings.setExperienceRecord(settings.experienceRecord().get());  // equal: nothing happens
  EXPECT_EQ(settings.experienceRevision(), revision);
  EXPECT_EQ(notifications, 0);
  EXPECT_FALSE(store.contains("touchExperience"));

  // applyExperience returns the values in force before it, here everyday's. It then takes a new
  // revision, notifies once, stores the record and writes only the mirrors whose values change,
  // storing the legacy name as Custom.
  const auto before = settings.applyExperience(TouchExperiencePreset::precision);
  EXPECT_EQ(before, definition(TouchExperiencePreset::everyday));
  EXPECT_NE(settings.experienceRevision(), revision);
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(store.dataForKey("touchExperience"));
  EXPECT_FALSE(store.contains("emaAlpha"));  // smoothing is 0.4 in both presets
  EXPECT_EQ(store.object("tapMaxTime"), PlistValue(0.35));
  EXPECT_EQ(store.object("enableMomentum"), PlistValue(false));
  EXPECT_EQ(store.object("activePreset"), PlistValue("Custom"));
  // Loading the stored record and mirrors afresh gives the record held in memory, which
  // savedExperienceMatchesCurrent confirms.
  EXPECT_EQ(TouchSettings::loadExperience(store), settings.experienceRecord().get());
  EXPECT_TRUE(settings.savedExperienceMatchesCurrent());
}

TEST_F(TouchSettingsTest, SingleValueWriteKeepsPresetNames) {
  TouchSettings settings(store);
  // Changing one value keeps the legacy name and the base preset, even though the values now match
  // no preset.
  settings.setTapMaxMovement(20);
  EXPECT_EQ(settings.experienceRecord().get().legacyPreset, "Normal");
  EXPECT_EQ(settings.experienceBasePreset(), TouchExperiencePreset::everyday);
  EXPECT_FALSE(settings.matchingExperiencePreset());
  const Uuid revision = settings.experienceRevision();
  // Writing the same value again takes no new revision.
  settings.setTapMaxMovement(20);
  EXPECT_EQ(settings.experienceRevision(), revision);

  // Assigning a new in-memory store gives the next settings empty defaults. Setting only the
  // legacy name writes activePreset and no experience mirror, and the base preset stays everyday.
  store = KeyValueStore::inMemory();
  TouchSettings fresh(store);
  fresh.setActivePreset("Custom");
  EXPECT_EQ(fresh.experienceBasePreset(), TouchExperiencePreset::everyday);
  EXPECT_EQ(store.object("activePreset"), PlistValue("Custom"));
  EXPECT_FALSE(store.contains("tapMaxMovement"));
}

TEST_F(TouchSettingsTest, NewerStoredRecordIsNeverOverwrittenButMirrorsFollow) {
  // A whole record of version 2 whose values (reading's) differ from what the mirrors hold: only
  // the mirrors may be used, and the record decodes as a record, so a version check that was
  // skipped would show.
  TouchExperienceRecord future;
  future.version = 2;
  future.basePreset = TouchExperiencePreset::reading;
  future.values = definition(TouchExperiencePreset::reading);
  future.legacyPreset = "Custom";
  auto newer = encodeExperienceRecord(future);
  // Adds a member outside the record's own fields before the record is encoded as binary data.
  newer.getIf<PlistDictionary>()->emplace("future", PlistValue("field"));
  const auto newerData = *encodePropertyList(newer, PlistFormat::binary);
  (void)store.set("touchExperience", PlistValue(newerData));
  (void)store.set("tapMaxMovement", PlistValue(13.0));
  TouchSettings settings(store);
  // With a newer record present, the values come from the mirrors laid over everyday's, so only
  // the stored tapMaxMovement of 13 differs. The active preset name is Normal rather than the
  // record's Custom.
  EXPECT_TRUE(settings.hasNewerSavedExperience());
  TouchExperience fromMirrors = definition(TouchExperiencePreset::everyday);
  fromMirrors.tapMovement = 13;
  EXPECT_EQ(settings.currentExperience(), fromMirrors);
  EXPECT_EQ(settings.activePreset(), "Normal");
  // Applying a preset writes the mirrors but leaves the newer record bytes untouched, so a fresh
  // load rebuilds precision's values from the mirrors alone.
  settings.applyExperience(TouchExperiencePreset::precision);
  EXPECT_EQ(store.dataForKey("touchExperience"), newerData);
  EXPECT_EQ(TouchSettings::loadExperience(store).values, definition(TouchExperiencePreset::precision));
  // The rebuilt record has no base preset but matches on values and name.
  settings.setTapMaxMovement(9);
  EXPECT_TRUE(settings.savedExperienceMatchesCurrent());

  // Another writer changes the mirrors: refresh adopts them with a new revision, writing nothing.
  KeyValueStore other = store;
  (void)other.set("tapMaxMovement", PlistValue(11.0));
  const Uuid revision = settings.experienceRevision();
  settings.refreshExperienceFromDefaults();
  EXPECT_EQ(settings.tapMaxMovement(), 11);
  EXPECT_NE(settings.experienceRevision(), revision);
  EXPECT_EQ(store.dataForKey("touchExperience"), newerData);
}

// A version 0 record counts as older, not newer, so the mirrors decide: scrollMultiplier 4 over
// everyday's values matches reading. Applying an older preset then overwrites the stored record
// with the legacy name Responsive and no base preset.
TEST_F(TouchSettingsTest, CorruptOrOlderRecordFallsBackAndIsOverwrittenOnChange) {
  PlistDictionary zero{{"version", PlistValue(std::int64_t{0})}};
  (void)store.set("touchExperience", PlistValue(*encodePropertyList(PlistValue(zero), PlistFormat::binary)));
  (void)store.set("scrollMultiplier", PlistValue(4.0));
  TouchSettings settings(store);
  EXPECT_FALSE(settings.hasNewerSavedExperience());
  EXPECT_EQ(settings.matchingExperiencePreset(), TouchExperiencePreset::reading);
  settings.apply(TouchPreset::responsive);
  auto stored = decodeExperienceRecordData(*store.dataForKey("touchExperience"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->legacyPreset, "Responsive");
  EXPECT_FALSE(stored->basePreset);
}

// ---- Interaction preference ----

TEST_F(TouchSettingsTest, InteractionPreferenceSwitchAndUndo) {
  // With nothing stored, the preference is absent and in step with storage. Asking for automatic
  // returns no change ID and writes nothing.
  TouchSettings settings(store);
  EXPECT_EQ(settings.interactionPreference().get().state, TouchInteractionPreference::State::absent);
  EXPECT_TRUE(settings.interactionPreferenceMatchesStorage());
  EXPECT_FALSE(settings.setInteractionPreference(TouchInteractionPreference::Mode::automatic));
  EXPECT_FALSE(store.contains("touchInteractionPreference"));

  const auto before = settings.interactionPreference().get().storedData;
  // Switching to classic returns a change ID that the published preference carries. Restoring the
  // absent data captured before removes the key again.
  const auto changeID = settings.setInteractionPreference(TouchInteractionPreference::Mode::classic);
  ASSERT_TRUE(changeID);
  EXPECT_EQ(settings.interactionPreference().get().changeID, changeID);
  EXPECT_TRUE(settings.prefersClassicTouchInteraction());
  EXPECT_EQ(settings.interactionPreference().get().state, TouchInteractionPreference::State::valid);

  EXPECT_TRUE(settings.restoreInteractionPreference(before));
  EXPECT_FALSE(store.contains("touchInteractionPreference"));
  EXPECT_EQ(settings.interactionPreference().get().state, TouchInteractionPreference::State::absent);
}

TEST_F(TouchSettingsTest, ProtectedOrChangedPreferenceIsNeverOverwritten) {
  // A stored record of version 2 loads as protected and reads as classic. Every set and restore is
  // refused, and the bytes stay exactly as stored.
  PlistDictionary newer{{"version", PlistValue(std::int64_t{2})}};
  const auto data = *encodePropertyList(PlistValue(newer), PlistFormat::binary);
  (void)store.set("touchInteractionPreference", PlistValue(data));
  {
    TouchSettings settings(store);
    EXPECT_TRUE(settings.hasProtectedInteractionPreference());
    EXPECT_TRUE(settings.prefersClassicTouchInteraction());
    EXPECT_FALSE(settings.setInteractionPreference(TouchInteractionPreference::Mode::automatic));
    EXPECT_FALSE(settings.restoreInteractionPreference(std::nullopt));
    EXPECT_EQ(store.dataForKey("touchInteractionPreference"), data);
  }
  {
    // Restoring bytes that would load as protected (over the size cap) is refused as well.
    (void)store.remove("touchInteractionPreference");
    TouchSettings settings(store);
    ASSERT_TRUE(settings.setInteractionPreference(TouchInteractionPreference::Mode::classic));
    const auto stored = store.dataForKey("touchInteractionPreference");
    EXPECT_FALSE(settings.restoreInteractionPreference(std::vector<std::uint8_t>(4097, 0)));
    // The refused restore leaves both the stored bytes and the published classic mode as they
    // were.
    EXPECT_EQ(store.dataForKey("touchInteractionPreference"), stored);
    EXPECT_EQ(settings.interactionPreference().get().mode, TouchInteractionPreference::Mode::classic);
  }
  (void)store.remove("touchInteractionPreference");
  TouchSettings settings(store);
  // A copy of the store handle writes to the same defaults behind the settings' back. Storage then
  // no longer matches what was loaded, so every set or restore is refused and the other writer's
  // bytes remain.
  KeyValueStore other = store;
  const auto written = *TouchInteractionPreference::encodeRecord(TouchInteractionPreference::Mode::classic, Uuid::random());
  (void)other.set("touchInteractionPreference", PlistValue(written));  // another writer
  EXPECT_FALSE(settings.interactionPreferenceMatchesStorage());
  EXPECT_FALSE(settings.setInteractionPreference(TouchInteractionPreference::Mode::classic));
  EXPECT_FALSE(settings.restoreInteractionPreference(std::nullopt));
  EXPECT_EQ(store.dataForKey("touchInteractionPreference"), written);
}

}  // namespace
}  // namespace orvelo

namespace orvelo {
namespace {

// Every write to a file placed below a regular file fails. The preference write returns no change
// ID, and the published state rolls back to absent while still matching storage.
TEST(TouchSettingsPersistence, FailedPreferenceWriteIsReportedAndUndone) {
  // A defaults file whose folder is a regular file: nothing can ever be written there.
  const auto dir = std::filesystem::temp_directory_path() / ("orvelo-settings-" + Uuid::random().toString());
  // The folder name carries a random UUID so runs do not share files, and the folder is removed at
  // the end.
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "blocker") << "not a folder"; }
  auto store = KeyValueStore::openFile(dir / "blocker" / "defaults.plist");
  TouchSettings settings(store);
  EXPECT_FALSE(settings.setInteractionPreference(TouchInteractionPreference::Mode::classic));
  EXPECT_FALSE(store.contains("touchInteractionPreference"));
  EXPECT_EQ(settings.interactionPreference().get().state, TouchInteractionPreference::State::absent);
  EXPECT_TRUE(settings.interactionPreferenceMatchesStorage());
  // Plain settings stay in effect for this run even though they cannot be persisted.
  settings.enableTap.set(false);
  EXPECT_FALSE(settings.enableTap.get());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvelo
