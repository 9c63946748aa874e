// Device Mode write: the activation runtime's transport. The one place a changed Device Mode
// feature report reaches a controller. The checks run in a fixed order and the first that fails
// refuses the write with nothing sent; a write that goes out is journaled first (the record is on
// disk before the controller sees the new report), opens a new input epoch so only later input is
// evidence, and is read back. A write that is not confirmed is undone at once. Main thread only.

#include <algorithm>
#include <limits>
#include <string>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

// Once the layer is gone, the write closure reports noDevice, the learned-store closure does
// nothing, and the mode-change closure skips the delegate.
std::shared_ptr<DeviceConnection::Runtime> DeviceModeTrials::makeRuntime() {
  // Every closure holds the layer weakly: the runtime lives inside the layer.
  std::weak_ptr<DeviceConnection> weak = layer_.weak_from_this();
  return DeviceConnection::Runtime::create(
      ActivationSessionRegistry<HIDDeviceKey>::onMainQueue(layer_.ports_.mainQueue),
      [weak](const HIDDeviceKey& key, std::span<const std::uint8_t> report) {
        const auto layer = weak.lock();
        if (!layer) return ActivationSendResult::failed(statusCode(HidStatus::noDevice));
        return layer->modeTrials_->rawTransportWrite(key, report);
      },
      [weak](std::int64_t vendorID, std::int64_t productID, std::span<const std::uint8_t> bytes) {
        const auto layer = weak.lock();
        if (!layer || !layer->state_->learnedDeviceStore) return;
        layer->state_->learnedDeviceStore->recordActivation(vendorID, productID, {bytes.begin(), bytes.end()});
      },
      [](std::int32_t status) { return DeviceConnection::ioReturnDescription(status); },
      [weak](ConnectionMode mode) {
        const auto layer = weak.lock();
        if (!layer) return;
        if (auto delegate = layer->delegate()) delegate->deviceConnectionModeDidChange(*layer, mode);
      });
}

// Returns the host tick 100 ms from now. For example, with numer 125 and denom 3 it adds
// 100000000*3/125 = 2400000 ticks.
std::uint64_t DeviceModeTrials::postWriteInputBoundary() const {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t now = layer_.ports_.clock->hostTicks();
  const HostTimebase timebase = layer_.ports_.clock->timebase();
  // A zero numerator would divide by zero, so the boundary falls back to now.
  if (timebase.numer == 0) return now;
  // 100 ms in host ticks: ns * denom / numer, computed wide so a large denominator cannot wrap.
  const unsigned __int128 ticks =
      static_cast<unsigned __int128>(100'000'000ULL) * timebase.denom / timebase.numer;
  // Clamped at the top of the range instead of wrapping past now.
  if (ticks > kMax - now) return kMax;
  return now + static_cast<std::uint64_t>(ticks);
}

// Records the reason on the attachment if there is one, and logs to the runtime only if it exists.
// The status becomes the refusal code.
ActivationSendResult DeviceModeTrials::rejectModeWrite(HIDDeviceKey key, ModeWriteOutcome reason, HidStatus status) {
  if (const auto record = layer_.attachment(key)) record->modeWriteOutcome = reason;
  const std::string text(toString(reason));
  if (layer_.state_->runtime) layer_.runtime().appendLog(key, "Device Mode write not sent: " + text);
  layer_.logger_.notice("Device Mode write not sent: {}", reason);
  return ActivationSendResult::failed(statusCode(status));
}

// Checks run cheapest first: capture allowed, not in diagnostics, a connection with observation
// and device, an attachment, and a plan. The staged steps follow in order, each changing record
// state that the next one relies on (write flag, sequence claim, journal lease).
ActivationSendResult DeviceModeTrials::rawTransportWrite(HIDDeviceKey key, std::span<const std::uint8_t> report) {
  using O = ModeWriteOutcome;
  if (!layer_.state_->captureAllowed) return rejectModeWrite(key, O::captureUnavailable, HidStatus::noDevice);
  if (layer_.runtime().aggregateMode() == ConnectionMode::diagnostics) {
    return rejectModeWrite(key, O::captureUnavailable, HidStatus::noDevice);
  }
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation || !found->second.device) {
    return rejectModeWrite(key, O::captureUnavailable, HidStatus::noDevice);
  }
  const auto record = layer_.attachment(key);
  if (!record) return rejectModeWrite(key, O::captureUnavailable, HidStatus::noDevice);
  // Held by value: a delegate call below may replace the table entry.
  const ConnectedDevice connection = found->second;
  auto& r = *record;
  if (!r.modePlan) return rejectModeWrite(key, O::candidateMismatch, HidStatus::unsupported);
  const FeatureModePlan plan = *r.modePlan;
  bool serial = false;
  // admitModeWrite sets serial, and claimModeWriteBaseline reads it to choose the idle epoch.
  if (auto refused = admitModeWrite(key, report, connection, r, plan, serial)) return *refused;
  if (auto refused = claimModeWriteBaseline(key, connection, r, plan, serial)) return *refused;
  if (auto refused = reserveModeWriteJournal(key, connection, r, plan)) return *refused;
  return submitModeWrite(key, connection, record, plan);
}

// The report must be the report ID followed by the payload, byte for byte. For example, ID 3 with
// payload {2,0} admits only the three bytes {3,2,0}.
std::optional<ActivationSendResult> DeviceModeTrials::admitModeWrite(HIDDeviceKey key,
                                                                     std::span<const std::uint8_t> report,
                                                                     const ConnectedDevice& connection,
                                                                     DiscoveredTouchscreen& r,
                                                                     const FeatureModePlan& plan, bool& serial) {
  using O = ModeWriteOutcome;
  const auto& candidate = plan.candidate;
  if (report.size() != candidate.payload.size() + 1 || report.front() != candidate.reportID ||
      !std::equal(candidate.payload.begin(), candidate.payload.end(), report.begin() + 1)) {
    return rejectModeWrite(key, O::candidateMismatch, HidStatus::unsupported);
  }
  if (!r.captureLease) return rejectModeWrite(key, O::captureUnavailable, HidStatus::notReady);
  const TouchCaptureLease lease = *r.captureLease;
  // An expired lease refuses with notReady, not busy, since waiting alone will not make it valid.
  if (lease.hasExpired(layer_.ports_.clock->uptime())) {
    return rejectModeWrite(key, O::captureUnavailable, HidStatus::notReady);
  }
  // No write goes out while a touch is captured or the source waits for a lift; both refusals are
  // busy.
  if (layer_.hasCapturedTouch(key)) return rejectModeWrite(key, O::releasePending, HidStatus::busy);
  auto& observation = *connection.inputObservation;
  const bool waitingForLift = observation.usesWCHRawReports() ? observation.wchSource().isWaitingForLift()
                                                              : observation.reopenedElementGate().waitingForLift;
  if (waitingForLift) return rejectModeWrite(key, O::releasePending, HidStatus::busy);
  // While a route-loss deadline is pending, only the setup check's unbound write target may write.
  if (lease.routeLossDeadline && layer_.setupCheck_->unboundWriteTarget() != key) {
    return rejectModeWrite(key, O::inputNotReady, HidStatus::notReady);
  }

  const Uuid e0 = observation.inputEpoch().generation();
  // The first write sets modeWriteAttempted here, before later steps can refuse, so any following
  // write is serial. A serial write needs the wizard's target, a prepared serial mode, nothing
  // applied, leased or pending, and a wizard-ready epoch equal to the current one.
  serial = r.recovery.modeWriteAttempted;
  if (serial) {
    const bool admitted = layer_.isSetupCheckTarget(key) && r.preparedSerialMode && !r.appliedModePlan &&
                          !r.modeWriteLease && !r.hasPendingModeRecovery() &&
                          layer_.setupCheck().wizardReadySerialModeEpoch() == e0;
    if (!admitted) return rejectModeWrite(key, O::serialContinuationUnavailable, HidStatus::unsupported);
  } else {
    r.recovery.modeWriteAttempted = true;
  }
  return std::nullopt;
}

// The controller must still return originalWireReport. Otherwise the sequence is invalidated and
// the serial preparation is dropped.
std::optional<ActivationSendResult> DeviceModeTrials::claimModeWriteBaseline(HIDDeviceKey key,
                                                                             const ConnectedDevice& connection,
                                                                             DiscoveredTouchscreen& r,
                                                                             const FeatureModePlan& plan, bool serial) {
  using O = ModeWriteOutcome;
  const auto current = FeatureReportProbe::readReport(*connection.device, plan.candidate.reportID);
  if (!current || *current != plan.originalWireReport) {
    if (r.modeSequence) r.modeSequence->invalidate();
    r.preparedSerialMode = false;
    r.serialModeIdle.reset();
    return rejectModeWrite(key, O::baselineChanged, HidStatus::notReady);
  }

  if (r.modeSequence) {
    const Uuid e1 = connection.inputObservation->inputEpoch().generation();
    const auto scope = modeSequenceScope(r);
    if (!scope) {
      r.modeSequence->invalidate();
      return rejectModeWrite(key, O::sequenceNotReady, HidStatus::unsupported);
    }
    // A first write uses the current epoch as idle. A serial write uses the staged idle epoch, or
    // none when nothing was staged.
    const std::optional<Uuid> idleEpoch =
        serial ? (r.serialModeIdle ? r.serialModeIdle->idleEpoch : std::nullopt) : std::optional<Uuid>(e1);
    const auto attempt = r.modeSequence->claimNext(*scope, e1, idleEpoch, *current);
    // The claimed attempt must write the same report as the plan; a mismatch invalidates the whole
    // sequence.
    if (!attempt || !writesSameReport(attempt->plan, plan)) {
      r.modeSequence->invalidate();
      return rejectModeWrite(key, O::sequenceNotReady, HidStatus::unsupported);
    }
    r.modeSequenceAttempt = *attempt;
  }
  // The serial preparation is consumed here, whether or not a sequence exists.
  r.preparedSerialMode = false;
  r.serialModeIdle.reset();
  return std::nullopt;
}

std::optional<ActivationSendResult> DeviceModeTrials::reserveModeWriteJournal(HIDDeviceKey key,
                                                                              const ConnectedDevice& connection,
                                                                              DiscoveredTouchscreen& r,
                                                                              const FeatureModePlan& plan) {
  // The crash-safe record goes to disk before the controller sees anything.
  const auto identity = layer_.rawDeviceIdentity(*connection.device);
  std::optional<ModeWriteJournal::Lease> journalLease;
  if (identity) {
    const auto hash = layer_.profileMatchContext(*connection.device).descriptorHash;
    journalLease = layer_.modeWriteJournal().reserve(identity->vendorID, identity->productID, plan.candidate.reportID,
                                              plan.originalWireReport, modeJournalUnit(r, hash),
                                              modeJournalAttachment(r, hash), modeJournalUSBAttachment(r, hash));
  }
  // Nothing was sent, so the attempt is closed as a submission failure with the original already
  // present. An existing record for this vendor and product leaves the attachment
  // observation-only.
  if (!journalLease) {
    if (r.modeSequenceAttempt && r.modeSequence) {
      r.modeSequence->recordSubmissionFailure(*r.modeSequenceAttempt);
      r.modeSequence->restored(*r.modeSequenceAttempt, FeatureModePlan::RestoreOutcome::alreadyOriginal, false);
    }
    layer_.runtime().appendLog(key, "Device Mode write skipped because the recovery journal could not be reserved");
    if (identity && layer_.modeWriteJournal().hasRecord(identity->vendorID, identity->productID)) {
      r.interruptedModeRecovery = ModeWriteJournal::Recovery::observationOnly;
      layer_.notifyCaptureStateDidChange();
    }
    return rejectModeWrite(key, ModeWriteOutcome::journalUnavailable, HidStatus::notReady);
  }
  r.modeWriteLease = std::move(journalLease);
  return std::nullopt;
}

// Baseline flags come from the contacts seen before the reset. A maximum of 0 sets neither, 1 sets
// both, and 2 sets usable only.
ActivationSendResult DeviceModeTrials::submitModeWrite(HIDDeviceKey key, const ConnectedDevice& connection,
                                                       const std::shared_ptr<DiscoveredTouchscreen>& record,
                                                       const FeatureModePlan& plan) {
  using O = ModeWriteOutcome;
  auto& r = *record;
  auto& observation = *connection.inputObservation;
  const auto& candidate = plan.candidate;
  r.baselineInputUsable = observation.maxContacts() >= 1;
  r.baselineModeEvidence = observation.maxContacts() == 1;
  layer_.resetDeviceInput(connection, key, false, false, false);
  const bool wizardOwned = layer_.isSetupCheckTarget(key);
  if (wizardOwned) layer_.setupCheck_->noteModeSubmissionAttempt();
  std::int32_t status = statusCode(connection.device->setFeatureReport(candidate.reportID, plan.updatedWireReport));
  // The plan is set right after the set, whatever the status, so restoreMode below can undo it.
  r.appliedModePlan = plan;
  r.wizardOwnsModeChange = wizardOwned;
  if (connection.parser) connection.parser->resetInputState();
  // Queued while the write blocked: the old mode's reports, whatever their stamps say.
  connection.device->discardQueuedInput();
  observation.beginInputEpoch(postWriteInputBoundary(), {});
  const auto readback = FeatureReportProbe::readReport(*connection.device, candidate.reportID);

  const bool matched = readback && *readback == plan.updatedWireReport;
  // The read-back and the status give four outcomes. The read-back alone decides matched.
  const O outcome = status != 0 ? (matched ? O::transportFailedWithMatchingReadback : O::transportFailed)
                                : (matched ? O::readbackConfirmed : O::readbackUnconfirmed);
  r.modeWriteOutcome = outcome;
  layer_.runtime().appendLog(key, matched ? "Mode report read back as submitted"
                                   : "Mode report change could not be confirmed by readback");
  // A clean status without a matching read-back still fails, with notReady, so the runtime never
  // sees an unconfirmed write as submitted.
  if (status == 0 && !matched) status = statusCode(HidStatus::notReady);
  if (status == 0) return ActivationSendResult::submitted();

  if (r.modeSequenceAttempt && r.modeSequence) r.modeSequence->recordSubmissionFailure(*r.modeSequenceAttempt);
  // A failed write is undone at once. If that restore is not confirmed, output waits on
  // releasePending and the capture expiry is posted.
  if (!restoreMode(r, key)) {
    r.modeTrialOutput = ModeTrialOutputGate{.waitingForLift = false, .releasePending = true};
    layer_.notifyCaptureStateDidChange();
    // The capture ends on the next turn, unless the attachment or its input changed by then.
    layer_.postIfStillCurrent(
        [key](const auto& layer, const auto& held, const auto& input) {
          if (layer->attachment(key) != held || !layer->holdsObservation(key, *input)) return;
          layer->expireCapture(held, key, CaptureReleaseReason::modeWriteUnconfirmed, false);
        },
        record, connection.inputObservation);
  }
  return ActivationSendResult::failed(status);
}

}  // namespace orvelo
