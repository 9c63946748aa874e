// The coordinator's reports of display routes and present displays. A route report moves each
// capture lease between route present and route lost (the 20 s grace) and, when a route returns,
// resumes what waited for it: a silent descriptor selection, the verified hybrid selection, a
// descriptor comparison and a Device Mode trial. A display report re-prepares captures deferred
// for a display and lets attachments released for a missing display listen while it is present.
// Main thread only; the posted steps run after the current call returns and re-check everything.

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DevicePassiveListener.h"

namespace orvelo {

namespace {

struct LeaseRouteState {
  bool hadLease = false;
  bool routeLost = false;
};

LeaseRouteState leaseRouteState(const DiscoveredTouchscreen& record) {
  return {record.captureLease.has_value(), record.captureLease && record.captureLease->routeLossDeadline.has_value()};
}

}  // namespace

void DeviceConnection::updateOutputRoutes(const std::optional<std::set<DeviceConnectionToken>>& tokens) {
  if (tokens == state_->availableOutputTokens) return;
  auto requestState = [this] {
    return !state_->captureSelection && (requestableEndpoint() || !selectableReleasedEndpoints().empty());
  };
  const bool couldRequestBefore = requestState();
  state_->availableOutputTokens = tokens;

  bool captureStateChanged = false;
  std::vector<HIDDeviceKey> keys;
  for (const auto& [key, connection] : state_->connectedDevices) keys.push_back(key);
  for (const auto key : keys) {
    const auto recordEntry = state_->discoveredTouchscreens.find(key);
    if (recordEntry == state_->discoveredTouchscreens.end() || !state_->connectedDevices.contains(key)) continue;
    const auto record = recordEntry->second;
    const auto before = leaseRouteState(*record);
    refreshCaptureRoute(record, key);
    if (!before.hadLease) continue;
    const auto after = leaseRouteState(*record);
    captureStateChanged = captureStateChanged || !after.hadLease || after.routeLost != before.routeLost;

    const auto connectionEntry = state_->connectedDevices.find(key);
    if (connectionEntry == state_->connectedDevices.end()) continue;
    const auto& connection = connectionEntry->second;
    if (!before.routeLost && after.routeLost) {
      // The trial must see fresh independent contacts once the display is back.
      if (record->automaticModeTrial) {
        record->automaticModeTrial->verifier = IndependentTouchVerifier{};
        record->automaticModeTrial->hasConfirmedIdleBoundary = false;
      }
    } else if (before.routeLost && after.hadLease && !after.routeLost) {
      resumeAfterRouteReturn(record, key, connection);
    }
  }

  if (!captureStateChanged && requestState() == couldRequestBefore) return;
  notifyCaptureStateDidChange();
}

void DeviceConnection::resumeAfterRouteReturn(const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey key,
                                              const ConnectedDevice& connection) {
  const auto observation = connection.inputObservation;
  if (!observation) return;
  if (const auto& route = observation->descriptorInputRoute();
      route && route->canTryReplacingElements() && route->state() == DescriptorRouteState::observing &&
      route->verifier().verified() && route->lastRawAllUp()) {
    inputRoutes_->scheduleAutomaticDescriptorSelection(route, key, connection, /*silentOnly=*/true);
  }
  inputRoutes_->scheduleVerifiedHybridInput(connection, key);

  const Uuid epoch = observation->inputEpoch().generation();
  if (observation->descriptorComparisonWaitingForDisplay()) {
    postIfStillCurrent(
        [key, epoch](const auto& layer, const auto& waiting) {
          if (!waiting->descriptorComparisonWaitingForDisplay() || waiting->inputEpoch().generation() != epoch) return;
          const auto current = layer->state_->connectedDevices.find(key);
          if (current == layer->state_->connectedDevices.end() || current->second.inputObservation != waiting) return;
          const auto attachment = layer->state_->discoveredTouchscreens.find(key);
          if (attachment == layer->state_->discoveredTouchscreens.end() || !attachment->second->captureLease ||
              attachment->second->captureLease->routeLossDeadline) {
            return;
          }
          layer->inputRoutes_->completeDescriptorComparison(current->second, key);
        },
        observation);
  }
  if (record->modeTrialWaitingForDisplay) {
    const Uuid session = observation->sessionID();
    postIfStillCurrent(
        [key, session, epoch](const auto& layer, const auto& waiting) {
          if (!waiting->modeTrialWaitingForDisplay) return;
          const auto current = layer->state_->connectedDevices.find(key);
          if (current == layer->state_->connectedDevices.end()) return;
          const auto& input = current->second.inputObservation;
          if (!input || input->sessionID() != session || input->inputEpoch().generation() != epoch) return;
          if (!waiting->captureLease || waiting->captureLease->routeLossDeadline) return;
          // A finger still down would start the trial mid-touch: it keeps waiting for the next return.
          if (waiting->contactDown) return;
          waiting->modeTrialWaitingForDisplay = false;
          layer->logger_.info("Display mapping returned for a pending touch mode trial");
          layer->modeTrials_->submitAutomaticMode(*waiting, key, /*confirmedAllUp=*/input->maxContacts() > 0);
        },
        record);
  }
}

void DeviceConnection::updateVisibleDisplays(const std::set<DisplayIdentity>& displays) {
  const bool unchanged = displays == state_->visibleDisplays;
  state_->visibleDisplays = displays;
  if (!state_->captureAllowed) return;

  for (const auto& record : uncapturedEndpoints()) {
    if (!record->displayPendingBeforeCapture || record->captureReleased) continue;
    logger_.info("Rechecking deferred touch capture after display change");
    prepareTouchscreen(record);
  }
  if (unchanged) return;

  auto releasedForMissingDisplay = [](const DiscoveredTouchscreen& record) {
    return record.lastReleaseReason == CaptureReleaseReason::targetUnavailable && record.displayReturnRecovery;
  };
  if (state_->captureSelection) {
    for (const auto& record : uncapturedEndpoints()) {
      if (!state_->captureSelection->candidates.contains(record->attachmentID) || !releasedForMissingDisplay(*record))
        continue;
      if (state_->visibleDisplays.contains(record->displayReturnRecovery->target)) continue;
      finishCaptureSelection(std::nullopt);
      break;
    }
  }

  for (const auto& record : uncapturedEndpoints()) {
    if (!releasedForMissingDisplay(*record)) continue;
    const bool candidate =
        state_->captureSelection && state_->captureSelection->candidates.contains(record->attachmentID);
    // After its one return attempt only a choice among touchscreens opens it again.
    if (candidate || !record->displayReturnRecovery->attempted) {
      if (state_->visibleDisplays.contains(record->displayReturnRecovery->target)) {
        if (!record->openRetry) passiveListener_->start(record, /*forCaptureSelection=*/false);
      } else {
        passiveListener_->stop(record);
      }
    } else {
      passiveListener_->stop(record);
    }
  }
  notifyCaptureStateDidChange();
}

}  // namespace orvelo
