#pragma once
// The answer of automatic display resolution for one touchscreen (which display, how sure, what
// to do about it) and the policy that turns an answer into the action the selection executor
// carries out. Plain values; resolution commits nothing, so an answer can go stale and the
// executor checks its expectations before acting.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Result.h"
#include "monitorrouting/MonitorCandidate.h"
#include "routing/DisplayIdentity.h"
#include "routing/StoredMonitorMapping.h"

namespace orvelo {

// Why resolution runs.
enum class DetectionTrigger {
  // Automatic detection: stored and protected answers apply.
  automatic,
  // As automatic, except that a protected choice found once is offered for confirmation.
  userInitiated,
  // The Identify flow: a stored or protected answer does not decide; every display becomes a
  // candidate with the remembered one scored 100.
  userReidentify,
};

// Resolution produces only medium and high.
enum class MatchConfidence : std::int64_t {
  none = 0,
  low = 1,
  medium = 2,
  high = 3,
};

// What the caller is asked to do.
enum class MonitorSelectionAction {
  preserveCurrent,                // keep the current choice unchanged
  applyStoredPairing,             // route to the display of the controller's stored pairing
  applyFreshAutomaticAndPersist,  // route to the candidate and store it as the new pairing
  applySessionOnly,               // route to the display for this session, storing nothing
  requestConfirmation,            // change nothing until the user confirms a display
  temporaryFallback,              // the remembered display is absent: use a fallback, forget nothing
};

template <>
struct EnumText<DetectionTrigger> {
  using E = DetectionTrigger;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::automatic, "automatic"},
      {E::userInitiated, "userInitiated"},
      {E::userReidentify, "userReidentify"},
  }};
};

template <>
struct EnumText<MatchConfidence> {
  using E = MatchConfidence;
  static constexpr std::array<std::pair<E, std::string_view>, 4> entries{{
      {E::none, "none"},
      {E::low, "low"},
      {E::medium, "medium"},
      {E::high, "high"},
  }};
};

template <>
struct EnumText<MonitorSelectionAction> {
  using E = MonitorSelectionAction;
  static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
      {E::preserveCurrent, "preserveCurrent"},
      {E::applyStoredPairing, "applyStoredPairing"},
      {E::applyFreshAutomaticAndPersist, "applyFreshAutomaticAndPersist"},
      {E::applySessionOnly, "applySessionOnly"},
      {E::requestConfirmation, "requestConfirmation"},
      {E::temporaryFallback, "temporaryFallback"},
  }};
};

struct MonitorAutoResolution {
  // One display was chosen.
  struct Selected {
    MonitorCandidate candidate;
    MatchConfidence confidence = MatchConfidence::none;
    MonitorSelectionAction action = MonitorSelectionAction::preserveCurrent;
    friend bool operator==(const Selected&, const Selected&) = default;
  };
  // Several displays remain; the user must choose.
  struct Ambiguous {
    std::vector<MonitorCandidate> candidates;
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
  };
  // The stored pairing's display is not connected.
  struct StoredMappingAbsent {
    StoredMonitorMapping preserved;
    std::int64_t fallbackSnapshotIndex = 0;
    friend bool operator==(const StoredMappingAbsent&, const StoredMappingAbsent&) = default;
  };
  // The shared choice's display is not connected, or the choice names none.
  struct CurrentSelectionAbsent {
    std::optional<DisplayIdentity> identity;
    std::int64_t fallbackSnapshotIndex = 0;
    friend bool operator==(const CurrentSelectionAbsent&, const CurrentSelectionAbsent&) = default;
  };
  // Nothing to decide.
  struct NoMatch {
    friend bool operator==(const NoMatch&, const NoMatch&) = default;
  };

  std::variant<Selected, Ambiguous, StoredMappingAbsent, CurrentSelectionAbsent, NoMatch> value;

  static MonitorAutoResolution selected(MonitorCandidate candidate, MatchConfidence confidence,
                                        MonitorSelectionAction action) {
    return {Selected{std::move(candidate), confidence, action}};
  }
  static MonitorAutoResolution ambiguous(std::vector<MonitorCandidate> candidates) {
    return {Ambiguous{std::move(candidates)}};
  }
  static MonitorAutoResolution storedMappingAbsent(StoredMonitorMapping preserved, std::int64_t fallbackSnapshotIndex) {
    return {StoredMappingAbsent{std::move(preserved), fallbackSnapshotIndex}};
  }
  static MonitorAutoResolution currentSelectionAbsent(std::optional<DisplayIdentity> identity,
                                                      std::int64_t fallbackSnapshotIndex) {
    return {CurrentSelectionAbsent{std::move(identity), fallbackSnapshotIndex}};
  }
  static MonitorAutoResolution noMatch() { return {NoMatch{}}; }

  // The case's name: "selected", "ambiguous", "storedMappingAbsent", "currentSelectionAbsent",
  // "noMatch".
  std::string_view caseName() const;

  friend bool operator==(const MonitorAutoResolution&, const MonitorAutoResolution&) = default;
};

// Turns an answer into an action and says which actions write what. Stateless; the routing
// coordinator holds one.
struct MonitorAutoPolicy {
  // selected: its own action; ambiguous: requestConfirmation; a remembered display absent:
  // temporaryFallback; noMatch: preserveCurrent.
  static MonitorSelectionAction action(const MonitorAutoResolution& resolution);
  // Only applyFreshAutomaticAndPersist stores a new pairing.
  static bool writesDurableMapping(MonitorSelectionAction action);
  // Only applySessionOnly installs a choice that lasts for the session.
  static bool installsSessionOverride(MonitorSelectionAction action);
};

}  // namespace orvelo
