// Around a system sleep. A sleep can cut a touchscreen's power: after wake the controller may be
// back in its default mode, a descriptor or hybrid route may be stale, and reports stamped before
// the sleep must not count. Before sleep, running experiments end (mode trials, the choice among
// touchscreens); after wake every connection must show fresh evidence, every switched controller
// has its Device Mode read back, listening windows start again and failed opens are retried.
// Main thread only; both run to completion in one call.

#include <memory>
#include <utility>
#include <vector>

#include "activation/FeatureReportProbe.h"
#include "connection/DeviceCompanionMice.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DevicePassiveListener.h"

namespace orvelo {

namespace {

using PassiveTouchProgress = SupportDiagnosticPackage::PassiveTouchProgress;

constexpr const char* kWakeModeUnchanged = "Wake: Device Mode unchanged; fresh input evidence required";
constexpr const char* kWakeFreshInput = "Wake: fresh touch input evidence required";

// A listening window starts again at `now` (host ticks): what was seen before no longer proves a
// touch, and a finger held across the sleep must lift and press again before it counts.
void restartListeningWindow(DiscoveredTouchscreen& record, std::uint64_t now) {
  // Queued across the sleep; stamped only once read, it would pass for fresh.
  if (record.device) record.device->discardQueuedInput();
  record.passiveSince = now;
  if (!record.pressedTips.empty()) record.passiveTipsNeedFreshPress = true;
  record.checkedRecoveryOnPassiveTouch = false;
  record.passiveModeReadbackRetry = ModeReadbackRetry{};

  bool descriptorTouchHeld = false;
  if (auto* input = record.passiveDescriptorInput.get()) {
    const bool hybridFrameInProgress = input->hybrid && input->hybrid->hasFrameInProgress();
    auto& contact = input->contact;
    contact.sawValidPress = false;
    contact.waitingForRelease = contact.waitingForRelease || contact.isDown || hybridFrameInProgress;
    contact.tracking = SingleTouchTrackingVerifier{};
    contact.verifiedSwipeRelease = false;
    contact.previousContacts.clear();
    record.passiveDescriptorReport = SupportDiagnosticPackage::PassiveDescriptorReport{};
    record.passiveDescriptorReport->reportID = input->decoder.reportID();
    if (input->hybrid) input->hybrid = input->hybrid->restartedAwaitingHeldLifts();
    descriptorTouchHeld = contact.isDown || contact.waitingForRelease || hybridFrameInProgress;
  }
  record.passiveTouchProgress = (!record.pressedTips.empty() || descriptorTouchHeld)
                                    ? PassiveTouchProgress::waitingForLift
                                    : PassiveTouchProgress::waitingForInput;
}

}  // namespace

void DeviceConnection::prepareForSystemSleep() {
  discardPendingAdaptation();
  finishCaptureSelection(std::nullopt);
  notifyCaptureStateDidChange();
  std::vector<std::pair<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>>> records(
      state_->discoveredTouchscreens.begin(), state_->discoveredTouchscreens.end());
  for (const auto& [key, record] : records) {
    record->modeTrialWaitingForDisplay = false;
    // Ended now, while the original mode can still be written back, not after a power cut.
    if (record->automaticModeTrial) modeTrials_->finishInconclusiveMode(*record, key);
  }
}

void DeviceConnection::reactivateAll() {
  discardPendingAdaptation();
  if (state_->managerOpenStatus != 0) scheduleManagerOpenRetry();
  if (!state_->captureAllowed) return;

  const std::uint64_t now = ports_.clock->hostTicks();
  for (const auto& record : uncapturedEndpoints()) {
    if (record->passiveSince) restartListeningWindow(*record, now);
  }

  std::vector<std::shared_ptr<DiscoveredTouchscreen>> pendingRecoveries;
  for (const auto& record : uncapturedEndpoints()) {
    if (record->hasPendingModeRecovery()) pendingRecoveries.push_back(record);
  }

  // Expiries release captures while the walk goes on: it walks a copy of the keys and looks each
  // connection up again.
  std::vector<HIDDeviceKey> keys;
  for (const auto& [key, connection] : state_->connectedDevices) keys.push_back(key);
  for (const auto key : keys) {
    const auto connectionEntry = state_->connectedDevices.find(key);
    const auto recordEntry = state_->discoveredTouchscreens.find(key);
    if (connectionEntry == state_->connectedDevices.end() || recordEntry == state_->discoveredTouchscreens.end())
      continue;
    const auto record = recordEntry->second;
    // A copy: the entry may go while it is used.
    ConnectedDevice connection = connectionEntry->second;
    const auto& observation = connection.inputObservation;

    bool descriptorOrHybridInput = false;
    if (observation) {
      const auto& route = observation->descriptorInputRoute();
      descriptorOrHybridInput = (route && (route->state() == DescriptorRouteState::descriptorActive ||
                                           route->state() == DescriptorRouteState::recovering)) ||
                                observation->activeHybridReportID().has_value();
    }
    if (descriptorOrHybridInput) {
      expireCapture(record, key, CaptureReleaseReason::descriptorNeedsWakeVerification,
                    /*allowPassiveRecovery=*/true);
      continue;
    }
    if (record->appliedModePlan && record->automaticModeTrial) {
      modeTrials_->finishInconclusiveMode(*record, key);
      continue;
    }
    const char* line = kWakeFreshInput;
    if (record->appliedModePlan) {
      const auto& plan = *record->appliedModePlan;
      const auto current =
          connection.device ? FeatureReportProbe::readReport(*connection.device, plan.candidate.reportID) : std::nullopt;
      // An unreadable report is as good as a changed one: the switched mode is not proven.
      if (!current || *current != plan.updatedWireReport) {
        expireCapture(record, key, CaptureReleaseReason::modeCouldNotBeRevalidated, /*allowPassiveRecovery=*/false);
        continue;
      }
      line = kWakeModeUnchanged;
    }
    resetDeviceInput(connectionEntry->second, key, /*restartingGuidedObservation=*/false,
                     /*requireNewLift=*/record->contactDown, /*restartingAfterWake=*/true);
    runtime().appendLog(key, line);
  }

  for (const auto& record : pendingRecoveries) {
    if (!record->passiveSince) {
      passiveListener_->start(record, /*forCaptureSelection=*/false);
      continue;
    }
    modeTrials_->reconcileInterruptedMode(*record, profileMatchContext(*record->device).descriptorHash);
    if (!passiveListener_->resumeDiscoveryAfterVerifiedMode(record))
      passiveListener_->retryModeReadback(record, record->device->key());
  }

  companionMice_->pair(/*retryDeniedOnly=*/false);
  notifyCaptureStateDidChange();
}

}  // namespace orvelo
