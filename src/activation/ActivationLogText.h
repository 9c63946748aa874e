#pragma once
// The lines the activation runtime appends to a connection's activation log. The support report
// shows them as they stand, so their wording (dashes, arrows, capitals) is fixed here once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "activation/ActivationAttemptEngine.h"
#include "activation/ActivationCandidate.h"
#include "activation/ActivationOutcomePolicy.h"
#include "activation/ActivationSendResult.h"

namespace orvelo::activationlog {

inline constexpr std::string_view kEmptyReport = "Empty report — not transmitted (kIOReturnBadArgument)";
inline constexpr std::string_view kIndependentTouch = "Independent contacts verified for this input session";
inline constexpr std::string_view kWCHSingleTouch = "WCH companion input: single-touch only; multitouch unconfirmed";
inline constexpr std::string_view kWizardConfirmedNative = "Wizard commit: confirmed native multi-touch";
inline constexpr std::string_view kWizardUnattributed =
    "Independent multi-touch observed; activation attribution not verified; command not learned";

// "Write [03 02 00]: submitted — <description>" (the description of status 0 for a submitted
// report, else of the failure's status).
std::string writeLine(std::span<const std::uint8_t> report, const ActivationSendResult& result,
                      std::string_view statusDescription);

// "Submitted Candidate(…) → provisional fullDigitizer (UNVERIFIED)".
std::string submittedLine(const ActivationCandidate& candidate);

// The line for an attempt's outcome and the decision taken on it.
std::string outcomeLine(const ActivationAttemptEngine::Result::Outcome& outcome,
                        const ActivationOutcomePolicy::Decision& decision);

// "Wizard commit: confirmed multi-touch [03 02 00]".
std::string wizardCommitLine(std::span<const std::uint8_t> bytes);

// A status described without the device layer: "IOReturn -536870208".
std::string fallbackStatusDescription(std::int32_t status);

}  // namespace orvelo::activationlog
