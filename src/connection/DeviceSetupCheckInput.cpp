// The setup wizard's observation of its target's input, and the input-route choices a guided
// check makes when the user's touches show that another route or framing carries them: a
// verified hybrid report, the element framing the parser comparison singled out, the default
// framing after a reported lack of response, a descriptor route. Every choice stays provisional:
// the check's commit keeps it, any other end undoes it (DeviceSetupCheckCommit.cpp).
//
// Each choice checks everything before it changes anything, and answers none or false otherwise.
// Switching an input source tells the delegate, which may call back into the layer: what is used
// afterwards is held or looked up again. Main thread only.

#include <memory>
#include <utility>

#include "connection/DeviceCapturedInput.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

namespace {

// The framing a controller with a proper frame boundary is read with.
constexpr HIDReportParser::FlushConfig kDefaultFraming{
    .flushOnTipPress = false,
    .flushOnTipRelease = true,
    .flushOnScanTime = true,
    .flushOnContactCount = true,
    .watchdogMs = std::nullopt,
    .usesAutomaticBoundarylessAssembly = false,
};

std::shared_ptr<HIDReportParser> elementParser(const ConnectedDevice& connection) {
  return std::dynamic_pointer_cast<HIDReportParser>(connection.parser);
}

}  // namespace

void DeviceSetupCheck::beginWizardInputObservation() {
  mouseButton_.reset();
  const auto target = soleWizardTarget();
  if (!target) return;
  const HIDDeviceKey key = target->key;
  const auto input = target->connection->inputObservation;
  if (input) {
    input->beginGuidedParserComparison();
    if (const auto& comparison = input->parserComparison()) {
      std::weak_ptr<DeviceConnection> weakLayer = layer_.weak_from_this();
      std::weak_ptr<ParserComparison> weakComparison = comparison;
      // Called from inside the comparison's own work, which may drop the comparison: the report
      // waits for the next main-queue turn and then checks that it still concerns this session.
      comparison->setOnIdleAlternative([weakLayer, weakComparison, key] {
        const auto layer = weakLayer.lock();
        if (!layer) return;
        layer->postIfStillCurrent(
            [key](const auto& liveLayer, const auto& liveComparison) {
              if (!liveLayer->setupCheck_->isReadyTarget(key)) return;
              const auto& current = liveLayer->state_->connectedDevices.begin()->second.inputObservation;
              if (!current || current->parserComparison() != liveComparison || !liveComparison->idleAlternative()) {
                return;
              }
              if (const auto delegate = liveLayer->state_->delegate.lock()) {
                delegate->deviceConnectionDidObserveAlternateTouch(*liveLayer, key);
              }
            },
            weakComparison);
      });
    }
  }

  const auto& record = target->record;
  if (input && record && canCheckModeWithoutDisplay(key, true) && layer_.rawDeviceIdentity(*record->device)) {
    const auto profile = layer_.validatedExactProfile(*record->device);
    const auto cookie =
        profile ? layer_.passiveMouseButtonCookie(*record->device, profile->entry.passiveButtonReportID) : std::nullopt;
    if (cookie) {
      mouseButton_ = WizardMouseContact{.cookie = *cookie,
                                        .epoch = input->inputEpoch().generation(),
                                        .isDown = false,
                                        .lastTimestamp = 0,
                                        .latestMatchedRelease = std::nullopt,
                                        .sawValidPress = false};
      layer_.logger_.info("Guided mouse-mode press and release observation armed");
    }
  }

  // Waiting for its display or for a write's reconciliation, the capture keeps its own deadlines.
  if (!record || record->displayReturnRecovery || record->hasPendingModeRecovery()) return;
  layer_.logger_.info("Guided touch input observation started");
  layer_.refreshCaptureRoute(record, key, true);
}

void DeviceSetupCheck::endWizardGuidedSingleObservation() {
  if (layer_.state_->runtime && layer_.state_->runtime->wizardTargetKey()) {
    endWizardGuidedSingleObservation(*layer_.state_->runtime->wizardTargetKey());
  } else {
    mouseButton_.reset();
  }
}

void DeviceSetupCheck::endWizardGuidedSingleObservation(HIDDeviceKey key) {
  mouseButton_.reset();
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return;
  if (const auto& route = found->second.inputObservation->descriptorInputRoute()) {
    route->setObservesGuidedSingle(false);
    route->resetGuidedSingleObservation();
  }
}

bool DeviceSetupCheck::refreshWizardInputListener() {
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return false;
  const auto target = soleWizardTarget();
  if (!target || !target->record) return false;
  const auto& record = *target->record;
  if (record.contactDown || record.appliedModePlan || record.modeTrialOutput.releasePending) return false;
  const auto input = target->connection->inputObservation;
  const auto device = target->connection->device;
  if (!record.captureLease || !device || !input || input->hasCompetingDescriptorInput()) return false;

  const HIDDeviceKey key = target->key;
  // On Linux the hidraw watch goes away here and a new one is set up by startTouchscreenInput.
  device->unschedule();
  layer_.resetDeviceInput(*target->connection, key, true, false, false);
  // The reset told the delegate, which may have released the capture meanwhile.
  const auto* connection = layer_.connectionHolding(key, input.get());
  if (!connection) return false;
  layer_.capturedInput_->start(*connection);
  beginWizardInputObservation();
  return true;
}

std::optional<WizardHybridInput> DeviceSetupCheck::selectVerifiedHybridInputForWizard(bool requireMultitouch) {
  const auto target = soleWizardTarget();
  if (!target) return std::nullopt;
  const HIDDeviceKey key = target->key;
  const auto release = layer_.inputRoutes_->verifiedHybridRelease(key);
  if (!release || !layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return std::nullopt;
  const auto& record = target->record;
  const auto input = target->connection->inputObservation;
  if (!record || !input || !record->captureLease || record->captureLease->routeLossDeadline) return std::nullopt;
  const auto hybrid = input->hybridObservations().find(release->reportID);
  if (hybrid == input->hybridObservations().end()) return std::nullopt;
  if (requireMultitouch && !hybrid->second.verifier().verified()) return std::nullopt;

  const bool multitouch =
      layer_.inputRoutes_->switchToHybridInput(input, *target->connection, key, release->reportID, release->timestamp);
  return WizardHybridInput{input->inputEpoch().generation(), multitouch};
}

bool DeviceSetupCheck::selectWizardElementFraming() {
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return false;
  const auto target = soleWizardTarget();
  if (!target || !target->connection->allowsGuidedElementFraming) return false;
  const auto parser = elementParser(*target->connection);
  const auto& record = target->record;
  const auto& input = target->connection->inputObservation;
  if (!parser || !record || !input || layer_.hasCapturedTouch(target->key)) return false;
  if (record->appliedModePlan || record->modePlan || !record->hasLiveLease(layer_.ports_.clock->uptime())) return false;
  const auto candidate = input->guidedElementFramingCandidate();
  if (!candidate || !parser->beginGuidedFraming(*candidate)) return false;
  layer_.inputRoutes_->resetDescriptorRouteInput(*target->connection, target->key, layer_.ports_.clock->hostTicks(),
                                                 true);
  return true;
}

std::optional<Uuid> DeviceSetupCheck::retryDefaultFramingAfterReportedNoResponse() {
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return std::nullopt;
  const auto target = soleWizardTarget();
  if (!target || layer_.hasCapturedTouch(target->key) || !target->connection->allowsGuidedElementFraming) {
    return std::nullopt;
  }
  const auto parser = elementParser(*target->connection);
  const auto& record = target->record;
  const auto input = target->connection->inputObservation;
  if (!parser || !record || !input) return std::nullopt;
  // Only a framing restored from a remembered preference is retried; one chosen in this session
  // was chosen on this session's own evidence.
  if (parser->previousGuidedConfig() ||
      parser->guidedFramingStatus() != HIDReportParser::GuidedFramingStatus::restoredPreference) {
    return std::nullopt;
  }
  if (!record->modePreferenceIdentity || !layer_.modeTrials_->hasUniqueModeIdentity(*record->modePreferenceIdentity)) {
    return std::nullopt;
  }
  if (record->modePlan || record->appliedModePlan) return std::nullopt;
  if (!record->hasLiveLease(layer_.ports_.clock->uptime()) || !input->canRetryReportedElementFraming()) {
    return std::nullopt;
  }

  // The parser decides first: a refused default framing leaves the remembered ones as they are.
  if (!parser->beginGuidedFraming(kDefaultFraming)) return std::nullopt;
  layer_.modeVerification().forgetFramingPreferences(target->connection->framingPreferences);
  layer_.inputRoutes_->resetDescriptorRouteInput(*target->connection, target->key, layer_.ports_.clock->hostTicks(),
                                                 true);
  return input->inputEpoch().generation();
}

void DeviceSetupCheck::restoreWizardElementFraming() {
  if (layer_.state_->runtime && layer_.state_->runtime->wizardTargetKey()) {
    restoreWizardElementFraming(*layer_.state_->runtime->wizardTargetKey());
  }
}

void DeviceSetupCheck::restoreWizardElementFraming(HIDDeviceKey key) {
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end()) return;
  const auto parser = elementParser(found->second);
  if (!parser || !parser->previousGuidedConfig()) return;
  const bool touchDown = layer_.hasCapturedTouch(key);
  parser->restorePreviousFraming();
  layer_.resetDeviceInput(found->second, key, false, touchDown, false);
}

std::optional<Uuid> DeviceSetupCheck::selectWizardDescriptorCandidate(bool currentParserIsSilent,
                                                                      bool completedComparison) {
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return std::nullopt;
  const auto target = soleWizardTarget();
  if (!target || !target->record || target->record->contactDown) return std::nullopt;
  const auto record = target->record;
  const HIDDeviceKey key = target->key;
  const auto& lease = record->captureLease;
  if (lease && !lease->isLive(layer_.ports_.clock->uptime())) return std::nullopt;
  const auto input = target->connection->inputObservation;
  if (!input || input->isAwaitingLift() || input->independentTouchVerified()) return std::nullopt;
  const auto& comparison = input->parserComparison();
  if (comparison && comparison->hasPassedStrategy()) return std::nullopt;
  const bool silent = currentParserIsSilent && input->maxContacts() == 0;

  if (completedComparison) {
    const auto route = layer_.inputRoutes_->selectCompletedDescriptorComparison(*input, key, true, silent);
    if (!route) return std::nullopt;
    record->wizardOwnsDescriptorRoute = true;
    record->wizardDescriptorReplacedSilentInput = silent;
    layer_.inputRoutes_->installDescriptorComparison(route, *target->connection, key);
    return input->inputEpoch().generation();
  }

  const auto route = input->descriptorInputRoute();
  if (!route) return std::nullopt;
  if (!silent && lease && lease->routeLossDeadline) return std::nullopt;
  if (!route->hasReplacementEvidence() && !(silent && route->hasSilentParserRecoveryEvidence())) return std::nullopt;
  if (!route->select(false, false, silent)) return std::nullopt;
  layer_.inputRoutes_->resetDescriptorRouteInput(*target->connection, key, route->lastRawTimestamp(), true);
  record->wizardOwnsDescriptorRoute = true;
  record->wizardDescriptorReplacedSilentInput = silent;
  return input->inputEpoch().generation();
}

void DeviceSetupCheck::allowWizardDisplayConfirmation() {
  const auto target = soleWizardTarget();
  if (!target || !target->record || target->record->contactDown) return;
  layer_.refreshCaptureRoute(target->record, target->key, true);
}

std::optional<std::vector<CompatibilityHint::Display>> DeviceSetupCheck::wizardCatalogDisplayHints() const {
  const auto target = soleWizardTarget();
  return target ? layer_.catalogDisplayHintsOf(target->key) : std::nullopt;
}

}  // namespace orvelo
