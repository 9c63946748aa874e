#pragma once
// The Identify question and its answers: the prompt the routing coordinator opens when it cannot
// tell on its own which display the active touchscreen belongs to, what opening, confirming and
// judging a prompt answer, and the outcome of the user's manual choice of the shared display.
// Refusals are values, never errors; none of these carries user-facing text (the presentation
// models turn them into texts). Plain values; main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Result.h"
#include "monitorrouting/MonitorCandidate.h"
#include "monitorrouting/SelectionExecutor.h"
#include "routing/DisplayTopology.h"
#include "routing/MonitorMappingStore.h"
#include "routing/SessionRouting.h"
#include "routing/TargetState.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

// One open Identify question, frozen as it was at opening: the confirmation is checked against
// this authority, topology generation and shared choice, not against what holds later.
struct IdentifyPrompt {
  // From the coordinator's prompt counter; the only field that tells two prompts apart for the
  // coordinator (a newer prompt supersedes an older one).
  std::uint64_t id = 0;
  ActiveAuthority authority;
  std::uint64_t topologyGeneration = 0;
  // The authority's touchscreen.
  TouchscreenFingerprint fingerprint;
  // Exactly one per display of `frozenTopology`, in topology order.
  std::vector<MonitorCandidate> candidates;
  // The shared choice at opening; a stable confirmation is compared-and-set against it.
  TargetState targetState;
  DisplayTopology frozenTopology;

  friend bool operator==(const IdentifyPrompt&, const IdentifyPrompt&) = default;
};

// Why no prompt could be offered.
enum class IdentifyUnavailable {
  noActiveAuthority,          // no controller holds routing authority, or it has no fingerprint
  requiresControllerBinding,  // two controllers share the identity: each must be bound separately
};

template <>
struct EnumText<IdentifyUnavailable> {
  static constexpr std::array<std::pair<IdentifyUnavailable, std::string_view>, 2> entries{{
      {IdentifyUnavailable::noActiveAuthority, "noActiveAuthority"},
      {IdentifyUnavailable::requiresControllerBinding, "requiresControllerBinding"},
  }};
};

// Opening failed; no prompt is left open.
class IdentifyStartFailure {
 public:
  enum class Kind {
    storeFailure,       // the controller's stored pairing could not be read (storeError)
    promptIdExhausted,  // the prompt counter is at its maximum; it never wraps
  };

  static IdentifyStartFailure storeFailure(StoreError error) { return IdentifyStartFailure(Kind::storeFailure, std::move(error)); }
  static IdentifyStartFailure promptIdExhausted() { return IdentifyStartFailure(Kind::promptIdExhausted, std::nullopt); }

  Kind kind() const { return kind_; }
  const std::optional<StoreError>& storeError() const { return storeError_; }

  friend bool operator==(const IdentifyStartFailure&, const IdentifyStartFailure&) = default;

 private:
  IdentifyStartFailure(Kind kind, std::optional<StoreError> error) : kind_(kind), storeError_(std::move(error)) {}
  Kind kind_;
  std::optional<StoreError> storeError_;
};

// The result of opening a prompt.
class IdentifyAttempt {
 public:
  // A prompt is open; the user is asked.
  struct NeedsConfirmation {
    IdentifyPrompt prompt;
    friend bool operator==(const NeedsConfirmation&, const NeedsConfirmation&) = default;
  };
  // Resolution needs no confirmation (it found the display, or nothing to decide); nothing was
  // committed.
  struct NoConfirmationNeeded {
    friend bool operator==(const NoConfirmationNeeded&, const NoConfirmationNeeded&) = default;
  };
  using Value = std::variant<NeedsConfirmation, IdentifyUnavailable, IdentifyStartFailure, NoConfirmationNeeded>;

  static IdentifyAttempt needsConfirmation(IdentifyPrompt prompt) {
    return IdentifyAttempt(NeedsConfirmation{std::move(prompt)});
  }
  static IdentifyAttempt unavailable(IdentifyUnavailable reason) { return IdentifyAttempt(reason); }
  static IdentifyAttempt failed(IdentifyStartFailure failure) { return IdentifyAttempt(std::move(failure)); }
  static IdentifyAttempt noConfirmationNeeded() { return IdentifyAttempt(NoConfirmationNeeded{}); }

  const Value& value() const { return value_; }
  // The opened prompt, or null.
  const IdentifyPrompt* prompt() const {
    const auto* open = std::get_if<NeedsConfirmation>(&value_);
    return open ? &open->prompt : nullptr;
  }

  friend bool operator==(const IdentifyAttempt&, const IdentifyAttempt&) = default;

 private:
  explicit IdentifyAttempt(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The result of confirming a pick.
class IdentifyConfirmOutcome {
 public:
  static IdentifyConfirmOutcome selection(SelectionOutcome outcome) { return IdentifyConfirmOutcome(std::move(outcome)); }
  static IdentifyConfirmOutcome coordinationFailure(CoordinationError error) { return IdentifyConfirmOutcome(error); }

  // The executor's outcome, or null for a coordination failure.
  const SelectionOutcome* selectionOutcome() const { return std::get_if<SelectionOutcome>(&value_); }
  // The Identify session could not be granted, or none for a selection outcome.
  std::optional<CoordinationError> coordinationError() const;

  // The confirmation changed where touch goes (a display choice or a session override was
  // committed, whatever became of the auxiliary pairing): the pointer target must be refreshed.
  // False for committedTargetOnly and committedMappingTargetAlreadyCurrent, which an Identify
  // confirmation never produces for a new display.
  bool requiresPointerRefresh() const;

  // As logged: "selection(rejectedInvalid(staleIdentifySession))", "coordinationFailure(staleTopology)".
  std::string description() const;

  friend bool operator==(const IdentifyConfirmOutcome&, const IdentifyConfirmOutcome&) = default;

 private:
  explicit IdentifyConfirmOutcome(std::variant<SelectionOutcome, CoordinationError> value) : value_(std::move(value)) {}
  std::variant<SelectionOutcome, CoordinationError> value_;
};

// The coordinator's verdict on a prompt, first match in this order.
enum class IdentifyPromptState {
  valid,           // the open prompt, with unchanged authority and topology generation
  superseded,      // another prompt is open
  staleAuthority,  // the authority moved on since opening
  staleTopology,   // the topology generation moved on since opening
  noActive,        // no controller holds routing authority (or routing failed closed)
  inactive,        // no prompt is open
};

template <>
struct EnumText<IdentifyPromptState> {
  using S = IdentifyPromptState;
  static constexpr std::array<std::pair<S, std::string_view>, 6> entries{{
      {S::valid, "valid"},
      {S::superseded, "superseded"},
      {S::staleAuthority, "staleAuthority"},
      {S::staleTopology, "staleTopology"},
      {S::noActive, "noActive"},
      {S::inactive, "inactive"},
  }};
};

// The result of the user's manual choice of the shared display.
class ManualSelectionOutcome {
 public:
  enum class ManualRejection {
    unsupportedLoadMode,  // the committed choice came from a newer stored version: never overwritten
    invalidSelection,     // the compatibility index is negative
    casLost,              // the shared choice changed underneath; nothing was written
  };
  enum class Kind { rejected, accepted, acceptedIdentical };

  static ManualSelectionOutcome rejected(ManualRejection reason) { return ManualSelectionOutcome(Kind::rejected, reason); }
  static ManualSelectionOutcome accepted() { return ManualSelectionOutcome(Kind::accepted, std::nullopt); }
  // The choice already was this one; the session override was cleared all the same.
  static ManualSelectionOutcome acceptedIdentical() {
    return ManualSelectionOutcome(Kind::acceptedIdentical, std::nullopt);
  }

  Kind kind() const { return kind_; }
  const std::optional<ManualRejection>& rejection() const { return rejection_; }

  friend bool operator==(const ManualSelectionOutcome&, const ManualSelectionOutcome&) = default;

 private:
  ManualSelectionOutcome(Kind kind, std::optional<ManualRejection> rejection) : kind_(kind), rejection_(rejection) {}
  Kind kind_;
  std::optional<ManualRejection> rejection_;
};

template <>
struct EnumText<ManualSelectionOutcome::ManualRejection> {
  using R = ManualSelectionOutcome::ManualRejection;
  static constexpr std::array<std::pair<R, std::string_view>, 3> entries{{
      {R::unsupportedLoadMode, "unsupportedLoadMode"},
      {R::invalidSelection, "invalidSelection"},
      {R::casLost, "casLost"},
  }};
};

// Whether the Identify flow may offer `candidate` in `topology`: its display must exist, have a
// usable event frame and carry the candidate's identity (or, without identity, the candidate has
// none either). A display identity carried by several displays is offered only to a model-only
// controller, only at its first carrier, and only when all carriers are one physical output.
// (A free function: the topology's layer cannot see MonitorCandidate.)
bool canIdentify(const DisplayTopology& topology, const MonitorCandidate& candidate, bool modelOnly);

}  // namespace orvelo
