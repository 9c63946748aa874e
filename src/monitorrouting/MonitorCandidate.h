#pragma once
// One display weighed as the display a touchscreen belongs to: its score and the reasons behind
// it. Produced by display scoring and automatic resolution, shown by the Identify flow and
// logged; plain values, any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "routing/DisplayIdentity.h"

namespace orvelo {

// The weights and margins of display scoring and ranking. Scores are plain integers; the
// aspect tolerance compares longer-over-shorter side ratios.
namespace MonitorDetectorThresholds {
// Largest difference between the controller's and the display's aspect ratio that still matches.
inline constexpr double aspectTolerance = 0.05;
// The only display of a topology.
inline constexpr std::int64_t scoreSoleDisplay = 100;
// The display of a stored pairing.
inline constexpr std::int64_t scorePriorPairing = 100;
// Bonus of the only display that is not built in; also the score a catalog rule sets.
inline constexpr std::int64_t scoreSoleExternal = 60;
// Bonus of an aspect-ratio match.
inline constexpr std::int64_t scoreAspect = 20;
// Starting score of a built-in display.
inline constexpr std::int64_t scoreBuiltinPenalty = -30;
// Lowest raw score that may be selected with high confidence.
inline constexpr std::int64_t highTier = 100;
// Lead a high-confidence winner must hold over every other candidate.
inline constexpr std::int64_t dominantMargin = 40;
}  // namespace MonitorDetectorThresholds

// Why a display got its score. Each case's text is its name; reasons are ordered by that text
// (not by declaration), and every reason list scoring and resolution produce is sorted by it.
enum class MonitorMatchReason {
  storedManual,                 // the display of the protected shared choice
  storedAutoConfirmed,          // never produced; kept for the stored case names
  priorPairing,                 // the display of the controller's stored pairing
  soleExternalDisplay,          // the only display that is not built in
  soleDisplay,                  // the only display of the topology
  aspectRatioMatch,             // the display's shape matches the controller's logical range
  builtinDeprioritized,         // the display is built in
  catalogModelAssociation,      // the compatibility catalog pairs this controller with this model
  catalogTouchscreenModel,      // the display-model catalog lists the display as a touchscreen
  catalogDisplayName,           // ... found by the display's name
  catalogManufacturerNumber,    // ... found by a maker's model number
  catalogNonTouchModel,         // the display-model catalog lists the display as non-touch
  ambiguousEqualCandidates,     // several displays carry the wanted identity
  identityLess,                 // the display has no identity
  storedIdentityAbsent,         // never produced; kept for the stored case names
  modelOnlyCollision,           // other controllers of the same model are connected
  modelOnlySessionOnly,         // the controller is known only by model: a choice lasts a session
  controllerFingerprintChanged, // the stored pairing was written for another controller
  noEvidence,                   // nothing speaks for the display
};

template <>
struct EnumText<MonitorMatchReason> {
  using E = MonitorMatchReason;
  static constexpr std::array<std::pair<E, std::string_view>, 19> entries{{
      {E::storedManual, "storedManual"},
      {E::storedAutoConfirmed, "storedAutoConfirmed"},
      {E::priorPairing, "priorPairing"},
      {E::soleExternalDisplay, "soleExternalDisplay"},
      {E::soleDisplay, "soleDisplay"},
      {E::aspectRatioMatch, "aspectRatioMatch"},
      {E::builtinDeprioritized, "builtinDeprioritized"},
      {E::catalogModelAssociation, "catalogModelAssociation"},
      {E::catalogTouchscreenModel, "catalogTouchscreenModel"},
      {E::catalogDisplayName, "catalogDisplayName"},
      {E::catalogManufacturerNumber, "catalogManufacturerNumber"},
      {E::catalogNonTouchModel, "catalogNonTouchModel"},
      {E::ambiguousEqualCandidates, "ambiguousEqualCandidates"},
      {E::identityLess, "identityLess"},
      {E::storedIdentityAbsent, "storedIdentityAbsent"},
      {E::modelOnlyCollision, "modelOnlyCollision"},
      {E::modelOnlySessionOnly, "modelOnlySessionOnly"},
      {E::controllerFingerprintChanged, "controllerFingerprintChanged"},
      {E::noEvidence, "noEvidence"},
  }};
};

// Reasons in text order (ordinary code-point order of their names).
struct ReasonTextOrder {
  bool operator()(MonitorMatchReason a, MonitorMatchReason b) const { return toString(a) < toString(b); }
};

struct MonitorCandidate {
  // Absent for a display without identity.
  std::optional<DisplayIdentity> identity;
  // The display's index in the topology's display list.
  std::int64_t snapshotIndex = 0;
  std::int64_t score = 0;
  // Sorted by text (stably) on construction.
  std::vector<MonitorMatchReason> reasons;

  MonitorCandidate(std::optional<DisplayIdentity> identity, std::int64_t snapshotIndex, std::int64_t score,
                   std::vector<MonitorMatchReason> reasons);

  bool has(MonitorMatchReason reason) const;

  friend bool operator==(const MonitorCandidate&, const MonitorCandidate&) = default;
};

}  // namespace orvelo
