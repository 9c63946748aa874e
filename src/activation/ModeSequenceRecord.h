#pragma once
// What the mode candidate sequence of one attachment remembers about each Device Mode attempt: the
// scope that binds an attempt to one attachment, descriptor, interface and firmware; the attempt
// itself; how it ended; and what the connection's input showed while it ran. Plain values, copied
// freely; the verification store reads finished records to remember failures.
//
// Declared at namespace level, apart from the sequence, so that readers of records need not
// include the state machine; ModeCandidateSequence names them as its nested Scope, Attempt,
// Outcome, InputSummary and Record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "activation/FeatureModePlan.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace orvelo {

struct InputObservationSnapshot;

// Which attachment and which controller build an attempt belongs to. All four fields take part in
// equality: a record of another attachment, descriptor, interface or firmware is not this one's.
struct ModeSequenceScope {
  Uuid attachment;                               // the attachment's ID
  std::string descriptorHash;                    // lower-case hex SHA-256 of the report descriptor
  std::optional<std::int64_t> interfaceNumber;   // the USB interface, when known
  std::optional<std::uint32_t> firmware;         // the HID "VersionNumber", when known

  friend bool operator==(const ModeSequenceScope&, const ModeSequenceScope&) = default;
};

// One claimed write of one plan. Equal only field by field, so an attempt of an earlier claim
// never passes for the current one.
struct ModeSequenceAttempt {
  Uuid id;                   // fresh per attempt
  ModeSequenceScope scope;
  Uuid inputEpoch;           // the input epoch that claimed it
  std::int64_t index = 0;    // position of `plan` in the sequence's plans
  FeatureModePlan plan;

  friend bool operator==(const ModeSequenceAttempt&, const ModeSequenceAttempt&) = default;
};

// How an attempt ended. Texts are the case names; they reach the diagnostic snapshot and the
// support report.
enum class ModeSequenceOutcome {
  verifiedForSession,              // the attempt's own trial proved independent contacts
  multiTouchObservedUnattributed,  // independent contacts were seen, not by the trial's proof
  userReportedNoResponse,          // the user said the controller stopped responding
  inconclusive,                    // the attempt ended without evidence either way
  submissionFailed,                // the write could not be made or its trial could not start
};

template <>
struct EnumText<ModeSequenceOutcome> {
  using O = ModeSequenceOutcome;
  static constexpr std::array<std::pair<O, std::string_view>, 5> entries{{
      {O::verifiedForSession, "verifiedForSession"},
      {O::multiTouchObservedUnattributed, "multiTouchObservedUnattributed"},
      {O::userReportedNoResponse, "userReportedNoResponse"},
      {O::inconclusive, "inconclusive"},
      {O::submissionFailed, "submissionFailed"},
  }};
};

// What the connection's input observation showed during an attempt. Encoded as {"maximumContacts",
// "parsedFrames", "elementCallbacks", "reportCallbacks", "rejectedTimestamps"} in that order.
struct ModeSequenceInputSummary {
  std::int64_t maximumContacts = 0;
  std::uint64_t parsedFrames = 0;
  std::uint64_t elementCallbacks = 0;
  std::uint64_t reportCallbacks = 0;  // all report IDs together, saturating at the maximum
  std::uint64_t rejectedTimestamps = 0;

  static ModeSequenceInputSummary fromSnapshot(const InputObservationSnapshot& snapshot);

  friend bool operator==(const ModeSequenceInputSummary&, const ModeSequenceInputSummary&) = default;
};

void to_json(json::OrderedJson& out, const ModeSequenceInputSummary& summary);

// One claimed attempt and what became of it. A new record has every optional absent and
// `continuationRequested` false; the sequence fills the rest as the device layer reports in.
struct ModeSequenceRecord {
  ModeSequenceAttempt attempt;
  std::optional<Uuid> observationEpoch;  // the input epoch in which the attempt's trial observed
  std::optional<ModeSequenceOutcome> outcome;
  std::optional<FeatureModePlan::RestoreOutcome> restoration;
  std::optional<bool> journalCleared;  // the write's journal record was removed after the restore
  std::optional<ModeSequenceInputSummary> input;
  bool continuationRequested = false;  // the user asked for the next plan after this one

  friend bool operator==(const ModeSequenceRecord&, const ModeSequenceRecord&) = default;
};

}  // namespace orvelo
