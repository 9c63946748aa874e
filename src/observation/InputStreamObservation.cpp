/*
 * Records what arrives from one touchscreen connection and answers questions about it. Reports,
 * frames, recognised gestures and scroll or zoom submissions each bump counters that saturate
 * rather than wrap. The point-based observeFrame reduces a frame to its tip-down contacts and
 * passes the count to the count-based overload, so both paths share one frame counter and one
 * contact maximum. independentTouchVerified combines a mode trial, the epoch's own verifier and
 * the hybrid report chosen by selectHybridInput; connectionStatus and the setup wizard's framing
 * questions build on it.
 */
#include "observation/InputStreamObservation.h"

#include <algorithm>
#include <utility>

#include "foundation/Saturating.h"

namespace orvelo {

std::shared_ptr<InputStreamObservation> InputStreamObservation::create(bool usesWCHRawReports,
                                                                       std::int32_t deviceOpenStatus, bool requireLift) {
  return std::make_shared<InputStreamObservation>(usesWCHRawReports, deviceOpenStatus, requireLift);
}

InputStreamObservation::InputStreamObservation(bool usesWCHRawReports, std::int32_t deviceOpenStatus, bool requireLift)
    : wchSource_(requireLift), usesWCHRawReports_(usesWCHRawReports), deviceOpenStatus_(deviceOpenStatus) {
  // wchSource_ takes requireLift in its initialiser while the element gate's wait is set here;
  // isAwaitingLift reads only one of the two, chosen by usesWCHRawReports_.
  reopenedElementGate_.waitingForLift = requireLift;
}

void InputStreamObservation::observeReport(std::uint32_t id, std::int64_t length) {
  // IDs above kMaxCountedReportID get no entry, yet their length still becomes lastReportLength_:
  // id 300 with 64 bytes leaves reports_ unchanged and sets the length to 64.
  if (id <= kMaxCountedReportID) {
    // A first sighting inserts 1 and later ones increment in place, so every stored count is at
    // least 1.
    auto [entry, inserted] = reports_.try_emplace(id, 1);
    if (!inserted) saturatingIncrement(entry->second);
  }
  lastReportLength_ = length;
}

void InputStreamObservation::observeFrame(std::span<const TouchPoint> points, bool verifyIndependence,
                                          std::optional<Origin> origin) {
  activeScratch_.clear();
  for (const auto& point : points) {
    if (point.tipSwitch) activeScratch_.push_back(point);
  }
  // The verifier gets every point, lifted ones included, while the distinct-contact peak looks
  // only at the active ones; without verifyIndependence only the count below is recorded.
  if (verifyIndependence) {
    independentVerifier_.observe(points);
    TouchPoint::updateCatalogPeak(distinctContactMaximum_, activeScratch_);
  }
  observeFrame(static_cast<std::int64_t>(activeScratch_.size()), origin);
}

void InputStreamObservation::observeFrame(std::int64_t contacts, std::optional<Origin> origin) {
  saturatingIncrement(frames_);
  maxContacts_ = std::max(maxContacts_, contacts);
  // A frame without an origin is still counted; observedFrameOrigins_ is created on the first
  // frame that carries one and stays absent until then.
  if (!origin) return;
  if (!observedFrameOrigins_) observedFrameOrigins_.emplace();
  observedFrameOrigins_->note(*origin, contacts > 0);
}

bool InputStreamObservation::noteRecognizedGesture(const GestureEvent& event) {
  using Kind = GestureEvent::Kind;
  auto& actions = recognizedTouchActions_;
  switch (event.kind()) {
    case Kind::tap:
      saturatingIncrement(actions.primaryTaps);
      return false;
    case Kind::doubleTap:
      saturatingIncrement(actions.doubleTapCompletions);
      return false;
    case Kind::objectClick: {
      // A click count beyond two (a triple click) is no tap or double tap of its own.
      const auto count = event.as<GestureEvent::ObjectClick>()->count;
      if (count == 1) saturatingIncrement(actions.primaryTaps);
      if (count == 2) saturatingIncrement(actions.doubleTapCompletions);
      return false;
    }
    case Kind::contextMenu:
      saturatingIncrement(actions.contextMenus);
      return false;
    case Kind::twoFingerTap:
      saturatingIncrement(actions.twoFingerSecondaryTaps);
      return false;
    case Kind::dragBegan:
    case Kind::selectionDragBegan:
    case Kind::threeFingerDragBegan:
      saturatingIncrement(actions.dragStarts);
      return false;
    case Kind::fourFingerSwipeUp:
    case Kind::fourFingerSwipeDown:
    case Kind::fourFingerSwipeLeft:
    case Kind::fourFingerSwipeRight:
      // All four directions share one flag: up then left returns true, then false, until
      // fourFingerSwipeRecognized_ is cleared.
      if (fourFingerSwipeRecognized_) return false;
      fourFingerSwipeRecognized_ = true;
      return true;
    case Kind::mouseMove:
    case Kind::dragChanged:
    case Kind::dragEnded:
    case Kind::scrollBegan:
    case Kind::scrollChanged:
    case Kind::scrollEnded:
    case Kind::scrollCancelled:
    case Kind::magnifyBegan:
    case Kind::magnifyChanged:
    case Kind::magnifyEnded:
    case Kind::rotateBegan:
    case Kind::rotateChanged:
    case Kind::rotateEnded:
    case Kind::threeFingerDragChanged:
    case Kind::threeFingerDragEnded:
    case Kind::strokeRecognized:
    case Kind::twoFingerSwipeLeft:
    case Kind::twoFingerSwipeRight:
    case Kind::threeFingerSwipeLeft:
    case Kind::threeFingerSwipeRight:
    case Kind::threeFingerSwipeUp:
    case Kind::threeFingerSwipeDown:
    case Kind::edgeSwipeFromLeft:
    case Kind::edgeSwipeFromRight:
      return false;
  }
  // Every kind is listed above, so this is reached only by a value outside the enumeration.
  return false;
}

bool InputStreamObservation::noteGestureOutput(TouchGestureOutput output) {
  std::uint64_t* counter = nullptr;
  switch (output) {
    case TouchGestureOutput::scroll:
      counter = &gestureOutputSubmissions_.scrollUpdates;
      break;
    case TouchGestureOutput::zoom:
      counter = &gestureOutputSubmissions_.zoomUpdates;
      break;
  }
  // Read before incrementing, so only the update that finds the counter at zero returns true.
  const bool first = *counter == 0;
  saturatingIncrement(*counter);
  return first;
}

void InputStreamObservation::selectHybridInput(HybridTouchObservation observation, std::uint32_t reportID,
                                               std::uint64_t after) {
  // insert_or_assign replaces any observation already stored for reportID; selected refers to the
  // copy held in the map.
  const auto& selected = hybridObservations_.insert_or_assign(reportID, std::move(observation)).first->second;
  activeHybridReportID_ = reportID;
  // verifiedReleaseTimestamp() is absent while a frame is being assembled.
  if (selected.verifiedReleaseTimestamp() == after && selected.verifier().verified()) {
    // Assigns the larger of 2 and the selected report's catalogue peak, replacing the previous
    // maximum: a peak of 1 gives 2, a peak of 4 gives 4.
    distinctContactMaximum_ = std::max<std::int64_t>(2, selected.distinctCatalogPeak());
  }
}

bool InputStreamObservation::independentTouchVerified() const {
  // A mode trial or the epoch's own verifier decides alone; the active hybrid report is consulted
  // only after both fail, and an ID missing from the map counts as unverified.
  if (modeTrialVerified_ || independentVerifier_.verified()) return true;
  if (!activeHybridReportID_) return false;
  const auto found = hybridObservations_.find(*activeHybridReportID_);
  return found != hybridObservations_.end() && found->second.verifier().verified();
}

TouchConnectionState InputStreamObservation::connectionStatus() const {
  // Lift waits outrank all evidence: on WCH input a finished wait falls through, while a waiting
  // element gate returns readyForTouch once a lift timestamp exists and never reaches the checks
  // below.
  if (usesWCHRawReports_) {
    if (wchSource_.isWaitingForLift()) return TouchConnectionState::awaitingLift;
  } else if (reopenedElementGate_.waitingForLift) {
    return reopenedElementGate_.liftTimestamp ? TouchConnectionState::readyForTouch : TouchConnectionState::awaitingLift;
  }
  if (independentTouchVerified()) return TouchConnectionState::independentTouch;
  // Without a proof the peak decides: maxContacts_ of 3 gives multipleContacts, 1 gives
  // basicTouch, 0 gives awaitingTouch.
  if (maxContacts_ >= 2) return TouchConnectionState::multipleContacts;
  if (maxContacts_ == 1) return TouchConnectionState::basicTouch;
  return TouchConnectionState::awaitingTouch;
}

namespace {

bool hasEntries(const std::optional<std::vector<std::uint32_t>>& ids) { return ids && !ids->empty(); }

bool sawUnreleasedInput(const DescriptorInputRoute& route) {
  return route.sawActiveOrInvalidReport() && !route.lastRawAllUp();
}

}  // namespace

bool InputStreamObservation::hasCompetingDescriptorInput() const {
  // Any one reason suffices: a selected hybrid report, a route that is active, recovering,
  // verified or holding unreleased input, an open window with routes, an unreleased comparison
  // route, a verdict with evidence, or an observing route able to replace elements.
  if (activeHybridReportID_) return true;
  const auto* route = descriptorInputRoute_.get();
  if (route != nullptr) {
    const auto state = route->state();
    if (state == DescriptorRouteState::descriptorActive || state == DescriptorRouteState::recovering) return true;
    if (route->verifier().verified() || route->verifiedAtReportLimit() || sawUnreleasedInput(*route)) return true;
  }
  if (descriptorComparisonDeadline_ && !descriptorComparisons_.empty()) return true;
  for (const auto& [id, comparison] : descriptorComparisons_) {
    if (sawUnreleasedInput(*comparison)) return true;
  }
  if (descriptorComparisonResult_) {
    const auto& result = *descriptorComparisonResult_;
    if (!result.verifiedReportIDs.empty() || hasEntries(result.guidedSingleContactReportIDs) ||
        hasEntries(result.reportIDsWithoutConfirmedRelease)) {
      return true;
    }
  }
  return route != nullptr && route->canTryReplacingElements() && route->state() == DescriptorRouteState::observing;
}

bool InputStreamObservation::hasUnselectedTouchEvidence() const {
  if (descriptorComparisonResult_) {
    const auto& result = *descriptorComparisonResult_;
    // A verdict that selected a report ends the check with false, even if the parser comparison
    // verified strategies.
    if (result.selectedReportID) return false;
    if (!result.verifiedReportIDs.empty() || hasEntries(result.guidedSingleContactReportIDs)) return true;
  }
  const auto comparison = parserComparisonSnapshot();
  return comparison && !comparison->verifiedStrategies.empty();
}

std::optional<HIDReportParser::FlushConfig> InputStreamObservation::guidedElementFramingCandidate() const {
  if (isAwaitingLift() || independentTouchVerified() || maxContacts_ > 2 || hasCompetingDescriptorInput() ||
      !parserComparison_) {
    return std::nullopt;
  }
  return parserComparison_->idleAlternative();
}

bool InputStreamObservation::canRetryReportedElementFraming() const {
  if (isAwaitingLift() || independentTouchVerified() || maxContacts_ > 2 || hasCompetingDescriptorInput()) return false;
  // Also requires that the last frame with an active contact came from the element interpreter;
  // with no origins record this fails as well.
  if (!observedFrameOrigins_ || observedFrameOrigins_->lastActiveContactOrigin != Origin::elementInterpreter) {
    return false;
  }
  return parserComparison_ && parserComparison_->hasConfirmedIdle();
}

std::optional<ParserComparisonSnapshot> InputStreamObservation::parserComparisonSnapshot() const {
  // The raw comparison wins; otherwise a finished element result, else a pending view that is
  // observing once a deadline is set and waitingForTouch before.
  if (rawParserComparison_) return rawParserComparison_->snapshot();
  if (!parserComparison_) return std::nullopt;
  if (parserComparison_->result()) return parserComparison_->result();
  ParserComparisonSnapshot pending;
  pending.state = parserComparison_->deadline() ? ParserComparisonSnapshot::State::observing
                                                : ParserComparisonSnapshot::State::waitingForTouch;
  pending.strategies = parserComparison_->strategies();
  return pending;
}

}  // namespace orvelo
