// The setup wizard's Device Mode trials on its target, one mode at a time, in the order of the
// attachment's mode sequence. The wizard always offers the candidate of the record's current plan;
// a write goes through the same journaled transport as every other one. When the user says the
// controller did not respond, the previous mode is restored first and only then is the next
// distinct plan prepared, bound to the current input epoch: it may be written only in that epoch,
// and only once every contact was seen up in it (the serial continuation). Each member answers
// none or false, changing nothing, at the first condition that fails. Main thread only.

#include <string>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

namespace {

// The sequence's next plan while it is ready for one: the plan after the last record.
std::optional<FeatureModePlan> nextPlan(const ModeCandidateSequence& sequence) {
  // Only a sequence in its ready phase offers a plan; in any other phase there is none.
  if (sequence.phase() != ModeCandidateSequence::Phase::ready) return std::nullopt;
  const auto& plans = sequence.plans();
  // The number of records is the index of the next plan. With plans A, B and C and one record,
  // next is 1 and B is returned. With three records, next equals the plan count and nothing is
  // returned.
  const std::size_t next = sequence.records().size();
  return next < plans.size() ? std::optional(plans[next]) : std::nullopt;
}

bool controllerHolds(HidDevice& device, std::uint8_t reportID, const std::vector<std::uint8_t>& report) {
  // The report is read from the controller now. A failed read counts as not holding, the same as
  // bytes that differ.
  const auto current = FeatureReportProbe::readReport(device, reportID);
  return current && *current == report;
}

}  // namespace

std::vector<ActivationCandidate> DeviceSetupCheck::wizardCandidates() {
  // The wizard needs exactly one connected device that has an attachment. With none, or with two
  // or more, the session is cancelled and no candidate is offered.
  if (layer_.state_->connectedDevices.size() != 1 ||
      !layer_.attachment(layer_.state_->connectedDevices.begin()->first)) {
    cancelWizardSession();
    return {};
  }
  const HIDDeviceKey key = layer_.state_->connectedDevices.begin()->first;
  // The target is set before the plan is checked, so a record without a plan still becomes the
  // wizard target but offers nothing.
  layer_.runtime().setWizardTarget(key);
  const auto record = layer_.attachment(key);
  if (!record || !record->modePlan) return {};
  // A written attachment offers a mode again only as a prepared or restored continuation.
  if (record->recovery.modeWriteAttempted && !wizardPreparedSerialMode() && !wizardHasRestoredModeAlternative()) {
    return {};
  }
  // At most one candidate is ever offered: that of the record's current plan.
  return {record->modePlan->candidate};
}

std::optional<ActivationSendResult> DeviceSetupCheck::applyWizardActivation(
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  // Cleared on entry to each call, so a value left by an earlier call never carries into this one,
  // including when the call returns early.
  modeSubmissionWasAttempted_ = false;
  const auto target = layer_.runtime().wizardTargetKey();
  // Competing descriptor input blocks the write. The refusal is recorded as busy against the
  // target only when a target is known, and nothing is sent.
  if (wizardHasCompetingDescriptorInput()) {
    if (target) layer_.modeTrials_->rejectModeWrite(*target, ModeWriteOutcome::competingInputPresent, HidStatus::busy);
    return std::nullopt;
  }
  const auto result = layer_.runtime().applyWizard(bytes);
  // Only a submitted result refreshes the target's capture route. Any other result, or none, is
  // returned unchanged.
  if (result && result->isSubmitted() && target) {
    if (const auto record = layer_.attachment(*target)) layer_.refreshCaptureRoute(record, *target, true);
  }
  return result;
}

std::optional<ActivationSendResult> DeviceSetupCheck::applyWizardActivationBeforeDisplaySelection(
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  modeSubmissionWasAttempted_ = false;
  const auto sole = soleWizardTarget();
  // False is passed for the mouse release, so an input still awaiting lift blocks this path.
  if (sole && canCheckModeWithoutDisplay(sole->key, false)) {
    // Lets the transport write to a capture whose output route is lost, for this write only.
    struct UnboundWrite {
      std::optional<HIDDeviceKey>& target;
      ~UnboundWrite() { target.reset(); }
    } unbound{unboundWriteTarget_};
    unboundWriteTarget_ = sole->key;
    return applyWizardActivation(bytes);
  }
  // When the write cannot be checked without a display, the refusal is recorded as input not
  // ready, again only when a wizard target exists.
  if (const auto target = layer_.runtime().wizardTargetKey()) {
    layer_.modeTrials_->rejectModeWrite(*target, ModeWriteOutcome::inputNotReady, HidStatus::notReady);
  }
  return std::nullopt;
}

void DeviceSetupCheck::recordWizardModeTrial(const AdaptationTrial& trial) {
  // A trial without a token cannot be tied to an input epoch and is ignored.
  if (!trial.token()) return;
  const auto target = soleWizardTarget();
  if (!target || !target->record) return;
  auto& record = *target->record;
  if (!record.wizardOwnsModeChange || !record.modeSequenceAttempt) return;
  // A trial of an earlier input epoch describes input that no longer counts.
  if (trial.token()->deviceSession != wizardInputEpoch()) return;
  // The attempt is copied, so changes recordModeTrial makes to the record cannot alter the attempt
  // it was given.
  const auto attempt = *record.modeSequenceAttempt;
  layer_.modeTrials_->recordModeTrial(trial, record, attempt);
}

void DeviceSetupCheck::recordWizardModeNoResponse() {
  const auto target = soleWizardTarget();
  // While touch is captured for the target, a no-response report is dropped.
  if (!target || !target->record || layer_.hasCapturedTouch(target->key)) return;
  auto& record = *target->record;
  if (!record.wizardOwnsModeChange || !record.modeSequenceAttempt) return;
  const auto attempt = *record.modeSequenceAttempt;
  // The report counts only for the attempt's own scope. If the sequence's scope has changed since
  // the attempt, nothing is recorded.
  if (layer_.modeTrials_->modeSequenceScope(record) != attempt.scope) return;
  if (!record.modeSequence) return;
  // The current input snapshot is recorded before the no-response report, so the sequence holds
  // the input seen during that attempt.
  if (const auto& input = target->connection->inputObservation) {
    record.modeSequence->recordInput(input->snapshot(std::nullopt), attempt);
  }
  record.modeSequence->reportNoResponse(attempt);
}

bool DeviceSetupCheck::wizardHasRetainedAutomaticMode() const {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return false;
  const auto& record = *target->record;
  // Only an automatic mode left applied after its trial ended qualifies. A mode still owned by the
  // wizard or still under trial does not.
  if (record.wizardOwnsModeChange || record.automaticModeTrial) return false;
  if (!record.modeSequence || record.modeSequence->phase() != ModeCandidateSequence::Phase::observing) return false;
  if (!record.appliedModePlan || !record.modeSequenceAttempt ||
      !writesSameReport(record.modeSequenceAttempt->plan, *record.appliedModePlan)) {
    return false;
  }
  const auto& input = target->connection->inputObservation;
  // The retained mode qualifies only if touch has not shown independent contacts: maxContacts of 1
  // answers true, 2 answers false.
  return input && !input->independentTouchVerified() && input->maxContacts() < 2;
}

std::optional<ModeCandidateSequence::Continuation> DeviceSetupCheck::prepareNextWizardModeAfterNoResponse() {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return std::nullopt;
  const HIDDeviceKey key = target->key;
  // Held: restoring calls the delegate, which may drop the attachment from the table.
  const auto record = target->record;
  // The record must be the wizard's, or hold a retained automatic mode that this call takes over
  // below.
  if (!record->wizardOwnsModeChange && !wizardHasRetainedAutomaticMode()) return std::nullopt;
  if (layer_.hasCapturedTouch(key)) return std::nullopt;
  // The applied plan must write the same report as the attempt, so the restore undoes the write
  // that this attempt made.
  if (!record->modeSequenceAttempt || !record->appliedModePlan ||
      !writesSameReport(*record->appliedModePlan, record->modeSequenceAttempt->plan)) {
    return std::nullopt;
  }
  const auto attempt = *record->modeSequenceAttempt;
  if (layer_.modeTrials_->modeSequenceScope(*record) != attempt.scope) return std::nullopt;

  // A retained automatic mode becomes the wizard's.
  record->wizardOwnsModeChange = true;
  // The sequence hears of the no-response before the restore, so the failure is recorded even if
  // the restore below fails.
  if (record->modeSequence) record->modeSequence->reportNoResponse(attempt);
  if (!layer_.modeTrials_->restoreMode(*record, key)) {
    // A restore that cannot be confirmed expires the capture as modeWriteUnconfirmed, and no plan
    // is prepared.
    layer_.expireCapture(record, key, CaptureReleaseReason::modeWriteUnconfirmed, false);
    return std::nullopt;
  }
  // A pending recovery, a missing sequence or no next plan (for example, every plan already tried)
  // ends the chain after a successful restore.
  if (record->hasPendingModeRecovery() || !record->modeSequence || !nextPlan(*record->modeSequence)) {
    return std::nullopt;
  }

  // The target is looked up again because the restore may have changed the table. The held record
  // must still be the sole target's.
  const auto still = soleWizardTarget();
  if (!still || still->record != record || !still->connection->inputObservation) return std::nullopt;
  if (!record->hasLiveLease(layer_.ports_.clock->uptime())) return std::nullopt;
  const auto scope = layer_.modeTrials_->modeSequenceScope(*record);
  if (!scope) return std::nullopt;
  // The continuation is bound to the current input epoch, so it may be written only while that
  // epoch lasts.
  const Uuid epoch = still->connection->inputObservation->inputEpoch().generation();
  const auto continuation = record->modeSequence->continuation(*scope, epoch);
  if (!continuation) return std::nullopt;
  // The next plan is written over the report it was made for, or not at all.
  const auto& plan = continuation->plan;
  if (!controllerHolds(*record->device, plan.candidate.reportID, plan.originalWireReport)) return std::nullopt;

  // The plan becomes the record's current plan, so wizardCandidates offers its candidate next.
  record->modePlan = plan;
  layer_.modeTrials_->selectModeCandidateKeys(*record, plan);
  record->preparedSerialMode = true;
  // Idle evidence always starts anew for the continuation's epoch. Until an idle epoch equal to
  // the current one is recorded, wizardReadySerialModeEpoch answers none.
  record->serialModeIdle = ModeCandidateSequence::IdleEvidence(continuation->inputEpoch, std::nullopt);
  layer_.runtime().appendLog(key, "Previous mode restored and journal cleared; another distinct candidate prepared");
  return continuation;
}

bool DeviceSetupCheck::wizardHasRestoredModeAlternative() const {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return false;
  const auto& record = *target->record;
  if (!record.modeSequence || record.modeSequence->phase() != ModeCandidateSequence::Phase::awaitingUserDecision) {
    return false;
  }
  const auto alternative = record.modeSequence->restoredAlternativePlan();
  // The restored alternative must match the current plan, nothing may be applied, and no recovery
  // may be pending.
  return alternative && record.modePlan && writesSameReport(*alternative, *record.modePlan) &&
         !record.appliedModePlan && !record.hasPendingModeRecovery();
}

std::optional<ModeCandidateSequence::Continuation> DeviceSetupCheck::requestWizardRestoredModeAlternative() {
  if (!wizardHasRestoredModeAlternative()) return std::nullopt;
  const auto target = soleWizardTarget();
  if (!target || !target->record || layer_.hasCapturedTouch(target->key)) return std::nullopt;
  auto& record = *target->record;
  const auto& input = target->connection->inputObservation;
  // More than one contact seen, or competing descriptor input, rules out the alternative.
  if (!input || input->hasCompetingDescriptorInput() || input->maxContacts() > 1) return std::nullopt;
  const auto scope = layer_.modeTrials_->modeSequenceScope(record);
  if (!scope || !record.modePlan) return std::nullopt;
  const auto& plan = *record.modePlan;
  // The controller must still hold the plan's original report, so the alternative is written over
  // the report it was made for.
  if (!controllerHolds(*record.device, plan.candidate.reportID, plan.originalWireReport)) return std::nullopt;
  if (!record.hasLiveLease(layer_.ports_.clock->uptime())) return std::nullopt;
  const Uuid epoch = input->inputEpoch().generation();
  const auto continuation = record.modeSequence->requestRestoredAlternative(*scope, epoch);
  if (!continuation) return std::nullopt;

  record.preparedSerialMode = true;
  if (!record.serialModeIdle || record.serialModeIdle->epoch != continuation->inputEpoch) {
    record.serialModeIdle = ModeCandidateSequence::IdleEvidence(continuation->inputEpoch, std::nullopt);
  }
  layer_.runtime().appendLog(target->key,
                             "Explicit guided feedback requested another mode after confirmed restoration");
  return continuation;
}

std::optional<ModeCandidateSequence::Continuation> DeviceSetupCheck::wizardPreparedSerialMode() const {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return std::nullopt;
  const auto& record = *target->record;
  // A prepared serial mode lapses once any plan is applied or an interrupted write awaits
  // recovery.
  if (!record.preparedSerialMode || record.appliedModePlan || record.hasPendingModeRecovery()) return std::nullopt;
  const auto& input = target->connection->inputObservation;
  if (!input) return std::nullopt;
  const auto scope = layer_.modeTrials_->modeSequenceScope(record);
  if (!scope || !record.modeSequence) return std::nullopt;
  const auto next = nextPlan(*record.modeSequence);
  // The prepared plan must still be the one the sequence offers next.
  const bool agrees = record.modePlan ? next && writesSameReport(*record.modePlan, *next) : !next;
  if (!agrees) return std::nullopt;
  return record.modeSequence->continuation(*scope, input->inputEpoch().generation());
}

std::optional<Uuid> DeviceSetupCheck::wizardReadySerialModeEpoch() const {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return std::nullopt;
  const auto& record = *target->record;
  if (!record.preparedSerialMode || layer_.hasCapturedTouch(target->key)) return std::nullopt;
  const auto& input = target->connection->inputObservation;
  // A lift still awaited means a contact may be down.
  if (!input || input->isAwaitingLift()) return std::nullopt;
  const Uuid epoch = input->inputEpoch().generation();
  // Idle must have been seen in this very epoch. Evidence from an earlier epoch, or none at all,
  // blocks the write.
  if (!record.serialModeIdle || record.serialModeIdle->idleEpoch != epoch) return std::nullopt;
  if (record.modeTrialOutput.waitingForLift || record.modeTrialOutput.releasePending) return std::nullopt;
  if (input->maxContacts() > 1 || input->hasCompetingDescriptorInput()) return std::nullopt;
  if (!record.hasLiveLease(layer_.ports_.clock->uptime())) return std::nullopt;
  const auto continuation = wizardPreparedSerialMode();
  // The answer is the prepared continuation's epoch, and is none when no prepared continuation
  // agrees with the sequence.
  return continuation ? std::optional(continuation->inputEpoch) : std::nullopt;
}

void DeviceSetupCheck::finishPreparedSerialMode(HIDDeviceKey key) {
  const auto record = layer_.attachment(key);
  if (!record) return;
  record->preparedSerialMode = false;
  // The prepared flag and idle evidence are cleared in every phase. The sequence is invalidated
  // only in its ready or awaiting-decision phase; other phases are left as they are.
  record->serialModeIdle.reset();
  if (!record->modeSequence) return;
  const auto phase = record->modeSequence->phase();
  if (phase == ModeCandidateSequence::Phase::ready || phase == ModeCandidateSequence::Phase::awaitingUserDecision) {
    record->modeSequence->invalidate();
  }
}

void DeviceSetupCheck::discardPreparedSerialMode(const std::optional<Uuid>& attachmentID) {
  if (!attachmentID) return;
  bool changed = false;
  for (const auto& [key, record] : layer_.state_->discoveredTouchscreens) {
    if (record->attachmentID != *attachmentID) continue;
    // The change is judged before clearing, so a notification goes out only if some matching
    // record had prepared a mode or was awaiting a decision.
    changed =
        changed || record->preparedSerialMode ||
        (record->modeSequence && record->modeSequence->phase() == ModeCandidateSequence::Phase::awaitingUserDecision);
    record->preparedSerialMode = false;
    record->serialModeIdle.reset();
    // Unlike finishPreparedSerialMode, every matching record's sequence is invalidated, whatever
    // its phase.
    if (record->modeSequence) record->modeSequence->invalidate();
  }
  if (changed) layer_.notifyCaptureStateDidChange();
}

bool DeviceSetupCheck::canCheckModeWithoutDisplay(HIDDeviceKey key, bool awaitingMouseRelease) const {
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return false;
  const auto record = layer_.attachment(key);
  const auto found = layer_.state_->connectedDevices.find(key);
  if (!record || found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return false;
  const auto& input = *found->second.inputObservation;
  // Evaluated only where needed, since each of its two calls looks up the sole target again.
  const auto continuesSerially = [this] { return wizardPreparedSerialMode() || wizardHasRestoredModeAlternative(); };
  if (record->recovery.modeWriteAttempted && !continuesSerially()) return false;
  if (record->appliedModePlan) return false;
  const bool profileCandidate =
      record->modePlan && record->modePlan->candidate.source == ActivationCandidate::Source::knownProfile;
  // Without a continuation, only a known-profile candidate may be written before the display is
  // chosen.
  if (!profileCandidate && !continuesSerially()) return false;
  // Only a reviewed profile bound to this very descriptor vouches for a write before the display
  // is known.
  const auto profile = layer_.validatedExactProfile(*record->device);
  if (!profile || !profile->entry.descriptorHash) return false;
  if (record->hasPendingModeRecovery() || layer_.hasCapturedTouch(key)) return false;
  // confirmMouseRelease passes true, so an input still awaiting lift does not block the release
  // check.
  if (!awaitingMouseRelease && input.isAwaitingLift()) return false;
  if (input.hasCompetingDescriptorInput()) return false;
  // A contact seen before the display choice ends the chance, unless a continuation already
  // counts on one finger having been used.
  const bool continuation =
      record->preparedSerialMode ||
      (record->modeSequence && record->modeSequence->phase() == ModeCandidateSequence::Phase::awaitingUserDecision);
  // A fresh check allows no contact yet. A continuation allows one: maxContacts of 1 answers false
  // for a fresh check and goes on for a continuation.
  if (input.maxContacts() >= (continuation ? 2 : 1)) return false;
  return record->hasLiveLease(layer_.ports_.clock->uptime());
}

bool DeviceSetupCheck::soleNeedsGuidedFirstMapping() const {
  if (layer_.state_->connectedDevices.size() != 1) return false;
  const HIDDeviceKey key = layer_.state_->connectedDevices.begin()->first;
  const auto record = layer_.attachment(key);
  // Guided first mapping needs a lease with a route-loss deadline, no display-return recovery, and
  // a write checkable without a display.
  return record && record->captureLease && record->captureLease->routeLossDeadline && !record->displayReturnRecovery &&
         canCheckModeWithoutDisplay(key, false);
}

}  // namespace orvelo
