// The setup wizard's view of the device layer: the one attachment a guided check works on (the
// runtime's wizard target), what its input shows, and its capture lease while the user works
// through the check. The queries answer their empty value unless the target is the only
// connection, so a second touchscreen never lends its evidence to the check. During a check the
// lease normally carries the guided flag, which suspends its deadlines; the check's end clears the
// flag again and a proven, idle input then turns the lease into a verified one. Main thread only.

#include <algorithm>

#include "connection/DeviceConnection.h"

namespace orvelo {

std::optional<DeviceConnection::SoleWizardTarget> DeviceConnection::soleWizardTarget() const {
  if (!runtime_ || !runtime_->wizardTargetKey() || connectedDevices_.size() != 1) return std::nullopt;
  const auto& [key, connection] = *connectedDevices_.begin();
  if (key != *runtime_->wizardTargetKey()) return std::nullopt;
  return SoleWizardTarget{key, &connection, attachment(key)};
}

const InputStreamObservation* DeviceConnection::wizardTargetInput() const {
  if (!runtime_ || !runtime_->wizardTargetKey()) return nullptr;
  const auto found = connectedDevices_.find(*runtime_->wizardTargetKey());
  return found == connectedDevices_.end() ? nullptr : found->second.inputObservation.get();
}

bool DeviceConnection::isSoleSetupCheckTarget(HIDDeviceKey key) const {
  const auto target = soleWizardTarget();
  return target && target->key == key;
}

std::optional<Uuid> DeviceConnection::wizardInputEpoch() const {
  const auto target = soleWizardTarget();
  if (!target || !target->connection->inputObservation) return std::nullopt;
  return target->connection->inputObservation->inputEpoch().generation();
}

std::optional<DeviceConnection::WizardInputActivity> DeviceConnection::wizardInputActivity() const {
  const auto target = soleWizardTarget();
  if (!target || !target->connection->inputObservation) return std::nullopt;
  const auto& input = *target->connection->inputObservation;
  return WizardInputActivity{input.inputEpoch().generation(), input.valueCallbacks(), input.reports(),
                             input.inputEpoch().rejected()};
}

std::optional<DeviceConnectionToken> DeviceConnection::wizardRoutingToken() const {
  const auto target = soleWizardTarget();
  return target ? target->connection->routingToken : std::nullopt;
}

bool DeviceConnection::wizardHasLiveCapture() const {
  const auto target = soleWizardTarget();
  return target && target->record && target->record->hasLiveLease(ports_.clock->uptime());
}

std::optional<std::int64_t> DeviceConnection::wizardObservedMaximumContacts() const {
  const auto target = soleWizardTarget();
  if (!target || !target->connection->inputObservation) return std::nullopt;
  const auto& input = *target->connection->inputObservation;
  if (input.connectionStatus() == TouchConnectionState::independentTouch) {
    return std::max<std::int64_t>(input.distinctContactMaximum(), 2);
  }
  const auto release = verifiedHybridRelease(target->key);
  if (!release) return std::nullopt;
  const auto hybrid = input.hybridObservations().find(release->reportID);
  if (hybrid == input.hybridObservations().end()) return std::nullopt;
  // Only the two-finger proof completed by this very release counts; a single tracked swipe does not.
  const auto& observation = hybrid->second;
  if (observation.verifiedReleaseTimestamp() != release->timestamp || !observation.verifier().verified()) {
    return std::nullopt;
  }
  return std::max<std::int64_t>(observation.distinctCatalogPeak(), 2);
}

bool DeviceConnection::wizardHasCompetingDescriptorInput() const {
  const auto* input = wizardTargetInput();
  return input && input->hasCompetingDescriptorInput();
}

bool DeviceConnection::wizardHasUnselectedTouchEvidence() const {
  const auto* input = wizardTargetInput();
  return input && input->hasUnselectedTouchEvidence();
}

bool DeviceConnection::wizardDescriptorComparisonInProgress() const {
  const auto* input = wizardTargetInput();
  return input && input->descriptorComparisonDeadline() && !input->descriptorComparisons().empty();
}

bool DeviceConnection::verifyIdleGuidedLease(DiscoveredTouchscreen& record, HIDDeviceKey key) {
  if (!record.captureLease || !verifiedIdleInput(key)) return false;
  auto& lease = *record.captureLease;
  if (lease.verified || lease.routeLossDeadline) return false;
  if (!lease.guidedInputActive && lease.deadline <= ports_.clock->uptime()) return false;
  lease.verified = true;
  return true;
}

void DeviceConnection::retainWizardCaptureAfterDisplayConfirmation() {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return;
  const auto& record = target->record;
  if (!verifyIdleGuidedLease(*record, target->key)) return;
  record->displayReturnRecovery.reset();
  if (record->leaseExpiry) record->leaseExpiry->cancel();
  record->leaseExpiry.reset();
}

void DeviceConnection::endGuidedCapture(HIDDeviceKey key) {
  const auto record = attachment(key);
  if (!record || !connectedDevices_.contains(key)) return;
  verifyIdleGuidedLease(*record, key);
  refreshCaptureRoute(record, key, false);
}

}  // namespace orvelo
