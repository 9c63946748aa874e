#pragma once
// The twelve touch-feel values, the three experience presets, the three older presets and the
// versioned record that the settings store holds and persists.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace orvelo {

// Distances are in points, times in seconds. Equality is exact (no tolerance): preset matching
// depends on it.
struct TouchExperience {
  double tapMovement = 15;       // a touch that moved less than this can be a tap (points)
  double tapTime = 0.25;         // a touch shorter than this can be a tap (seconds)
  double dragThreshold = 12;     // one contact's travel before a drag begins (points)
  double scrollThreshold = 4;    // two contacts' travel before scrolling begins (points)
  double scrollMultiplier = 3;   // scroll speed factor
  double pinchThreshold = 3;     // pinch recognition threshold
  double magnifyStep = 0.05;     // zoom step of magnification output
  double magnifyDeltaMin = 0.003;  // smallest pinch change passed on as magnification
  double smoothing = 0.4;        // alpha of the exponential moving average
  double pointerSpeed = 1.0;     // pointer speed factor
  bool momentum = true;          // scrolling keeps momentum after lift-off
  double momentumDecay = 0.96;   // decay factor of that momentum

  friend bool operator==(const TouchExperience&, const TouchExperience&) = default;
};

// The presets offered to the user, in the order they are listed.
enum class TouchExperiencePreset { everyday, precision, reading };

template <>
struct EnumText<TouchExperiencePreset> {
  static constexpr std::array<std::pair<TouchExperiencePreset, std::string_view>, 3> entries{{
      {TouchExperiencePreset::everyday, "everyday"},
      {TouchExperiencePreset::precision, "precision"},
      {TouchExperiencePreset::reading, "reading"},
  }};
};

std::string_view title(TouchExperiencePreset preset);
std::string_view summary(TouchExperiencePreset preset);
TouchExperience definition(TouchExperiencePreset preset);

// The first preset whose definition equals `values` in all twelve fields exactly, or none.
std::optional<TouchExperiencePreset> matchingPreset(const TouchExperience& values);

// Older presets: each sets six of the twelve values. Their names live on in the record's
// legacyPreset.
enum class TouchPreset { precise, normal, responsive };

template <>
struct EnumText<TouchPreset> {
  static constexpr std::array<std::pair<TouchPreset, std::string_view>, 3> entries{{
      {TouchPreset::precise, "Precise"},
      {TouchPreset::normal, "Normal"},
      {TouchPreset::responsive, "Responsive"},
  }};
};

// Sets tapMovement, tapTime, dragThreshold, scrollThreshold, scrollMultiplier and pointerSpeed
// to the preset's values and keeps the other six.
TouchExperience applyTouchPreset(TouchPreset preset, TouchExperience values);

inline constexpr std::string_view kLegacyPresetCustom = "Custom";
inline constexpr std::string_view kLegacyPresetNormal = "Normal";

// The stored, versioned form of the experience in effect.
struct TouchExperienceRecord {
  static constexpr std::int64_t kCurrentVersion = 1;

  std::int64_t version = kCurrentVersion;
  std::optional<TouchExperiencePreset> basePreset;  // the preset the values started from
  TouchExperience values;
  std::string legacyPreset{kLegacyPresetNormal};  // "Precise", "Normal", "Responsive" or "Custom"

  friend bool operator==(const TouchExperienceRecord&, const TouchExperienceRecord&) = default;

  // The record a reset to defaults produces: everyday's values, base everyday, "Normal".
  static TouchExperienceRecord defaults();
};

}  // namespace orvelo
