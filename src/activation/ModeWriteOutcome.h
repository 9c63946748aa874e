#pragma once
// Why a Device Mode write was not sent, or how a sent one ended. The device layer keeps the last
// value per attachment and the support report prints its text. The first ten cases are refusals
// (nothing reached the controller); the last four are outcomes of a write.
//
// Declared at namespace level so the device layer's per-attachment records can hold it; the
// support package names it as its own interface type.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class ModeWriteOutcome {
  baselineChanged,        // the controller's report was unreadable or no longer the plan's original
  journalUnavailable,     // the crash-safe record could not be reserved
  captureUnavailable,     // no exclusive capture (or it lapsed) for the attachment
  candidateMismatch,      // no plan, or the bytes are not the plan's candidate
  releasePending,         // a touch is still down or input waits for a lift
  inputNotReady,          // the capture is in its grace period after losing the output route
  competingInputPresent,  // another touchscreen is sending input (setup wizard only)
  serialContinuationUnavailable,  // a further write on an already written attachment was not admitted
  attemptBudgetExhausted,         // kept for the report format; no path produces it
  sequenceNotReady,               // the candidate sequence had no attempt for this plan
  transportFailed,                // the write failed and the read-back did not show the new report
  transportFailedWithMatchingReadback,  // the write reported failure yet the read-back shows it
  readbackUnconfirmed,                  // the write succeeded, the read-back is missing or differs
  readbackConfirmed,                    // the write succeeded and the read-back shows it
};

template <>
struct EnumText<ModeWriteOutcome> {
  static constexpr std::array<std::pair<ModeWriteOutcome, std::string_view>, 14> entries{{
      {ModeWriteOutcome::baselineChanged, "baselineChanged"},
      {ModeWriteOutcome::journalUnavailable, "journalUnavailable"},
      {ModeWriteOutcome::captureUnavailable, "captureUnavailable"},
      {ModeWriteOutcome::candidateMismatch, "candidateMismatch"},
      {ModeWriteOutcome::releasePending, "releasePending"},
      {ModeWriteOutcome::inputNotReady, "inputNotReady"},
      {ModeWriteOutcome::competingInputPresent, "competingInputPresent"},
      {ModeWriteOutcome::serialContinuationUnavailable, "serialContinuationUnavailable"},
      {ModeWriteOutcome::attemptBudgetExhausted, "attemptBudgetExhausted"},
      {ModeWriteOutcome::sequenceNotReady, "sequenceNotReady"},
      {ModeWriteOutcome::transportFailed, "transportFailed"},
      {ModeWriteOutcome::transportFailedWithMatchingReadback, "transportFailedWithMatchingReadback"},
      {ModeWriteOutcome::readbackUnconfirmed, "readbackUnconfirmed"},
      {ModeWriteOutcome::readbackConfirmed, "readbackConfirmed"},
  }};
};

}  // namespace orvelo
