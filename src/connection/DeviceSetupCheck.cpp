// The setup wizard's view of the device layer: the one attachment a guided check works on (the
// runtime's wizard target), what its input shows, and its capture lease while the user works
// through the check. The queries answer their empty value unless the target is the only
// connection, so a second touchscreen never lends its evidence to the check. During a check the
// lease normally carries the guided flag, which suspends its deadlines; the check's end clears the
// flag again and a proven, idle input then turns the lease into a verified one. Main thread only.

#include "connection/DeviceSetupCheck.h"

#include <algorithm>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"

namespace orvelo {

// Answers only when the runtime names a wizard target, exactly one device is connected and that
// device is the target. Every query built on it therefore returns empty with two connections.
// Callers check `record` before using it.
std::optional<DeviceSetupCheck::SoleWizardTarget> DeviceSetupCheck::soleWizardTarget() const {
  if (!layer_.state_->runtime || !layer_.state_->runtime->wizardTargetKey() ||
      layer_.state_->connectedDevices.size() != 1) {
    return std::nullopt;
  }
  const auto& [key, connection] = *layer_.state_->connectedDevices.begin();
  if (key != *layer_.state_->runtime->wizardTargetKey()) return std::nullopt;
  return SoleWizardTarget{key, &connection, layer_.attachment(key)};
}

// Unlike soleWizardTarget, this does not require the target to be the only connection. It returns
// null when the target is not connected or has no observation.
const InputStreamObservation* DeviceSetupCheck::wizardTargetInput() const {
  if (!layer_.state_->runtime || !layer_.state_->runtime->wizardTargetKey()) return nullptr;
  const auto found = layer_.state_->connectedDevices.find(*layer_.state_->runtime->wizardTargetKey());
  return found == layer_.state_->connectedDevices.end() ? nullptr : found->second.inputObservation.get();
}

std::optional<HIDDeviceKey> DeviceSetupCheck::setupCheckTarget() const { return layer_.runtime().wizardTargetKey(); }

std::optional<HIDDeviceKey> DeviceSetupCheck::readyWizardTarget() const {
  const auto target = soleWizardTarget();
  return target ? std::optional(target->key) : std::nullopt;
}

// The generation of the target's input epoch; empty without a sole target or an observation.
std::optional<Uuid> DeviceSetupCheck::wizardInputEpoch() const {
  const auto target = soleWizardTarget();
  if (!target || !target->connection->inputObservation) return std::nullopt;
  return target->connection->inputObservation->inputEpoch().generation();
}

std::optional<WizardInputActivity> DeviceSetupCheck::wizardInputActivity() const {
  const auto target = soleWizardTarget();
  if (!target || !target->connection->inputObservation) return std::nullopt;
  const auto& input = *target->connection->inputObservation;
  // Bundles the epoch generation, value-callback and report counts, and the epoch's rejected
  // figure, all taken from one observation.
  return WizardInputActivity{input.inputEpoch().generation(), input.valueCallbacks(), input.reports(),
                             input.inputEpoch().rejected()};
}

std::optional<DeviceConnectionToken> DeviceSetupCheck::wizardRoutingToken() const {
  const auto target = soleWizardTarget();
  return target ? target->connection->routingToken : std::nullopt;
}

bool DeviceSetupCheck::wizardHasLiveCapture() const {
  const auto target = soleWizardTarget();
  // The lease must be live at the current uptime; a record without a lease answers false.
  return target && target->record && target->record->hasLiveLease(layer_.ports_.clock->uptime());
}

std::optional<std::int64_t> DeviceSetupCheck::wizardObservedMaximumContacts() const {
  const auto target = soleWizardTarget();
  if (!target || !target->connection->inputObservation) return std::nullopt;
  const auto& input = *target->connection->inputObservation;
  // For independent touch, the distinct maximum is raised to at least 2; for example 1 gives 2 and
  // 5 gives 5.
  if (input.connectionStatus() == TouchConnectionState::independentTouch) {
    return std::max<std::int64_t>(input.distinctContactMaximum(), 2);
  }
  // Otherwise the answer comes only from a verified hybrid release of this target, matched to the
  // observation of the same report ID.
  const auto release = layer_.inputRoutes_->verifiedHybridRelease(target->key);
  if (!release) return std::nullopt;
  const auto hybrid = input.hybridObservations().find(release->reportID);
  if (hybrid == input.hybridObservations().end()) return std::nullopt;
  // Only the two-finger proof completed by this very release counts; a single tracked swipe does not.
  const auto& observation = hybrid->second;
  if (observation.verifiedReleaseTimestamp() != release->timestamp || !observation.verifier().verified()) {
    return std::nullopt;
  }
  // Example: a catalog peak of 3 gives 3, and a peak of 1 gives 2.
  return std::max<std::int64_t>(observation.distinctCatalogPeak(), 2);
}

bool DeviceSetupCheck::wizardHasCompetingDescriptorInput() const {
  const auto* input = wizardTargetInput();
  return input && input->hasCompetingDescriptorInput();
}

bool DeviceSetupCheck::wizardHasUnselectedTouchEvidence() const {
  const auto* input = wizardTargetInput();
  return input && input->hasUnselectedTouchEvidence();
}

bool DeviceSetupCheck::wizardDescriptorComparisonInProgress() const {
  const auto* input = wizardTargetInput();
  // In progress means a comparison deadline is set and at least one comparison is recorded.
  return input && input->descriptorComparisonDeadline() && !input->descriptorComparisons().empty();
}

// Marks the lease verified only with proven idle input, a lease not yet verified and no route-loss
// deadline. Its deadline must also be in the future, unless guided input is active. Example: a
// non-guided lease with deadline 10 at uptime 12 stays unverified. Returns true only when it set
// the flag.
bool DeviceSetupCheck::verifyIdleGuidedLease(DiscoveredTouchscreen& record, HIDDeviceKey key) {
  if (!record.captureLease || !layer_.verifiedIdleInput(key)) return false;
  auto& lease = *record.captureLease;
  if (lease.verified || lease.routeLossDeadline) return false;
  if (!lease.guidedInputActive && lease.deadline <= layer_.ports_.clock->uptime()) return false;
  lease.verified = true;
  return true;
}

void DeviceSetupCheck::retainWizardCaptureAfterDisplayConfirmation() {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return;
  const auto& record = target->record;
  // Only a newly verified lease drops the display-return record and cancels and clears the expiry,
  // which keeps the capture; otherwise nothing changes.
  if (!verifyIdleGuidedLease(*record, target->key)) return;
  record->displayReturnRecovery.reset();
  if (record->leaseExpiry) record->leaseExpiry->cancel();
  record->leaseExpiry.reset();
}

void DeviceSetupCheck::endGuidedCapture(HIDDeviceKey key) {
  const auto record = layer_.attachment(key);
  // Only for a connected attachment. The verification result is not needed: the capture route is
  // refreshed either way.
  if (!record || !layer_.state_->connectedDevices.contains(key)) return;
  verifyIdleGuidedLease(*record, key);
  layer_.refreshCaptureRoute(record, key, false);
}

// ---- What the check asks of the layer as a whole ----

std::int64_t DeviceSetupCheck::connectedDeviceCount() const { return layer_.connectedDeviceCount(); }

std::optional<RawDeviceIdentity> DeviceSetupCheck::primaryDeviceID() const { return layer_.primaryDeviceID(); }

bool DeviceSetupCheck::primaryDeviceIsSingleTouchFallback() const {
  return layer_.primaryDeviceIsSingleTouchFallback();
}

bool DeviceSetupCheck::soleConfirmedFullDigitizer() const { return layer_.runtime().soleConfirmedFullDigitizer(); }

bool DeviceSetupCheck::soleConnectionHasVerifiedInput() const {
  // With exactly one connection, the first connected record found is that connection.
  if (layer_.connectedDeviceCount() != 1) return false;
  const auto& records = layer_.state_->discoveredTouchscreens;
  const auto connected =
      std::ranges::find_if(records, [&](const auto& entry) { return layer_.isConnected(entry.first); });
  return connected != records.end() && layer_.verifiedIdleInput(connected->first).has_value();
}

std::optional<Uuid> DeviceSetupCheck::soleCapturedAttachment() const { return layer_.soleCapturedAttachment(); }

bool DeviceSetupCheck::isDiscovered(HIDDeviceKey key) const { return layer_.isDiscovered(key); }

bool DeviceSetupCheck::mayBeAttachment(HIDDeviceKey key, const Uuid& attachmentID) const {
  const auto& discovered = layer_.state_->discoveredTouchscreens;
  const auto isIt = [&](const auto& entry) { return entry.second->attachmentID == attachmentID; };
  const auto found = discovered.find(key);
  // For a discovered key, true only when its record carries that ID. For an unknown key, true only
  // when no discovered record uses the ID.
  return found != discovered.end() ? isIt(*found) : std::none_of(discovered.begin(), discovered.end(), isIt);
}

bool DeviceSetupCheck::captureSelectionRunning() const { return layer_.captureSelection().has_value(); }

std::optional<Uuid> DeviceSetupCheck::requestableAttachment() const {
  const auto endpoint = layer_.requestableEndpoint();
  return endpoint ? std::optional(endpoint->attachmentID) : std::nullopt;
}

bool DeviceSetupCheck::hasSelectableReleasedEndpoints() const { return !layer_.selectableReleasedEndpoints().empty(); }

void DeviceSetupCheck::requestCapture() { layer_.requestCapture(); }

void DeviceSetupCheck::discardRawTouchSample() {
  // No key is passed, and the sample is marked discarded.
  layer_.discardRawTouchSample(std::nullopt, RawTouchSampleStatus::discarded());
}

void DeviceSetupCheck::scheduleSoleVerifiedHybridInput() {
  // Does nothing without a sole connection.
  if (const auto sole = layer_.soleConnection())
    layer_.inputRoutes_->scheduleVerifiedHybridInput(*sole->connection, sole->key);
}

std::optional<std::vector<DiagnosticSnapshot::DeviceModeCandidate>> DeviceSetupCheck::modeCandidateDiagnostics(
    const std::optional<Uuid>& attachmentID) const {
  return layer_.modeCandidateDiagnostics(attachmentID);
}

std::optional<VerifiedIdleInput> DeviceSetupCheck::verifiedIdleInput(HIDDeviceKey key) const {
  return layer_.verifiedIdleInput(key);
}

std::optional<VerifiedHybridRelease> DeviceSetupCheck::verifiedHybridRelease(HIDDeviceKey key) const {
  return layer_.inputRoutes_->verifiedHybridRelease(key);
}

bool DeviceSetupCheck::hasCapturedTouch(HIDDeviceKey key) const { return layer_.hasCapturedTouch(key); }

bool DeviceSetupCheck::hasActiveCapturedTouch() const { return layer_.hasActiveCapturedTouch(); }

bool DeviceSetupCheck::holdsMouseButtonDown(HIDDeviceKey key, const Uuid& epoch) const {
  // True only for the wizard target while a button is held down in the same epoch; a press from an
  // earlier epoch does not count.
  return layer_.state_->runtime && layer_.state_->runtime->wizardTargetKey() == key && mouseButton_ &&
         mouseButton_->isDown && mouseButton_->epoch == epoch;
}

}  // namespace orvelo
