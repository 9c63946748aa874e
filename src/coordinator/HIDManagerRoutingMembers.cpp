// The coordinator's routing facade as it stands until display routing comes: one shared output
// display for every touchscreen, the settings' stored selection resolved in the displays the
// topology provider reports. There are no per-touchscreen bindings, no Identify prompts and no
// answers to the device layer's display questions, so no capture waits for a display.

#include "coordinator/HIDManager.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {

DisplayTopology HIDManager::currentTopology() const { return topologyProvider_->current(); }

void HIDManager::applyEagerSelectionSync() {
  const DisplayTopology topology = currentTopology();
  const DisplayTargetSelection current = settings_->targetSelection();
  const auto update = topology.eagerSelectionUpdate(current);
  if (update && *update != current) settings_->applyResolvedSelection(*update, current);
}

std::optional<Rect> HIDManager::refreshPointerTarget(const DisplayTopology& topology, bool) {
  const DisplayTargetSelection selection = settings_->targetSelection();
  std::optional<Rect> bounds;
  if (const auto appKitFrame = topology.targetAppKitFrame(selection)) bounds = topology.usableCGEventFrame(*appKitFrame);
  const PointerTargetToken token =
      bounds ? PointerTargetToken(topology, topology.resolveTarget(selection), selection) : PointerTargetToken::empty();
  eventInjector_->updatePointerTarget(bounds, token);
  lastDisplaySnapshot_ = topology;
  publishIfChanged(isTargetDisplayUnavailable_, !bounds.has_value());
  publishIfChanged(deviceBindingsNeedAttention_, false);
  // A calibration cannot go on without the display it calibrates.
  if (!bounds && isCalibrating_.get()) isCalibrating_.set(false);
  return bounds;
}

void HIDManager::publishIdentifyState() {
  publishIfChanged(usesDeviceScreenBindings_, false);
  // No binding names any controller, so none stays marked as last touched.
  if (lastTouchedController_.get()) lastTouchedController_.set(std::nullopt);
  identifyUI_.set(IdentifyUIState{.pendingAvailable = false, .revision = Uuid::random()});
}

// One shared display for all: no touchscreen has a route of its own.
bool HIDManager::sourceRoutingEnabled() const { return false; }

std::optional<HIDManager::SourcePointerRoute> HIDManager::sourceRoute(const std::optional<DeviceConnectionToken>&,
                                                                      const DisplayTopology&) const {
  return std::nullopt;
}

// Without per-touchscreen bindings a connect, a disconnect or spent tokens change no route: the
// shared display is refreshed by the caller's pointer-target refresh.
void HIDManager::routeConnectedTouchscreen(DeviceConnectionToken, const std::optional<TouchscreenFingerprint>&,
                                           const std::string&) {}

void HIDManager::routeDisconnectedTouchscreen(DeviceConnectionToken) {}

void HIDManager::failRoutingClosed() {}

// No routing coordinator exists yet: there is no topology memory to update and no automatic
// detection to run; the caller refreshes the shared display itself.
void HIDManager::detectDisplaysAfterScreenChange() {}

std::optional<DisplayIdentity> HIDManager::deviceConnectionConfirmedDisplay(DeviceConnection&, DeviceConnectionToken) {
  return std::nullopt;
}

std::optional<DisplayIdentity> HIDManager::deviceConnectionDeferredCaptureDisplay(DeviceConnection&, const InstanceKey&,
                                                                                 const std::optional<std::string>&) {
  return std::nullopt;
}

}  // namespace orvelo
