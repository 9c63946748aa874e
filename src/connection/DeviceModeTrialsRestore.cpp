// Device Mode restore and the end of an automatic trial that proved nothing. The original report
// goes back only into a controller that still returns exactly the report that was written: an
// unreadable or unexpected controller is left alone, and whatever leaves a changed mode possible
// keeps its journal record for reconciliation and marks the attachment observation-only. The
// read-back decides, never the transport status. Main thread only; runs from the layer's teardown
// too, so nothing here reaches for the layer's own shared pointer.

#include <string>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"

namespace orvelo {

namespace {

// A counter of the trial's epoch minus its baseline. A counter below its baseline cannot be a
// count of anything (the observation was replaced under the same epoch): 0, never a wrapped value.
std::uint64_t since(std::uint64_t now, std::uint64_t baseline) { return now >= baseline ? now - baseline : 0; }

// Maps each restore outcome to the line restoreMode appends to the attachment's runtime log, so an
// already-original report can be told apart from one that was written and then read back.
std::string_view restoreLine(FeatureModePlan::RestoreOutcome outcome) {
  using R = FeatureModePlan::RestoreOutcome;
  switch (outcome) {
    case R::alreadyOriginal:
      return "Original Device Mode already present";
    case R::restored:
      return "Original Device Mode restored and read back";
    case R::unsafeCurrentReport:
      return "Skipped Device Mode restore because the current report is unavailable or changed";
    case R::unconfirmed:
      return "Original Device Mode restore could not be confirmed";
  }
  return "";
}

// The attempt under way ends before the original report goes back: a write never confirmed as
// submitted failed, an observation under way ended without evidence.
void endAttemptBeforeRestore(ModeCandidateSequence& sequence, const ModeCandidateSequence::Attempt& attempt) {
  // Only the two in-flight phases have an attempt to close. Every other phase is named explicitly
  // and leaves the sequence untouched.
  switch (sequence.phase()) {
    case ModeCandidateSequence::Phase::awaitingSubmission:
      sequence.recordSubmissionFailure(attempt);
      break;
    case ModeCandidateSequence::Phase::observing:
      sequence.endWithoutEvidence(attempt);
      break;
    case ModeCandidateSequence::Phase::ready:
    case ModeCandidateSequence::Phase::awaitingRestoration:
    case ModeCandidateSequence::Phase::awaitingUserDecision:
    case ModeCandidateSequence::Phase::verified:
    case ModeCandidateSequence::Phase::observed:
    case ModeCandidateSequence::Phase::exhausted:
    case ModeCandidateSequence::Phase::stopped:
      break;
  }
}

}  // namespace

// Returns true when no plan was applied. Otherwise it returns originalConfirmed of the write
// outcome. The order is fixed: record the last input, close the trial, end the attempt, take the
// lease, write, clear the journal only on confirmation, feed the sequence, update failure memory,
// stage the next serial plan, then log and tell the wizard.
bool DeviceModeTrials::restoreMode(DiscoveredTouchscreen& record, HIDDeviceKey key) {
  using R = FeatureModePlan::RestoreOutcome;
  // The last input snapshot goes into the attempt before the trial is cleared and the attempt is
  // ended, so evidence gathered up to this moment still counts.
  const auto found = layer_.state_->connectedDevices.find(key);
  const ConnectedDevice* connection = found == layer_.state_->connectedDevices.end() ? nullptr : &found->second;
  if (record.modeSequenceAttempt && connection && record.modeSequence && connection->inputObservation) {
    record.modeSequence->recordInput(connection->inputObservation->snapshot(std::nullopt), *record.modeSequenceAttempt);
  }
  // During teardown the fields are reset by hand instead of through clearAutomaticModeTrial,
  // because that call would also run notifyCaptureStateDidChange on a layer that is going away.
  if (layer_.state_->tearingDown) {
    if (record.automaticModeExpiry) record.automaticModeExpiry->cancel();
    record.automaticModeExpiry.reset();
    record.automaticModeInputBaseline.reset();
    record.automaticModeTrial.reset();
  } else {
    clearAutomaticModeTrial(record);
  }
  // With nothing applied there is nothing to put back, and the caller sees the original as intact.
  if (!record.appliedModePlan) return true;

  // This is a copy, because appliedModePlan is reset a few lines below and the plan is still
  // needed for the write.
  const FeatureModePlan plan = *record.appliedModePlan;
  const auto attempt = record.modeSequenceAttempt;
  if (attempt && record.modeSequence) endAttemptBeforeRestore(*record.modeSequence, *attempt);
  // The plan is reset before any I/O, so a second restoreMode on this record returns true at the
  // early exit instead of writing twice.
  record.appliedModePlan.reset();
  // The lease moves into a local so the record no longer holds it. Whether its journal entry is
  // cleared is decided only after the read-back.
  std::optional<ModeWriteJournal::Lease> lease = std::move(record.modeWriteLease);
  record.modeWriteLease.reset();
  // The flag is captured and cleared up front so tellWizard reports at most once, only for a
  // wizard-owned change, and never during teardown.
  const bool wizardOwned = record.wizardOwnsModeChange;
  record.wizardOwnsModeChange = false;
  const auto tellWizard = [&](bool confirmed) {
    if (!wizardOwned || layer_.state_->tearingDown) return;
    if (auto d = layer_.delegate()) d->deviceConnectionDidRestoreWizardMode(layer_, confirmed);
  };

  // Without a live connection nothing can be read or written, so the outcome is unconfirmed. If a
  // lease existed, the attachment becomes observation-only and clear() is never called, so the
  // journal record survives.
  if (!connection) {
    record.modeRestoreOutcome = R::unconfirmed;
    if (attempt && record.modeSequence) record.modeSequence->restored(*attempt, R::unconfirmed, false);
    if (lease) record.interruptedModeRecovery = ModeWriteJournal::Recovery::observationOnly;
    tellWizard(false);
    return false;
  }
  // Held by value: the delegate calls below may change the table.
  const ConnectedDevice held = *connection;
  if (layer_.state_->tearingDown) {
    // The layer is going: only the parser's partial input matters, nobody is told.
    if (held.parser) held.parser->resetInputState();
  } else {
    layer_.resetDeviceInput(held, key, false, false, false);
  }

  // Confirmation comes only from the outcome, which rests on read-backs and never on the transport
  // status.
  const R outcome = writeOriginalMode(held, key, plan);
  record.modeRestoreOutcome = outcome;

  const bool confirmed = originalConfirmed(outcome);
  bool journalCleared = false;
  // The journal record is cleared only after a confirmed original. Both an unconfirmed restore and
  // a clear() that returns false leave the attachment observation-only.
  if (lease) {
    if (confirmed) journalCleared = lease->clear();
    if (!journalCleared) record.interruptedModeRecovery = ModeWriteJournal::Recovery::observationOnly;
  }
  lease.reset();  // the lock goes now; an uncleared record stays for reconciliation

  // journalCleared stays false without a lease, so the sequence learns whether the crash record
  // was actually removed.
  if (attempt && record.modeSequence) record.modeSequence->restored(*attempt, outcome, journalCleared);

  // rememberModeFailure checks for itself that this attempt is the sequence's latest record before
  // anything is stored.
  if (attempt) rememberModeFailure(record, key, *attempt);

  // If the sequence now waits for the user, the next untried plan is staged so that a guided
  // serial write can follow.
  if (record.modeSequence && record.modeSequence->phase() == ModeCandidateSequence::Phase::awaitingUserDecision) {
    prepareNextSerialMode(record, held);
  }

  layer_.runtime().appendLog(key, std::string(restoreLine(outcome)));
  // Guided restores also go to the logger, besides the runtime log line above.
  if (wizardOwned) layer_.logger_.info("Guided touch mode restore: {}", outcome);
  tellWizard(confirmed);
  return confirmed;
}

// Writes only after a read-back. If the controller returns originalWireReport, the result is
// alreadyOriginal and nothing is sent. If it returns nothing, or anything other than
// updatedWireReport (for instance a third mode), the result is unsafeCurrentReport and nothing is
// sent. Only a read equal to updatedWireReport leads to setFeatureReport.
FeatureModePlan::RestoreOutcome DeviceModeTrials::writeOriginalMode(const ConnectedDevice& held, HIDDeviceKey key,
                                                                    const FeatureModePlan& plan) {
  using R = FeatureModePlan::RestoreOutcome;
  const std::uint8_t reportID = plan.candidate.reportID;
  const auto current = FeatureReportProbe::readReport(*held.device, reportID);
  if (current && *current == plan.originalWireReport) return R::alreadyOriginal;
  if (!current || *current != plan.updatedWireReport) return R::unsafeCurrentReport;
  const auto status = held.device->setFeatureReport(reportID, plan.originalWireReport);
  // After the set, the parser's partial state and queued input are dropped and a new input epoch
  // begins at postWriteInputBoundary. Reports from the changed mode therefore cannot count as
  // later evidence.
  if (held.parser) held.parser->resetInputState();
  held.device->discardQueuedInput();
  if (held.inputObservation) held.inputObservation->beginInputEpoch(postWriteInputBoundary(), {});
  // A transport error is only logged. The read-back below still decides, so a failed status with a
  // matching read-back yields restored.
  if (status != HidStatus::success) {
    layer_.runtime().appendLog(key, "Device Mode restore transport: " + layer_.ioReturnDescription(status));
  }
  const auto after = FeatureReportProbe::readReport(*held.device, reportID);
  return after && *after == plan.originalWireReport ? R::restored : R::unconfirmed;
}

// Saves nothing unless the sequence's last record is this attempt, the preference identity exists
// and is unique, a candidate key entry writes the same report, and a scope can be computed.
void DeviceModeTrials::rememberModeFailure(DiscoveredTouchscreen& record, HIDDeviceKey key,
                                           const ModeCandidateSequence::Attempt& attempt) {
  // Failure memory: a plan that failed on this unit is not retried automatically.
  if (!record.modeSequence || record.modeSequence->records().empty() ||
      record.modeSequence->records().back().attempt.id != attempt.id || !record.modePreferenceIdentity ||
      !hasUniqueModeIdentity(*record.modePreferenceIdentity)) {
    return;
  }
  const auto keys = std::find_if(record.modeCandidateKeys.begin(), record.modeCandidateKeys.end(),
                                 [&](const auto& k) { return writesSameReport(k.plan, attempt.plan); });
  const auto scope = modeSequenceScope(record);
  if (keys == record.modeCandidateKeys.end() || !scope) return;
  // An empty result stores and logs nothing. A value is kept per attempt id and chooses between
  // the two log lines below.
  const auto saved = layer_.modeVerification().recordFailure(record.modeSequence->records().back(), *keys, *scope);
  if (!saved) return;
  record.modeFailureHistorySaved[attempt.id] = *saved;
  // Automatic retry is blocked only when the currently selected plan writes the same report as the
  // failed attempt.
  if (record.modePlan && writesSameReport(*record.modePlan, attempt.plan)) {
    record.modeAutomaticRetryBlocked = true;
    layer_.runtime().noteModePreference(
        key,
        ModePreferenceEvidence(ModePreferenceEvidence::Status::automaticRetryDeferred, record.modePreferenceIdentity));
  }
  layer_.runtime().appendLog(key, *saved ? "Mode failure remembered; unchanged automatic retries require guided "
                                    "confirmation"
                                  : "Mode failure history could not be saved");
}

// The next plan's index is the number of records so far. With 3 plans and 2 records, modePlan
// becomes plans[2]. With 3 records it becomes empty, and selectModeCandidateKeys then clears the
// keys.
void DeviceModeTrials::prepareNextSerialMode(DiscoveredTouchscreen& record, const ConnectedDevice& held) {
  const auto& plans = record.modeSequence->plans();
  const std::size_t next = record.modeSequence->records().size();
  record.modePlan = next < plans.size() ? std::optional(plans[next]) : std::nullopt;
  selectModeCandidateKeys(record, record.modePlan);
  // Anchors idle evidence to the current input epoch generation. claimModeWriteBaseline reads its
  // idle epoch for the next serial write.
  if (held.inputObservation) {
    record.serialModeIdle =
        ModeCandidateSequence::IdleEvidence(held.inputObservation->inputEpoch().generation(), std::nullopt);
  }
  if (!layer_.state_->tearingDown) layer_.notifyCaptureStateDidChange();
}

// The trial's input is counted only when the baseline was taken in the current input epoch; counts
// from different epochs are not comparable. The mode is then restored, and the capture is kept
// only when the restore is confirmed and the baseline had at least one contact.
void DeviceModeTrials::finishInconclusiveMode(DiscoveredTouchscreen& record, HIDDeviceKey key) {
  const bool keep = record.baselineInputUsable;
  const auto found = layer_.state_->connectedDevices.find(key);
  const InputStreamObservation* input =
      found == layer_.state_->connectedDevices.end() ? nullptr : found->second.inputObservation.get();
  const auto& baseline = record.automaticModeInputBaseline;
  if (input && baseline && baseline->inputEpoch == input->inputEpoch().generation()) {
    // If the observation was replaced and frames is 5 against a baseline of 8, since yields 0 and
    // not a wrapped value.
    const std::uint64_t frames = since(input->frames(), baseline->frames);
    const std::uint64_t elements = since(input->valueCallbacks(), baseline->valueCallbacks);
    const std::uint64_t rejected = since(input->inputEpoch().rejected(), baseline->staleInputRejected);
    std::uint64_t reports = 0;
    // Report ids missing from the baseline count from 0. Ids present only in the baseline add
    // nothing.
    for (const auto& [id, count] : input->reports()) {
      const auto before = baseline->reports.find(id);
      reports += since(count, before == baseline->reports.end() ? 0 : before->second);
    }
    std::string line;
    // Any frame, element or report callback means input was seen. For example, zeros everywhere
    // with 4 rejected timestamps gives the line about the timing boundary.
    if (frames != 0 || elements != 0 || reports != 0) {
      const bool verified =
          record.automaticModeTrial &&
          record.automaticModeTrial->state() == AdaptationTrial::State::verifiedForSession;
      line = verified ? "Independent contacts were observed but the mode readback did not match"
                      : "Input was observed but independent contacts were not verified";
    } else {
      line = rejected != 0 ? "Only input outside the current timing boundary was observed during the mode trial"
                           : "No input was observed during the mode trial";
    }
    layer_.runtime().appendLog(key, line);
    layer_.runtime().appendLog(key, "Trial input counts: " + std::to_string(reports) + " report callbacks, " +
                                 std::to_string(elements) + " element callbacks, " + std::to_string(frames) +
                                 " parsed frames, " + std::to_string(input->maxContacts()) + " maximum contacts, " +
                                 std::to_string(rejected) + " rejected timestamps");
    layer_.logger_.notice(
        "Touch mode trial input: maximumContacts={}, frames={}, valueCallbacks={}, reportCallbacks={}, "
        "rejectedTimestamps={}",
        input->maxContacts(), frames, elements, reports, rejected);
  } else {
    layer_.runtime().appendLog(key, "Mode observation ended without both independent touch and matching readback");
  }

  // This runs after the counts are logged because restoreMode resets automaticModeInputBaseline.
  const bool restored = restoreMode(record, key);
  layer_.logger_.info("Automatic touch mode trial ended without verification: restored={}, keepingCapture={}", restored,
               restored && keep);
  if (restored && keep) return;
  // expireCapture wants the table's shared record; without one the attachment is gone already.
  const auto shared = layer_.attachment(key);
  if (!shared || shared.get() != &record) return;
  // modeTrialInconclusive is used when the restore was confirmed but the baseline had no usable
  // input. modeWriteUnconfirmed is used when the restore was not confirmed.
  layer_.expireCapture(shared, key,
                restored ? CaptureReleaseReason::modeTrialInconclusive : CaptureReleaseReason::modeWriteUnconfirmed,
                false);
}

}  // namespace orvelo
