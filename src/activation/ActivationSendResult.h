#pragma once
// What handing one Device Mode report to the transport gave: the transport took it (`submitted`)
// or refused it with a status (`failed`). Submitted says nothing about whether the controller
// switched mode; only fresh input proves that. Values, main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "activation/ActivationCandidate.h"

namespace orvelo {

class ActivationSendResult {
 public:
  static constexpr ActivationSendResult submitted() { return ActivationSendResult(std::nullopt); }
  // `status` is the transport's failure code (HidStatus codes, or whatever the platform said).
  static constexpr ActivationSendResult failed(std::int32_t status) { return ActivationSendResult(status); }

  constexpr bool isSubmitted() const { return !failure_; }
  // The failure's status; nothing when submitted.
  constexpr std::optional<std::int32_t> failureStatus() const { return failure_; }
  // 0 when submitted, else the failure's status: the number a status description is asked for.
  constexpr std::int32_t status() const { return failure_.value_or(0); }

  // "submitted" or "failed(status: -536870208)", as activation logs write a result.
  std::string text() const;

  friend constexpr bool operator==(const ActivationSendResult&, const ActivationSendResult&) = default;

 private:
  constexpr explicit ActivationSendResult(std::optional<std::int32_t> failure) : failure_(failure) {}
  std::optional<std::int32_t> failure_;
};

// One refused send of an attempt: the candidate and the transport's status.
struct ActivationSendFailure {
  ActivationCandidate candidate;
  std::int32_t status = 0;

  // Candidates compare by report ID and payload only.
  friend bool operator==(const ActivationSendFailure&, const ActivationSendFailure&) = default;
};

}  // namespace orvelo
