// Device Mode plans are built from a controller's reports, and every later step of a candidate
// sequence is driven by what the controller reads back and by frames and timers that may arrive
// late or out of order. The input is read as a plan list (count byte, then per plan: source, report
// ID, original length and bytes, update length and bytes) followed by one operation per three
// bytes: an operation byte and two argument bytes choosing epochs, attempts, read-backs, restore
// outcomes, frames and times from small pools, so that stale and repeated values are common.
//
// Whatever the order of calls, the sequence must never claim a plan unless the previous attempt's
// original report was confirmed back and its journal record cleared; never reuse an input epoch;
// keep its phase consistent with the last record; and change nothing at all once stopped. A trial
// must only verify through its proof and keep its deadline after its first frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "activation/AdaptationTrial.h"
#include "activation/ModeCandidateSequence.h"
#include "observation/InputObservationSnapshot.h"
#include "support/FuzzInput.h"

namespace {

using namespace orvelo;
using Bytes = std::vector<std::uint8_t>;
using Sequence = ModeCandidateSequence;
using Phase = Sequence::Phase;

using Reader = fuzzing::ByteReader;

std::vector<FeatureModePlan> readPlans(Reader& in) {
  std::vector<FeatureModePlan> plans;
  const std::size_t count = in.byte() % 12;
  const auto sources = allCases<ActivationCandidate::Source>();
  for (std::size_t i = 0; i < count; ++i) {
    FeatureModePlan plan;
    plan.candidate.source = sources[in.byte() % sources.size()];
    plan.candidate.reportID = in.byte() % 4;
    const auto original = in.bytes(in.byte() % 5);
    plan.originalWireReport.assign(original.begin(), original.end());
    const auto updated = in.bytes(in.byte() % 5);
    plan.updatedWireReport.assign(updated.begin(), updated.end());
    // Mostly a well-formed candidate of the update, sometimes one that does not match it.
    const Bytes& wire = plan.updatedWireReport;
    if (plan.candidate.reportID != 0 && !wire.empty()) {
      plan.candidate.payload.assign(wire.begin() + 1, wire.end());
    } else {
      plan.candidate.payload = wire;
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

TouchFrame frameOf(std::uint8_t choice) {
  switch (choice % 4) {
    case 0: return {};
    case 1: return {TouchPoint(true, 1, 1000, 1000)};
    case 2: {
      // Bits 4...6 move the first contact, bit 7 the second.
      const auto x1 = static_cast<std::uint16_t>(1000 + (choice & 0x70) * 40);
      const auto x2 = static_cast<std::uint16_t>((choice & 0x80) ? 7000 : 6000);
      return {TouchPoint(true, 1, x1, 1000), TouchPoint(true, 2, x2, 6000)};
    }
    default: return {TouchPoint(false, 1, 1000, 1000)};
  }
}

void checkInvariants(const Sequence& sequence) {
  const auto& records = sequence.records();
  if (sequence.plans().size() > Sequence::kMaximumPlans || records.size() > sequence.plans().size()) __builtin_trap();
  std::set<Uuid> epochs;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    if (record.attempt.index != static_cast<std::int64_t>(i) || record.attempt.scope != sequence.scope()) __builtin_trap();
    if (record.attempt.plan != sequence.plans()[i]) __builtin_trap();
    // Each epoch serves once: to claim one attempt or to observe one.
    if (!epochs.insert(record.attempt.inputEpoch).second) __builtin_trap();
    if (record.observationEpoch && !epochs.insert(*record.observationEpoch).second) __builtin_trap();
    // A later attempt exists only when this one's original was confirmed back and its journal cleared.
    if (i + 1 < records.size()) {
      if (!record.restoration || !originalConfirmed(*record.restoration) || record.journalCleared != true) __builtin_trap();
      if (record.outcome != Sequence::Outcome::userReportedNoResponse && !record.continuationRequested) __builtin_trap();
    }
  }
  if (!std::includes(sequence.usedEpochs().begin(), sequence.usedEpochs().end(), epochs.begin(), epochs.end())) {
    __builtin_trap();
  }
  const auto last = records.empty() ? std::nullopt : records.back().outcome;
  switch (sequence.phase()) {
    case Phase::verified:
      if (last != Sequence::Outcome::verifiedForSession) __builtin_trap();
      break;
    case Phase::observed:
      if (last != Sequence::Outcome::multiTouchObservedUnattributed) __builtin_trap();
      break;
    case Phase::awaitingUserDecision:
      if (last != Sequence::Outcome::inconclusive || !sequence.awaitsGuidedInputAfterRestoration(sequence.scope())) {
        __builtin_trap();
      }
      break;
    case Phase::observing:
      if (!sequence.observationToken() || last) __builtin_trap();
      break;
    case Phase::awaitingSubmission:
      if (last) __builtin_trap();
      break;
    case Phase::ready:
    case Phase::awaitingRestoration:
    case Phase::exhausted:
    case Phase::stopped:
      break;
  }
}

void checkTrial(const AdaptationTrial& trial) {
  if (trial.state() == AdaptationTrial::State::verifiedForSession && !trial.verifier.verified()) __builtin_trap();
  if (trial.state() == AdaptationTrial::State::submissionFailed) __builtin_trap();
  if (trial.state() != AdaptationTrial::State::idle && !trial.token()) __builtin_trap();
  if (trial.deadline() < trial.earliestFrame() && trial.deadline() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const Sequence::Scope scope{Uuid::random(), "00", 0, std::nullopt};
  Sequence sequence(scope, readPlans(in));
  checkInvariants(sequence);

  const std::array<Uuid, 5> epochs{Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
  std::vector<Sequence::Attempt> attempts;
  std::vector<AdaptationTrial::Token> tokens;
  AdaptationTrial trial;
  double now = 0;

  while (!in.rest.empty()) {
    const std::uint8_t op = in.byte();
    const std::uint8_t a = in.byte();
    const std::uint8_t b = in.byte();
    const Uuid& epoch = epochs[a % epochs.size()];
    const auto attempt = attempts.empty() ? std::optional<Sequence::Attempt>()
                                          : std::optional(attempts[attempts.size() - 1 - std::min<std::size_t>(b % 3, attempts.size() - 1)]);
    const auto token = tokens.empty() ? std::optional<AdaptationTrial::Token>()
                                      : std::optional(tokens[tokens.size() - 1 - std::min<std::size_t>(a % 2, tokens.size() - 1)]);
    // The controller's report: the next plan's original, the attempt's update, or something else.
    std::optional<Bytes> readback;
    if (!sequence.plans().empty()) {
      switch (b % 4) {
        case 0: readback = sequence.plans()[std::min(sequence.records().size(), sequence.plans().size() - 1)].originalWireReport; break;
        case 1: if (attempt) readback = attempt->plan.updatedWireReport; break;
        case 2: readback = Bytes{static_cast<std::uint8_t>(a)}; break;
        default: break;
      }
    }
    const Sequence before = sequence;
    const bool wasStopped = sequence.phase() == Phase::stopped;
    switch (op % 16) {
      case 0: {
        const bool previousSettled = sequence.records().empty() ||
                                     (sequence.records().back().journalCleared == true &&
                                      sequence.records().back().restoration &&
                                      originalConfirmed(*sequence.records().back().restoration));
        const auto idle = (b & 0x80) ? std::optional<Uuid>(epochs[b % epochs.size()]) : std::optional<Uuid>(epoch);
        if (auto claimed = sequence.claimNext(scope, epoch, idle, readback)) {
          if (!previousSettled || before.phase() != Phase::ready || before.usedEpochs().contains(epoch)) __builtin_trap();
          attempts.push_back(*claimed);
        }
        break;
      }
      case 1:
        if (attempt) sequence.recordSubmission(*attempt, (b & 1) ? token : std::optional(AdaptationTrial::Token{epoch, Uuid::random()}));
        break;
      case 2:
        if (attempt) sequence.recordSubmissionFailure(*attempt);
        break;
      case 3:
        if (attempt && token) sequence.resumed(*attempt, *token, trial.token().value_or(*token));
        break;
      case 4:
      case 5: {
        InputObservationSnapshot input;
        input.inputEpoch = epoch;
        input.independentTouchVerified = b & 1;
        input.reports = {{1, ~std::uint64_t{0}}, {2, b}};
        if (!attempt) break;
        if (op % 16 == 4) {
          sequence.recordInput(input, *attempt);
        } else {
          sequence.observedIndependentInput(*attempt, input, readback);
        }
        break;
      }
      case 6:
        if (attempt) sequence.verified(*attempt, trial, readback);
        break;
      case 7:
        if (attempt) sequence.reportNoResponse(*attempt);
        break;
      case 8:
        if (attempt) sequence.endWithoutEvidence(*attempt);
        break;
      case 9: {
        const auto outcomes = allCases<FeatureModePlan::RestoreOutcome>();
        if (attempt) sequence.restored(*attempt, outcomes[a % outcomes.size()], b & 1);
        break;
      }
      case 10: {
        const auto continuation = sequence.requestRestoredAlternative(scope, epoch);
        if (continuation && (before.usedEpochs().contains(epoch) || continuation->inputEpoch != epoch)) __builtin_trap();
        break;
      }
      case 11:
        if (wasStopped) break;  // clearing a leftover token is its one change once stopped
        sequence.invalidate();
        break;
      case 12:
        if (auto begun = trial.begin(epoch, now + (a % 8) * 0.05 - 0.1)) tokens.push_back(*begun);
        break;
      case 13:
        now += (a % 16) * 0.5;
        if (token) trial.observe(frameOf(b), *token, now);
        break;
      case 14:
        trial.startObserving(now, (b % 5) * 0.05, a & 1, a & 2);
        break;
      case 15:
        if (!token) break;
        now += (a % 16) * 0.5;
        if (b & 1) {
          (void)trial.extendObservation(*token, now);
        } else {
          trial.expire(*token, now);
        }
        break;
    }
    (void)sequence.continuation(scope, epoch);
    (void)sequence.restoredAlternativePlan();
    if (wasStopped && !(sequence == before)) __builtin_trap();
    checkInvariants(sequence);
    checkTrial(trial);
  }
  return 0;
}
