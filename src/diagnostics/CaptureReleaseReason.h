#pragma once
// Why an exclusive capture of a touchscreen ended. The attachment record keeps the last reason;
// the connection status rows and the support report show its message, and the support package
// embeds it (so it is declared with the diagnostic records, below the device layer). Texts are
// the case names.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class CaptureReleaseReason {
  noUsableInput,                      // the lease ran out with the display route present
  descriptorNeedsWakeVerification,    // descriptor input after a wake needs fresh evidence
  modeCouldNotBeRevalidated,          // Device Mode could not be read back after a wake
  descriptorRecoveryTimedOut,         // descriptor input failed and all-up never came
  modeTrialInconclusive,              // an automatic Device Mode trial proved nothing
  modeWriteUnconfirmed,               // a mode write or its restore could not be confirmed
  targetUnavailable,                  // the lease ran out while the display route was lost
  descriptorAlternativeBecameActive,  // another touch report became active or unreadable
  hybridFrameInterrupted,             // a hybrid packet went missing or was invalid
};

template <>
struct EnumText<CaptureReleaseReason> {
  using R = CaptureReleaseReason;
  static constexpr std::array<std::pair<R, std::string_view>, 9> entries{{
      {R::noUsableInput, "noUsableInput"},
      {R::descriptorNeedsWakeVerification, "descriptorNeedsWakeVerification"},
      {R::modeCouldNotBeRevalidated, "modeCouldNotBeRevalidated"},
      {R::descriptorRecoveryTimedOut, "descriptorRecoveryTimedOut"},
      {R::modeTrialInconclusive, "modeTrialInconclusive"},
      {R::modeWriteUnconfirmed, "modeWriteUnconfirmed"},
      {R::targetUnavailable, "targetUnavailable"},
      {R::descriptorAlternativeBecameActive, "descriptorAlternativeBecameActive"},
      {R::hybridFrameInterrupted, "hybridFrameInterrupted"},
  }};
};

// The sentence users read for the reason.
constexpr std::string_view message(CaptureReleaseReason reason) {
  using R = CaptureReleaseReason;
  switch (reason) {
    case R::noUsableInput:
      return "Exclusive capture released when the observation window ended without usable touch.";
    case R::descriptorNeedsWakeVerification:
      return "Descriptor input capture released on wake; fresh input evidence required.";
    case R::modeCouldNotBeRevalidated:
      return "Capture released because Device Mode could not be revalidated on wake.";
    case R::descriptorRecoveryTimedOut:
      return "Touch capture released because the descriptor input failed and all-up could not be confirmed.";
    case R::modeTrialInconclusive:
      return "Capture released after an inconclusive Device Mode trial.";
    case R::modeWriteUnconfirmed:
      return "Capture released after an unconfirmed mode write.";
    case R::targetUnavailable:
      return "Touch capture released because its display route remained unavailable.";
    case R::descriptorAlternativeBecameActive:
      return "Capture released after an alternate touchscreen report became active or unreadable.";
    case R::hybridFrameInterrupted:
      return "Capture released after a missing or invalid hybrid touchscreen packet.";
  }
  return {};
}

}  // namespace orvelo
