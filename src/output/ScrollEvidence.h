#pragma once
// Evidence that scroll output leaves for the support report: the trace of one one-finger direct
// scroll, and the counters of native scroll contact boundaries (the may-begin announcement of a
// finger that lands while scroll momentum may still run, and its withdrawal).
//
// Encodable: JSON keys are the field names; an unknown optional is left out. Main thread only,
// like the event injector that fills them. Counters saturate at their maximum.

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace orvelo {

struct DirectScrollSubmissionTrace {
  std::int64_t updates = 0;            // scroll events with phase changed posted during the trace
  std::int64_t horizontalUpdates = 0;  // of these, events with a non-zero horizontal delta
  std::int64_t verticalUpdates = 0;    // of these, events with a non-zero vertical delta
  // Some scroll event of the trace carried the modifier (the user held it while scrolling).
  bool commandSeen = false;
  bool controlSeen = false;
  bool shiftSeen = false;
  bool optionSeen = false;
  // The primary button when the scroll began and when the trace completed; unknown without the
  // system's input state.
  std::optional<bool> primaryDownAtBegin;
  std::optional<bool> primaryDownAtEnd;
  bool cursorAlignedAtBegin = false;  // the cursor was exactly at the scroll position
  bool cancelled = false;             // ended by a cancellation, not a normal scroll end

  friend bool operator==(const DirectScrollSubmissionTrace&, const DirectScrollSubmissionTrace&) = default;
};

struct ScrollContactBoundaryEvidence {
  std::int64_t newContactSequences = 0;      // contact sequences begun
  std::int64_t contactsAfterScroll = 0;      // sequences begun while a contact boundary was needed
  std::int64_t mayBeginSubmissions = 0;      // may-begin scroll events posted
  std::int64_t cancellationSubmissions = 0;  // cancelling scroll events posted for an unused may-begin
  bool appMomentumEnabled = false;           // the momentum setting when the record is read

  friend bool operator==(const ScrollContactBoundaryEvidence&, const ScrollContactBoundaryEvidence&) = default;
};

void to_json(nlohmann::json& json, const DirectScrollSubmissionTrace& trace);
void to_json(nlohmann::json& json, const ScrollContactBoundaryEvidence& evidence);

}  // namespace orvelo
