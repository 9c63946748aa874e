// Hybrid input of a captured touchscreen: controllers that send one contact per input report.
// While the descriptor's sole single-slot report is only observed its frames are evidence; after
// a verified touch and a complete release it becomes the connection's input source, and a broken
// frame of the active report ends the capture.
//
// The selection step is posted to the main queue holding the layer and the observation weakly
// and carrying the epoch generation and the release it was armed for, so a reset, a newer touch
// or a reconnection in between turns it into a no-op. Main thread only.

#include <utility>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/InputSourceRules.h"

namespace orvelo {

namespace {

constexpr const char* kSelectedHybrid = "Selected hybrid input after verified touch and complete release";
constexpr const char* kHybridFailed = "Hybrid touchscreen frame was invalid or incomplete";

}  // namespace

std::optional<VerifiedHybridRelease> DeviceInputRoutes::verifiedHybridRelease(HIDDeviceKey key) const {
  const auto record = layer_.attachment(key);
  if (!record || record->contactDown) return std::nullopt;
  if (!record->captureLease || record->captureLease->hasExpired(layer_.ports_.clock->uptime())) return std::nullopt;
  if (record->appliedModePlan || record->automaticModeTrial || record->modeTrialOutput.waitingForLift ||
      record->modeTrialOutput.releasePending || record->recovery.descriptorConflictReportID) {
    return std::nullopt;
  }

  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return std::nullopt;
  const auto& input = *found->second.inputObservation;
  // The WCH raw format is never single-slot; its hybrid observation is not evidence.
  if (input.usesWCHRawReports() || input.isAwaitingLift() || input.hasCompetingDescriptorInput()) return std::nullopt;
  if (input.maxContacts() > 1 || !input.soleHybridTouchReportID()) return std::nullopt;
  const std::uint32_t reportID = *input.soleHybridTouchReportID();
  const auto hybrid = input.hybridObservations().find(reportID);
  if (hybrid == input.hybridObservations().end()) return std::nullopt;

  const auto timestamp = provenHybridRelease(input, hybrid->second);
  if (!timestamp) return std::nullopt;
  return VerifiedHybridRelease{input.inputEpoch().generation(), reportID, *timestamp};
}

std::optional<std::uint64_t> DeviceInputRoutes::provenHybridRelease(const InputStreamObservation& input,
                                                                    const HybridTouchObservation& hybrid) {
  if (const auto multi = hybrid.verifiedReleaseTimestamp()) return multi;
  // A single tracked contact proves the report only while the element path has seen no contact
  // at all; otherwise the element path is at least as good.
  if (input.maxContacts() == 0) return hybrid.verifiedSingleReleaseTimestamp();
  return std::nullopt;
}

void DeviceInputRoutes::scheduleHybridInputSelection(const ConnectedDevice& connection, HIDDeviceKey key,
                                                     std::uint32_t reportID, std::uint64_t after) {
  const auto& input = connection.inputObservation;
  if (!input || input->usesWCHRawReports() || input->activeHybridReportID()) return;
  if (input->soleHybridTouchReportID() != reportID) return;
  postHybridSelection(input, key, reportID, after);
}

void DeviceInputRoutes::scheduleVerifiedHybridInput(const ConnectedDevice& connection, HIDDeviceKey key) {
  const auto& input = connection.inputObservation;
  if (!input || !input->soleHybridTouchReportID()) return;
  const std::uint32_t reportID = *input->soleHybridTouchReportID();
  const auto hybrid = input->hybridObservations().find(reportID);
  if (hybrid == input->hybridObservations().end()) return;
  auto timestamp = hybrid->second.verifiedReleaseTimestamp();
  if (!timestamp) timestamp = hybrid->second.verifiedSingleReleaseTimestamp();
  if (!timestamp || input->usesWCHRawReports() || input->activeHybridReportID()) return;
  postHybridSelection(input, key, reportID, *timestamp);
}

void DeviceInputRoutes::postHybridSelection(const std::shared_ptr<InputStreamObservation>& input, HIDDeviceKey key,
                                            std::uint32_t reportID, std::uint64_t after) {
  const Uuid epoch = input->inputEpoch().generation();
  layer_.postIfStillCurrent(
      [key, epoch, reportID, after](const auto& layer, const auto& liveInput) {
        layer->inputRoutes_->runHybridSelection(liveInput, key, epoch, reportID, after);
      },
      input);
}

void DeviceInputRoutes::runHybridSelection(const std::shared_ptr<InputStreamObservation>& input, HIDDeviceKey key,
                                           const Uuid& epoch, std::uint32_t reportID, std::uint64_t after) {
  if (!layer_.connectionHolding(key, input.get()) || input->inputEpoch().generation() != epoch) return;
  if (input->isAwaitingLift()) return;
  const auto release = verifiedHybridRelease(key);
  // A different timestamp means a newer touch; its own release schedules its own step.
  if (!release || release->timestamp != after) return;

  const auto hybrid = input->hybridObservations().find(reportID);
  if (hybrid == input->hybridObservations().end()) return;
  const auto record = layer_.attachment(key);
  if (!record || record->contactDown || record->recovery.descriptorConflictReportID || record->appliedModePlan ||
      record->automaticModeTrial) {
    return;
  }
  if (!inputsource::leaseAdmitsSelection(record->captureLease, layer_.ports_.clock->uptime())) return;
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return;
  if (!layer_.isSetupCheckTarget(key)) {
    const auto delegate = layer_.state_->delegate.lock();
    if (delegate && !delegate->deviceConnectionCanSelectInputSource(layer_)) return;
  }
  const auto* connection = layer_.connectionHolding(key, input.get());
  if (!connection) return;
  switchToHybridInput(input, *connection, key, reportID, after);
}

bool DeviceInputRoutes::switchToHybridInput(const std::shared_ptr<InputStreamObservation>& input,
                                            const ConnectedDevice& connection, HIDDeviceKey key, std::uint32_t reportID,
                                            std::uint64_t after) {
  const auto hybrid = input->hybridObservations().find(reportID);
  if (hybrid == input->hybridObservations().end()) return false;
  // The new epoch restarts every hybrid observation, so the evidence that earned the selection
  // is taken first.
  HybridTouchObservation selected = hybrid->second;
  const bool independent = selected.verifier().verified();
  resetDescriptorRouteInput(connection, key, after, true);
  input->selectHybridInput(std::move(selected), reportID, after);
  if (independent) layer_.runtime().noteIndependentTouch(key);
  layer_.runtime().appendLog(key, kSelectedHybrid);
  layer_.notifyCaptureStateDidChange();
  return independent;
}

void DeviceInputRoutes::failHybridInput(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                                        const std::shared_ptr<InputStreamObservation>& input, std::uint8_t reportID,
                                        DescriptorConflict reason) {
  if (!touchscreen || layer_.attachment(key) != touchscreen || !layer_.connectionHolding(key, input.get())) return;
  // Reported once per attachment: the capture is already on its way out.
  if (touchscreen->modeTrialOutput.releasePending) return;
  touchscreen->modeTrialOutput = ModeTrialOutputGate{.waitingForLift = false, .releasePending = true};
  if (!touchscreen->recovery.descriptorConflictReportID) {
    touchscreen->recovery.descriptorConflictReportID = reportID;
    touchscreen->recovery.descriptorConflict = reason;
  }
  input->setLastError(std::string(kHybridFailed));
  if (auto delegate = layer_.state_->delegate.lock()) delegate->deviceConnectionDidSwitchInputSource(layer_, key);

  layer_.postIfStillCurrent(
      [key](const auto& layer, const auto& liveTouchscreen, const auto& liveInput) {
        if (layer->attachment(key) != liveTouchscreen || !layer->connectionHolding(key, liveInput.get())) return;
        layer->expireCapture(liveTouchscreen, key, CaptureReleaseReason::hybridFrameInterrupted, true);
      },
      touchscreen, input);
}

}  // namespace orvelo
