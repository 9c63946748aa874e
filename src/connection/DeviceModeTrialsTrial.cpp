// Mode history, trials: ending an attachment's automatic mode trial, and carrying an adaptation
// trial's progress into the attachment's candidate sequence. A trial that no longer fits the
// sequence's phase or attempt changes nothing; one whose attachment scope changed under it stops
// the sequence, since nothing it proves would belong to the plan that was written.

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"

namespace orvelo {

void DeviceModeTrials::clearAutomaticModeTrial(DiscoveredTouchscreen& record) {
  if (record.automaticModeExpiry) record.automaticModeExpiry->cancel();
  record.automaticModeExpiry.reset();
  record.automaticModeInputBaseline.reset();
  if (!record.automaticModeTrial) return;
  record.automaticModeTrial.reset();
  layer_.notifyCaptureStateDidChange();
}

void DeviceModeTrials::recordModeTrial(const AdaptationTrial& trial, DiscoveredTouchscreen& endpoint,
                                       const ModeCandidateSequence::Attempt& attempt) {
  if (!endpoint.modeSequence) return;
  auto& sequence = *endpoint.modeSequence;
  using Phase = ModeCandidateSequence::Phase;
  const bool verified = trial.state() == AdaptationTrial::State::verifiedForSession;

  const Phase phase = sequence.phase();
  switch (phase) {
    case Phase::awaitingSubmission:
      break;
    case Phase::observing:
      // The same trial reporting again without a proof has nothing new to say.
      if (trial.token() == sequence.observationToken() && !verified) return;
      break;
    case Phase::ready:
    case Phase::awaitingRestoration:
    case Phase::awaitingUserDecision:
    case Phase::verified:
    case Phase::observed:
    case Phase::exhausted:
    case Phase::stopped:
      return;
  }

  const auto scope = modeSequenceScope(endpoint);
  if (!scope || *scope != attempt.scope) {
    sequence.invalidate();
    return;
  }

  if (phase == Phase::awaitingSubmission) {
    // The sequence ignores an attempt that is not its current one.
    sequence.recordSubmission(attempt, trial.token());
  } else if (sequence.observationToken() && trial.token() && *trial.token() != *sequence.observationToken()) {
    sequence.resumed(attempt, *sequence.observationToken(), *trial.token());
  }

  if (!verified) return;
  if (const auto connection = layer_.state_->connectedDevices.find(endpoint.device->key());
      connection != layer_.state_->connectedDevices.end() && connection->second.inputObservation) {
    sequence.recordInput(connection->second.inputObservation->snapshot(std::nullopt), attempt);
  }
  const auto readback = FeatureReportProbe::readReport(*endpoint.device, attempt.plan.candidate.reportID);
  sequence.verified(attempt, trial, readback);
}

}  // namespace orvelo
