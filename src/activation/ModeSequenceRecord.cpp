/*
 * Builds the per-attempt input summary from an input observation snapshot and encodes it as a JSON
 * object. fromSnapshot copies four counters across and folds the per-report-ID callback counts
 * into one total. to_json writes the five fields in the order the header documents.
 */
#include "activation/ModeSequenceRecord.h"

#include "foundation/JsonCoding.h"
#include "foundation/Saturating.h"
#include "observation/InputObservationSnapshot.h"

namespace orvelo {

ModeSequenceInputSummary ModeSequenceInputSummary::fromSnapshot(const InputObservationSnapshot& snapshot) {
  ModeSequenceInputSummary summary;
  summary.maximumContacts = snapshot.maximumObservedContacts;
  summary.parsedFrames = snapshot.frames;
  summary.elementCallbacks = snapshot.valueCallbacks;
  for (const auto& perReportID : snapshot.reports) {
    // saturatingAdd keeps the total from wrapping: many report IDs with large counts stop at the
    // uint64 maximum.
    summary.reportCallbacks = saturatingAdd(summary.reportCallbacks, perReportID.second);
  }
  summary.rejectedTimestamps = snapshot.staleInputRejected;
  return summary;
}

void to_json(json::OrderedJson& out, const ModeSequenceInputSummary& summary) {
  // Starting from an empty object drops anything `out` held, so the result carries exactly these
  // five keys, in insertion order.
  out = json::OrderedJson::object();
  out["maximumContacts"] = summary.maximumContacts;
  out["parsedFrames"] = summary.parsedFrames;
  out["elementCallbacks"] = summary.elementCallbacks;
  out["reportCallbacks"] = summary.reportCallbacks;
  out["rejectedTimestamps"] = summary.rejectedTimestamps;
}

}  // namespace orvelo
