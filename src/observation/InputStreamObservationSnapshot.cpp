// The snapshot of a connection's input and its diagnostic lines.

#include <algorithm>

#include "foundation/AsciiText.h"
#include "observation/InputStreamObservation.h"

namespace orvelo {

namespace {

// Copies any iterable of IDs into a vector and sorts it, so the output is ascending whatever the
// source order.
template <class Set>
std::vector<std::uint32_t> ascending(const Set& ids) {
  std::vector<std::uint32_t> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Mostly copies the counters as they stand. The descriptor comparison is the stored verdict if one
// exists; otherwise it is an in-progress view built when routes exist or a non-empty uncovered
// list is configured; otherwise it is left unset. Hybrid reports are listed only when any exist.
InputObservationSnapshot InputStreamObservation::snapshot(std::optional<std::int32_t> managerOpenStatus) const {
  InputObservationSnapshot s;
  s.sessionID = sessionID_;
  s.inputEpoch = inputEpoch_.generation();
  s.staleInputRejected = inputEpoch_.rejected();
  s.independentTouchVerified = independentTouchVerified();
  s.usesWCHRawReports = usesWCHRawReports_;
  s.managerOpenStatus = managerOpenStatus;
  s.deviceOpenStatus = deviceOpenStatus_;
  s.mouseOpenStatus = mouseOpenStatus_;
  s.mousePaired = mousePaired_;
  s.valueCallbacks = valueCallbacks_;
  s.reports = reports_;
  s.frames = frames_;
  s.maximumObservedContacts = maxContacts_;
  s.lastReportLength = lastReportLength_;
  s.lastError = lastError_;

  if (descriptorInputRoute_) s.descriptorInputRoute = descriptorInputRoute_->state();

  // A finished verdict takes precedence over live routes.
  if (descriptorComparisonResult_) {
    s.descriptorComparison = descriptorComparisonResult_;
  } else if (!descriptorComparisons_.empty() ||
             (uncoveredDescriptorReportIDs_ && !uncoveredDescriptorReportIDs_->empty())) {
    // A comparison still running (or only configured coverage): shown as in progress.
    DescriptorComparison view;
    // The deadline is set by startDescriptorComparisonWindow or by the display deferral. Before
    // either, the view reports waitingForTouch. The in-progress view never fills verified or
    // selected IDs.
    view.state = descriptorComparisonDeadline_ ? DescriptorComparison::State::observing
                                               : DescriptorComparison::State::waitingForTouch;
    std::vector<std::uint32_t> candidates;
    // The route map is keyed by report ID, so candidates come out ascending without sorting.
    for (const auto& [id, route] : descriptorComparisons_) candidates.push_back(id);
    view.candidateReportIDs = std::move(candidates);
    view.decodedReportIDs = ascending(descriptorComparisonDecodedIDs_);
    view.coversAllTouchReports = descriptorComparisonCoversAllTouchReports_;
    if (uncoveredDescriptorReportIDs_) view.uncoveredReportIDs = ascending(*uncoveredDescriptorReportIDs_);
    s.descriptorComparison = std::move(view);
  }

  s.gestureOutputSubmissions = gestureOutputSubmissions_;
  s.recognizedTouchActions = recognizedTouchActions_;
  s.observedFrameOrigins = observedFrameOrigins_;
  // Set only when true, so an unrecognized swipe leaves the field at its default.
  if (fourFingerSwipeRecognized_) s.fourFingerSwipeRecognized = true;

  if (!hybridObservations_.empty()) {
    std::vector<InputObservationSnapshot::HybridReport> hybrid;
    for (const auto& [id, observation] : hybridObservations_) {
      InputObservationSnapshot::HybridReport report;
      report.reportID = id;
      report.completedFrames = observation.completedFrames();
      report.maximumActiveContacts = observation.maximumActiveContacts();
      report.independentTouchVerified = observation.verifier().verified();
      // An empty activeHybridReportID_ (as after an epoch start) compares unequal to every ID, so
      // no report is marked selected.
      report.selectedForOutput = activeHybridReportID_ == id;
      hybrid.push_back(report);
    }
    s.hybridReports = std::move(hybrid);
  }
  return s;
}

// Builds at most ten lines, which the reserve matches: nine are always present and the
// frame-origin summary is added only when origins were recorded.
std::vector<std::string> InputStreamObservation::lines() const {
  std::vector<std::string> out;
  out.reserve(10);
  out.push_back(std::string("Input path: ") + (usesWCHRawReports_ ? "WCH descriptor-matched raw reports"
                                                                   : "Generic HID elements or descriptor reports"));
  out.push_back("Descriptor input route: " +
                std::string(descriptorInputRoute_ ? toString(descriptorInputRoute_->state()) : "not applicable"));
  out.push_back(std::string("WCH mouse interface paired: ") + (mousePaired_ ? "true" : "false") +
                "; open result: " + (mouseOpenStatus_ ? ascii::statusCodeText(*mouseOpenStatus_) : "not attempted"));
  out.push_back("Device open result: " + ascii::statusCodeText(deviceOpenStatus_));
  out.push_back("Element callbacks received: " + std::to_string(valueCallbacks_));
  std::string reports;
  // Joins the per-ID counts in reports_ iteration order, e.g. "ID 2=15, ID 3=4"; an empty map
  // prints "none".
  for (const auto& [id, count] : reports_) {
    if (!reports.empty()) reports += ", ";
    reports += "ID " + std::to_string(id) + "=" + std::to_string(count);
  }
  out.push_back("Raw reports received: " + (reports.empty() ? std::string("none") : reports));
  out.push_back("Last raw report length: " + std::to_string(lastReportLength_));
  out.push_back("Parsed frames: " + std::to_string(frames_) +
                "; maximum simultaneous contacts: " + std::to_string(maxContacts_));
  // Prints "none" when no error is stored.
  out.push_back("Last input error: " + lastError_.value_or("none"));
  if (observedFrameOrigins_) out.push_back(observedFrameOrigins_->summary());
  return out;
}

}  // namespace orvelo
