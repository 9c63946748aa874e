#pragma once
// What a confirmation result means for the Identify overlay, and the overlay's phase machine.
// The overlay (a window of the user interface) owns one lifecycle per prompt it shows; these
// decide, without any window, when it re-checks its prompt, when a retry is possible and when it
// tears down. Plain values; main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Result.h"
#include "monitorrouting/IdentifyPrompt.h"

namespace orvelo {

enum class IdentifyConfirmEffect {
  success,    // a display choice or session override was committed: done
  retryable,  // refused, but the same prompt can still be answered
  terminal,   // refused, and the prompt can no longer be answered: give up
};

template <>
struct EnumText<IdentifyConfirmEffect> {
  static constexpr std::array<std::pair<IdentifyConfirmEffect, std::string_view>, 3> entries{{
      {IdentifyConfirmEffect::success, "success"},
      {IdentifyConfirmEffect::retryable, "retryable"},
      {IdentifyConfirmEffect::terminal, "terminal"},
  }};
};

// `post`: the prompt's state read right after the confirmation. Problems with the auxiliary
// pairing do not matter to the user, so every commit counts as success.
IdentifyConfirmEffect classify(const IdentifyConfirmOutcome& outcome, IdentifyPromptState post);

// active → confirming → (active again after a retryable result) → tearingDown → finished.
// A finished overlay never reopens; a new prompt gets a new overlay with a new token.
class IdentifyPresentationLifecycle {
 public:
  enum class Phase {
    active,       // shown, waiting for the user
    confirming,   // a confirmation is under way; publications are deferred
    tearingDown,  // closing; its windows are being released
    finished,     // closed for good
  };
  enum class CloseReason {
    userCancel,       // the user chose Cancel
    externalClose,    // the window was closed from outside
    silentSupersede,  // a newer overlay replaces this one; the coordinator is not told
  };
  enum class ConfirmDisposition { reactivate, teardown };

  explicit IdentifyPresentationLifecycle(std::uint64_t token) : token_(token) {}

  Phase phase() const { return phase_; }
  // A publication arrived while confirming.
  bool hasDeferredInvalidation() const { return hasDeferredInvalidation_; }
  // Identifies the overlay instance.
  std::uint64_t token() const { return token_; }

  // True when a confirmation may start (from active only; a second click is ignored).
  bool beginConfirm();
  // The coordinator published a new Identify state: true when the owner must re-check its prompt
  // now; while confirming the re-check is deferred.
  bool notePublication();
  // The deferred flag, cleared by the read.
  bool consumeDeferredInvalidation();
  ConfirmDisposition finishConfirm(IdentifyConfirmEffect effect);
  // True when the owner must tell the coordinator that the prompt was cancelled.
  bool beginClose(CloseReason reason);
  // True once, when the owner must release its windows and report that it finished.
  bool commitTeardown();

  // The presenter forgets its overlay only when the finished one is still the current one.
  static bool ownerShouldClear(std::optional<std::uint64_t> currentToken, std::uint64_t finishedToken);

  friend bool operator==(const IdentifyPresentationLifecycle&, const IdentifyPresentationLifecycle&) = default;

 private:
  Phase phase_ = Phase::active;
  bool hasDeferredInvalidation_ = false;
  std::uint64_t token_;
};

template <>
struct EnumText<IdentifyPresentationLifecycle::Phase> {
  using P = IdentifyPresentationLifecycle::Phase;
  static constexpr std::array<std::pair<P, std::string_view>, 4> entries{{
      {P::active, "active"},
      {P::confirming, "confirming"},
      {P::tearingDown, "tearingDown"},
      {P::finished, "finished"},
  }};
};

}  // namespace orvelo
