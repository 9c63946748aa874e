// What the coordinator reads of the capture state to describe it and to route frames: the sole
// attachments waiting for the user, whether real touch input was seen, and the per-connection
// input epoch and routing token; and the lookups the layer's own objects share. Read-only; main
// thread only.

#include <map>
#include <memory>
#include <optional>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"

namespace orvelo {

std::optional<Uuid> DeviceConnection::soleCapturedAttachment() const {
  if (state_->connectedDevices.size() != 1) return std::nullopt;
  const auto found = state_->discoveredTouchscreens.find(state_->connectedDevices.begin()->first);
  if (found == state_->discoveredTouchscreens.end()) return std::nullopt;
  return found->second->attachmentID;
}

namespace {

// The one attachment of the layer, when it waits for the user about its Device Mode: capture is
// allowed, the layer is not only observing, no interrupted write is pending, independent touch
// has not been proven on its connection, and `waits` holds for it.
template <typename Waits>
std::optional<Uuid> soleModeAttachment(bool captureAllowed, const DeviceConnection::Runtime* runtime,
                                       const std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>>& records,
                                       const std::map<HIDDeviceKey, ConnectedDevice>& connections, Waits waits) {
  if (!captureAllowed || records.size() != 1) return std::nullopt;
  if (runtime && runtime->aggregateMode() == ConnectionMode::diagnostics) return std::nullopt;
  const auto& [key, record] = *records.begin();
  if (!waits(*record) || record->hasPendingModeRecovery()) return std::nullopt;
  const auto connection = connections.find(key);
  if (connection != connections.end() && connection->second.inputObservation &&
      connection->second.inputObservation->independentTouchVerified()) {
    return std::nullopt;
  }
  return record->attachmentID;
}

}  // namespace

std::optional<Uuid> DeviceConnection::soleRestoredModeDecisionAttachment() const {
  return soleModeAttachment(state_->captureAllowed, state_->runtime.get(), state_->discoveredTouchscreens,
                            state_->connectedDevices, [](const DiscoveredTouchscreen& record) {
                              return record.modeSequence && record.modeSequence->phase() ==
                                                                ModeCandidateSequence::Phase::awaitingUserDecision;
                            });
}

std::optional<Uuid> DeviceConnection::soleDeferredModeRetryAttachment() const {
  return soleModeAttachment(state_->captureAllowed, state_->runtime.get(), state_->discoveredTouchscreens,
                            state_->connectedDevices,
                            [](const DiscoveredTouchscreen& record) { return record.modeAutomaticRetryBlocked; });
}

bool DeviceConnection::hasObservedTouchInput(const std::optional<DeviceConnectionToken>& token) const {
  for (const auto& [key, connection] : state_->connectedDevices) {
    if (token && connection.routingToken != token) continue;
    const auto found = state_->discoveredTouchscreens.find(key);
    if (found == state_->discoveredTouchscreens.end()) continue;
    const auto& record = *found->second;
    // Input around a mode trial, or before the lift a reopened connection waits for, proves nothing.
    if (record.automaticModeTrial || record.modeTrialOutput.waitingForLift || record.modeTrialOutput.releasePending) {
      continue;
    }
    const auto& observation = connection.inputObservation;
    if (!observation || observation->isAwaitingLift()) continue;
    if (observation->modeTrialVerified() || observation->independentVerifier().verified()) return true;
    if (const auto active = observation->activeHybridReportID()) {
      const auto hybrid = observation->hybridObservations().find(*active);
      if (hybrid != observation->hybridObservations().end() && hybrid->second.verifier().verified()) return true;
    }
    if (observation->maxContacts() > 0) return true;
  }
  return false;
}

std::optional<Uuid> DeviceConnection::captureInputEpoch(HIDDeviceKey key) const {
  if (!state_->captureAllowed) return std::nullopt;
  const auto found = state_->connectedDevices.find(key);
  if (found == state_->connectedDevices.end() || !found->second.inputObservation) return std::nullopt;
  return found->second.inputObservation->inputEpoch().generation();
}

std::optional<DeviceConnectionToken> DeviceConnection::routingToken(HIDDeviceKey key) const {
  const auto found = state_->connectedDevices.find(key);
  if (found == state_->connectedDevices.end()) return std::nullopt;
  return found->second.routingToken;
}

bool DeviceConnection::isSetupCheckTarget(HIDDeviceKey key) const {
  return state_->runtime && state_->runtime->wizardTargetKey() == key;
}

bool DeviceConnection::inDiagnosticsMode() const {
  return state_->runtime && state_->runtime->aggregateMode() == ConnectionMode::diagnostics;
}

std::shared_ptr<DiscoveredTouchscreen> DeviceConnection::attachment(HIDDeviceKey key) const {
  const auto found = state_->discoveredTouchscreens.find(key);
  return found == state_->discoveredTouchscreens.end() ? nullptr : found->second;
}

const ConnectedDevice* DeviceConnection::connectionHolding(HIDDeviceKey key,
                                                           const InputStreamObservation* input) const {
  const auto found = state_->connectedDevices.find(key);
  if (found == state_->connectedDevices.end() || !input || found->second.inputObservation.get() != input)
    return nullptr;
  return &found->second;
}

bool DeviceConnection::holdsObservation(HIDDeviceKey key, const InputStreamObservation& observation) const {
  const auto found = state_->connectedDevices.find(key);
  return found != state_->connectedDevices.end() && found->second.inputObservation.get() == &observation;
}

bool DeviceConnection::isCurrentParser(HIDDeviceKey key, const ReportDescriptorInterpreter& parser) const {
  const auto found = state_->connectedDevices.find(key);
  return found != state_->connectedDevices.end() && found->second.parser.get() == &parser;
}

}  // namespace orvelo
