// Touch frame delivery: the one funnel every decoder of a captured touchscreen hands its frames
// to, and the small members around it (evidence notes from the coordinator, the verified-idle
// query, the input reset and the discard of pending adaptation). Main thread only.
//
// Every admitted frame counts as evidence; it reaches the delegate only while no automatic Device
// Mode trial owns the touchscreen, after the first all-up frame that follows a trial, and never
// in the diagnostics aggregate mode.

#include <algorithm>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

namespace {

using Origin = ObservedFrameOrigins::Origin;

// A frame decoded from raw reports counts as raw idle evidence only while its report is being
// handled (the report path marks the epoch); element frames are always parsed evidence.
void observeIdleEvidence(DiscoveredTouchscreen& record, const TouchFrame& active, Origin origin, const Uuid& epoch) {
  // The caller has already checked that serialModeIdle holds a value; this line dereferences it
  // without a check.
  auto& idle = *record.serialModeIdle;
  switch (origin) {
    case Origin::descriptorReport:
    case Origin::hybridReport:
    case Origin::wchDigitizerReport:
      // Frames from descriptor, hybrid and digitizer reports count as raw only when the report
      // path has marked this same epoch; otherwise they count as parsed evidence.
      if (record.serialRawFrameEpoch == epoch) {
        idle.observeRawFrame(active, epoch);
      } else {
        idle.observeParsedFrame(active, epoch);
      }
      return;
    case Origin::elementInterpreter:
    case Origin::wchMouseReport:
      idle.observeParsedFrame(active, epoch);
      return;
    // A decoder switch restarts the idle evidence: no idle epoch and no tip release seen.
    case Origin::sourceTransition:
      idle.idleEpoch.reset();
      idle.sawTipRelease = false;
      return;
  }
}

// The first touch while the route is lost buys the user time to pick a display, once.
void offerDisplaySelectionTime(DiscoveredTouchscreen& record, double now) {
  auto& lease = record.captureLease;
  // This fires only for an unverified, unexpired lease whose route is lost, and only once.
  // std::max keeps a deadline already later than now + kProbation instead of shortening it.
  if (lease && !lease->verified && lease->routeLossDeadline && !lease->offeredDisplaySelectionTime &&
      lease->deadline > now) {
    lease->offeredDisplaySelectionTime = true;
    lease->deadline = std::max(lease->deadline, now + TouchCaptureLease::kProbation);
  }
}

// A touch the capture counts verifies a live lease whose route stands; its expiry timer goes.
void verifyLeaseByTouch(DiscoveredTouchscreen& record, double now) {
  auto& lease = record.captureLease;
  // The lease is left alone when it is missing, already verified or route-lost. It is also left
  // alone when it is neither in guided input nor before its deadline.
  if (!lease || lease->verified || lease->routeLossDeadline || !(lease->guidedInputActive || lease->deadline > now)) {
    return;
  }
  lease->verified = true;
  // Verification also drops display-return recovery and cancels the pending expiry timer, so the
  // lease cannot lapse afterwards.
  record.displayReturnRecovery.reset();
  if (record.leaseExpiry) record.leaseExpiry->cancel();
  record.leaseExpiry.reset();
}

}  // namespace

void DeviceConnection::onTouchFrame(const TouchFrame& points, HIDDeviceKey deviceKey, Origin origin) {
  if (!state_->captureAllowed) return;
  const auto found = state_->connectedDevices.find(deviceKey);
  if (found == state_->connectedDevices.end() || !found->second.inputObservation) return;
  // Held across the delegate calls below, which may release the connection or the attachment.
  const auto observation = found->second.inputObservation;
  // A frame that arrives while a lift is awaited is dropped before it counts as evidence or
  // reaches the delegate.
  if (observation->isAwaitingLift()) return;
  const auto known = state_->discoveredTouchscreens.find(deviceKey);
  if (known == state_->discoveredTouchscreens.end()) return;
  const auto record = known->second;
  if (record->modeTrialOutput.releasePending) return;
  const double now = ports_.clock->uptime();
  if (record->captureLease && record->captureLease->hasExpired(now)) return;
  // Holding self keeps the layer alive while delegates and the trial code run. stillConnected then
  // confirms that the same record and observation are still current after each call that may
  // release them.
  const auto self = shared_from_this();
  auto stillConnected = [&] { return attachment(deviceKey) == record && holdsObservation(deviceKey, *observation); };

  // This fills the shared activeScratch with the tip-down points and returns how many there are.
  const auto activeCount = collectActiveContacts(points, *record, *observation, origin);

  const bool wasDown = record->contactDown;
  // True only on the frame where contact goes from down to all up: one contact before and zero
  // now.
  const bool releasesTouch = activeCount == 0 && wasDown;
  record->contactDown = activeCount > 0;
  const bool trialRuns = record->automaticModeTrial.has_value();
  const bool waitingBefore = record->modeTrialOutput.waitingForLift;
  const bool delivered = !trialRuns && !waitingBefore;
  // While a trial runs or a lift is awaited, waitingForLift follows whether contacts remain. The
  // first all-up frame clears it, but that frame itself is not delivered; delivery resumes with
  // the next frame.
  if (!delivered) record->modeTrialOutput.waitingForLift = activeCount > 0;

  // These values are taken before observeFrame so that changes caused by this frame can be
  // detected below.
  const auto statusBefore = observation->connectionStatus();
  const auto maxBefore = observation->maxContacts();
  const bool singleBefore = observation->singleTouchTracking().verified();
  observation->observeFrame(points, !trialRuns, origin);
  const bool diagnosticsOnly = runtime().aggregateMode() == ConnectionMode::diagnostics;
  // Single-touch tracking reads activeScratch, so it sees only delivered frames outside the
  // diagnostics mode.
  if (delivered && !diagnosticsOnly) observation->singleTouchTracking().observe(state_->activeScratch);

  // This is the first active contact this observation has seen. If the route was lost, the capture
  // route is reapplied and the lease timer is rearmed against the deadline that held before.
  if (maxBefore == 0 && observation->maxContacts() >= 1) {
    logger_.info("Touchscreen parser reported its first active contact: origin={}", pub(toString(origin)));
    if (!trialRuns && !diagnosticsOnly && record->captureLease && record->captureLease->routeLossDeadline) {
      const auto before = record->captureLease->effectiveDeadline();
      applyCaptureRoute(record, deviceKey, std::nullopt);
      if (!stillConnected()) return;
      offerDisplaySelectionTime(*record, now);
      rearmLeaseTimer(record, deviceKey, before);
      if (!stillConnected()) return;
    }
  }
  if (maxBefore <= 1 && observation->maxContacts() >= 2) logger_.info("Touchscreen parser reported simultaneous contacts");

  const auto statusNow = observation->connectionStatus();
  // Only the transition into independentTouch outside a trial counts. It is recorded with the
  // runtime and may confirm a retained Device Mode.
  if (!trialRuns && statusBefore != TouchConnectionState::independentTouch &&
      statusNow == TouchConnectionState::independentTouch) {
    runtime().noteIndependentTouch(deviceKey);
    logger_.info("Independent touchscreen contacts verified");
    verifyRetainedMode(*record, *observation, deviceKey);
  }

  // A change in status or in contact-down always notifies. A change in maximum contacts,
  // single-touch verification or lift waiting notifies only outside a trial.
  const bool stateChanged =
      statusNow != statusBefore || record->contactDown != wasDown ||
      (!trialRuns && (observation->maxContacts() > maxBefore ||
                      observation->singleTouchTracking().verified() != singleBefore ||
                      record->modeTrialOutput.waitingForLift != waitingBefore));
  if (stateChanged) {
    notifyCaptureStateDidChange();
    if (!stillConnected()) return;
  }

  const bool trialTookFrame =
      modeTrials_->observeAutomaticMode(*record, state_->connectedDevices.at(deviceKey), deviceKey, points, now);
  if (!stillConnected()) return;

  // A lease is verified by a frame the trial consumed, or by a delivered frame with contact. The
  // diagnostics mode never verifies one.
  if (!diagnosticsOnly && (trialTookFrame || (delivered && activeCount > 0))) verifyLeaseByTouch(*record, now);

  // A single-contact tap, seen on its release, may start the automatic mode trial. This needs a
  // mode plan, no earlier mode write and a device that is not the setup check's ready target.
  if (releasesTouch && observation->maxContacts() == 1 && record->modePlan && !record->recovery.modeWriteAttempted &&
      !setupCheck_->isReadyTarget(deviceKey)) {
    scheduleSingleTapModeStart(record, deviceKey, *observation);
  }

  if (delivered && !diagnosticsOnly) {
    // The delegate is held weakly; when it is gone the frame is still counted as evidence but goes
    // nowhere.
    if (const auto delegate = state_->delegate.lock())
      delegate->deviceConnectionDidReceivePoints(*this, points, deviceKey);
  }
}

std::int64_t DeviceConnection::collectActiveContacts(const TouchFrame& points, DiscoveredTouchscreen& record,
                                                     InputStreamObservation& observation, Origin origin) {
  // activeScratch is a shared buffer, cleared and refilled for each frame, so its contents are
  // valid only until the next frame.
  state_->activeScratch.clear();
  for (const auto& point : points) {
    if (point.tipSwitch) state_->activeScratch.push_back(point);
  }
  const auto activeCount = static_cast<std::int64_t>(state_->activeScratch.size());
  const Uuid generation = observation.inputEpoch().generation();
  // Idle evidence is recorded only while serial idle tracking belongs to the current input epoch;
  // evidence for an older generation is not touched.
  if (record.tracksSerialIdle() && record.serialModeIdle && record.serialModeIdle->epoch == generation) {
    observeIdleEvidence(record, state_->activeScratch, origin, generation);
  }
  // Descriptor input routes and parser comparisons learn the active count only when the frame
  // carries an element timestamp.
  if (const auto elementTime = observation.elementTimestamp()) {
    if (const auto& route = observation.descriptorInputRoute()) route->observeElements(activeCount, *elementTime);
    for (const auto& [reportID, route] : observation.descriptorComparisons()) {
      if (route) route->observeElements(activeCount, *elementTime);
    }
  }
  return activeCount;
}

void DeviceConnection::verifyRetainedMode(DiscoveredTouchscreen& record, InputStreamObservation& observation,
                                          HIDDeviceKey deviceKey) {
  const auto& plan = record.appliedModePlan;
  // Verification needs an applied plan that is an exact device candidate or has prior scoped
  // success. The wizard must not own the mode change, and there must be a lease with its route and
  // an open device.
  if (!plan || !(plan->candidate.isExactDeviceCandidate() || modeTrials_->hasPriorScopedModeSuccess(record)) ||
      record.wizardOwnsModeChange || !record.captureLease || record.captureLease->routeLossDeadline || !record.device) {
    return;
  }
  const auto readBack = FeatureReportProbe::readReport(*record.device, plan->candidate.reportID);
  // A failed read or a report that differs from the written one leaves the mode unverified, with
  // no log entry.
  if (readBack && *readBack == plan->updatedWireReport) {
    observation.setModeTrialVerified(true);
    modeTrials_->noteVerifiedMode(record, deviceKey);
    logger_.info("Retained touch mode verified by natural touch and readback");
  }
}

void DeviceConnection::scheduleSingleTapModeStart(const std::shared_ptr<DiscoveredTouchscreen>& record,
                                                  HIDDeviceKey deviceKey, const InputStreamObservation& observation) {
  // The task captures the session and epoch generation. Any input restart in between makes it do
  // nothing.
  postIfStillCurrent(
      [deviceKey, session = observation.sessionID(), generation = observation.inputEpoch().generation()](
          const auto& layer, const auto& touchscreen) {
        const auto found = layer->state_->connectedDevices.find(deviceKey);
        if (found == layer->state_->connectedDevices.end() || !found->second.inputObservation) return;
        const auto& input = *found->second.inputObservation;
        if (input.sessionID() != session || input.inputEpoch().generation() != generation) return;
        // The start is abandoned if a second contact appeared, a contact is down again, or the
        // device became the setup check's ready target.
        if (input.maxContacts() != 1 || touchscreen->contactDown || layer->setupCheck().isReadyTarget(deviceKey))
          return;
        // Without a lease, or with its route lost, the trial is only marked as waiting for a
        // display.
        if (!touchscreen->captureLease || touchscreen->captureLease->routeLossDeadline) {
          touchscreen->modeTrialWaitingForDisplay = true;
          return;
        }
        touchscreen->modeTrialWaitingForDisplay = false;
        layer->modeTrials_->submitAutomaticMode(*touchscreen, deviceKey, true);
      },
      record);
}

void DeviceConnection::noteRecognizedGesture(const GestureEvent& event, HIDDeviceKey deviceKey) {
  if (!state_->captureAllowed) return;
  const auto found = state_->connectedDevices.find(deviceKey);
  if (found == state_->connectedDevices.end() || !found->second.inputObservation) return;
  found->second.inputObservation->noteRecognizedGesture(event);
  notifyCaptureStateDidChange();
}

void DeviceConnection::noteGestureOutput(TouchGestureOutput output, HIDDeviceKey deviceKey) {
  if (!state_->captureAllowed) return;
  const auto found = state_->connectedDevices.find(deviceKey);
  if (found == state_->connectedDevices.end() || !found->second.inputObservation) return;
  // Logging and notification happen only when the observation reports true for this output.
  if (!found->second.inputObservation->noteGestureOutput(output)) return;
  logger_.info("First touchscreen {} update posted to the desktop", pub(toString(output)));
  notifyCaptureStateDidChange();
}

std::optional<DeviceConnection::VerifiedIdleInput> DeviceConnection::verifiedIdleInput(HIDDeviceKey key) const {
  const auto known = state_->discoveredTouchscreens.find(key);
  if (known == state_->discoveredTouchscreens.end()) return std::nullopt;
  const auto& record = *known->second;
  // Idle input is reported only when nothing is touching, no trial runs, no lift is pending and
  // the lease is live.
  if (hasCapturedTouch(key) || record.automaticModeTrial) return std::nullopt;
  if (record.modeTrialOutput.waitingForLift || record.modeTrialOutput.releasePending) return std::nullopt;
  if (!record.captureLease || record.captureLease->hasExpired(ports_.clock->uptime())) return std::nullopt;
  const auto found = state_->connectedDevices.find(key);
  if (found == state_->connectedDevices.end() || !found->second.inputObservation) return std::nullopt;
  const auto& observation = *found->second.inputObservation;
  if (observation.isAwaitingLift()) return std::nullopt;
  const bool independent = observation.independentTouchVerified();
  const bool single = observation.singleTouchTracking().verified();
  if (!independent && !single && !inputRoutes_->verifiedHybridRelease(key)) return std::nullopt;
  // Independent touch verified gives {generation, true, false}. Only a hybrid release verified
  // gives {generation, false, true}.
  return VerifiedIdleInput{observation.inputEpoch().generation(), independent, !independent && !single};
}

void DeviceConnection::resetDeviceInput(const ConnectedDevice& connection, HIDDeviceKey key,
                                        bool restartingGuidedObservation, bool requireNewLift,
                                        bool restartingAfterWake) {
  // Copies: the delegate call below may release the connection the reference points into.
  const auto parser = connection.parser;
  const auto observation = connection.inputObservation;
  const auto device = connection.device;
  const auto self = shared_from_this();
  // A raw touch sample taken from this device is discarded, since its input epoch ends here.
  if (state_->rawSample && state_->rawSample->key == key)
    discardRawTouchSample(state_->rawSample->id, RawTouchSampleStatus::discarded());
  // The delegate is told before the parser is reset, and may call back into the layer.
  if (const auto delegate = state_->delegate.lock()) delegate->deviceConnectionDidSwitchInputSource(*this, key);
  if (const auto assembler = std::dynamic_pointer_cast<HIDReportParser>(parser)) {
    // Any guided framing is restored before the parser state is reset.
    if (assembler->previousGuidedConfig()) assembler->restorePreviousFraming();
  }
  if (parser) parser->resetInputState();
  // What the system queued before the reset belongs to the epoch that ends here.
  if (device) device->discardQueuedInput();
  if (observation) {
    // The new epoch starts without a confirmed all-up, so contacts must be seen anew.
    observation->beginInputEpoch(ports_.clock->hostTicks(),
                                 InputStreamObservation::EpochStart{
                                     .confirmedAllUp = false,
                                     .restartingGuidedObservation = restartingGuidedObservation,
                                     .retainingDescriptorComparison = false,
                                     .requireNewLift = requireNewLift,
                                     .restartingAfterWake = restartingAfterWake,
                                 });
  }
  const auto known = state_->discoveredTouchscreens.find(key);
  const auto record = known == state_->discoveredTouchscreens.end() ? nullptr : known->second;
  if (record && observation && record->tracksSerialIdle()) {
    // Serial idle evidence restarts keyed to the new generation, which collectActiveContacts
    // compares against.
    record->serialModeIdle = ModeCandidateSequence::IdleEvidence(observation->inputEpoch().generation(), std::nullopt);
  }
  runtime().invalidateModeVerification(key);
  // Clearing contactDown keeps the next frame from being treated as the release of a touch from
  // the old epoch.
  if (record) record->contactDown = false;
  notifyCaptureStateDidChange();
}

void DeviceConnection::discardPendingAdaptation() {
  // Pending adaptation ends in three places: any raw sample, pending mode verification, and each
  // connection's parser comparisons, which are restarted.
  if (state_->rawSample) discardRawTouchSample(state_->rawSample->id, RawTouchSampleStatus::discarded());
  modeVerification().discardPending();
  for (const auto& [key, connection] : state_->connectedDevices) {
    if (connection.inputObservation) connection.inputObservation->restartPendingParserComparisons();
  }
}

// A touch counts as held when the record has a contact down, the setup check holds a mouse button
// in this epoch, or the active hybrid report has a frame in progress.
bool DeviceConnection::hasCapturedTouch(HIDDeviceKey key) const {
  if (const auto known = state_->discoveredTouchscreens.find(key); known != state_->discoveredTouchscreens.end()) {
    if (known->second->contactDown) return true;
  }
  const auto found = state_->connectedDevices.find(key);
  if (found == state_->connectedDevices.end() || !found->second.inputObservation) return false;
  const auto& observation = *found->second.inputObservation;
  if (setupCheck_->holdsMouseButtonDown(key, observation.inputEpoch().generation())) return true;
  if (const auto active = observation.activeHybridReportID()) {
    const auto hybrid = observation.hybridObservations().find(*active);
    if (hybrid != observation.hybridObservations().end() && hybrid->second.hasFrameInProgress()) return true;
  }
  return false;
}

// This is true when any connected device holds a captured touch by the test above.
bool DeviceConnection::hasActiveCapturedTouch() const {
  return std::any_of(state_->connectedDevices.begin(), state_->connectedDevices.end(),
                     [this](const auto& entry) { return hasCapturedTouch(entry.first); });
}

}  // namespace orvelo
