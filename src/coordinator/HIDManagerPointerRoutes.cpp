// Turns the routing state into what pointer output uses: the rectangle a touch maps onto, with
// which rotation and calibration, under which pointer target token. In shared routing one display
// serves every touchscreen; in per-touchscreen routing each touchscreen has its own route. Either
// way, a target that changes under an ongoing touch ends that touch sequence, so it never goes
// on on another display.
//
// Main thread only. Nothing here creates the routing coordinator: without one, routing is shared
// and follows the stored choice. The topology provider's continuity lock is taken only inside
// the default remember step.

#include <cassert>
#include <memory>
#include <set>
#include <utility>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {

namespace {

// The caller's remember step, or by default the provider's, which takes its continuity lock.
void rememberConfirmedRouteDisplay(const HIDManager::RememberConfirmedDisplay& remember,
                                   DisplayTopologyProvider& provider, const DisplayInfo& display) {
  if (remember) {
    remember(display);
  } else {
    provider.rememberConfirmedDisplay(display);
  }
}

}  // namespace

DisplayTopology HIDManager::currentTopology() const { return state_->topologyProvider->current(); }

bool HIDManager::sourceRoutingEnabled() const {
  assertOnMainThread();
  return routing() && routing()->usesSourceBindings();
}

// Writes back the stored display choice's correction in the current displays (the index
// follows an identified display; an index-only choice adopts the identity it points at), only
// while the stored choice is still the one read.
void HIDManager::applyEagerSelectionSync() {
  const DisplayTargetSelection current = settings_->targetSelection();
  const auto update = currentTopology().eagerSelectionUpdate(current);
  if (update && *update != current) settings_->applyResolvedSelection(*update, current);
}

// The shared output display in `topology`: the routing coordinator's, or the stored choice.
std::optional<DisplayTargetSelection> HIDManager::sharedOutputSelection(const DisplayTopology& topology) {
  assertOnMainThread();
  if (!routing()) return settings_->targetSelection();
  return routing()->touchOutputSelection(topology, displayModelCatalogForRouting());
}

// The shared selection after dropping one that cannot name a single output in `topology`.
std::optional<DisplayTargetSelection> HIDManager::usableSharedSelection(const DisplayTopology& topology) {
  if (sourceRoutingEnabled()) return std::nullopt;
  auto selection = sharedOutputSelection(topology);
  if (!selection) return std::nullopt;
  // Mirrors of one display are one output; two separate displays claiming one identity are not.
  if (selection->identity && topology.hasAmbiguousOutputFrame(*selection->identity)) return std::nullopt;
  // An index means nothing while some display has no usable place on the desktop.
  if (!selection->identity && !topology.hasCompleteOutputGeometry()) return std::nullopt;
  return selection;
}

// The route of one touchscreen in `topology`; none without a binding that resolves to a usable
// display. Creates no routing coordinator, like every pointer route.
std::optional<HIDManager::SourcePointerRoute> HIDManager::sourceRoute(const std::optional<DeviceConnectionToken>& token,
                                                                      const DisplayTopology& topology) const {
  assertOnMainThread();
  const auto route = state_->framePipeline->route(token, topology);
  return route ? std::optional(*route) : std::nullopt;
}

// Ends the sequence under way and withdraws the injector's target.
void HIDManager::resetPointerTarget() {
  resetPointerInteraction();
  eventInjector_->updatePointerTarget(std::nullopt, PointerTargetToken::empty());
}

std::optional<Rect> HIDManager::refreshPointerTarget(const DisplayTopology& topology,
                                                     const RememberConfirmedDisplay& remember) {
  assertOnMainThread();
  if (routing()) routing()->requireSourceBindingForAmbiguousDisplay(topology, displayModelCatalogForRouting());

  auto shared = usableSharedSelection(topology);
  const auto sharedIdentity = shared ? shared->identity : std::nullopt;
  // Skipped on the frames of an unchanged desktop: the device layer rechecks deferred captures
  // on every call.
  if (state_->framePipeline->noteDisplays(topology, sharedIdentity)) {
    const auto recovery = topology.recoveryDisplayIdentities(shared);
    deviceConnection_->updateVisibleDisplays(std::set<DisplayIdentity>(recovery.begin(), recovery.end()));
    // The device layer may have captured or released a touchscreen, and so changed routing.
    shared = usableSharedSelection(topology);
  }

  calibration_->endDeviceSessionUnlessRouteHolds(topology);

  if (sourceRoutingEnabled()) return refreshSourceRoutes(topology, remember);
  return refreshSharedTarget(topology, shared, remember);
}

std::optional<Rect> HIDManager::refreshSourceRoutes(const DisplayTopology& topology,
                                                const RememberConfirmedDisplay& remember) {
  // A shared calibration has no single display in this mode.
  if (status_.calibration.active && !calibration_->hasDeviceSession()) setCalibrating(false);
  auto& pipeline = *state_->framePipeline;
  const auto route = pipeline.route(pipeline.lastToken(), topology);

  std::set<DeviceConnectionToken> routed;
  std::size_t bindingCount = 0;
  if (routing()) {
    const auto bindings = routing()->touchscreenBindings();
    bindingCount = bindings.size();
    for (const auto& binding : bindings) {
      if (!pipeline.route(binding.id, topology)) continue;
      routed.insert(binding.id);
      if (binding.isSessionOnly || !binding.target) continue;
      const auto* stable = binding.target->asStable();
      if (!stable) continue;
      for (const auto& display : topology.displays()) {
        if (display.identity != stable->identity) continue;
        rememberConfirmedRouteDisplay(remember, *state_->topologyProvider, display);
        break;
      }
    }
  }
  const bool needsAttention = routed.empty() || routed.size() != bindingCount;

  if (routed.empty() || (pipeline.lastSource() && (!route || !FramePipeline::sameRoute(route, pipeline.sequenceRoute()))))
    resetPointerTarget();

  // Compared first: this runs on every refresh of the routes.
  const auto& routing = status_.routing;
  if (routing.bindingsNeedAttention != needsAttention || routing.targetDisplayUnavailable != routed.empty()) {
    changeStatus([&](CoordinatorStatus& next) {
      next.routing.bindingsNeedAttention = needsAttention;
      next.routing.targetDisplayUnavailable = routed.empty();
    });
  }
  deviceConnection_->updateOutputRoutes(routed);
  return std::nullopt;
}

std::optional<Rect> HIDManager::refreshSharedTarget(const DisplayTopology& topology,
                                                const std::optional<DisplayTargetSelection>& shared,
                                                const RememberConfirmedDisplay& remember) {
  const bool contactsDown = contactTracker_.globalActiveContacts() > 0;
  if (state_->framePipeline->sequenceRoute()) {
    // Left over from per-touchscreen routing: the fingers down belong to that route.
    resetPointerInteraction();
    if (contactsDown) state_->framePipeline->setWaitForLift(true);
  }

  DisplayTargetResolution resolution = DisplayTargetResolution::none();
  std::optional<Rect> frame;
  if (shared) {
    resolution = topology.resolveTarget(*shared);
    // A stored display that is not connected never falls back to the primary display.
    const bool absent = shared->identity && resolution.as<DisplayTargetResolution::IdentityAbsentPrimaryFallback>() != nullptr;
    if (!absent) {
      if (const auto appKitFrame = topology.targetAppKitFrame(*shared)) frame = topology.usableCGEventFrame(*appKitFrame);
    }
  }

  if (frame) {
    if (const auto* matched = resolution.as<DisplayTargetResolution::MatchedIdentity>()) {
      const TargetState& stored = settings_->committedTargetState();
      if (isUserBackedProvenance(stored.provenance) && stored.selection.identity == shared->identity) {
        rememberConfirmedRouteDisplay(remember, *state_->topologyProvider,
                                      topology.displays()[static_cast<std::size_t>(matched->index)]);
      }
    }
  }

  calibration_->endSharedSessionUnlessItFits(frame.has_value(), topology, shared);

  if (!frame && !status_.routing.targetDisplayUnavailable) {
    resetPointerInteraction();
    if (contactsDown) state_->framePipeline->setWaitForLift(true);
    if (status_.calibration.active) setCalibrating(false);
  }
  // Compared first: shared routing refreshes the target on every frame.
  const bool unavailable = !frame.has_value();
  if (status_.routing.bindingsNeedAttention || status_.routing.targetDisplayUnavailable != unavailable) {
    changeStatus([unavailable](CoordinatorStatus& next) {
      next.routing.bindingsNeedAttention = false;
      next.routing.targetDisplayUnavailable = unavailable;
    });
  }

  const PointerTargetToken token =
      shared && frame ? PointerTargetToken(topology, resolution, *shared) : PointerTargetToken::empty();
  eventInjector_->updatePointerTarget(frame, token);
  deviceConnection_->updateOutputRoutes(frame ? std::nullopt : std::optional(std::set<DeviceConnectionToken>{}));
  return frame;
}

}  // namespace orvelo
