// The experience members of the settings store: the published record, its revision, and its two
// stored forms (the whole record under "touchExperience" and thirteen per-value mirror keys).
#include <array>

#include "foundation/Logger.h"
#include "settings/TouchExperienceCoding.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

// The whole record is stored here as encoded data whose version header is checked before the body
// is decoded; the per-value keys below are written alongside it as mirrors.
constexpr std::string_view kRecordKey = "touchExperience";
constexpr std::string_view kActivePresetKey = "activePreset";

// Pairs a mirror key with the field it mirrors, so loading and persisting walk one table and
// cannot disagree on a key; the Boolean momentum value has its own key further down.
struct MirrorDouble {
  std::string_view key;
  double TouchExperience::*field;
};

// In the order they are written.
constexpr std::array<MirrorDouble, 11> kMirrorDoubles{{
    {"tapMaxMovement", &TouchExperience::tapMovement},
    {"tapMaxTime", &TouchExperience::tapTime},
    {"dragThreshold", &TouchExperience::dragThreshold},
    {"scrollThreshold", &TouchExperience::scrollThreshold},
    {"scrollMultiplier", &TouchExperience::scrollMultiplier},
    {"pinchThreshold", &TouchExperience::pinchThreshold},
    {"magnifyStep", &TouchExperience::magnifyStep},
    {"magnifyDeltaMin", &TouchExperience::magnifyDeltaMin},
    {"emaAlpha", &TouchExperience::smoothing},
    {"pointerSpeedMultiplier", &TouchExperience::pointerSpeed},
    {"momentumDecay", &TouchExperience::momentumDecay},
}};
constexpr std::string_view kMomentumKey = "enableMomentum";

}  // namespace

// Falls back when the key is absent, the header is unreadable, the version differs in either
// direction, or the body fails to decode. In the fallback, each mirror key that is present
// replaces the default-constructed value, and absent keys keep the everyday values.
TouchExperienceRecord TouchSettings::loadExperience(const KeyValueStore& defaults) {
  if (const auto data = defaults.dataForKey(kRecordKey)) {
    if (decodeVersionHeader(*data) == TouchExperienceRecord::kCurrentVersion) {
      if (auto record = decodeExperienceRecordData(*data)) return std::move(*record);
    }
  }
  // Anything else: rebuild from the mirror keys over the everyday values.
  TouchExperience values;
  for (const auto& m : kMirrorDoubles) {
    if (defaults.contains(m.key)) values.*m.field = defaults.doubleForKey(m.key);
  }
  if (defaults.contains(kMomentumKey)) values.momentum = defaults.boolForKey(kMomentumKey);
  TouchExperienceRecord record;
  record.version = TouchExperienceRecord::kCurrentVersion;
  // The base preset is whichever preset the rebuilt values match, or none, since the mirrors do
  // not store it.
  record.basePreset = matchingPreset(values);
  record.values = values;
  // With no stored name, the legacy preset reads as Normal.
  record.legacyPreset = defaults.stringForKey(kActivePresetKey).value_or(std::string(kLegacyPresetNormal));
  return record;
}

// False when the key is absent or its header cannot be read. Only a version strictly above the
// current one counts: a stored current+1 gives true, an equal or older version gives false.
bool TouchSettings::hasNewerSavedExperience() const {
  const auto data = defaults_.dataForKey(kRecordKey);
  if (!data) return false;
  const auto version = decodeVersionHeader(*data);
  return version && *version > TouchExperienceRecord::kCurrentVersion;
}

// When a newer record is stored, loadExperience rebuilds from the mirrors, so its version and base
// preset can differ from the one in effect even though nothing changed; only values and legacy
// name are compared then.
bool TouchSettings::matchesExperience(const TouchExperienceRecord& record) const {
  const auto& current = experienceRecord_.get();
  if (hasNewerSavedExperience()) {
    // A record rebuilt from the mirror keys carries only what they hold.
    return record.values == current.values && record.legacyPreset == current.legacyPreset;
  }
  return record == current;
}

bool TouchSettings::savedExperienceMatchesCurrent() const { return matchesExperience(loadExperience(defaults_)); }

// Same order as setExperienceRecord: revision, announcement, then publish. Nothing is written
// back, so the defaults stay as the other writer left them.
void TouchSettings::refreshExperienceFromDefaults() {
  auto loaded = loadExperience(defaults_);
  if (matchesExperience(loaded)) return;
  experienceRevision_ = Uuid::random();
  objectWillChange_.emit();
  experienceRecord_.set(std::move(loaded));
}

void TouchSettings::setExperienceRecord(TouchExperienceRecord record) {
  // An identical record changes nothing: no new revision, no announcement, no writes.
  if (record == experienceRecord_.get()) return;
  // Kept so persistExperience writes only the mirror keys whose values changed.
  const TouchExperienceRecord previous = experienceRecord_.get();
  // Renewed before publishing, so observers of the record read the new revision.
  experienceRevision_ = Uuid::random();
  objectWillChange_.emit();
  experienceRecord_.set(std::move(record));
  persistExperience(previous);
}

// The mirror writes follow the difference from `previous`: setTapMaxTime alone rewrites the record
// and just "tapMaxTime". Results of the writes are ignored.
void TouchSettings::persistExperience(const TouchExperienceRecord& previous) {
  const auto& current = experienceRecord_.get();
  // A newer version's record is never overwritten; the mirrors still follow.
  if (!hasNewerSavedExperience()) {
    if (auto data = encodeExperienceRecordData(current)) {
      (void)defaults_.set(kRecordKey, PlistValue(std::move(*data)));
    } else {
      // An encoding failure is only logged, and the mirrors are still written below.
      Logger("TouchSettings").error("Could not encode the touch experience: {}", pub(data.error()));
    }
  }
  for (const auto& m : kMirrorDoubles) {
    if (previous.values.*m.field != current.values.*m.field) {
      (void)defaults_.set(m.key, PlistValue(current.values.*m.field));
    }
  }
  if (previous.values.momentum != current.values.momentum) {
    (void)defaults_.set(kMomentumKey, PlistValue(current.values.momentum));
  }
  if (previous.legacyPreset != current.legacyPreset) {
    (void)defaults_.set(kActivePresetKey, PlistValue(current.legacyPreset));
  }
}

// A name equal to the one in effect is ignored by setExperienceRecord.
void TouchSettings::setActivePreset(std::string name) {
  TouchExperienceRecord record = experienceRecord_.get();
  record.legacyPreset = std::move(name);
  setExperienceRecord(std::move(record));
}

// The legacy name always becomes Custom and the base preset is the chosen one; the returned values
// can be handed to restoreExperience to undo.
TouchExperience TouchSettings::applyExperience(TouchExperiencePreset preset) {
  const TouchExperience before = currentExperience();
  setExperienceRecord(TouchExperienceRecord{TouchExperienceRecord::kCurrentVersion, preset, definition(preset),
                                            std::string(kLegacyPresetCustom)});
  return before;
}

// The base preset is recomputed by matching, so restoring a preset's exact values marks that
// preset again.
void TouchSettings::restoreExperience(const TouchExperience& values) {
  setExperienceRecord(TouchExperienceRecord{TouchExperienceRecord::kCurrentVersion, matchingPreset(values), values,
                                            std::string(kLegacyPresetCustom)});
}

// Only the preset's six values change. The base preset is recomputed because the other six are
// kept, and the legacy name becomes the older preset's name.
void TouchSettings::apply(TouchPreset preset) {
  TouchExperienceRecord record = experienceRecord_.get();
  record.values = applyTouchPreset(preset, record.values);
  record.basePreset = matchingPreset(record.values);
  record.legacyPreset = std::string(toString(preset));
  setExperienceRecord(std::move(record));
}

}  // namespace orvelo
