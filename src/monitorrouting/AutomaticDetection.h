#pragma once
// What one automatic detection run of the routing coordinator answers, the decision it leaves
// for the user when it cannot commit on its own, and the display it suggests to the setup check.
// Plain values; made and read on the main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "diagnostics/DisplaySuggestionBasis.h"
#include "foundation/Result.h"
#include "monitorrouting/MonitorAutoResolution.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "monitorrouting/SelectionExecutor.h"
#include "routing/MonitorMappingStore.h"
#include "routing/SessionRouting.h"

namespace orvelo {

// An automatic decision that waits for the user's Identify confirmation. Valid only while the
// authority it was made for still holds routing and the topology generation has not moved
// (MonitorRoutingCoordinator::currentPendingDecision drops it otherwise).
struct PendingRoutingDecision {
  enum class Reason {
    confirmationRequired,  // the user has to confirm which display the touchscreen drives
  };

  Reason reason = Reason::confirmationRequired;
  // The detector's answer that needs confirming; none when the run did not score at all
  // (several touchscreens, an unidentified or colliding controller).
  std::optional<MonitorAutoResolution> resolution;
  ActiveAuthority authority;
  std::uint64_t capturedTopologyGeneration = 0;

  friend bool operator==(const PendingRoutingDecision&, const PendingRoutingDecision&) = default;
};

// Why a detection run did nothing at all.
enum class DetectionSkip {
  noAuthority,    // no controller holds routing authority
  noFingerprint,  // the authority's connection has no fingerprint
};

template <>
struct EnumText<DetectionSkip> {
  static constexpr std::array<std::pair<DetectionSkip, std::string_view>, 2> entries{{
      {DetectionSkip::noAuthority, "noAuthority"},
      {DetectionSkip::noFingerprint, "noFingerprint"},
  }};
};

// The answer of one run. The coordinator object discards it; tests and logs read it.
class DetectionOutcome {
 public:
  struct Skipped {
    DetectionSkip reason;
    friend bool operator==(const Skipped&, const Skipped&) = default;
  };
  // Reading the stored pairing failed; nothing was committed.
  struct StoreFailure {
    StoreError error;
    friend bool operator==(const StoreFailure&, const StoreFailure&) = default;
  };
  // A PendingRoutingDecision was recorded.
  struct AwaitingConfirmation {
    friend bool operator==(const AwaitingConfirmation&, const AwaitingConfirmation&) = default;
  };
  // The resolution named a fallback display outside the topology, or asked for a temporary
  // fallback; nothing was done.
  struct FallbackUnavailable {
    friend bool operator==(const FallbackUnavailable&, const FallbackUnavailable&) = default;
  };
  // The executor's outcome, commits and rejections alike.
  using Value = std::variant<SelectionOutcome, Skipped, StoreFailure, AwaitingConfirmation, FallbackUnavailable>;

  static DetectionOutcome selection(SelectionOutcome outcome) { return DetectionOutcome(std::move(outcome)); }
  static DetectionOutcome skipped(DetectionSkip reason) { return DetectionOutcome(Skipped{reason}); }
  static DetectionOutcome storeFailure(StoreError error) { return DetectionOutcome(StoreFailure{std::move(error)}); }
  static DetectionOutcome awaitingConfirmation() { return DetectionOutcome(AwaitingConfirmation{}); }
  static DetectionOutcome fallbackUnavailable() { return DetectionOutcome(FallbackUnavailable{}); }

  const Value& value() const { return value_; }
  // The executor's outcome, or null for the other cases.
  const SelectionOutcome* selectionOutcome() const { return std::get_if<SelectionOutcome>(&value_); }

  // As logged: "selection(committedDurable(7))", "skipped(noAuthority)", "storeFailure(loadCorrupt)",
  // "awaitingConfirmation", "fallbackUnavailable".
  std::string description() const;

  friend bool operator==(const DetectionOutcome&, const DetectionOutcome&) = default;

 private:
  explicit DetectionOutcome(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The display the setup check proposes for its touchscreen and the catalog evidence it rests on.
struct WizardDisplaySuggestion {
  TouchscreenDisplayOption option;
  DisplaySuggestionBasis basis = DisplaySuggestionBasis::documentedTouchscreen;
  friend bool operator==(const WizardDisplaySuggestion&, const WizardDisplaySuggestion&) = default;
};

}  // namespace orvelo
