#pragma once
// Conditions that the device layer checks before it switches a captured touchscreen's input
// source on its own (to a descriptor report or to a single-slot hybrid report). Pure; main
// thread only, like the records they read.

#include <optional>

#include "observation/InputStreamObservation.h"
#include "observation/TouchCaptureLease.h"

namespace orvelo::inputsource {

// Another parsing strategy has already proven independent touch on this connection, so a
// descriptor or hybrid report is not the only way out of silent element input.
inline bool otherStrategyPassed(const InputStreamObservation& input) {
  const auto& comparison = input.parserComparison();
  return comparison && comparison->hasPassedStrategy();
}

// The capture may change its input source at `now` (seconds of uptime): it has a lease whose
// display route is present, and the lease is guided, verified or still within its probation.
inline bool leaseAdmitsSelection(const std::optional<TouchCaptureLease>& lease, double now) {
  if (!lease || lease->routeLossDeadline) return false;
  return lease->guidedInputActive || lease->verified || lease->deadline > now;
}

}  // namespace orvelo::inputsource
