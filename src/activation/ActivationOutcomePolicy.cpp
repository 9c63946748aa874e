/*
 * Maps send statuses and attempt outcomes to connection modes. decide treats Activated as
 * fullDigitizer and passes any inconclusive reason to ReasonDecision. ReasonDecision consults
 * keepsProvisionalMultiTouch with the source of the last submitted report. aggregateMode folds the
 * modes of several connections into one.
 */
#include "activation/ActivationOutcomePolicy.h"

#include <algorithm>

namespace orvelo {

ActivationSendResult ActivationOutcomePolicy::mapSendStatus(std::int32_t status) {
  return status == 0 ? ActivationSendResult::submitted() : ActivationSendResult::failed(status);
}

ConnectionMode ActivationOutcomePolicy::aggregateMode(std::span<const ConnectionMode> modes) {
  // With no connections at all, the result falls back to a single point.
  if (modes.empty()) return ConnectionMode::singlePointMouse;
  if (modes.size() == 1) return modes.front();
  // Two connections in fullDigitizer and singlePointMouse give singlePointMouse; any mode other
  // than fullDigitizer breaks the agreement.
  const bool allFull = std::ranges::all_of(modes, [](ConnectionMode m) { return m == ConnectionMode::fullDigitizer; });
  return allFull ? ConnectionMode::fullDigitizer : ConnectionMode::singlePointMouse;
}

namespace {

using Result = ActivationAttemptEngine::Result;

// Whether an unproven window still counts as multi-touch: only after bytes made for this device.
bool keepsProvisionalMultiTouch(std::optional<ActivationCandidate::Source> source) {
  // When no submitted report's source is known, there is no provisional multi-touch.
  if (!source) return false;
  switch (*source) {
    case ActivationCandidate::Source::knownProfile:
    case ActivationCandidate::Source::learned:
      return true;
    case ActivationCandidate::Source::descriptorField:
    case ActivationCandidate::Source::genericPattern:
    case ActivationCandidate::Source::learnedVID:
      return false;
  }
  // Reached only for a value outside the enumerators, which is treated like a source not made for
  // this device.
  return false;
}

struct ReasonDecision {
  std::optional<ActivationCandidate::Source> source;

  ActivationOutcomePolicy::Decision operator()(const Result::SingleTouchOnly&) const { return unproven(); }
  ActivationOutcomePolicy::Decision operator()(const Result::NoTouchObserved&) const { return unproven(); }
  // Nothing reached the device, so nothing is kept provisionally, whatever the source.
  ActivationOutcomePolicy::Decision operator()(const Result::AllSendsFailed&) const { return single(); }
  ActivationOutcomePolicy::Decision operator()(const Result::EmptyCandidates&) const { return single(); }
  ActivationOutcomePolicy::Decision operator()(const Result::BaselineAlreadyMultiTouch&) const {
    // Multi-touch was seen before any send, so the mode is observed, not provisional.
    return {ConnectionMode::fullDigitizer, false, false};
  }

  static ActivationOutcomePolicy::Decision single() { return {ConnectionMode::singlePointMouse, false, false}; }
  ActivationOutcomePolicy::Decision unproven() const {
    // A knownProfile or learned source gives fullDigitizer marked provisional. A genericPattern,
    // descriptorField, learnedVID or missing source gives singlePointMouse.
    return keepsProvisionalMultiTouch(source) ? ActivationOutcomePolicy::Decision{ConnectionMode::fullDigitizer, true, false}
                                              : single();
  }
};

}  // namespace

ActivationOutcomePolicy::Decision ActivationOutcomePolicy::decide(const Result::Outcome& outcome,
                                                                  std::optional<ActivationCandidate::Source> source) {
  // Fresh multi-touch was observed, so the source makes no difference.
  if (std::holds_alternative<Result::Activated>(outcome)) return {ConnectionMode::fullDigitizer, false, false};
  return std::visit(ReasonDecision{source}, std::get<Result::Inconclusive>(outcome).reason);
}

}  // namespace orvelo
