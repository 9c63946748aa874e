// The row rules of the connection status list.

#include "connection/TouchConnectionStatus.h"

namespace orvelo {

std::optional<TouchConnectionStatus::OutputRoute> TouchConnectionStatus::routeFromCapture(
    const std::optional<TouchCaptureLease>& lease, std::optional<CaptureReleaseReason> lastReleaseReason) {
  // A lease decides alone, whatever release reason is remembered: a lease whose route-loss
  // deadline is set gives waitingForDisplay, any other lease gives routed.
  if (lease) return lease->routeLossDeadline ? OutputRoute::waitingForDisplay : OutputRoute::routed;
  if (!lastReleaseReason) return std::nullopt;
  using R = CaptureReleaseReason;
  switch (*lastReleaseReason) {
    case R::targetUnavailable:
      return OutputRoute::releasedAfterDisplayLoss;
    case R::descriptorAlternativeBecameActive:
    case R::hybridFrameInterrupted:
      return OutputRoute::releasedAfterInputChange;
    // These six reasons give no route, so the row shows neither released route for them.
    case R::noUsableInput:
    case R::descriptorNeedsWakeVerification:
    case R::modeCouldNotBeRevalidated:
    case R::descriptorRecoveryTimedOut:
    case R::modeTrialInconclusive:
    case R::modeWriteUnconfirmed:
      return std::nullopt;
  }
  return std::nullopt;
}

TouchConnectionStatus TouchConnectionStatus::row(const Facts& facts) {
  TouchConnectionStatus status;
  writeRow(facts, status);
  return status;
}

// Every field is written on each call, so a reused row carries nothing over from the facts it last
// showed.
void TouchConnectionStatus::writeRow(const Facts& facts, TouchConnectionStatus& status) {
  status.id = facts.attachmentID;

  // The trial outranks everything the input says: its output is not the user's yet.
  if (facts.automaticModeTrial || facts.modeTrialOutput.releasePending) {
    status.state = State::checkingTouchMode;
  } else if (facts.modeTrialOutput.waitingForLift) {
    // Lift is awaited only when no trial runs and no trial release is pending; then a connection's
    // own status outranks passive watching, which outranks a released capture.
    status.state = State::awaitingLift;
  } else if (facts.connection) {
    status.state = facts.connection->inputStatus;
  } else if (facts.watchedPassively) {
    status.state = State::observing;
  } else if (facts.captureReleased) {
    status.state = State::released;
  } else {
    status.state = State::detected;
  }

  status.modeRecoveryPending = facts.modeRecoveryPending;
  // Waiting before capture outranks the lease: it gives waitingForDisplay even when no lease
  // exists.
  status.outputRoute = facts.waitingForDisplayBeforeCapture
                           ? std::optional(OutputRoute::waitingForDisplay)
                           : routeFromCapture(facts.captureLease, facts.lastReleaseReason);

  // Cleared first, so a row that lost its connection shows no counters from before.
  status.scrollSubmitted = false;
  status.zoomSubmitted = false;
  status.maximumObservedContacts.reset();
  status.singleTrackingVerified = false;
  status.fourFingerSwipeRecognized = false;
  if (const auto& connection = facts.connection) {
    // Assigned into the string already there, which keeps its storage.
    if (status.name) {
      status.name->assign(connection->name);
    } else {
      status.name.emplace(connection->name);
    }
    status.scrollSubmitted = connection->scrollUpdates != 0;
    status.zoomSubmitted = connection->zoomUpdates != 0;
    // Kept only in contact states: with state awaitingTouch, or checkingTouchMode from a trial, a
    // maximum of 3 still gives none.
    if (hasObservedContact(status.state)) status.maximumObservedContacts = connection->maximumContacts;
    status.singleTrackingVerified = connection->singleTrackingVerified;
    status.fourFingerSwipeRecognized = connection->fourFingerSwipeRecognized;
  } else {
    status.name.reset();
  }

  status.readFailure = facts.readFailure;
  // Needs an actual lease in its route-loss grace; waitingForDisplayBeforeCapture alone gives the
  // same route but never readiness.
  status.readyForDisplaySelection =
      facts.captureLease && facts.captureLease->routeLossDeadline && facts.hasVerifiedIdleInput;
}

}  // namespace orvelo
