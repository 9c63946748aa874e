#include "activation/ModeCandidateSequence.h"

#include <algorithm>
#include <utility>

#include "observation/InputObservationSnapshot.h"

namespace orvelo {
namespace {

using Phase = ModeCandidateSequence::Phase;
using Source = ActivationCandidate::Source;

// Plans from a device profile, the descriptor's own field or this very device's learned record.
// A generic pattern or another product's bytes are never written in a sequence: there is no
// evidence they mean the Device Mode field on this controller.
bool isSequenceSource(Source source) {
  switch (source) {
    case Source::knownProfile:
    case Source::descriptorField:
    case Source::learned:
      return true;
    case Source::genericPattern:
    case Source::learnedVID:
      return false;
  }
  return false;
}

bool changesOnlyInPlace(const FeatureModePlan& plan) {
  return plan.updatedWireReport.size() == plan.originalWireReport.size() &&
         plan.updatedWireReport != plan.originalWireReport;
}

// What a restore report does in a phase.
enum class OnRestore {
  ignored,      // no written plan is outstanding
  keepsProof,   // a proven mode was put back: it stays proven unless the original is in doubt
  decidesNext,  // an attempt without proof was put back: its outcome decides what may follow
};

// The steps each phase accepts. A step that is not accepted changes nothing.
struct PhaseRow {
  bool claims;             // the next plan may be claimed
  bool takesSubmission;    // the claimed attempt's write and trial start are awaited
  bool observes;           // a trial watches the controller: resumes, proof and endings count
  bool keepsInput;         // the observation epoch's input summary is still recorded
  bool offersNextPlan;     // the next plan may be shown as the restored alternative
  OnRestore onRestore;
};

// One row per phase; the switch keeps the table exhaustive.
constexpr PhaseRow phaseRow(Phase phase) {
  using enum OnRestore;
  switch (phase) {
    //                                  claims takesSub observes keepsInput offersNext onRestore
    case Phase::ready:                return {true,  false,   false,   false,     true,      ignored};
    case Phase::awaitingSubmission:   return {false, true,    false,   false,     false,     ignored};
    case Phase::observing:            return {false, false,   true,    true,      false,     ignored};
    case Phase::awaitingRestoration:  return {false, false,   false,   true,      false,     decidesNext};
    case Phase::awaitingUserDecision: return {false, false,   false,   false,     true,      ignored};
    case Phase::verified:             return {false, false,   false,   false,     false,     keepsProof};
    case Phase::observed:             return {false, false,   false,   false,     false,     keepsProof};
    case Phase::exhausted:            return {false, false,   false,   false,     false,     ignored};
    case Phase::stopped:              return {false, false,   false,   false,     false,     ignored};
  }
  return {false, false, false, false, false, ignored};
}

}  // namespace

ModeCandidateSequence::ModeCandidateSequence(Scope scope, const std::vector<FeatureModePlan>& plans)
    : scope_(std::move(scope)) {
  if (!plans.empty()) {
    const FeatureModePlan& reference = plans.front();
    for (const auto& plan : plans) {
      if (plans_.size() == kMaximumPlans) break;
      const bool usable = plan.originalWireReport == reference.originalWireReport &&
                          plan.candidate.reportID == reference.candidate.reportID && changesOnlyInPlace(plan) &&
                          plan.updatedWireReport == plan.candidate.wireReport() && isSequenceSource(plan.candidate.source);
      if (!usable) continue;
      const bool repeated = std::any_of(plans_.begin(), plans_.end(), [&](const FeatureModePlan& kept) {
        return kept.candidate.wireReport() == plan.candidate.wireReport();
      });
      if (!repeated) plans_.push_back(plan);
    }
  }
  phase_ = plans_.empty() ? Phase::exhausted : Phase::ready;
}

bool ModeCandidateSequence::isCurrent(const Attempt& attempt) const {
  return !records_.empty() && records_.back().attempt == attempt && attempt.scope == scope_;
}

std::optional<ModeCandidateSequence::Attempt> ModeCandidateSequence::claimNext(const Scope& scope, const Uuid& inputEpoch,
                                                                               const std::optional<Uuid>& idleEpoch,
                                                                               const std::optional<Bytes>& readback) {
  if (!phaseRow(phase_).claims) return std::nullopt;
  if (scope != scope_ || idleEpoch != inputEpoch || !planRemains() || usedEpochs_.contains(inputEpoch)) {
    return std::nullopt;
  }
  const std::size_t index = records_.size();
  // The controller must still hold the report the plan was made from: a controller already
  // switched, or changed by someone else, is not written over.
  if (readback != plans_[index].originalWireReport) return std::nullopt;

  Attempt attempt{Uuid::random(), scope_, inputEpoch, static_cast<std::int64_t>(index), plans_[index]};
  Record record;
  record.attempt = attempt;
  records_.push_back(std::move(record));
  usedEpochs_.insert(inputEpoch);
  observationToken_.reset();
  resumedObservation_ = false;
  phase_ = Phase::awaitingSubmission;
  return attempt;
}

void ModeCandidateSequence::failSubmission() {
  records_.back().outcome = Outcome::submissionFailed;
  observationToken_.reset();
  phase_ = Phase::awaitingRestoration;
}

void ModeCandidateSequence::recordSubmission(const Attempt& attempt, const std::optional<AdaptationTrial::Token>& token) {
  if (!isCurrent(attempt) || !phaseRow(phase_).takesSubmission) return;
  // The observation must run in an input epoch of its own, never the claiming one: frames of the
  // claiming epoch may predate the write.
  if (token && !usedEpochs_.contains(token->deviceSession)) {
    observationToken_ = token;
    records_.back().observationEpoch = token->deviceSession;
    usedEpochs_.insert(token->deviceSession);
    phase_ = Phase::observing;
  } else {
    failSubmission();
  }
}

void ModeCandidateSequence::recordSubmissionFailure(const Attempt& attempt) {
  if (!isCurrent(attempt) || !phaseRow(phase_).takesSubmission) return;
  failSubmission();
}

void ModeCandidateSequence::resumed(const Attempt& attempt, const AdaptationTrial::Token& previous,
                                    const AdaptationTrial::Token& next) {
  if (!isCurrent(attempt) || !phaseRow(phase_).observes) return;
  if (!resumedObservation_ && observationToken_ == previous && next != previous &&
      next.deviceSession == previous.deviceSession) {
    observationToken_ = next;
    resumedObservation_ = true;
  }
}

void ModeCandidateSequence::recordInput(const InputObservationSnapshot& snapshot, const Attempt& attempt) {
  if (!isCurrent(attempt) || !phaseRow(phase_).keepsInput) return;
  if (records_.back().observationEpoch == snapshot.inputEpoch) {
    records_.back().input = InputSummary::fromSnapshot(snapshot);
  }
}

void ModeCandidateSequence::verified(const Attempt& attempt, const AdaptationTrial& trial,
                                     const std::optional<Bytes>& readback) {
  if (!isCurrent(attempt) || !phaseRow(phase_).observes) return;
  if (trial.token() == observationToken_ && trial.state() == AdaptationTrial::State::verifiedForSession &&
      readback == attempt.plan.updatedWireReport) {
    records_.back().outcome = Outcome::verifiedForSession;
    phase_ = Phase::verified;
  }
}

void ModeCandidateSequence::observedIndependentInput(const Attempt& attempt, const InputObservationSnapshot& input,
                                                     const std::optional<Bytes>& readback) {
  if (!isCurrent(attempt) || !phaseRow(phase_).observes) return;
  if (input.independentTouchVerified && records_.back().observationEpoch == input.inputEpoch &&
      readback == attempt.plan.updatedWireReport) {
    records_.back().outcome = Outcome::multiTouchObservedUnattributed;
    phase_ = Phase::observed;
  }
}

void ModeCandidateSequence::reportNoResponse(const Attempt& attempt) {
  endObservation(attempt, Outcome::userReportedNoResponse);
}

void ModeCandidateSequence::endWithoutEvidence(const Attempt& attempt) {
  endObservation(attempt, Outcome::inconclusive);
}

// An observation that ends without proof leaves the written plan to be restored.
void ModeCandidateSequence::endObservation(const Attempt& attempt, Outcome outcome) {
  if (!isCurrent(attempt) || !phaseRow(phase_).observes) return;
  records_.back().outcome = outcome;
  observationToken_.reset();
  phase_ = Phase::awaitingRestoration;
}

void ModeCandidateSequence::restored(const Attempt& attempt, FeatureModePlan::RestoreOutcome outcome,
                                     bool journalCleared) {
  if (!isCurrent(attempt)) return;
  const bool confirmed = originalConfirmed(outcome) && journalCleared;
  Record& last = records_.back();
  switch (phaseRow(phase_).onRestore) {
    case OnRestore::ignored:
      return;
    case OnRestore::keepsProof:
      last.restoration = outcome;
      last.journalCleared = journalCleared;
      // A proven mode that was put back stays proven; one that may not be original any more ends
      // the sequence.
      if (!confirmed) phase_ = Phase::stopped;
      return;
    case OnRestore::decidesNext:
      last.restoration = outcome;
      last.journalCleared = journalCleared;
      if (!confirmed || !last.outcome) {
        phase_ = Phase::stopped;
        return;
      }
      switch (*last.outcome) {
        case Outcome::inconclusive:
          phase_ = Phase::awaitingUserDecision;
          return;
        case Outcome::userReportedNoResponse:
          phase_ = planRemains() ? Phase::ready : Phase::exhausted;
          return;
        case Outcome::submissionFailed:
        case Outcome::verifiedForSession:
        case Outcome::multiTouchObservedUnattributed:
          // A write that could not be made or observed is not followed by another plan.
          phase_ = Phase::stopped;
          return;
      }
      return;
  }
}

void ModeCandidateSequence::invalidate() {
  observationToken_.reset();
  phase_ = Phase::stopped;
}

std::optional<FeatureModePlan> ModeCandidateSequence::restoredAlternativePlan() const {
  if (!phaseRow(phase_).offersNextPlan || !planRemains()) return std::nullopt;
  return plans_[records_.size()];
}

bool ModeCandidateSequence::lastRestoreConfirmed() const {
  if (records_.empty()) return false;
  const Record& last = records_.back();
  return last.restoration && originalConfirmed(*last.restoration) && last.journalCleared == true &&
         last.observationEpoch.has_value();
}

bool ModeCandidateSequence::awaitsGuidedInputAfterRestoration(const Scope& scope) const {
  return scope == scope_ && phase_ == Phase::awaitingUserDecision && lastRestoreConfirmed() &&
         records_.back().outcome == Outcome::inconclusive;
}

bool ModeCandidateSequence::hasRestoredAlternative(const Scope& scope) const {
  if (scope != scope_ || phase_ != Phase::ready || !planRemains() || !lastRestoreConfirmed()) return false;
  const Record& last = records_.back();
  return last.outcome == Outcome::userReportedNoResponse || last.continuationRequested;
}

bool ModeCandidateSequence::canRequestRestoredAlternative(const Scope& scope) const {
  return phaseRow(phase_).offersNextPlan && planRemains() &&
         awaitsGuidedInputAfterRestoration(scope);
}

std::optional<ModeCandidateSequence::Continuation> ModeCandidateSequence::continuation(const Scope& scope,
                                                                                       const Uuid& inputEpoch) const {
  const std::size_t claimed = records_.size();
  if (!hasRestoredAlternative(scope) || claimed == 0 || claimed >= plans_.size() ||
      !records_.back().observationEpoch || usedEpochs_.contains(inputEpoch)) {
    return std::nullopt;
  }
  return Continuation{scope, *records_.back().observationEpoch, inputEpoch, plans_[claimed]};
}

std::optional<ModeCandidateSequence::Continuation> ModeCandidateSequence::requestRestoredAlternative(
    const Scope& scope, const Uuid& inputEpoch) {
  if (!canRequestRestoredAlternative(scope) || usedEpochs_.contains(inputEpoch)) return std::nullopt;
  records_.back().continuationRequested = true;
  phase_ = Phase::ready;
  return continuation(scope, inputEpoch);
}

void ModeCandidateSequence::IdleEvidence::observeRawFrame(const TouchFrame& points, const Uuid& frameEpoch) {
  if (frameEpoch != epoch) return;
  rawContactsAreDown = anyContactDown(points);
  sawTipRelease = false;
  if (!rawContactsAreDown && pressedTips.empty()) {
    idleEpoch = frameEpoch;
  } else {
    idleEpoch.reset();
  }
}

void ModeCandidateSequence::IdleEvidence::observeParsedFrame(const TouchFrame& points, const Uuid& frameEpoch) {
  if (frameEpoch != epoch) return;
  if (anyContactDown(points)) {
    idleEpoch.reset();
    sawTipRelease = false;
  } else if (sawTipRelease && pressedTips.empty() && !rawContactsAreDown) {
    // An all-up assembled frame proves idleness only after the element path saw the last tip lift.
    idleEpoch = frameEpoch;
  }
}

void ModeCandidateSequence::IdleEvidence::observeTip(std::uint32_t slot, bool pressed, const Uuid& valueEpoch) {
  if (valueEpoch != epoch) return;
  if (pressed) {
    pressedTips.insert(slot);
    sawTipRelease = false;
    idleEpoch.reset();
  } else if (pressedTips.erase(slot) != 0 && pressedTips.empty()) {
    sawTipRelease = true;
  }
}

}  // namespace orvelo
