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
#include "connection/DeviceModeTrials.h"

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
  if (tokens == availableOutputTokens_) return;
  auto requestState = [this] {
    return !captureSelection_ && (requestableEndpoint() || !selectableReleasedEndpoints().empty());
  };
  const bool couldRequestBefore = requestState();
  availableOutputTokens_ = tokens;

  bool captureStateChanged = false;
  std::vector<HIDDeviceKey> keys;
  for (const auto& [key, connection] : connectedDevices_) keys.push_back(key);
  for (const auto key : keys) {
    const auto recordEntry = discoveredTouchscreens_.find(key);
    if (recordEntry == discoveredTouchscreens_.end() || !connectedDevices_.contains(key)) continue;
    const auto record = recordEntry->second;
    const auto before = leaseRouteState(*record);
    refreshCaptureRoute(record, key);
    if (!before.hadLease) continue;
    const auto after = leaseRouteState(*record);
    captureStateChanged = captureStateChanged || !after.hadLease || after.routeLost != before.routeLost;

    const auto connectionEntry = connectedDevices_.find(key);
    if (connectionEntry == connectedDevices_.end()) continue;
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
    scheduleAutomaticDescriptorSelection(route, key, connection, /*silentOnly=*/true);
  }
  scheduleVerifiedHybridInput(connection, key);

  const Uuid epoch = observation->inputEpoch().generation();
  if (observation->descriptorComparisonWaitingForDisplay()) {
    postIfStillCurrent(
        [key, epoch](const auto& layer, const auto& waiting) {
          if (!waiting->descriptorComparisonWaitingForDisplay() || waiting->inputEpoch().generation() != epoch) return;
          const auto current = layer->connectedDevices_.find(key);
          if (current == layer->connectedDevices_.end() || current->second.inputObservation != waiting) return;
          const auto attachment = layer->discoveredTouchscreens_.find(key);
          if (attachment == layer->discoveredTouchscreens_.end() || !attachment->second->captureLease ||
              attachment->second->captureLease->routeLossDeadline) {
            return;
          }
          layer->completeDescriptorComparison(current->second, key);
        },
        observation);
  }
  if (record->modeTrialWaitingForDisplay) {
    const Uuid session = observation->sessionID();
    postIfStillCurrent(
        [key, session, epoch](const auto& layer, const auto& waiting) {
          if (!waiting->modeTrialWaitingForDisplay) return;
          const auto current = layer->connectedDevices_.find(key);
          if (current == layer->connectedDevices_.end()) return;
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
  const bool unchanged = displays == visibleDisplays_;
  visibleDisplays_ = displays;
  if (!captureAllowed_) return;

  for (const auto& record : uncapturedEndpoints()) {
    if (!record->displayPendingBeforeCapture || record->captureReleased) continue;
    logger_.info("Rechecking deferred touch capture after display change");
    prepareTouchscreen(record);
  }
  if (unchanged) return;

  auto releasedForMissingDisplay = [](const DiscoveredTouchscreen& record) {
    return record.lastReleaseReason == CaptureReleaseReason::targetUnavailable && record.displayReturnRecovery;
  };
  if (captureSelection_) {
    for (const auto& record : uncapturedEndpoints()) {
      if (!captureSelection_->candidates.contains(record->attachmentID) || !releasedForMissingDisplay(*record)) continue;
      if (visibleDisplays_.contains(record->displayReturnRecovery->target)) continue;
      finishCaptureSelection(std::nullopt);
      break;
    }
  }

  for (const auto& record : uncapturedEndpoints()) {
    if (!releasedForMissingDisplay(*record)) continue;
    const bool candidate = captureSelection_ && captureSelection_->candidates.contains(record->attachmentID);
    // After its one return attempt only a choice among touchscreens opens it again.
    if (candidate || !record->displayReturnRecovery->attempted) {
      if (visibleDisplays_.contains(record->displayReturnRecovery->target)) {
        if (!record->openRetry) startPassiveObservation(record, /*forCaptureSelection=*/false);
      } else {
        stopPassiveObservation(record);
      }
    } else {
      stopPassiveObservation(record);
    }
  }
  notifyCaptureStateDidChange();
}

}  // namespace orvelo
