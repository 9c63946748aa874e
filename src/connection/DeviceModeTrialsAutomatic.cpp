// The automatic Device Mode trial of one attachment, without the user: whether a trial may start
// now, the write through the activation runtime, the observation window with its expiry, and the
// proof (two independent contacts plus a matching read-back) that makes the mode verified for this
// connection. Stale callbacks are recognised by record identity and the trial token; frames of an
// older input session by the epoch generation in the token. Main thread only.

#include <algorithm>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"

namespace orvelo {

namespace {

// Each reason below is logged by submitAutomaticMode just before it returns, so a skipped trial
// leaves no trial, baseline or expiry on the record.
constexpr const char* kNoCandidate = "Touch mode trial skipped: no eligible candidate for this attachment";
constexpr const char* kNoTime =
    "Touch mode trial skipped: display mapping unavailable or insufficient time before capture expires";
constexpr const char* kActive = "Touch mode trial skipped: active touch or a manual setup operation";
constexpr const char* kEvidence =
    "Touch mode trial skipped: multi-contact evidence or a descriptor input route already available";

}  // namespace

// The gates run in a fixed order. The first checks return silently: capture not allowed,
// diagnostics mode, a record that is no longer the attachment for this key, no input observation,
// or a blocked automatic retry. Later gates log one reason each. Only after the candidate write is
// submitted does the record get a trial, a baseline and an expiry.
void DeviceModeTrials::submitAutomaticMode(DiscoveredTouchscreen& record, HIDDeviceKey key, bool confirmedAllUp) {
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return;
  const auto shared = layer_.attachment(key);
  // Record identity: a record replaced under the same key fails this check, so work started for
  // the old record stops here.
  if (!shared || shared.get() != &record) return;
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return;
  const std::shared_ptr<InputStreamObservation> observation = found->second.inputObservation;
  if (record.modeAutomaticRetryBlocked) return;
  // At most one automatic write per attachment. A record with no selected plan is treated the same
  // way.
  if (record.recovery.modeWriteAttempted || !record.modePlan) {
    layer_.logger_.info(kNoCandidate);
    return;
  }

  const double now = layer_.ports_.clock->uptime();
  const auto& lease = record.captureLease;
  // Unless guided input is active or the lease is already verified, the lease must outlast
  // settling plus the observation window. For example, with 3 s left and settling plus window also
  // summing to 3 s, the trial is skipped, because the test is <=.
  if (!lease || lease->routeLossDeadline ||
      (!lease->guidedInputActive && !lease->verified &&
       lease->deadline - now <= AdaptationTrial::settlingDuration + AdaptationTrial::kObservationWindow)) {
    layer_.logger_.info(kNoTime);
    return;
  }

  // Which gate reports a pending lift depends on the source: the WCH raw-report source or the
  // reopened element gate.
  const bool liftPending = observation->usesWCHRawReports() ? observation->wchSource().isWaitingForLift()
                                                            : observation->reopenedElementGate().waitingForLift;
  const auto d = layer_.delegate();
  // A missing delegate does not block the trial. Only a delegate that refuses input-source
  // selection does.
  if (layer_.hasCapturedTouch(key) || liftPending || layer_.isSetupCheckTarget(key) ||
      (d && !d->deviceConnectionCanSelectInputSource(layer_))) {
    layer_.logger_.info(kActive);
    return;
  }

  const bool hybridVerified = std::any_of(observation->hybridObservations().begin(),
                                          observation->hybridObservations().end(),
                                          [](const auto& entry) { return entry.second.verifier().verified(); });
  // Input that already shows more than one contact, or a verified hybrid or descriptor route,
  // makes a mode write unnecessary.
  if (observation->hasCompetingDescriptorInput() || layer_.inputRoutes_->verifiedHybridRelease(key) || hybridVerified ||
      observation->maxContacts() > 1) {
    layer_.logger_.info(kEvidence);
    return;
  }

  const auto& candidate = record.modePlan->candidate;
  // The wire report is the report ID byte followed by the payload. For example, ID 3 with payload
  // {2, 0} gives {3, 2, 0}.
  std::vector<std::uint8_t> report;
  report.reserve(candidate.payload.size() + 1);
  report.push_back(candidate.reportID);
  report.insert(report.end(), candidate.payload.begin(), candidate.payload.end());
  const auto result = layer_.runtime().write(key, report);
  // A failed submission returns before any trial state is stored on the record.
  if (!result.isSubmitted()) {
    layer_.logger_.info("Automatic touch mode trial could not submit its candidate");
    return;
  }

  // The write opened a new input epoch: the trial belongs to it.
  AdaptationTrial trial;
  // The token carries the epoch generation read after the write. Frames of the earlier epoch then
  // fail the generation check in observeAutomaticMode. A null token means no trial is kept.
  const auto token = trial.begin(observation->inputEpoch().generation(), now);
  if (!token) return;
  trial.startObserving(now, AdaptationTrial::settlingDuration, false, confirmedAllUp);
  // If startObserving did not reach the observing state, the trial is dropped and the record keeps
  // no trial.
  if (trial.state() != AdaptationTrial::State::observing) return;

  record.automaticModeTrial = trial;
  if (record.modeSequenceAttempt) recordModeTrial(trial, record, *record.modeSequenceAttempt);
  // The baseline is taken after the write, from the new epoch's observation.
  record.automaticModeInputBaseline = observation->snapshot(std::nullopt);
  layer_.logger_.info("Automatic touch mode trial is observing input");

  // The token is copied into the closure, so the expiry compares against this trial's token rather
  // than whatever trial the record holds when it fires.
  const AdaptationTrial::Token captured = *token;
  // A replaced item is released, not cancelled: its token no longer matches when it runs.
  record.automaticModeExpiry = layer_.postAfterIfStillCurrent(
      std::max(0.0, trial.deadline() - now),
      [key, captured](const auto& layer, const auto& held) {
        layer->modeTrials_->expireAutomaticMode(held, key, captured);
      },
      shared);
  if (d) d->deviceConnectionCaptureStateDidChange(layer_);
}

// Returns true only when the trial reaches verifiedForSession, an applied plan exists, and the
// device read-back equals the plan's updated wire report. Every other path, including still
// observing, returns false.
bool DeviceModeTrials::observeAutomaticMode(DiscoveredTouchscreen& record, const ConnectedDevice& connection,
                                            HIDDeviceKey key, const TouchFrame& points, double at) {
  if (!record.captureLease || record.captureLease->routeLossDeadline) return false;
  if (!record.automaticModeTrial || !record.automaticModeTrial->token()) return false;
  auto& trial = *record.automaticModeTrial;
  const AdaptationTrial::Token token = *trial.token();
  // Frames from an older input session are ignored, because the token's deviceSession must equal
  // the current epoch generation.
  if (!connection.inputObservation || connection.inputObservation->inputEpoch().generation() != token.deviceSession) {
    return false;
  }
  if (trial.state() != AdaptationTrial::State::observing) return false;
  trial.observe(points, token, at);
  if (trial.state() != AdaptationTrial::State::verifiedForSession || !record.appliedModePlan) return false;

  const FeatureModePlan plan = *record.appliedModePlan;
  const auto readback = FeatureReportProbe::readReport(*connection.device, plan.candidate.reportID);
  // On a failed or mismatching read-back, the inconclusive finish is posted rather than run here.
  // The posted closure re-checks attachment identity and token, so a replaced record or a newer
  // trial is left alone.
  if (!readback || *readback != plan.updatedWireReport) {
    layer_.postIfStillCurrent(
        [key, token](const auto& layer, const auto& held) {
          if (layer->attachment(key) != held) return;
          if (!held->automaticModeTrial || held->automaticModeTrial->token() != token) return;
          layer->modeTrials_->finishInconclusiveMode(*held, key);
        },
        std::weak_ptr<DiscoveredTouchscreen>(layer_.attachment(key)));
    return false;
  }

  // The trial is cleared before noteVerifiedMode runs. noteVerifiedMode is the last step.
  if (record.modeSequenceAttempt) recordModeTrial(trial, record, *record.modeSequenceAttempt);
  connection.inputObservation->setModeTrialVerified(true);
  layer_.runtime().noteIndependentTouch(key);
  clearAutomaticModeTrial(record);
  layer_.runtime().appendLog(key, "Device Mode readback and independent touch verified for this connection");
  layer_.logger_.info("Automatic touch mode trial verified independent contacts and mode readback");
  noteVerifiedMode(record, key);
  return true;
}

// Runs from the posted expiry. It ignores a replaced attachment, another trial's token, or a trial
// already verified.
void DeviceModeTrials::expireAutomaticMode(const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey key,
                                           const AdaptationTrial::Token& token) {
  if (layer_.attachment(key) != record) return;
  auto& r = *record;
  if (!r.automaticModeTrial || r.automaticModeTrial->token() != token) return;
  if (r.automaticModeTrial->state() == AdaptationTrial::State::verifiedForSession) return;

  const auto found = layer_.state_->connectedDevices.find(key);
  if (r.appliedModePlan && found != layer_.state_->connectedDevices.end() && found->second.inputObservation) {
    const ConnectedDevice& connection = found->second;
    auto& observation = *connection.inputObservation;
    const FeatureModePlan& plan = *r.appliedModePlan;
    const double now = layer_.ports_.clock->uptime();
    const auto& lease = r.captureLease;
    // The lease stays usable if guided input is active, the lease is verified, or its deadline has
    // not passed, and only while no route-loss deadline is set.
    const bool leaseUsable = lease && !lease->routeLossDeadline &&
                             (lease->guidedInputActive || lease->verified || now < lease->deadline);
    // All four must hold to keep the written mode. Otherwise, as with a missing applied plan or
    // connection, the trial ends inconclusive.
    const bool keep =
        observation.inputEpoch().generation() == token.deviceSession &&
        plan.canWaitForNaturalTouch(observation.maxContacts(), hasPriorScopedModeSuccess(r)) && leaseUsable &&
        FeatureReportProbe::readReport(*connection.device, plan.candidate.reportID) == plan.updatedWireReport;
    if (keep) {
      // A kept mode marks the lease verified and cancels its pending expiry, so the lease no
      // longer times out.
      r.captureLease->verified = true;
      if (r.leaseExpiry) r.leaseExpiry->cancel();
      r.leaseExpiry.reset();
      layer_.runtime().appendLog(key, "Matching scoped mode retained after readback; independent touch still unverified");
      layer_.logger_.info("Matching scoped mode retained for natural touch");
      // With no contact down and a confirmed idle boundary, an empty frame is fed to the
      // independent verifier before the trial is cleared.
      if (!r.contactDown && r.automaticModeTrial->hasConfirmedIdleBoundary) {
        observation.independentVerifier().observe(std::span<const TouchPoint>{});
      }
      clearAutomaticModeTrial(r);
      return;
    }
  }
  finishInconclusiveMode(r, key);
}

}  // namespace orvelo
