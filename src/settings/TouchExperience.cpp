/*
 * Supplies the title, summary and values of each experience preset and applies the older presets.
 * matchingPreset compares against definition, so values count as a preset only when they equal its
 * definition in all twelve fields. applyTouchPreset overwrites six fields of the values it is
 * given and returns the copy.
 */
#include "settings/TouchExperience.h"

namespace orvelo {

std::string_view title(TouchExperiencePreset preset) {
  switch (preset) {
    case TouchExperiencePreset::everyday: return "Everyday";
    case TouchExperiencePreset::precision: return "Precise control";
    case TouchExperiencePreset::reading: return "Reading & browsing";
  }
  // Reached only for a value outside the enum; an empty view is returned.
  return {};
}

std::string_view summary(TouchExperiencePreset preset) {
  switch (preset) {
    case TouchExperiencePreset::everyday: return "Balanced tapping, dragging, scrolling and zoom.";
    case TouchExperiencePreset::precision: return "Gentler scrolling and zoom, with less inertia.";
    case TouchExperiencePreset::reading: return "Smooth scrolling through pages and documents.";
  }
  return {};
}

TouchExperience definition(TouchExperiencePreset preset) {
  switch (preset) {
    case TouchExperiencePreset::everyday:
      // Everyday is exactly the struct's member defaults, so changing a default changes this
      // preset too.
      return TouchExperience{};
    case TouchExperiencePreset::precision:
      return TouchExperience{.tapMovement = 8,
                             .tapTime = 0.35,
                             .dragThreshold = 18,
                             .scrollThreshold = 6,
                             .scrollMultiplier = 2,
                             .pinchThreshold = 4,
                             .magnifyStep = 0.03,
                             .magnifyDeltaMin = 0.004,
                             .smoothing = 0.4,
                             .pointerSpeed = 0.8,
                             .momentum = false,
                             .momentumDecay = 0.9};
    case TouchExperiencePreset::reading: {
      TouchExperience values;
      // Reading differs from everyday only in scroll speed, 4 instead of 3.
      values.scrollMultiplier = 4;
      return values;
    }
  }
  return TouchExperience{};
}

std::optional<TouchExperiencePreset> matchingPreset(const TouchExperience& values) {
  // Example: everyday's values with scrollMultiplier 4 match reading; with 3.5 they match no
  // preset.
  for (auto preset : allCases<TouchExperiencePreset>()) {
    if (definition(preset) == values) return preset;
  }
  return std::nullopt;
}

TouchExperience applyTouchPreset(TouchPreset preset, TouchExperience values) {
  struct Six {
    double tapMovement, tapTime, dragThreshold, scrollThreshold, scrollMultiplier, pointerSpeed;
  };
  Six six{};
  switch (preset) {
    // Precise's six values equal those of the precision experience, and normal's equal everyday's
    // defaults.
    case TouchPreset::precise: six = {8, 0.35, 18, 6, 2, 0.8}; break;
    case TouchPreset::normal: six = {15, 0.25, 12, 4, 3, 1.0}; break;
    case TouchPreset::responsive: six = {20, 0.2, 8, 3, 4.5, 1.2}; break;
  }
  values.tapMovement = six.tapMovement;
  values.tapTime = six.tapTime;
  values.dragThreshold = six.dragThreshold;
  values.scrollThreshold = six.scrollThreshold;
  values.scrollMultiplier = six.scrollMultiplier;
  values.pointerSpeed = six.pointerSpeed;
  return values;
}

TouchExperienceRecord TouchExperienceRecord::defaults() {
  // Normal fits these values: applying it to everyday's values leaves them unchanged.
  return TouchExperienceRecord{kCurrentVersion, TouchExperiencePreset::everyday,
                               definition(TouchExperiencePreset::everyday), std::string(kLegacyPresetNormal)};
}

}  // namespace orvelo
