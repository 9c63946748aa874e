// The coordinator's side of the direct interaction of new contacts: it builds the object with a
// host that answers from the coordinator's state, and forwards the readers of its public API.
//
// Main thread only. The host's callbacks hold the coordinator weakly and answer as if nothing
// were current once it is gone.

#include <utility>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "coordinator/SetupCheckSession.h"

namespace orvelo {

namespace {

// Wraps `body` so that it answers with the coordinator while it lives and `fallback` after.
template <class Result, class Body>
std::function<Result()> hostAnswer(const std::weak_ptr<HIDManager>& weak, Result fallback, Body body) {
  return [weak, fallback = std::move(fallback), body = std::move(body)]() -> Result {
    const auto self = weak.lock();
    return self ? body(*self) : fallback;
  };
}

}  // namespace

// The direct interaction over the recognizer, the injector, the file timing and the
// parameters' probes and replacement sources; its host reaches the coordinator weakly.
void HIDManager::buildDirectInteraction(Parameters& parameters) {
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  DirectInteraction::Host host{
      .activeGestureSource = hostAnswer(weak, std::optional<HIDDeviceKey>(),
                                        [](HIDManager& self) { return self.state_->framePipeline->activeSource(); }),
      .releaseGestureSource =
          [weak] {
            if (const auto self = weak.lock()) self->state_->framePipeline->releaseActiveSource();
          },
      .captureIsOpen = hostAnswer(weak, false,
                                  [](HIDManager& self) {
                                    return self.gesturesEnabled_ && !self.status_.capture.paused &&
                                           !self.inputPermissionRetry_.blocksCapture;
                                  }),
      .captureInputEpoch =
          [weak](HIDDeviceKey key) {
            const auto self = weak.lock();
            return self ? self->deviceConnection_->captureInputEpoch(key) : std::nullopt;
          },
      .tracksContacts =
          [weak](HIDDeviceKey key) {
            const auto self = weak.lock();
            return self && self->contactTracker_.perDevice().contains(key);
          },
      .globalActiveContacts = hostAnswer(weak, std::int64_t{0},
                                         [](HIDManager& self) { return self.contactTracker_.globalActiveContacts(); }),
      .setupOrCalibrationRuns = hostAnswer(
          weak, false,
          [](HIDManager& self) { return self.setupCheck_->wizardActive().get() || self.status_.calibration.active; }),
      .resetPointerInteraction =
          [weak] {
            if (const auto self = weak.lock()) self->resetPointerInteraction();
          },
  };
  const bool systemInput = parameters.usesSystemInput;
  interaction_ = DirectInteraction::create(
      std::move(host), DirectInteraction::Dependencies{
                           .settings = settings_,
                           .recognizer = gestureRecognizer_,
                           .injector = eventInjector_,
                           .mouseSink = state_->mouseSink,
                           .services = services_,
                           .interactionApplication = state_->interactionApplication,
                           .interactionTargetApplication = state_->interactionTargetApplication,
                           .touchSurfaceProbe = parameters.touchSurfaceProbe,
                           .selectionMenuProbe = parameters.selectionMenuProbe,
                           .objectMenuExecutor = parameters.objectMenuContinuation,
                           .selectionMenuScheduler = parameters.selectionMenuScheduler,
                           .fileInteractionTiming = state_->fileInteractionTiming,
                           .interactionEpoch = std::move(parameters.interactionEpoch),
                           .interactionRequestProvider = std::move(parameters.interactionRequestProvider),
                           .inputMonitoringOverride = std::move(parameters.interactionInputMonitoring),
                           .interactionRules = std::move(parameters.interactionRules),
                           .logsDecisions = systemInput,
                           .usesNativeInputMonitoring = systemInput,
                       });
}

const std::shared_ptr<FlushScheduler>& HIDManager::selectionMenuScheduler() const {
  return interaction_->selectionMenuScheduler();
}

const TouchSelectionMenuEvidence& HIDManager::selectionMenuEvidence() const {
  return interaction_->selectionMenuEvidence();
}

TouchInteractionRuntimeEvidence HIDManager::interactionRoutingEvidence() const {
  return interaction_->interactionRoutingEvidence();
}

}  // namespace orvelo
