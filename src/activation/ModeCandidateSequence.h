#pragma once
// The per-attachment state machine over a controller's Device Mode plans. It decides which plan may
// be written next, binds each attempt to the attachment's scope and to a fresh input epoch, follows
// the adaptation trial that watches the controller after the write, records what each attempt
// proved, and offers a further plan only after the previous one was restored and its journal record
// cleared, so that no second plan is ever written over a report not proven original.
//
// It never touches the device: the device layer writes, reads back and restores, and tells the
// sequence what happened. Every step checks that it concerns the current attempt (the last record's
// attempt, field by field, in the sequence's own scope) and the phase it expects; a step that does
// not fit changes nothing at all and returns nothing, which is how stale timers and late trials of
// earlier attempts are neutralised. A value held in the attachment record; main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "activation/AdaptationTrial.h"
#include "activation/FeatureModePlan.h"
#include "activation/ModeSequenceRecord.h"
#include "decoding/TouchPoint.h"
#include "foundation/Uuid.h"

namespace orvelo {

struct InputObservationSnapshot;

class ModeCandidateSequence {
 public:
  using Scope = ModeSequenceScope;
  using Attempt = ModeSequenceAttempt;
  using Outcome = ModeSequenceOutcome;
  using InputSummary = ModeSequenceInputSummary;
  using Record = ModeSequenceRecord;
  using Bytes = std::vector<std::uint8_t>;

  // What the device layer needs to prepare the write of the next plan after a restored one.
  struct Continuation {
    Scope scope;
    Uuid previousObservationEpoch;  // the epoch in which the restored attempt was observed
    Uuid inputEpoch;                // the epoch that will claim the next attempt
    FeatureModePlan plan;

    friend bool operator==(const Continuation&, const Continuation&) = default;
  };

  // Not persisted.
  enum class Phase {
    ready,                 // the next plan may be claimed
    awaitingSubmission,    // an attempt was claimed; its write and its trial's start are outstanding
    observing,             // the write was submitted and a trial watches the controller
    awaitingRestoration,   // the attempt ended without proof; the original report must go back
    awaitingUserDecision,  // restored after an inconclusive attempt; the user decides on the next plan
    verified,              // the trial proved the mode and the read-back matched the written report
    observed,              // independent contacts were seen during the attempt and the read-back matched
    exhausted,             // no plan was usable, or the last plan drew no response
    stopped,               // ended; accepts nothing more
  };

  // Proof that the controller was idle (no contact down) within one input epoch, so that a serial
  // continuation's write starts from a lifted state. Kept by the device layer while it prepares
  // one; the frame and tip calls of another epoch are ignored.
  struct IdleEvidence {
    Uuid epoch;                           // the input epoch the evidence belongs to
    std::set<std::uint32_t> pressedTips;  // contact slots whose element tip switch is pressed
    bool sawTipRelease = false;           // a release emptied pressedTips since the last press
    bool rawContactsAreDown = false;      // the last raw frame had a contact down
    std::optional<Uuid> idleEpoch;        // `epoch` once idleness was seen; cleared by any contact

    IdleEvidence(const Uuid& epoch, const std::optional<Uuid>& idleEpoch) : epoch(epoch), idleEpoch(idleEpoch) {}

    // A frame decoded from raw input reports.
    void observeRawFrame(const TouchFrame& points, const Uuid& frameEpoch);
    // A frame assembled from element values.
    void observeParsedFrame(const TouchFrame& points, const Uuid& frameEpoch);
    // A tip-switch element value of one contact slot, pressed or released.
    void observeTip(std::uint32_t slot, bool pressed, const Uuid& valueEpoch);

    friend bool operator==(const IdleEvidence&, const IdleEvidence&) = default;
  };

  static constexpr std::size_t kMaximumPlans = 8;

  // Keeps, in order, at most eight plans that rewrite the first plan's original report into a
  // different report of the same length and report ID, from a profile, the descriptor or the
  // device's own learned record, with no wire form twice. No usable plan leaves it exhausted.
  ModeCandidateSequence(Scope scope, const std::vector<FeatureModePlan>& plans);

  // Claims the next plan. `idleEpoch` is the epoch in which the controller was last seen idle and
  // must be `inputEpoch` itself; `readback` is the controller's current report in wire form and must
  // still be the next plan's original. An input epoch claims at most once.
  std::optional<Attempt> claimNext(const Scope& scope, const Uuid& inputEpoch, const std::optional<Uuid>& idleEpoch,
                                   const std::optional<Bytes>& readback);

  // The write was made and its trial began with `token`; a missing token, or one whose input
  // session already served this sequence, counts as a failed submission.
  void recordSubmission(const Attempt& attempt, const std::optional<AdaptationTrial::Token>& token);
  // The write could not be made, or its trial could not start.
  void recordSubmissionFailure(const Attempt& attempt);

  // Hands the attempt's observation to a new trial once, within the same input session.
  void resumed(const Attempt& attempt, const AdaptationTrial::Token& previous, const AdaptationTrial::Token& next);
  // Keeps what the connection showed in the attempt's observation epoch (the latest call wins).
  void recordInput(const InputObservationSnapshot& snapshot, const Attempt& attempt);
  // The attempt's own trial proved the mode, and the controller reads back the written report.
  void verified(const Attempt& attempt, const AdaptationTrial& trial, const std::optional<Bytes>& readback);
  // Independent contacts were proven in the observation epoch by other means.
  void observedIndependentInput(const Attempt& attempt, const InputObservationSnapshot& input,
                                const std::optional<Bytes>& readback);
  void reportNoResponse(const Attempt& attempt);
  void endWithoutEvidence(const Attempt& attempt);
  // How putting the original report back ended, and whether the write's journal record is gone.
  void restored(const Attempt& attempt, FeatureModePlan::RestoreOutcome outcome, bool journalCleared);
  // Ends the sequence from any phase; the records stay for diagnostics.
  void invalidate();

  // The plan a restored sequence would offer next, while it is ready or waiting for the user.
  std::optional<FeatureModePlan> restoredAlternativePlan() const;
  // After an inconclusive attempt whose original was confirmed back and journal cleared.
  bool awaitsGuidedInputAfterRestoration(const Scope& scope) const;
  // Ready for the next plan after a restore that confirmed the original and cleared the journal,
  // because the user reported no response or asked for it.
  bool hasRestoredAlternative(const Scope& scope) const;
  bool canRequestRestoredAlternative(const Scope& scope) const;
  // The next plan to prepare in `inputEpoch`, when a restored alternative is ready. Changes nothing.
  std::optional<Continuation> continuation(const Scope& scope, const Uuid& inputEpoch) const;
  // The user asks for the next plan after an inconclusive attempt: the sequence becomes ready again.
  std::optional<Continuation> requestRestoredAlternative(const Scope& scope, const Uuid& inputEpoch);

  const Scope& scope() const { return scope_; }
  const std::vector<FeatureModePlan>& plans() const { return plans_; }
  Phase phase() const { return phase_; }
  const std::vector<Record>& records() const { return records_; }
  const std::optional<AdaptationTrial::Token>& observationToken() const { return observationToken_; }
  // Every input epoch that claimed an attempt and every observation epoch an attempt used.
  const std::set<Uuid>& usedEpochs() const { return usedEpochs_; }
  bool resumedObservation() const { return resumedObservation_; }

  friend bool operator==(const ModeCandidateSequence&, const ModeCandidateSequence&) = default;

 private:
  void endObservation(const Attempt& attempt, Outcome outcome);
  bool isCurrent(const Attempt& attempt) const;
  bool planRemains() const { return records_.size() < plans_.size(); }
  // The last record ended without proof, its original confirmed back and its journal record gone.
  bool lastRestoreConfirmed() const;
  void failSubmission();

  Scope scope_;
  std::vector<FeatureModePlan> plans_;
  Phase phase_ = Phase::exhausted;
  std::vector<Record> records_;
  std::optional<AdaptationTrial::Token> observationToken_;
  std::set<Uuid> usedEpochs_;
  bool resumedObservation_ = false;
};

template <>
struct EnumText<ModeCandidateSequence::Phase> {
  using P = ModeCandidateSequence::Phase;
  static constexpr std::array<std::pair<P, std::string_view>, 9> entries{{
      {P::ready, "ready"},
      {P::awaitingSubmission, "awaitingSubmission"},
      {P::observing, "observing"},
      {P::awaitingRestoration, "awaitingRestoration"},
      {P::awaitingUserDecision, "awaitingUserDecision"},
      {P::verified, "verified"},
      {P::observed, "observed"},
      {P::exhausted, "exhausted"},
      {P::stopped, "stopped"},
  }};
};

}  // namespace orvelo
