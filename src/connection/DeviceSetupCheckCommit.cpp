// The end of a guided setup check on the device side. A check that proved independent contacts
// commits: its proof, a guided framing still on trial and a mode it wrote are checked once more
// against the layer's own evidence (the mode by reading the controller's report back), then the
// written mode, the framing and a descriptor route the check chose become permanent and the
// activation runtime records the result. A check that proved only basic touch keeps the current
// mode. Anything that fails turns into a cancellation, which undoes every unverified change and
// reports what became of a mode the check wrote.
//
// Restoring a mode and switching an input source call the delegate, which may call back into the
// layer: the record is held, the connection looked up again, and the steps after a restoration
// work on the key the end began with. Main thread only.

#include <algorithm>
#include <memory>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

namespace {

constexpr const char* kSingleTouchRetained = "Basic touch confirmed; existing input mode retained";

// A guided framing that still awaits verification, with its parser.
std::shared_ptr<HIDReportParser> pendingGuidedFraming(const ConnectedDevice& connection) {
  auto parser = std::dynamic_pointer_cast<HIDReportParser>(connection.parser);
  return parser && parser->previousGuidedConfig() ? parser : nullptr;
}

}  // namespace

bool DeviceSetupCheck::restoreUnverifiedWizardMode() {
  const auto target = layer_.state_->runtime ? layer_.state_->runtime->wizardTargetKey() : std::nullopt;
  if (!target) return true;
  const HIDDeviceKey key = *target;
  const auto record = layer_.attachment(key);
  if (!record || !record->wizardOwnsModeChange) return true;
  if (layer_.modeTrials_->restoreMode(*record, key)) return true;
  layer_.expireCapture(record, key, CaptureReleaseReason::modeWriteUnconfirmed, false);
  return false;
}

void DeviceSetupCheck::restoreWizardDescriptorRoute(HIDDeviceKey key) {
  const auto record = layer_.attachment(key);
  if (!record || !record->wizardOwnsDescriptorRoute) return;
  record->wizardOwnsDescriptorRoute = false;
  record->wizardDescriptorReplacedSilentInput = false;
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return;
  const auto route = found->second.inputObservation->descriptorInputRoute();
  if (!route || route->state() != DescriptorRouteState::descriptorActive) return;
  if (route->startedFromPassiveReport() || !route->lastRawAllUp()) {
    // A contact may still be down on the raw path: a rejected report stops output until the
    // controller reports all up, and only then does the element input come back.
    layer_.inputRoutes_->observeDescriptorInput(route, std::nullopt, 0, key, found->second);
    return;
  }
  route->restoreElements();
  layer_.inputRoutes_->resetDescriptorRouteInput(found->second, key, route->lastRawTimestamp(), true);
}

std::optional<SupportDiagnosticPackage::TouchCheckRecovery> DeviceSetupCheck::cancelWizardSession() {
  const auto key = layer_.state_->runtime ? layer_.state_->runtime->wizardTargetKey() : std::nullopt;
  const auto record = key ? layer_.attachment(*key) : nullptr;
  const bool ownedModeChange = record && record->wizardOwnsModeChange;
  const bool restored = restoreUnverifiedWizardMode();
  if (key) {
    restoreWizardDescriptorRoute(*key);
    restoreWizardElementFraming(*key);
    endWizardGuidedSingleObservation(*key);
  } else {
    mouseButton_.reset();
  }
  if (layer_.state_->runtime) layer_.state_->runtime->clearWizardTarget();
  if (key && record && layer_.attachment(*key) == record && layer_.state_->connectedDevices.contains(*key)) {
    layer_.refreshCaptureRoute(record, *key, false);
  }
  if (!ownedModeChange) return std::nullopt;
  return restored ? SupportDiagnosticPackage::TouchCheckRecovery::originalModeConfirmed
                  : SupportDiagnosticPackage::TouchCheckRecovery::originalModeUnconfirmed;
}

DeviceWizardResult DeviceSetupCheck::finishSingleTouchWizardResult(bool trackingConfirmed) {
  const auto target = soleWizardTarget();
  if (!target || !target->record) return {false, cancelWizardSession()};
  const HIDDeviceKey key = target->key;
  const auto record = target->record;
  const auto cancelAndSettle = [&] {
    const auto recovery = cancelWizardSession();
    endGuidedCapture(key);
    return DeviceWizardResult{false, recovery};
  };
  if (pendingGuidedFraming(*target->connection)) return cancelAndSettle();
  if (!restoreUnverifiedWizardMode()) {
    endGuidedCapture(key);
    return {false, SupportDiagnosticPackage::TouchCheckRecovery::originalModeUnconfirmed};
  }
  // A restoration may have told the delegate: the check goes on only on the same target.
  const auto current = soleWizardTarget();
  if (!current || current->key != key || current->record != record) return {false, cancelWizardSession()};

  if (record->wizardOwnsDescriptorRoute && record->wizardDescriptorReplacedSilentInput) {
    // The route replaced an element parser that never reported a contact: it stays only when
    // tracking proved it and the touchscreen is at rest on it.
    const auto& input = current->connection->inputObservation;
    const auto route = input ? input->descriptorInputRoute() : nullptr;
    const bool keep = trackingConfirmed && input && input->maxContacts() > 0 && route &&
                      route->state() == DescriptorRouteState::descriptorActive && !record->contactDown &&
                      !record->modeTrialOutput.releasePending;
    if (!keep) return cancelAndSettle();
    record->wizardOwnsDescriptorRoute = false;
    record->wizardDescriptorReplacedSilentInput = false;
  } else {
    restoreWizardDescriptorRoute(key);
  }

  finishPreparedSerialMode(key);
  endWizardGuidedSingleObservation(key);
  if (layer_.state_->runtime && layer_.state_->runtime->states().size() == 1 &&
      layer_.state_->runtime->wizardTargetKey()) {
    layer_.state_->runtime->appendLog(key, kSingleTouchRetained);
  }
  if (layer_.state_->runtime) layer_.state_->runtime->clearWizardTarget();
  endGuidedCapture(key);
  return {true, std::nullopt};
}

DeviceWizardResult DeviceSetupCheck::finishMultitouchWizardResult(
    const std::optional<std::vector<std::uint8_t>>& activationBytes) {
  const auto target = soleWizardTarget();
  if (!target) return {false, cancelWizardSession()};
  const HIDDeviceKey key = target->key;
  const auto record = target->record;
  const auto input = target->connection->inputObservation;
  if (!input || !input->independentTouchVerified()) return {false, cancelWizardSession()};

  const auto guidedFraming = pendingGuidedFraming(*target->connection);
  if (guidedFraming) {
    // The framing on trial must have carried the proof itself: every counted frame came from the
    // element parser, and nothing is down.
    const auto& origins = input->observedFrameOrigins();
    if (!input->independentVerifier().verified() || !origins || origins->elementFrames != input->frames() ||
        layer_.hasCapturedTouch(key)) {
      return {false, cancelWizardSession()};
    }
  }

  if (activationBytes) {
    const auto confirmed = [&] {
      if (!record || !record->wizardOwnsModeChange || !record->appliedModePlan) return false;
      const auto& plan = *record->appliedModePlan;
      if (plan.candidate.wireReport() != *activationBytes) return false;
      return FeatureReportProbe::readReport(*record->device, plan.candidate.reportID) == plan.updatedWireReport;
    };
    if (!confirmed()) {
      const auto recovery = cancelWizardSession();
      endGuidedCapture(key);
      return {false, recovery};
    }
    layer_.modeTrials_->noteVerifiedMode(*record, key);
    record->wizardOwnsModeChange = false;
  }

  if (!restoreUnverifiedWizardMode()) {
    endGuidedCapture(key);
    return {false, SupportDiagnosticPackage::TouchCheckRecovery::originalModeUnconfirmed};
  }
  // A restoration may have told the delegate: the commit goes on only on the same target.
  const auto current = soleWizardTarget();
  if (!current || current->key != key || current->record != record) return {false, cancelWizardSession()};

  if (guidedFraming && guidedFraming->previousGuidedConfig()) {
    guidedFraming->confirmGuidedFraming();
    const auto& identity = record ? record->modePreferenceIdentity : std::nullopt;
    if (identity && layer_.modeTrials_->hasUniqueModeIdentity(*identity)) {
      const auto& preferences = current->connection->framingPreferences;
      const auto chosen = std::find_if(preferences.begin(), preferences.end(), [&](const auto& preference) {
        return preference.config == guidedFraming->config();
      });
      if (chosen != preferences.end()) layer_.modeVerification().recommend(chosen->key);
    }
  }
  if (record) {
    record->wizardOwnsDescriptorRoute = false;
    record->wizardDescriptorReplacedSilentInput = false;
  }
  finishPreparedSerialMode(key);
  endWizardGuidedSingleObservation(key);

  auto& activation = layer_.runtime();
  const WizardVerificationReceipt<HIDDeviceKey> receipt{key, activation.wizardGeneration(), false};
  activation.commitWizard(activationBytes, receipt);
  endGuidedCapture(key);
  return {true, std::nullopt};
}

}  // namespace orvelo
