/*
 * Formats activation log lines from attempt outcomes, send results and candidates. outcomeLine
 * handles a confirmed activation itself and hands every inconclusive reason to ReasonLine through
 * std::visit. Only the no-touch and single-touch reasons append modeSuffix from the decision.
 */
#include "activation/ActivationLogText.h"

#include <variant>

#include "foundation/AsciiText.h"

namespace orvelo::activationlog {
namespace {

using Result = ActivationAttemptEngine::Result;

std::string modeSuffix(const ActivationOutcomePolicy::Decision& decision) {
  // Adds " (provisional)" after the mode name only when the decision rests on a submitted report
  // rather than on observed input.
  return " → mode " + std::string(toString(decision.mode)) + (decision.provisional ? " (provisional)" : "");
}

struct ReasonLine {
  // This is a reference, so a ReasonLine must not outlive the decision it was built from.
  const ActivationOutcomePolicy::Decision& decision;

  std::string operator()(const Result::AllSendsFailed& failed) const {
    std::string joined;
    for (const auto& failure : failed.failures) {
      // Failures are separated by "; " with nothing before the first one; an empty failure list
      // leaves the brackets empty.
      if (!joined.empty()) joined += "; ";
      joined += failure.candidate.description() + ": status " + std::to_string(failure.status);
    }
    return "Activation FAILED — every send failed [" + joined + "]";
  }
  std::string operator()(const Result::EmptyCandidates&) const { return "No activation candidates"; }
  std::string operator()(const Result::BaselineAlreadyMultiTouch&) const {
    return "Already multi-touch at baseline — no activation sent";
  }
  std::string operator()(const Result::NoTouchObserved&) const {
    return "Activation inconclusive (no touch observed)" + modeSuffix(decision);
  }
  std::string operator()(const Result::SingleTouchOnly& single) const {
    return "Activation inconclusive (single-touch only, max " + std::to_string(single.maxContacts) + ")" +
           modeSuffix(decision);
  }
};

}  // namespace

std::string writeLine(std::span<const std::uint8_t> report, const ActivationSendResult& result,
                      std::string_view statusDescription) {
  return "Write [" + ascii::hexByteText(report) + "]: " + result.text() + " — " + std::string(statusDescription);
}

std::string submittedLine(const ActivationCandidate& candidate) {
  return "Submitted " + candidate.description() + " → provisional fullDigitizer (UNVERIFIED)";
}

std::string outcomeLine(const Result::Outcome& outcome, const ActivationOutcomePolicy::Decision& decision) {
  // An activated outcome needs no decision text; any other outcome is read as Inconclusive with
  // std::get, and its reason picks the line.
  if (const auto* activated = std::get_if<Result::Activated>(&outcome)) {
    return "Activation CONFIRMED (fresh multi-touch): " + activated->candidate.description();
  }
  return std::visit(ReasonLine{decision}, std::get<Result::Inconclusive>(outcome).reason);
}

std::string wizardCommitLine(std::span<const std::uint8_t> bytes) {
  return "Wizard commit: confirmed multi-touch [" + ascii::hexByteText(bytes) + "]";
}

std::string fallbackStatusDescription(std::int32_t status) { return "IOReturn " + std::to_string(status); }

}  // namespace orvelo::activationlog
