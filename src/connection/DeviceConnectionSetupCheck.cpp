// The layer's setup-check members, handed on to its setup check (DeviceSetupCheck), and the
// catalog's display hints of a connection, which the check and the routing coordinator both read.
// Main thread only.

#include "connection/DeviceConnection.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

void DeviceConnection::beginWizardInputObservation() { setupCheck_->beginWizardInputObservation(); }
void DeviceConnection::endWizardGuidedSingleObservation() { setupCheck_->endWizardGuidedSingleObservation(); }
bool DeviceConnection::refreshWizardInputListener() { return setupCheck_->refreshWizardInputListener(); }
std::optional<WizardHybridInput> DeviceConnection::selectVerifiedHybridInputForWizard(bool requireMultitouch) {
  return setupCheck_->selectVerifiedHybridInputForWizard(requireMultitouch);
}
bool DeviceConnection::selectWizardElementFraming() { return setupCheck_->selectWizardElementFraming(); }
std::optional<Uuid> DeviceConnection::retryDefaultFramingAfterReportedNoResponse() {
  return setupCheck_->retryDefaultFramingAfterReportedNoResponse();
}
void DeviceConnection::restoreWizardElementFraming() { setupCheck_->restoreWizardElementFraming(); }
std::optional<Uuid> DeviceConnection::selectWizardDescriptorCandidate(bool currentParserIsSilent,
                                                                      bool completedComparison) {
  return setupCheck_->selectWizardDescriptorCandidate(currentParserIsSilent, completedComparison);
}
std::optional<std::vector<CompatibilityHint::Display>> DeviceConnection::wizardCatalogDisplayHints() const {
  return setupCheck_->wizardCatalogDisplayHints();
}
std::optional<DeviceConnection::TouchCheckRecovery> DeviceConnection::cancelWizardSession() {
  return setupCheck_->cancelWizardSession();
}
DeviceConnection::WizardResult DeviceConnection::finishSingleTouchWizardResult(bool trackingConfirmed) {
  return setupCheck_->finishSingleTouchWizardResult(trackingConfirmed);
}
DeviceConnection::WizardResult DeviceConnection::finishMultitouchWizardResult(
    const std::optional<std::vector<std::uint8_t>>& activationBytes) {
  return setupCheck_->finishMultitouchWizardResult(activationBytes);
}
bool DeviceConnection::isSoleSetupCheckTarget(HIDDeviceKey key) const { return setupCheck_->isReadyTarget(key); }
std::optional<HIDDeviceKey> DeviceConnection::readyWizardTarget() const { return setupCheck_->readyWizardTarget(); }
std::optional<Uuid> DeviceConnection::wizardInputEpoch() const { return setupCheck_->wizardInputEpoch(); }
std::optional<DeviceConnection::WizardInputActivity> DeviceConnection::wizardInputActivity() const {
  return setupCheck_->wizardInputActivity();
}
std::optional<DeviceConnectionToken> DeviceConnection::wizardRoutingToken() const {
  return setupCheck_->wizardRoutingToken();
}
bool DeviceConnection::wizardHasLiveCapture() const { return setupCheck_->wizardHasLiveCapture(); }
std::optional<std::int64_t> DeviceConnection::wizardObservedMaximumContacts() const {
  return setupCheck_->wizardObservedMaximumContacts();
}
bool DeviceConnection::wizardHasCompetingDescriptorInput() const {
  return setupCheck_->wizardHasCompetingDescriptorInput();
}
bool DeviceConnection::wizardHasUnselectedTouchEvidence() const {
  return setupCheck_->wizardHasUnselectedTouchEvidence();
}
bool DeviceConnection::wizardDescriptorComparisonInProgress() const {
  return setupCheck_->wizardDescriptorComparisonInProgress();
}
void DeviceConnection::retainWizardCaptureAfterDisplayConfirmation() {
  setupCheck_->retainWizardCaptureAfterDisplayConfirmation();
}
void DeviceConnection::endGuidedCapture(HIDDeviceKey key) { setupCheck_->endGuidedCapture(key); }
std::vector<ActivationCandidate> DeviceConnection::wizardCandidates() { return setupCheck_->wizardCandidates(); }
std::optional<ActivationSendResult> DeviceConnection::applyWizardActivation(
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  return setupCheck_->applyWizardActivation(bytes);
}
std::optional<ActivationSendResult> DeviceConnection::applyWizardActivationBeforeDisplaySelection(
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  return setupCheck_->applyWizardActivationBeforeDisplaySelection(bytes);
}
bool DeviceConnection::wizardModeSubmissionWasAttempted() const {
  return setupCheck_->wizardModeSubmissionWasAttempted();
}
void DeviceConnection::recordWizardModeTrial(const AdaptationTrial& trial) {
  setupCheck_->recordWizardModeTrial(trial);
}
void DeviceConnection::recordWizardModeNoResponse() { setupCheck_->recordWizardModeNoResponse(); }
std::optional<ModeCandidateSequence::Continuation> DeviceConnection::prepareNextWizardModeAfterNoResponse() {
  return setupCheck_->prepareNextWizardModeAfterNoResponse();
}
bool DeviceConnection::wizardHasRestoredModeAlternative() const {
  return setupCheck_->wizardHasRestoredModeAlternative();
}
std::optional<ModeCandidateSequence::Continuation> DeviceConnection::requestWizardRestoredModeAlternative() {
  return setupCheck_->requestWizardRestoredModeAlternative();
}
std::optional<ModeCandidateSequence::Continuation> DeviceConnection::wizardPreparedSerialMode() const {
  return setupCheck_->wizardPreparedSerialMode();
}
std::optional<Uuid> DeviceConnection::wizardReadySerialModeEpoch() const {
  return setupCheck_->wizardReadySerialModeEpoch();
}
void DeviceConnection::discardPreparedSerialMode(const std::optional<Uuid>& attachment) {
  setupCheck_->discardPreparedSerialMode(attachment);
}
bool DeviceConnection::canCheckModeWithoutDisplay(HIDDeviceKey key, bool awaitingMouseRelease) const {
  return setupCheck_->canCheckModeWithoutDisplay(key, awaitingMouseRelease);
}
bool DeviceConnection::soleNeedsGuidedFirstMapping() const { return setupCheck_->soleNeedsGuidedFirstMapping(); }

std::optional<std::vector<CompatibilityHint::Display>> DeviceConnection::catalogDisplayHints(
    DeviceConnectionToken token) const {
  for (const auto& [key, connection] : connectedDevices_) {
    if (connection.routingToken == token) return catalogDisplayHintsOf(key);
  }
  return std::nullopt;
}

std::optional<std::vector<CompatibilityHint::Display>> DeviceConnection::catalogDisplayHintsOf(HIDDeviceKey key) const {
  if (!runtime_ || !connectedDevices_.contains(key)) return std::nullopt;
  const auto* state = runtime_->state(key);
  if (!state || !state->diagnostic) return std::nullopt;
  std::vector<CompatibilityHint::Display> displays;
  if (const auto& hints = state->diagnostic->compatibilityHints) {
    for (const auto& hint : *hints) {
      displays.insert(displays.end(), hint.possibleDisplays.begin(), hint.possibleDisplays.end());
    }
  }
  return displays;
}

}  // namespace orvelo
