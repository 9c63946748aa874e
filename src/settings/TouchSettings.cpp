/*
 * Holds the touch settings as published Setting members backed by a user-defaults key-value store,
 * plus the shared four-corner calibration. The constructor builds each setting with its default
 * and a write-back to its key, then reloads each from the store by calling set, so observers and
 * write-back run for every setting whether or not its key is stored. Target state is loaded
 * between the corner and edge settings and finished after the last one. Corners bypass per-setting
 * write-back when written together: all four keys go to the store in one setValues before any
 * corner publishes, and hasCalibration_ is recomputed afterwards.
 */
#include "settings/TouchSettings.h"

#include <cmath>

#include "calibration/CalibrationQuality.h"
#include "settings/TouchExperienceCoding.h"

namespace orvelo {
namespace {

constexpr std::string_view kCalTL = "calTL";
constexpr std::string_view kCalTR = "calTR";
constexpr std::string_view kCalBL = "calBL";
constexpr std::string_view kCalBR = "calBR";

}  // namespace

// Without a target store, one backed by the same key-value store is made.
TouchSettings::TouchSettings(KeyValueStore defaults)
    : TouchSettings(defaults, std::make_shared<UserDefaultsTargetStateStore>(defaults)) {}

TouchSettings::TouchSettings(KeyValueStore defaults, std::shared_ptr<TargetStatePersisting> targetStore)
    : defaults_(std::move(defaults)),
      fourSwipeThreshold(25, objectWillChange_, numberWriter("fourSwipeThreshold")),
      threeSwipeThreshold(40, objectWillChange_, numberWriter("threeSwipeThreshold")),
      magnifyBackendMode("Auto", objectWillChange_, textWriter("magnifyBackendMode")),
      enableRotate(true, objectWillChange_, boolWriter("enableRotate")),
      rotateThresholdRadians(0.087, objectWillChange_, numberWriter("rotateThresholdRadians")),
      enableTap(true, objectWillChange_, boolWriter("enableTap")),
      enableDrag(true, objectWillChange_, boolWriter("enableDrag")),
      enableScroll(true, objectWillChange_, boolWriter("enableScroll")),
      enablePinch(true, objectWillChange_, boolWriter("enablePinch")),
      enableTwoFingerTap(true, objectWillChange_, boolWriter("enableTwoFingerTap")),
      enableTwoFingerSwipe(true, objectWillChange_, boolWriter("enableTwoFingerSwipe")),
      enableDoubleTap(true, objectWillChange_, boolWriter("enableDoubleTap")),
      enableFourFingerSwipe(true, objectWillChange_, boolWriter("enableFourFingerSwipe")),
      threeFingerMode("swipe", objectWillChange_, textWriter("threeFingerMode")),
      enablePalmRejection(true, objectWillChange_, boolWriter("enablePalmRejection")),
      palmDistanceThreshold(300, objectWillChange_, numberWriter("palmDistanceThreshold")),
      palmFreezeDuration(0.5, objectWillChange_, numberWriter("palmFreezeDuration")),
      enableEdgeGestures(true, objectWillChange_, boolWriter("enableEdgeGestures")),
      edgeZoneFactor(0.04, objectWillChange_, numberWriter("edgeZoneFactor")),
      edgeSwipeFactor(0.05, objectWillChange_, numberWriter("edgeSwipeFactor")),
      touchRotation(0, objectWillChange_,
                    [this](const std::int64_t& previous, const std::int64_t& current) {
                      writeInteger("touchRotation", current);
                      // A rotated surface invalidates the shared corners; the same value again
                      // keeps them. Per-touchscreen calibrations are not touched.
                      if (!isLoadingTargetState_ && current != previous) clearCalibration();
                    }),
      calibrationTopLeft({}, objectWillChange_, cornerWriter(kCalTL)),
      calibrationTopRight({}, objectWillChange_, cornerWriter(kCalTR)),
      calibrationBottomLeft({}, objectWillChange_, cornerWriter(kCalBL)),
      calibrationBottomRight({}, objectWillChange_, cornerWriter(kCalBR)),
      naturalScroll(true, objectWillChange_, boolWriter("naturalScroll")),
      enableStrokeRecognition(true, objectWillChange_, boolWriter("enableStrokeRecognition")),
      strokeConfidenceThreshold(0.82, objectWillChange_, numberWriter("strokeConfidenceThreshold")),
      strokeMinPathFactor(0.06, objectWillChange_, numberWriter("strokeMinPathFactor")),
      strokeMinBboxFactor(0.03, objectWillChange_, numberWriter("strokeMinBboxFactor")),
      experienceRevision_(Uuid::random()),
      targetStore_(std::move(targetStore)) {
  // Nothing is written for the interaction preference or the experience at load.
  interactionPreference_.set(TouchInteractionPreference::load(defaults_.object("touchInteractionPreference")));
  experienceRecord_.set(loadExperience(defaults_));

  // When the key is absent the current default is set again, and since set always writes back,
  // every loaded key ends up stored with its default.
  const auto loadNumber = [this](Setting<double>& setting, std::string_view key) {
    if (defaults_.contains(key)) setting.set(defaults_.doubleForKey(key));
    else setting.set(setting.get());
  };
  const auto loadBool = [this](Setting<bool>& setting, std::string_view key) {
    if (defaults_.contains(key)) setting.set(defaults_.boolForKey(key));
    else setting.set(setting.get());
  };
  const auto loadText = [this](Setting<std::string>& setting, std::string_view key) {
    std::optional<std::string> text;
    if (defaults_.contains(key)) text = defaults_.stringForKey(key);
    // An absent key sets and writes back the default, as the number and bool loaders do.
    setting.set(text ? *text : setting.get());
  };

  loadNumber(fourSwipeThreshold, "fourSwipeThreshold");
  loadNumber(threeSwipeThreshold, "threeSwipeThreshold");
  loadText(magnifyBackendMode, "magnifyBackendMode");
  loadBool(enableRotate, "enableRotate");
  loadNumber(rotateThresholdRadians, "rotateThresholdRadians");
  loadBool(enableTap, "enableTap");
  loadBool(enableDrag, "enableDrag");
  loadBool(enableScroll, "enableScroll");
  loadBool(enablePinch, "enablePinch");
  loadBool(enableTwoFingerTap, "enableTwoFingerTap");
  loadBool(enableTwoFingerSwipe, "enableTwoFingerSwipe");
  loadBool(enableDoubleTap, "enableDoubleTap");
  loadBool(enableFourFingerSwipe, "enableFourFingerSwipe");
  loadText(threeFingerMode, "threeFingerMode");
  loadBool(enablePalmRejection, "enablePalmRejection");
  loadNumber(palmDistanceThreshold, "palmDistanceThreshold");
  loadNumber(palmFreezeDuration, "palmFreezeDuration");

  // No presence test: an absent key reads as 0, which is the default.
  touchRotation.set(defaults_.integerForKey("touchRotation"));

  // Each set writes its corner back through saveCal, which recomputes readiness from the corners
  // published so far.
  calibrationTopLeft.set(loadCal(defaults_, kCalTL));
  calibrationTopRight.set(loadCal(defaults_, kCalTR));
  calibrationBottomLeft.set(loadCal(defaults_, kCalBL));
  calibrationBottomRight.set(loadCal(defaults_, kCalBR));
  refreshCalibrationReadiness();

  loadBool(naturalScroll, "naturalScroll");

  loadTargetState();

  loadBool(enableEdgeGestures, "enableEdgeGestures");
  loadNumber(edgeZoneFactor, "edgeZoneFactor");
  loadNumber(edgeSwipeFactor, "edgeSwipeFactor");
  loadBool(enableStrokeRecognition, "enableStrokeRecognition");
  loadNumber(strokeConfidenceThreshold, "strokeConfidenceThreshold");
  loadNumber(strokeMinPathFactor, "strokeMinPathFactor");
  loadNumber(strokeMinBboxFactor, "strokeMinBboxFactor");

  finishLoadingTargetState();
  // Cleared only after every load step; from here on a rotation change to a different value clears
  // the shared corners.
  isLoadingTargetState_ = false;
}

Setting<double>::WriteBack TouchSettings::numberWriter(std::string_view key) {
  // The key view is captured as it is, so its text must outlive this object; every caller passes a
  // string literal or one of the kCal constants.
  return [this, key](const double&, const double& v) { writeNumber(key, v); };
}
Setting<bool>::WriteBack TouchSettings::boolWriter(std::string_view key) {
  return [this, key](const bool&, const bool& v) { writeBool(key, v); };
}
Setting<std::string>::WriteBack TouchSettings::textWriter(std::string_view key) {
  return [this, key](const std::string&, const std::string& v) { writeText(key, v); };
}
Setting<std::vector<double>>::WriteBack TouchSettings::cornerWriter(std::string_view key) {
  return [this, key](const std::vector<double>&, const std::vector<double>& v) { saveCal(key, v); };
}

// The outcome of each write is logged by the store itself; a setting stays in effect for this
// run even when it could not be persisted.
void TouchSettings::writeNumber(std::string_view key, double value) { (void)defaults_.set(key, PlistValue(value)); }
void TouchSettings::writeBool(std::string_view key, bool value) { (void)defaults_.set(key, PlistValue(value)); }
void TouchSettings::writeInteger(std::string_view key, std::int64_t value) { (void)defaults_.set(key, PlistValue(value)); }
void TouchSettings::writeText(std::string_view key, const std::string& value) { (void)defaults_.set(key, PlistValue(value)); }
namespace {

PlistValue numbersValue(const std::vector<double>& values) {
  PlistArray array;
  array.reserve(values.size());
  // Every number is stored as a real, even a whole one; loadCal reads integers as well.
  for (double v : values) array.emplace_back(v);
  return PlistValue(std::move(array));
}

}  // namespace

void TouchSettings::writeNumbers(std::string_view key, const std::vector<double>& values) {
  (void)defaults_.set(key, numbersValue(values));
}

void TouchSettings::resetToDefaults() {
  // Only the experience and these seven settings are reset; gesture switches, edge and stroke
  // settings, rotation and calibration keep their values.
  setExperienceRecord(TouchExperienceRecord::defaults());
  fourSwipeThreshold.set(25);
  threeSwipeThreshold.set(40);
  naturalScroll.set(true);
  magnifyBackendMode.set("Auto");
  enablePalmRejection.set(true);
  palmDistanceThreshold.set(300);
  palmFreezeDuration.set(0.5);
}

// ---- Shared calibration corners ----

void TouchSettings::saveCal(std::string_view key, const std::vector<double>& corner) {
  // Readiness is recomputed before the write; the corner being set is already published by then,
  // since Setting calls the write-back after storing the value.
  refreshCalibrationReadiness();
  writeNumbers(key, corner);
}

std::vector<double> TouchSettings::loadCal(const KeyValueStore& defaults, std::string_view key) {
  // No array under the key gives an empty corner.
  const auto array = defaults.arrayForKey(key);
  if (!array) return {};
  std::vector<double> corner;
  corner.reserve(array->size());
  for (const auto& element : *array) {
    // Integers count as numbers, so a corner stored as whole numbers still loads.
    if (const auto* real = element.getIf<double>()) corner.push_back(*real);
    else if (const auto* integer = element.getIf<std::int64_t>()) corner.push_back(static_cast<double>(*integer));
    else return {};  // one non-number spoils the whole corner
  }
  return corner;
}

void TouchSettings::refreshCalibrationReadiness() {
  // Order top-left, top-right, bottom-left, bottom-right, the same order writeCalibration and
  // saveCalibration use.
  const std::vector<std::vector<double>> corners{calibrationTopLeft.get(), calibrationTopRight.get(),
                                                 calibrationBottomLeft.get(), calibrationBottomRight.get()};
  for (const auto& corner : corners) {
    // Example: a cleared corner has size 0 and fails here, so readiness is false without
    // consulting CalibrationQuality.
    if (corner.size() != 4 || !std::isfinite(corner[0]) || !std::isfinite(corner[1])) {
      hasCalibration_ = false;
      return;
    }
  }
  // Only four corners of four numbers with finite first two values reach the invertibility test.
  hasCalibration_ = CalibrationQuality::hasInvertibleCorners(corners);
}

bool TouchSettings::saveCalibration(const std::vector<std::vector<double>>& corners) {
  // Any count other than four is refused without touching the store or the published corners;
  // corners of the wrong size are stored and then leave hasCalibration_ false.
  if (corners.size() != 4) return false;
  writeCalibration(corners);
  return true;
}

// Four empty corners, stored as empty arrays; readiness becomes false.
void TouchSettings::clearCalibration() { writeCalibration({{}, {}, {}, {}}); }

// The defaults get all four keys in one change before any corner property announces its new
// value, so every observer finds the stored corners whole.
void TouchSettings::writeCalibration(std::vector<std::vector<double>> corners) {
  // Set false first so an observer reacting to one of the four corner announcements never sees
  // readiness left over from the previous corners.
  hasCalibration_ = false;
  const std::string_view keys[] = {kCalTL, kCalTR, kCalBL, kCalBR};
  // Keys and corners are paired by index in the order TL, TR, BL, BR.
  std::vector<std::pair<std::string, PlistValue>> entries;
  entries.reserve(4);
  for (std::size_t i = 0; i < 4; ++i) entries.emplace_back(std::string(keys[i]), numbersValue(corners[i]));
  // Refused only for a value the file cannot hold; the corners still apply for this run.
  (void)defaults_.setValues(std::move(entries));
  // setWithoutWriteBack avoids saveCal, which would write each key again one at a time.
  calibrationTopLeft.setWithoutWriteBack(std::move(corners[0]));
  calibrationTopRight.setWithoutWriteBack(std::move(corners[1]));
  calibrationBottomLeft.setWithoutWriteBack(std::move(corners[2]));
  calibrationBottomRight.setWithoutWriteBack(std::move(corners[3]));
  // Recomputed once all four corners are published.
  refreshCalibrationReadiness();
}

}  // namespace orvelo

