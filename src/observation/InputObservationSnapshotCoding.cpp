// JSON form of the input observation snapshot and the records it embeds.

#include "foundation/JsonCoding.h"
#include "observation/InputObservationSnapshot.h"

namespace orvelo {

namespace {

using json::Json;
using json::putOptional;

// Report IDs and counts alternate: [id, count, id, count, ...]. A report ID given twice would
// lose a count, so it fails like any other malformed array.
Expected<std::map<std::uint32_t, std::uint64_t>, JsonError> decodeReports(const Json& value) {
  // Checks run in order: not an array, then odd length, then each pair; the first failure is
  // returned, and out only leaves whole at the end.
  if (!value.is_array()) return Unexpected(json::typeMismatch("an array of alternating keys and values", value));
  // An odd length fails before any element is decoded: [3, 10, 7] is rejected without reading 3 or
  // 10.
  if (value.size() % 2 != 0) {
    return Unexpected(JsonError{"", "an array of alternating keys and values has an odd number of elements"});
  }
  std::map<std::uint32_t, std::uint64_t> out;
  // Pairs are read two at a time: [3, 10, 7, 2] becomes {3: 10, 7: 2}, with i at 0 and then 2.
  for (std::size_t i = 0; i < value.size(); i += 2) {
    auto id = json::decode<std::uint32_t>(value[i]);
    // A bad ID is reported at its own index i and a bad count at i + 1, so [3, "x"] points at
    // index 1.
    if (!id) return Unexpected(id.error().atIndex(i));
    auto count = json::decode<std::uint64_t>(value[i + 1]);
    if (!count) return Unexpected(count.error().atIndex(i + 1));
    // emplace leaves an existing entry alone and returns false; [3, 10, 3, 5] therefore fails at
    // index 2 instead of keeping either count.
    if (!out.emplace(*id, *count).second) {
      return Unexpected(JsonError{"", "report ID " + std::to_string(*id) + " is given twice"}.atIndex(i));
    }
  }
  return out;
}

}  // namespace

// Each to_json overwrites out with a fresh object, so nothing from an earlier value lingers; every
// key written here must match the key its JsonDecoder reads below, or a round trip fails on a
// required key or drops an optional one.
void to_json(Json& out, const GestureOutputSubmissions& submissions) {
  out = Json::object();
  out["scrollUpdates"] = submissions.scrollUpdates;
  out["zoomUpdates"] = submissions.zoomUpdates;
}

// The six frame counters are always written; the two last-origin fields go through putOptional,
// matching the optional reads in the decoder.
void to_json(Json& out, const ObservedFrameOrigins& origins) {
  out = Json::object();
  out["elementFrames"] = origins.elementFrames;
  out["descriptorFrames"] = origins.descriptorFrames;
  out["hybridFrames"] = origins.hybridFrames;
  out["wchDigitizerFrames"] = origins.wchDigitizerFrames;
  out["wchMouseFrames"] = origins.wchMouseFrames;
  out["transitionFrames"] = origins.transitionFrames;
  putOptional(out, "lastFrameOrigin", origins.lastFrameOrigin);
  putOptional(out, "lastActiveContactOrigin", origins.lastActiveContactOrigin);
}

// Only state and verifiedReportIDs are written unconditionally; the rest are optionals read back
// with optional, so a comparison that never filled them still decodes.
void to_json(Json& out, const InputObservationSnapshot::DescriptorComparison& comparison) {
  out = Json::object();
  out["state"] = comparison.state;
  out["verifiedReportIDs"] = comparison.verifiedReportIDs;
  putOptional(out, "candidateReportIDs", comparison.candidateReportIDs);
  putOptional(out, "decodedReportIDs", comparison.decodedReportIDs);
  putOptional(out, "endedWithCapture", comparison.endedWithCapture);
  putOptional(out, "idleAlternativeReportIDs", comparison.idleAlternativeReportIDs);
  putOptional(out, "coversAllTouchReports", comparison.coversAllTouchReports);
  putOptional(out, "uncoveredReportIDs", comparison.uncoveredReportIDs);
  putOptional(out, "singleContactCorrelatedReportIDs", comparison.singleContactCorrelatedReportIDs);
  putOptional(out, "guidedSingleContactReportIDs", comparison.guidedSingleContactReportIDs);
  putOptional(out, "reportIDsWithoutConfirmedRelease", comparison.reportIDsWithoutConfirmedRelease);
  putOptional(out, "selectedReportID", comparison.selectedReportID);
}

// reportID and the two counts are required on decode; the two flags are optional on both sides.
void to_json(Json& out, const InputObservationSnapshot::HybridReport& report) {
  out = Json::object();
  out["reportID"] = report.reportID;
  out["completedFrames"] = report.completedFrames;
  out["maximumActiveContacts"] = report.maximumActiveContacts;
  putOptional(out, "independentTouchVerified", report.independentTouchVerified);
  putOptional(out, "selectedForOutput", report.selectedForOutput);
}

// Keys are written in the order the decoder reads them, which keeps the two lists easy to compare;
// deviceOpenStatus is always present, while the manager and mouse statuses may be absent.
void to_json(Json& out, const InputObservationSnapshot& snapshot) {
  out = Json::object();
  out["sessionID"] = snapshot.sessionID;
  out["inputEpoch"] = snapshot.inputEpoch;
  out["staleInputRejected"] = snapshot.staleInputRejected;
  out["independentTouchVerified"] = snapshot.independentTouchVerified;
  out["usesWCHRawReports"] = snapshot.usesWCHRawReports;
  putOptional(out, "managerOpenStatus", snapshot.managerOpenStatus);
  out["deviceOpenStatus"] = snapshot.deviceOpenStatus;
  putOptional(out, "mouseOpenStatus", snapshot.mouseOpenStatus);
  out["mousePaired"] = snapshot.mousePaired;
  out["valueCallbacks"] = snapshot.valueCallbacks;
  // The map is flattened into the alternating [id, count, ...] array that decodeReports parses
  // back, rather than a JSON object whose keys would have to be strings.
  out["reports"] = json::keyValueArray<Json>(snapshot.reports);
  out["frames"] = snapshot.frames;
  out["maximumObservedContacts"] = snapshot.maximumObservedContacts;
  out["lastReportLength"] = snapshot.lastReportLength;
  putOptional(out, "lastError", snapshot.lastError);
  putOptional(out, "descriptorInputRoute", snapshot.descriptorInputRoute);
  putOptional(out, "descriptorComparison", snapshot.descriptorComparison);
  putOptional(out, "gestureOutputSubmissions", snapshot.gestureOutputSubmissions);
  putOptional(out, "recognizedTouchActions", snapshot.recognizedTouchActions);
  putOptional(out, "observedFrameOrigins", snapshot.observedFrameOrigins);
  putOptional(out, "fourFingerSwipeRecognized", snapshot.fourFingerSwipeRecognized);
  putOptional(out, "hybridReports", snapshot.hybridReports);
}

namespace json {

// Both update counters are required, so an object missing either one fails as a whole.
Expected<GestureOutputSubmissions, JsonError> JsonDecoder<GestureOutputSubmissions>::decode(const Json& value) {
  GestureOutputSubmissions submissions;
  ObjectReader in(value);
  in.required("scrollUpdates", submissions.scrollUpdates).required("zoomUpdates", submissions.zoomUpdates);
  // The reads write straight into the local's fields; the outcome comes only from finish, which is
  // handed the filled value.
  return in.finish(submissions);
}

Expected<ObservedFrameOrigins, JsonError> JsonDecoder<ObservedFrameOrigins>::decode(const Json& value) {
  ObservedFrameOrigins origins;
  ObjectReader in(value);
  // Required versus optional must match what to_json writes with plain assignment versus
  // putOptional.
  in.required("elementFrames", origins.elementFrames)
      .required("descriptorFrames", origins.descriptorFrames)
      .required("hybridFrames", origins.hybridFrames)
      .required("wchDigitizerFrames", origins.wchDigitizerFrames)
      .required("wchMouseFrames", origins.wchMouseFrames)
      .required("transitionFrames", origins.transitionFrames)
      .optional("lastFrameOrigin", origins.lastFrameOrigin)
      .optional("lastActiveContactOrigin", origins.lastActiveContactOrigin);
  return in.finish(origins);
}

Expected<InputObservationSnapshot::DescriptorComparison, JsonError>
JsonDecoder<InputObservationSnapshot::DescriptorComparison>::decode(const Json& value) {
  InputObservationSnapshot::DescriptorComparison comparison;
  ObjectReader in(value);
  in.required("state", comparison.state)
      .required("verifiedReportIDs", comparison.verifiedReportIDs)
      .optional("candidateReportIDs", comparison.candidateReportIDs)
      .optional("decodedReportIDs", comparison.decodedReportIDs)
      .optional("endedWithCapture", comparison.endedWithCapture)
      .optional("idleAlternativeReportIDs", comparison.idleAlternativeReportIDs)
      .optional("coversAllTouchReports", comparison.coversAllTouchReports)
      .optional("uncoveredReportIDs", comparison.uncoveredReportIDs)
      .optional("singleContactCorrelatedReportIDs", comparison.singleContactCorrelatedReportIDs)
      .optional("guidedSingleContactReportIDs", comparison.guidedSingleContactReportIDs)
      .optional("reportIDsWithoutConfirmedRelease", comparison.reportIDsWithoutConfirmedRelease)
      .optional("selectedReportID", comparison.selectedReportID);
  // Moved out, since the comparison carries vectors of report IDs that need not be copied.
  return in.finish(std::move(comparison));
}

Expected<InputObservationSnapshot::HybridReport, JsonError> JsonDecoder<InputObservationSnapshot::HybridReport>::decode(
    const Json& value) {
  InputObservationSnapshot::HybridReport report;
  ObjectReader in(value);
  in.required("reportID", report.reportID)
      .required("completedFrames", report.completedFrames)
      .required("maximumActiveContacts", report.maximumActiveContacts)
      .optional("independentTouchVerified", report.independentTouchVerified)
      .optional("selectedForOutput", report.selectedForOutput);
  return in.finish(report);
}

Expected<InputObservationSnapshot, JsonError> JsonDecoder<InputObservationSnapshot>::decode(const Json& value) {
  InputObservationSnapshot snapshot;
  ObjectReader in(value);
  // reports uses decodeReports instead of the default decoder, because to_json writes it as a flat
  // alternating array rather than a map.
  in.required("sessionID", snapshot.sessionID)
      .required("inputEpoch", snapshot.inputEpoch)
      .required("staleInputRejected", snapshot.staleInputRejected)
      .required("independentTouchVerified", snapshot.independentTouchVerified)
      .required("usesWCHRawReports", snapshot.usesWCHRawReports)
      .optional("managerOpenStatus", snapshot.managerOpenStatus)
      .required("deviceOpenStatus", snapshot.deviceOpenStatus)
      .optional("mouseOpenStatus", snapshot.mouseOpenStatus)
      .required("mousePaired", snapshot.mousePaired)
      .required("valueCallbacks", snapshot.valueCallbacks)
      .required("reports", snapshot.reports, &decodeReports)
      .required("frames", snapshot.frames)
      .required("maximumObservedContacts", snapshot.maximumObservedContacts)
      .required("lastReportLength", snapshot.lastReportLength)
      .optional("lastError", snapshot.lastError)
      .optional("descriptorInputRoute", snapshot.descriptorInputRoute)
      .optional("descriptorComparison", snapshot.descriptorComparison)
      .optional("gestureOutputSubmissions", snapshot.gestureOutputSubmissions)
      .optional("recognizedTouchActions", snapshot.recognizedTouchActions)
      .optional("observedFrameOrigins", snapshot.observedFrameOrigins)
      .optional("fourFingerSwipeRecognized", snapshot.fourFingerSwipeRecognized)
      .optional("hybridReports", snapshot.hybridReports);
  // Moved like the comparison: the snapshot holds a map, strings and nested optionals.
  return in.finish(std::move(snapshot));
}

}  // namespace json

}  // namespace orvelo
