#pragma once
// How a connection's multi-touch mode was last proven, as the diagnostic record of the connection
// keeps it. The verified-mode notes hand one of the three "verified" cases to the activation
// runtime; resetting the connection's input downgrades it (ActivationRuntime's
// invalidateModeVerification). The texts are the case names; the support report prints them.
//
// Declared with activation, below the diagnostics that embed it, so the runtime can write it
// without knowing the diagnostic record.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class ModeVerification {
  previouslyVerified,                       // proven in an earlier input session, not in this one
  verifiedForSession,                       // proven in the current input session
  verifiedAfterUSBReconnect,                // proven again after the USB device came back
  verifiedForSessionWithPriorUSBReconnect,  // proven in this session; the device reconnected before
};

template <>
struct EnumText<ModeVerification> {
  using V = ModeVerification;
  static constexpr std::array<std::pair<V, std::string_view>, 4> entries{{
      {V::previouslyVerified, "previouslyVerified"},
      {V::verifiedForSession, "verifiedForSession"},
      {V::verifiedAfterUSBReconnect, "verifiedAfterUSBReconnect"},
      {V::verifiedForSessionWithPriorUSBReconnect, "verifiedForSessionWithPriorUSBReconnect"},
  }};
};

}  // namespace orvelo
