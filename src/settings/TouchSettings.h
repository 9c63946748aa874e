#pragma once
// The one object that holds every user-tunable touch and gesture setting. Created once at start
// on the user defaults and shared by reference; every setting is published and written back to
// its own user-defaults key at every write, so the defaults always hold the values in force.
//
// Main thread only. Construction loads every key in a fixed order and writes each loaded plain
// setting back. Not copyable or movable (settings write back through `this`).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "interaction/TouchInteractionPreference.h"
#include "routing/TargetStatePersistence.h"
#include "settings/Setting.h"
#include "settings/TouchExperience.h"

namespace orvelo {

class TouchSettings final : public TargetStateCommitting {
 public:
  // The application's construction: the target state is stored in the same defaults.
  explicit TouchSettings(KeyValueStore defaults);
  TouchSettings(KeyValueStore defaults, std::shared_ptr<TargetStatePersisting> targetStore);
  TouchSettings(const TouchSettings&) = delete;
  TouchSettings& operator=(const TouchSettings&) = delete;

  // One announcement for the whole object, sent before any published property changes.
  Subscription subscribeWillChange(std::function<void()> handler) { return objectWillChange_.subscribe(std::move(handler)); }

  const KeyValueStore& defaults() const { return defaults_; }

  // ---- Plain settings (key = property name; defaults in the constructor) ----
 private:
  Signal<> objectWillChange_;  // declared before the settings that announce through it
  KeyValueStore defaults_;

 public:
  Setting<double> fourSwipeThreshold;      // points
  Setting<double> threeSwipeThreshold;     // points
  Setting<std::string> magnifyBackendMode;  // "Auto", "Keyboard Shortcuts", "Scroll Wheel (Universal)"
  Setting<bool> enableRotate;
  Setting<double> rotateThresholdRadians;
  Setting<bool> enableTap;
  Setting<bool> enableDrag;
  Setting<bool> enableScroll;
  Setting<bool> enablePinch;
  Setting<bool> enableTwoFingerTap;
  Setting<bool> enableTwoFingerSwipe;
  Setting<bool> enableDoubleTap;
  Setting<bool> enableFourFingerSwipe;
  Setting<std::string> threeFingerMode;  // "swipe", "drag" or "off"
  Setting<bool> enablePalmRejection;
  Setting<double> palmDistanceThreshold;  // points
  Setting<double> palmFreezeDuration;     // seconds
  Setting<bool> enableEdgeGestures;
  Setting<double> edgeZoneFactor;   // fraction of the screen width
  Setting<double> edgeSwipeFactor;  // fraction of the screen width
  // Degrees (0, 90, 180, 270 in practice). A change after construction clears the shared corners.
  Setting<std::int64_t> touchRotation;
  // Shared calibration corners: [rawX, rawY, targetX, targetY] each, or empty.
  Setting<std::vector<double>> calibrationTopLeft;
  Setting<std::vector<double>> calibrationTopRight;
  Setting<std::vector<double>> calibrationBottomLeft;
  Setting<std::vector<double>> calibrationBottomRight;
  Setting<bool> naturalScroll;
  Setting<bool> enableStrokeRecognition;
  Setting<double> strokeConfidenceThreshold;
  Setting<double> strokeMinPathFactor;
  Setting<double> strokeMinBboxFactor;

  // Restores the tuning defaults: the everyday experience ("Normal") and the swipe, scroll,
  // magnify and palm settings. Gesture switches, rotation, edge and stroke settings, calibration,
  // interaction preference and display target are kept.
  void resetToDefaults();

  // ---- Shared calibration corners ----

  // True only while the four corners hold four values each with finite raw coordinates and form
  // a strictly convex quadrilateral.
  bool hasCalibration() const { return hasCalibration_; }
  // Stores four captured corners in corner order (TL, TR, BL, BR) as one change of the defaults,
  // so no crash can leave a mix of old and new corners stored. hasCalibration is false from
  // before the first corner changes until after the fourth, then recomputed once. False, with
  // nothing changed, unless there are exactly four corners.
  bool saveCalibration(const std::vector<std::vector<double>>& corners);
  // Empties and stores the four corners, the same way.
  void clearCalibration();
  // Refreshes readiness from the four corner properties, then writes `corner` under `key`: the
  // write-back of a single corner property.
  void saveCal(std::string_view key, const std::vector<double>& corner);
  // The list of numbers stored under `key`, or empty when absent or not a list of numbers.
  static std::vector<double> loadCal(const KeyValueStore& defaults, std::string_view key);

  // ---- Touch experience ----

  const Published<TouchExperienceRecord>& experienceRecord() const { return experienceRecord_; }
  const Uuid& experienceRevision() const { return experienceRevision_; }
  const TouchExperience& currentExperience() const { return experienceRecord_.get().values; }
  std::optional<TouchExperiencePreset> experienceBasePreset() const { return experienceRecord_.get().basePreset; }
  std::optional<TouchExperiencePreset> matchingExperiencePreset() const { return matchingPreset(currentExperience()); }
  const std::string& activePreset() const { return experienceRecord_.get().legacyPreset; }
  void setActivePreset(std::string name);

  // The stored "touchExperience" is a record of a version above the current one: it is never
  // overwritten, and this version works from the per-value keys.
  bool hasNewerSavedExperience() const;
  // The record stored now matches the record in effect.
  bool savedExperienceMatchesCurrent() const;
  // Adopts what the defaults hold (another writer may have changed them); writes nothing.
  void refreshExperienceFromDefaults();
  // The one path by which the record changes: ignores an equal record, otherwise renews the
  // revision, publishes and persists.
  void setExperienceRecord(TouchExperienceRecord record);
  // Selects a preset; returns the values in effect before the call.
  TouchExperience applyExperience(TouchExperiencePreset preset);
  // Sets all twelve values at once.
  void restoreExperience(const TouchExperience& values);
  // Applies an older preset (six of the twelve values).
  void apply(TouchPreset preset);
  // Reads the stored experience, never failing: the whole record when it is a readable record of
  // the current version, else the per-value keys over the everyday values.
  static TouchExperienceRecord loadExperience(const KeyValueStore& defaults);

  // The twelve values under their setting names; a write changes one field of the record.
  double tapMaxMovement() const { return currentExperience().tapMovement; }
  double tapMaxTime() const { return currentExperience().tapTime; }
  double dragThreshold() const { return currentExperience().dragThreshold; }
  double scrollThreshold() const { return currentExperience().scrollThreshold; }
  double pinchThreshold() const { return currentExperience().pinchThreshold; }
  double emaAlpha() const { return currentExperience().smoothing; }
  double magnifyDeltaMin() const { return currentExperience().magnifyDeltaMin; }
  double scrollMultiplier() const { return currentExperience().scrollMultiplier; }
  double magnifyStep() const { return currentExperience().magnifyStep; }
  double pointerSpeedMultiplier() const { return currentExperience().pointerSpeed; }
  bool enableMomentum() const { return currentExperience().momentum; }
  double momentumDecay() const { return currentExperience().momentumDecay; }
  void setTapMaxMovement(double v) { setExperienceValue(&TouchExperience::tapMovement, v); }
  void setTapMaxTime(double v) { setExperienceValue(&TouchExperience::tapTime, v); }
  void setDragThreshold(double v) { setExperienceValue(&TouchExperience::dragThreshold, v); }
  void setScrollThreshold(double v) { setExperienceValue(&TouchExperience::scrollThreshold, v); }
  void setPinchThreshold(double v) { setExperienceValue(&TouchExperience::pinchThreshold, v); }
  void setEmaAlpha(double v) { setExperienceValue(&TouchExperience::smoothing, v); }
  void setMagnifyDeltaMin(double v) { setExperienceValue(&TouchExperience::magnifyDeltaMin, v); }
  void setScrollMultiplier(double v) { setExperienceValue(&TouchExperience::scrollMultiplier, v); }
  void setMagnifyStep(double v) { setExperienceValue(&TouchExperience::magnifyStep, v); }
  void setPointerSpeedMultiplier(double v) { setExperienceValue(&TouchExperience::pointerSpeed, v); }
  void setEnableMomentum(bool v) { setExperienceValue(&TouchExperience::momentum, v); }
  void setMomentumDecay(double v) { setExperienceValue(&TouchExperience::momentumDecay, v); }

  // ---- Interaction preference ----

  const Published<TouchInteractionPreference>& interactionPreference() const { return interactionPreference_; }
  bool prefersClassicTouchInteraction() const { return interactionPreference_.get().mode == TouchInteractionPreference::Mode::classic; }
  bool hasProtectedInteractionPreference() const { return interactionPreference_.get().isProtected(); }
  // What is stored under the key now is what the preference was made from.
  bool interactionPreferenceMatchesStorage() const;
  // Writes a new record with `mode`; returns its change identifier, or nothing when it wrote
  // nothing (protected, changed behind our back, same mode, or the write failed).
  std::optional<Uuid> setInteractionPreference(TouchInteractionPreference::Mode mode);
  // Puts back earlier stored data (nothing: removes the key); false when refused or when the
  // write failed.
  bool restoreInteractionPreference(const std::optional<std::vector<std::uint8_t>>& data);

  // ---- Display target (the shared output-display choice) ----

  const Published<TargetState>& targetState() const { return targetState_; }
  // Publishes the state, then persists it unless loading or a newer stored envelope forbids it.
  void setTargetState(TargetState state);
  TargetStateLoadMode targetStateLoadMode() const override { return targetStateLoadMode_; }
  const TargetState& committedTargetState() const override { return targetState_.get(); }
  const DisplayTargetSelection& targetSelection() const { return targetState_.get().selection; }
  const DisplayTargetSelection& currentTargetSelection() const { return targetSelection(); }
  std::int64_t targetScreenIndex() const { return targetSelection().compatibilityIndex; }
  const std::optional<DisplayIdentity>& targetDisplayIdentity() const { return targetSelection().identity; }
  SelectionProvenance targetProvenance() const { return targetState_.get().provenance; }

  // Compare-and-set commits; each returns whether it changed the target state.
  bool applyResolvedState(const TargetState& state, const TargetState& ifCurrentlyEqualTo) override;
  bool applyResolvedSelection(const DisplayTargetSelection& selection, const DisplayTargetSelection& ifCurrentlyEqualTo);
  bool setTargetSelection(std::optional<DisplayIdentity> identity, std::int64_t compatibilityIndex,
                          SelectionProvenance provenance, std::optional<InstanceKey> owningInstanceKey);
  bool selectDisplay(std::optional<DisplayIdentity> identity, std::int64_t compatibilityIndex);
  // Replaces a newer-version stored envelope with `state` (the only way out of unsupportedVersion).
  bool takeOverUnsupportedState(const TargetState& state);

  // Controller-collision marks: a Boolean per controller identity, only ever added.
  bool hasKnownControllerCollision(const InstanceKey& key) const override;
  void recordControllerCollision(const InstanceKey& key) override;

 private:
  void persistTargetState(const TargetState& state);

  template <class T>
  void setExperienceValue(T TouchExperience::*field, T value) {
    TouchExperienceRecord record = experienceRecord_.get();
    record.values.*field = value;
    setExperienceRecord(std::move(record));
  }
  // Write-back of each kind of setting (keys are string literals).
  Setting<double>::WriteBack numberWriter(std::string_view key);
  Setting<bool>::WriteBack boolWriter(std::string_view key);
  Setting<std::string>::WriteBack textWriter(std::string_view key);
  Setting<std::vector<double>>::WriteBack cornerWriter(std::string_view key);
  void loadTargetState();
  void finishLoadingTargetState();
  void persistExperience(const TouchExperienceRecord& previous);
  bool matchesExperience(const TouchExperienceRecord& record) const;
  void refreshCalibrationReadiness();
  void writeNumber(std::string_view key, double value);
  void writeBool(std::string_view key, bool value);
  void writeInteger(std::string_view key, std::int64_t value);
  void writeText(std::string_view key, const std::string& value);
  void writeNumbers(std::string_view key, const std::vector<double>& values);
  void writeCalibration(std::vector<std::vector<double>> corners);

  Published<TouchInteractionPreference> interactionPreference_;
  Published<TouchExperienceRecord> experienceRecord_;
  Uuid experienceRevision_;
  bool hasCalibration_ = false;
  std::shared_ptr<TargetStatePersisting> targetStore_;
  Published<TargetState> targetState_;
  TargetStateLoadMode targetStateLoadMode_ = TargetStateLoadMode::supported;
  bool writeFreshTargetState_ = false;
  // True from the start of construction until the last load step.
  bool isLoadingTargetState_ = true;
};

}  // namespace orvelo
