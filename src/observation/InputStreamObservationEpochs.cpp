// Input epochs of a connection and the restarts of its comparisons.

#include <utility>

#include "observation/InputStreamObservation.h"

namespace orvelo {

void InputStreamObservation::beginInputEpoch(std::uint64_t at, EpochStart how) {
  inputEpoch_.begin(at);

  // Hybrid assembly starts over on the same report IDs; nothing is selected for output.
  activeHybridReportID_.reset();
  for (auto& [id, observation] : hybridObservations_) observation = observation.restarted();

  wchSource_.beginInputEpoch(how.requireNewLift);

  auto& gate = reopenedElementGate_;
  // After a wake the tips the controller reported down are still down: keep them, so the gate
  // waits for their lift instead of treating their next release as unpaired.
  if (!how.restartingAfterWake) gate.pressedTips.clear();
  gate.waitingForLift = gate.waitingForLift || how.requireNewLift || !gate.pressedTips.empty();
  gate.liftTimestamp.reset();
  gate.lastTimestamp = 0;

  independentVerifier_ = IndependentTouchVerifier();
  singleTouchTracking_ = SingleTouchTrackingVerifier();
  modeTrialVerified_ = false;
  gestureOutputSubmissions_ = {};
  recognizedTouchActions_ = {};
  observedFrameOrigins_.reset();
  fourFingerSwipeRecognized_ = false;

  if (how.confirmedAllUp) armIndependentTouchFromConfirmedIdle();

  if (how.restartingGuidedObservation) {
    if (descriptorInputRoute_) descriptorInputRoute_->restartPendingObservation();
    renewParserComparisons();
    beginGuidedParserComparison();
  } else if (how.restartingAfterWake) {
    restartPendingParserComparisons();
  } else {
    auto retained = how.retainingDescriptorComparison ? descriptorComparisonResult_ : std::nullopt;
    discardParserComparisons();
    descriptorComparisonResult_ = std::move(retained);
  }

  valueCallbacks_ = 0;
  frames_ = 0;
  lastReportLength_ = 0;
  maxContacts_ = 0;
  distinctContactMaximum_ = 0;
  reports_.clear();
  lastError_.reset();
}

void InputStreamObservation::armIndependentTouchFromConfirmedIdle() {
  independentVerifier_.observe(std::span<const TouchPoint>());
}

void InputStreamObservation::discardParserComparisons() {
  parserComparison_.reset();
  rawParserComparison_.reset();
  if (descriptorInputRoute_) descriptorInputRoute_->cancelObservation();
  descriptorComparisons_.clear();
  descriptorComparisonDecoders_.clear();
  descriptorComparisonDeadline_.reset();
  descriptorComparisonWaitingForDisplay_ = false;
  descriptorComparisonCoversAllTouchReports_.reset();
  uncoveredDescriptorReportIDs_.reset();
  descriptorComparisonDecodedIDs_.clear();
  descriptorComparisonResult_.reset();
}

void InputStreamObservation::renewParserComparisons() {
  // A comparison that cannot be rebuilt is dropped; the epoch start still completes.
  if (parserComparison_) parserComparison_ = parserComparison_->restarted();
  if (rawParserComparison_) rawParserComparison_ = rawParserComparison_->restarted();
}

void InputStreamObservation::restartPendingParserComparisons() {
  renewParserComparisons();
  if (descriptorInputRoute_) {
    descriptorInputRoute_->restartPendingObservation();
    const auto state = descriptorInputRoute_->state();
    // The descriptor reports are the input: their comparison is decided and stays.
    if (state == DescriptorRouteState::descriptorActive || state == DescriptorRouteState::recovering) return;
  }
  descriptorComparisonResult_.reset();
  if (descriptorComparisonDecoders_.empty()) return;
  descriptorComparisonDeadline_.reset();
  descriptorComparisonWaitingForDisplay_ = false;
  descriptorComparisonDecodedIDs_.clear();
  // Passed as copies: configuring stores the decoders and coverage values again.
  configureDescriptorComparisons(descriptorComparisonDecoders_, descriptorComparisonCoversAllTouchReports_,
                                 uncoveredDescriptorReportIDs_);
}

void InputStreamObservation::beginGuidedParserComparison() {
  std::vector<DescriptorTouchReport> decoders = descriptorComparisonDecoders_;
  if (descriptorInputRoute_) {
    auto& route = *descriptorInputRoute_;
    const auto state = route.state();
    if (state == DescriptorRouteState::descriptorActive || state == DescriptorRouteState::recovering) return;
    route.resetGuidedSingleObservation();
    route.setObservesGuidedSingle(true);
    if (decoders.empty() && (state == DescriptorRouteState::waitingForTouch || state == DescriptorRouteState::observing)) {
      decoders.push_back(route.decoder());
    }
  }
  descriptorComparisonDeadline_.reset();
  descriptorComparisonWaitingForDisplay_ = false;
  descriptorComparisonDecodedIDs_.clear();
  descriptorComparisonResult_.reset();
  configureDescriptorComparisons(std::move(decoders), descriptorComparisonCoversAllTouchReports_,
                                 uncoveredDescriptorReportIDs_);
  for (auto& [id, route] : descriptorComparisons_) {
    route->resetGuidedSingleObservation();
    route->setObservesGuidedSingle(true);
  }
}

}  // namespace orvelo
