/*
 * Turns the result of an Identify confirmation into success, retry or give-up, and runs the
 * overlay's phase machine that this result feeds. The owner calls beginConfirm, then classify on
 * the outcome, then finishConfirm with that effect. Publications that arrive while confirming are
 * held in a flag until consumeDeferredInvalidation reads it. Closing goes through beginClose and
 * then commitTeardown, and each step refuses a repeat.
 */
#include "monitorrouting/IdentifyPresentationLifecycle.h"

namespace orvelo {

IdentifyConfirmEffect classify(const IdentifyConfirmOutcome& outcome, IdentifyPromptState post) {
  // A coordination error gives up even when the outcome would otherwise count as a commit.
  if (outcome.coordinationError()) return IdentifyConfirmEffect::terminal;
  // Exactly the commits that changed where touch goes, whatever became of the auxiliary pairing.
  if (outcome.requiresPointerRefresh()) return IdentifyConfirmEffect::success;
  // A refusal can be retried only while the prompt read right after the confirmation is still
  // valid.
  return post == IdentifyPromptState::valid ? IdentifyConfirmEffect::retryable : IdentifyConfirmEffect::terminal;
}

bool IdentifyPresentationLifecycle::beginConfirm() {
  // Any phase other than active refuses, so a second click during a confirmation starts nothing.
  if (phase_ != Phase::active) return false;
  phase_ = Phase::confirming;
  return true;
}

bool IdentifyPresentationLifecycle::notePublication() {
  switch (phase_) {
    case Phase::active:
      return true;
    case Phase::confirming:
      // The owner must call consumeDeferredInvalidation after finishConfirm to catch up on this
      // publication.
      hasDeferredInvalidation_ = true;
      return false;
    case Phase::tearingDown:
    case Phase::finished:
      return false;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

bool IdentifyPresentationLifecycle::consumeDeferredInvalidation() {
  const bool deferred = hasDeferredInvalidation_;
  hasDeferredInvalidation_ = false;
  return deferred;
}

IdentifyPresentationLifecycle::ConfirmDisposition IdentifyPresentationLifecycle::finishConfirm(
    IdentifyConfirmEffect effect) {
  switch (phase_) {
    // A close that arrived during the confirmation wins: the overlay tears down whatever the
    // effect.
    case Phase::tearingDown:
    case Phase::finished:
      return ConfirmDisposition::teardown;
    case Phase::active:
      // Returns reactivate without changing the phase, since nothing was confirming.
      return ConfirmDisposition::reactivate;
    case Phase::confirming:
      break;
  }
  switch (effect) {
    case IdentifyConfirmEffect::retryable:
      phase_ = Phase::active;
      return ConfirmDisposition::reactivate;
    case IdentifyConfirmEffect::success:
    case IdentifyConfirmEffect::terminal:
      phase_ = Phase::tearingDown;
      return ConfirmDisposition::teardown;
  }
  // Reached only for an effect outside the enumerators; it tears down.
  phase_ = Phase::tearingDown;
  return ConfirmDisposition::teardown;
}

bool IdentifyPresentationLifecycle::beginClose(CloseReason reason) {
  // Closing twice does nothing the second time and does not tell the coordinator again.
  if (phase_ == Phase::tearingDown || phase_ == Phase::finished) return false;
  phase_ = Phase::tearingDown;
  // A superseded overlay still tears down, but the coordinator is not told of a cancel.
  return reason != CloseReason::silentSupersede;
}

bool IdentifyPresentationLifecycle::commitTeardown() {
  // Returns true only on the move from tearingDown to finished, so windows are released once.
  if (phase_ != Phase::tearingDown) return false;
  phase_ = Phase::finished;
  return true;
}

bool IdentifyPresentationLifecycle::ownerShouldClear(std::optional<std::uint64_t> currentToken,
                                                     std::uint64_t finishedToken) {
  // With no current overlay there is nothing to clear; a newer overlay's token leaves that overlay
  // in place.
  return currentToken && *currentToken == finishedToken;
}

}  // namespace orvelo
