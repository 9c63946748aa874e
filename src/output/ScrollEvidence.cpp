/*
 * JSON encoders for the two scroll evidence records. Every field is written under its own name,
 * and the optional primary-button readings are written only when known.
 */
#include "output/ScrollEvidence.h"

#include <nlohmann/json.hpp>

namespace orvelo {

void to_json(nlohmann::json& json, const DirectScrollSubmissionTrace& trace) {
  // Assigning an empty object replaces whatever the json held, so the output holds only these
  // keys.
  json = nlohmann::json::object();
  json["updates"] = trace.updates;
  json["horizontalUpdates"] = trace.horizontalUpdates;
  json["verticalUpdates"] = trace.verticalUpdates;
  json["commandSeen"] = trace.commandSeen;
  json["controlSeen"] = trace.controlSeen;
  json["shiftSeen"] = trace.shiftSeen;
  json["optionSeen"] = trace.optionSeen;
  if (trace.primaryDownAtBegin) json["primaryDownAtBegin"] = *trace.primaryDownAtBegin;
  if (trace.primaryDownAtEnd) json["primaryDownAtEnd"] = *trace.primaryDownAtEnd;
  json["cursorAlignedAtBegin"] = trace.cursorAlignedAtBegin;
  json["cancelled"] = trace.cancelled;
}

void to_json(nlohmann::json& json, const ScrollContactBoundaryEvidence& evidence) {
  // Same reset as above; all five counters and the flag are always written, even when zero or
  // false.
  json = nlohmann::json::object();
  json["newContactSequences"] = evidence.newContactSequences;
  json["contactsAfterScroll"] = evidence.contactsAfterScroll;
  json["mayBeginSubmissions"] = evidence.mayBeginSubmissions;
  json["cancellationSubmissions"] = evidence.cancellationSubmissions;
  json["appMomentumEnabled"] = evidence.appMomentumEnabled;
}

}  // namespace orvelo
