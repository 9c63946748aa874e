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
#include <set>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/HIDManager.h"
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

DisplayTopology HIDManager::currentTopology() const { return topologyProvider_->current(); }

bool HIDManager::sourceRoutingEnabled() const {
  assertOnMainThread();
  return routing_ && routing_->usesSourceBindings();
}

void HIDManager::applyEagerSelectionSync() {
  const DisplayTargetSelection current = settings_->targetSelection();
  const auto update = currentTopology().eagerSelectionUpdate(current);
  if (update && *update != current) settings_->applyResolvedSelection(*update, current);
}

std::optional<DisplayTargetSelection> HIDManager::sharedOutputSelection(const DisplayTopology& topology) {
  assertOnMainThread();
  if (!routing_) return settings_->targetSelection();
  return routing_->touchOutputSelection(topology, displayModelCatalogForRouting());
}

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

std::optional<HIDManager::SourcePointerRoute> HIDManager::sourceRoute(const std::optional<DeviceConnectionToken>& token,
                                                                      const DisplayTopology& topology) const {
  assertOnMainThread();
  if (!routing_) return std::nullopt;
  const auto output = routing_->sourceOutput(token, topology);
  if (!output) return std::nullopt;
  return routeForOutput(*output, topology);
}

std::optional<HIDManager::SourcePointerRoute> HIDManager::routeForOutput(const SourceOutput& output,
                                                                         const DisplayTopology& topology) const {
  const auto appKitFrame = topology.targetAppKitFrame(output.selection);
  if (!appKitFrame) return std::nullopt;
  const auto bounds = topology.usableCGEventFrame(*appKitFrame);
  if (!bounds) return std::nullopt;
  // The routing coordinator builds every output with the index of the display it chose here.
  const auto index = topology.resolvedIndex(output.selection.compatibilityIndex);
  if (!index) return std::nullopt;
  return SourcePointerRoute{
      .bounds = *bounds,
      .appKitFrame = *appKitFrame,
      .token = PointerTargetToken(topology, topology.resolveTarget(output.selection), output.selection),
      .target = output.target,
      .displayRotation = topology.displays()[static_cast<std::size_t>(*index)].rotationDegrees,
      .rotation = output.rotation,
      .calibration = output.calibration,
  };
}

void HIDManager::resetPointerTarget() {
  resetPointerInteraction();
  eventInjector_->updatePointerTarget(std::nullopt, PointerTargetToken::empty());
}

std::optional<Rect> HIDManager::refreshPointerTarget(const DisplayTopology& topology,
                                                     const RememberConfirmedDisplay& remember) {
  assertOnMainThread();
  if (routing_) routing_->requireSourceBindingForAmbiguousDisplay(topology, displayModelCatalogForRouting());

  auto shared = usableSharedSelection(topology);
  const auto sharedIdentity = shared ? shared->identity : std::nullopt;
  // Skipped on the frames of an unchanged desktop: the device layer rechecks deferred captures
  // on every call.
  if (!lastDisplaySnapshot_ || !(*lastDisplaySnapshot_ == topology) || sharedIdentity != lastSharedDisplayIdentity_) {
    lastDisplaySnapshot_ = topology;
    lastSharedDisplayIdentity_ = sharedIdentity;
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
  if (isCalibrating_.get() && !calibration_->hasDeviceSession()) isCalibrating_.set(false);
  const auto route = sourceRoute(lastGestureToken_, topology);

  std::set<DeviceConnectionToken> routed;
  std::size_t bindingCount = 0;
  if (routing_) {
    const auto bindings = routing_->touchscreenBindings();
    bindingCount = bindings.size();
    for (const auto& binding : bindings) {
      const auto output = routing_->sourceOutput(binding.id, topology);
      if (!output || !routeForOutput(*output, topology)) continue;
      routed.insert(binding.id);
      if (binding.isSessionOnly || !binding.target) continue;
      const auto* stable = binding.target->asStable();
      if (!stable) continue;
      for (const auto& display : topology.displays()) {
        if (display.identity != stable->identity) continue;
        rememberConfirmedRouteDisplay(remember, *topologyProvider_, display);
        break;
      }
    }
  }
  const bool needsAttention = routed.empty() || routed.size() != bindingCount;

  if (routed.empty() || (lastGestureSource_ && (!route || route != sourcePointerRoute_))) resetPointerTarget();

  publishIfChanged(deviceBindingsNeedAttention_, needsAttention);
  publishIfChanged(isTargetDisplayUnavailable_, routed.empty());
  deviceConnection_->updateOutputRoutes(routed);
  return std::nullopt;
}

std::optional<Rect> HIDManager::refreshSharedTarget(const DisplayTopology& topology,
                                                    const std::optional<DisplayTargetSelection>& shared,
                                                    const RememberConfirmedDisplay& remember) {
  publishIfChanged(deviceBindingsNeedAttention_, false);
  const bool contactsDown = contactTracker_.globalActiveContacts() > 0;
  if (sourcePointerRoute_) {
    // Left over from per-touchscreen routing: the fingers down belong to that route.
    resetPointerInteraction();
    if (contactsDown) waitForDisplayContactsToLift_ = true;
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
        rememberConfirmedRouteDisplay(remember, *topologyProvider_,
                                      topology.displays()[static_cast<std::size_t>(matched->index)]);
      }
    }
  }

  calibration_->endSharedSessionUnlessItFits(frame.has_value(), topology, shared);

  if (!frame && !isTargetDisplayUnavailable_.get()) {
    resetPointerInteraction();
    if (contactsDown) waitForDisplayContactsToLift_ = true;
    if (isCalibrating_.get()) isCalibrating_.set(false);
  }
  publishIfChanged(isTargetDisplayUnavailable_, !frame.has_value());

  const PointerTargetToken token =
      shared && frame ? PointerTargetToken(topology, resolution, *shared) : PointerTargetToken::empty();
  eventInjector_->updatePointerTarget(frame, token);
  deviceConnection_->updateOutputRoutes(frame ? std::nullopt : std::optional(std::set<DeviceConnectionToken>{}));
  return frame;
}

}  // namespace orvelo
