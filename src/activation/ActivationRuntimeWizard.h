#pragma once
// The setup wizard's members of ActivationRuntime: which connection the wizard works on, the
// generation that voids stale receipts, the wizard's writes and its commit. Part of
// ActivationRuntime.h (which includes this file at its end); include that header, not this one.
//
// Every change of target and every wizard write starts a new generation, so a receipt proves a
// result only for the target and write it was made for. A commit teaches the learned-device store
// only when the proof is attributed to the one write it follows.

#include "activation/ActivationRuntime.h"

namespace orvelo {

template <std::copyable Key, ActivationDiagnosticRecord Diagnostic>
  requires std::totally_ordered<Key>
void ActivationRuntime<Key, Diagnostic>::setWizardTarget(const Key& key) {
  sessions_->cancel(key);
  wizardGeneration_ = Uuid::random();
  wizardTargetKey_ = key;
  lastWizardApplication_.reset();
  wizardHadPriorSubmission_ = false;
}

template <std::copyable Key, ActivationDiagnosticRecord Diagnostic>
  requires std::totally_ordered<Key>
void ActivationRuntime<Key, Diagnostic>::clearWizardTarget() {
  wizardGeneration_ = Uuid::random();
  wizardTargetKey_.reset();
  lastWizardApplication_.reset();
  wizardHadPriorSubmission_ = false;
}

template <std::copyable Key, ActivationDiagnosticRecord Diagnostic>
  requires std::totally_ordered<Key>
std::optional<ActivationSendResult> ActivationRuntime<Key, Diagnostic>::applyWizard(
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes || bytes->empty() || !wizardTargetKey_ || states_.size() != 1 || !states_.contains(*wizardTargetKey_)) {
    return std::nullopt;
  }
  const Key target = *wizardTargetKey_;
  const std::vector<std::uint8_t> report = *bytes;  // the caller's bytes may be ours
  wizardGeneration_ = Uuid::random();
  if (lastWizardApplication_ && lastWizardApplication_->result.isSubmitted()) wizardHadPriorSubmission_ = true;
  const ActivationSendResult result = write(target, report);
  lastWizardApplication_ = WizardApplication{target, report, result};
  return result;
}

template <std::copyable Key, ActivationDiagnosticRecord Diagnostic>
  requires std::totally_ordered<Key>
void ActivationRuntime<Key, Diagnostic>::commitWizard(const std::optional<std::vector<std::uint8_t>>& bytes,
                                                      const std::optional<WizardVerificationReceipt<Key>>& evidence) {
  const bool current = evidence && wizardTargetKey_ && evidence->target == *wizardTargetKey_ &&
                       evidence->generation == wizardGeneration_;
  if (current) {
    const Key target = *wizardTargetKey_;
    const bool targetIsSole = states_.size() == 1 && states_.contains(target);
    if (bytes && !bytes->empty()) {
      const std::vector<std::uint8_t> committed = *bytes;
      std::optional<Key> lastKey;
      std::optional<std::vector<std::uint8_t>> lastBytes;
      std::optional<ActivationSendResult> lastResult;
      if (lastWizardApplication_) {
        lastKey = lastWizardApplication_->key;
        lastBytes = lastWizardApplication_->bytes;
        lastResult = lastWizardApplication_->result;
      }
      if (ActivationOutcomePolicy::wizardCommitShouldPersist(std::optional(committed), wizardTargetKey_, targetIsSole,
                                                             lastKey, lastBytes, lastResult)) {
        if (wizardHadPriorSubmission_ || !evidence->activationAttributionVerified) {
          // Another write came before the one proven: which one switched the mode is unknown.
          if (State* s = find(target)) {
            s->mode = ConnectionMode::fullDigitizer;
            s->provisional = false;
            appendLog(target, std::string(activationlog::kWizardUnattributed));
          }
        } else {
          const State* before = find(target);
          if (before && before->identity && persistLearned_) {
            persistLearned_(before->identity->vid, before->identity->pid, committed);
          }
          if (State* s = find(target)) {
            s->appliedActivation = AppliedActivation{committed, ActivationCandidate::Source::learned};
            s->mode = ConnectionMode::fullDigitizer;
            s->provisional = false;
            appendLog(target, activationlog::wizardCommitLine(committed));
          }
        }
        syncDiagnostic(target);
        recomputeAggregateMode();
      }
    } else if (targetIsSole) {
      confirmFull(target);
      recomputeAggregateMode();
    }
  }
  clearWizardTarget();
}

}  // namespace orvelo
