// The coordinator's routing facade: what the user interface, the setup check and the device layer
// call instead of the routing coordinator, and the routing steps of the device and screen
// handlers. Each member wraps one routing coordinator call: it creates the coordinator on first
// use, refuses changes while a touch, the setup check or a calibration is under way, refreshes
// the pointer target after a change took effect, and republishes what the user interface shows.
// Refusals are answers (false, or the routing coordinator's outcome), never errors.
//
// Main thread only; every member asserts it.

#include <algorithm>
#include <cassert>
#include <thread>

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {

void HIDManager::assertOnMainThread() const { assert(std::this_thread::get_id() == state_->mainThread); }

// The injected store, or the monitor mapping file opened on first need.
const std::shared_ptr<MappingStore>& HIDManager::State::routingStore(HIDManager& m) {
  if (!m.state_->routingStoreInUse) m.state_->routingStoreInUse = MonitorMappingStore::create();
  return m.state_->routingStoreInUse;
}

MonitorRoutingCoordinator& HIDManager::routingCoordinator() {
  if (!routing_) {
    routing_ = MonitorRoutingCoordinator::create(settings_, State::routingStore(*this),
                                                 [clock = services_.clock] { return clock->now(); });
  }
  return *routing_;
}

// The catalog that names displays for routing: the sole connected touchscreen's own, else the
// built-in one (null when that failed to load).
const DisplayModelCatalog* HIDManager::displayModelCatalogForRouting() const {
  if (const auto* own = deviceConnection_->soleConnectionDisplayModelCatalog()) return own;
  const auto& bundled = DisplayModelCatalog::bundled();
  return bundled ? &*bundled : nullptr;
}

// ---- Routing steps of the device and screen handlers ----

// Routing steps of the device and screen handlers: register or forget the touchscreen and run
// an automatic detection; end routing for the process when tokens ran out.
void HIDManager::State::routeConnectedTouchscreen(HIDManager& m, DeviceConnectionToken token,
                                                  const std::optional<TouchscreenFingerprint>& fingerprint,
                                                  const std::string& name) {
  m.withRouting([&](MonitorRoutingCoordinator& routing) {
    routing.deviceConnected(token, fingerprint, name, m.deviceConnection_->catalogDisplayHints(token));
  });
  runAutomaticDetection(m);
}

void HIDManager::State::routeDisconnectedTouchscreen(HIDManager& m, DeviceConnectionToken token) {
  m.withRouting([&](MonitorRoutingCoordinator& routing) { routing.deviceDisconnected(token); });
  runAutomaticDetection(m);
}

// Runs the routing coordinator's automatic detection on the current displays; the result is
// not used.
void HIDManager::State::runAutomaticDetection(HIDManager& m) {
  const DisplayTopology topology = m.currentTopology();
  m.withRouting([&](MonitorRoutingCoordinator& routing) {
    (void)routing.runAutomaticDetection(topology, m.displayModelCatalogForRouting());
  });
}

void HIDManager::State::failRoutingClosed(HIDManager& m) {
  m.withRouting([](MonitorRoutingCoordinator& routing) { routing.failClosed(); });
}

// After a change of the screen configuration: the routing coordinator's topology change and
// automatic display detection.
void HIDManager::State::detectDisplaysAfterScreenChange(HIDManager& m) {
  m.withRouting([](MonitorRoutingCoordinator& routing) { routing.topologyChanged(); });
  runAutomaticDetection(m);
}

// ---- Readers ----

DisplayTargetSelection HIDManager::effectiveTargetSelection() {
  assertOnMainThread();
  if (routing_) {
    if (auto standing = routing_->standingSessionOverride()) return std::move(standing->target);
  }
  return settings_->targetSelection();
}

std::vector<TouchscreenDisplayOption> HIDManager::screenBindingDisplayOptions(const DisplayTopology& topology) {
  assertOnMainThread();
  const DisplayInfo* primary = topology.primary();
  if (!primary || !DisplayTopology::isUsableOutputFrame(primary->appKitFrame) || !routing_) return {};
  return routing_->sourceDisplayOptions(topology, displayModelCatalogForRouting());
}

bool HIDManager::hasObservedTouchInput(const std::optional<DeviceConnectionToken>& token) const {
  assertOnMainThread();
  if (status_.permissions.required) return false;
  return deviceConnection_->hasObservedTouchInput(token);
}

std::optional<DisplayIdentity> HIDManager::deviceConnectionConfirmedDisplay(DeviceConnection&,
                                                                            DeviceConnectionToken token) {
  assertOnMainThread();
  if (!routing_) return std::nullopt;
  return routing_->confirmedRecoveryDisplay(token);
}

std::optional<DisplayIdentity> HIDManager::deviceConnectionDeferredCaptureDisplay(
    DeviceConnection&, const InstanceKey& identity, const std::optional<std::string>& descriptorHash) {
  const DisplayTopology topology = currentTopology();
  return withRouting([&](MonitorRoutingCoordinator& routing) {
    return routing.deferredCaptureDisplay(identity, descriptorHash, topology);
  });
}

// ---- Publication ----

void HIDManager::publishIdentifyState() {
  struct Reading {
    bool pendingAvailable = false;
    bool usesSourceBindings = false;
    std::vector<TouchscreenScreenBinding> bindings;
  };
  const Reading reading = withRouting([this](MonitorRoutingCoordinator& routing) {
    return Reading{routing.currentPendingDecision().has_value(), routing.usesSourceBindings(),
                   routing.touchscreenBindings()};
  });
  // Observers hear every call, also when nothing else changed: the Identify revision is new.
  changeStatus([&](CoordinatorStatus& next) {
    next.routing.usesDeviceScreenBindings = reading.usesSourceBindings;
    next.routing.bindings = reading.bindings;
    if (const auto touched = next.connection.lastTouchedController) {
      const bool bound =
          std::ranges::any_of(reading.bindings, [&](const auto& binding) { return binding.id == *touched; });
      if (!bound) next.connection.lastTouchedController.reset();
    }
    next.routing.identify = IdentifyUIState{.pendingAvailable = reading.pendingAvailable, .revision = Uuid::random()};
  });
}

// ---- Shared display choice and the Identify question ----

ManualSelectionOutcome HIDManager::applyManualDisplaySelection(const DisplayTargetSelection& selection) {
  const auto outcome =
      withRouting([&](MonitorRoutingCoordinator& routing) { return routing.applyManualSelection(selection); });
  if (outcome.kind() != ManualSelectionOutcome::Kind::rejected) (void)refreshPointerTarget(currentTopology());
  publishIdentifyState();
  return outcome;
}

IdentifyAttempt HIDManager::startIdentifyDisplay() { return startIdentifyDisplay(currentTopology()); }

IdentifyAttempt HIDManager::startIdentifyDisplay(const DisplayTopology& topology) {
  const auto attempt = withRouting([&](MonitorRoutingCoordinator& routing) {
    return routing.startIdentify(topology, displayModelCatalogForRouting());
  });
  publishIdentifyState();
  return attempt;
}

IdentifyConfirmOutcome HIDManager::confirmIdentifyDisplay(const IdentifyPrompt& prompt,
                                                          const DisplayTargetSelection& selection) {
  return confirmIdentifyDisplay(prompt, selection, [this] { return currentTopology(); });
}

IdentifyConfirmOutcome HIDManager::confirmIdentifyDisplay(const IdentifyPrompt& prompt,
                                                          const DisplayTargetSelection& selection,
                                                          const std::function<DisplayTopology()>& topology) {
  const auto outcome = withRouting([&](MonitorRoutingCoordinator& routing) {
    // The user answered about displays that are no longer the ones on the desk.
    if (!(topology() == prompt.frozenTopology)) {
      (void)routing.cancelIdentify(prompt);
      return IdentifyConfirmOutcome::selection(SelectionOutcome::rejectedInvalid(RejectionReason::staleIdentifySession));
    }
    return routing.confirmIdentify(prompt, selection);
  });
  if (outcome.requiresPointerRefresh()) (void)refreshPointerTarget(currentTopology());
  publishIdentifyState();
  return outcome;
}

void HIDManager::cancelIdentifyDisplay() {
  withRouting([](MonitorRoutingCoordinator& routing) { routing.cancelIdentify(); });
  publishIdentifyState();
}

bool HIDManager::cancelIdentifyDisplay(const IdentifyPrompt& prompt) {
  const bool cancelled =
      withRouting([&](MonitorRoutingCoordinator& routing) { return routing.cancelIdentify(prompt); });
  publishIdentifyState();
  return cancelled;
}

IdentifyPromptState HIDManager::identifyPromptState(const IdentifyPrompt& prompt) {
  return withRouting([&](MonitorRoutingCoordinator& routing) { return routing.identifyPromptState(prompt); });
}

IdentifyCandidateModel HIDManager::identifyCandidateModel(const IdentifyPrompt& prompt) const {
  assertOnMainThread();
  return IdentifyCandidateModel(prompt, displayModelCatalogForRouting());
}

// ---- Screen bindings ----

bool HIDManager::setScreenBinding(DeviceConnectionToken token, const DisplayIdentity& display, std::int64_t rotation) {
  return setScreenBinding(token, TouchscreenDisplayTarget::stable(display), rotation, currentTopology(), nullptr, false);
}

bool HIDManager::setScreenBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                                  std::optional<std::int64_t> rotation, const DisplayTopology& observedTopology) {
  return setScreenBinding(token, target, rotation, currentTopology(), &observedTopology, false);
}

bool HIDManager::setScreenBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                                  std::optional<std::int64_t> rotation, const DisplayTopology& topology,
                                  const DisplayTopology* observedTopology, bool fromWizard) {
  assertOnMainThread();
  // The user chose from a list of displays that no longer stands.
  if (observedTopology && !(*observedTopology == topology)) return false;
  if (setupCheck_->wizardActive().get() && !fromWizard) return false;
  // A binding never changes under a touch or a calibration in progress.
  if (status_.calibration.active || hasActiveTouchSequence()) return false;
  const bool bound = withRouting([&](MonitorRoutingCoordinator& routing) {
    return routing.setSourceBinding(token, target, rotation, topology);
  });
  if (!bound) return false;
  (void)refreshPointerTarget(topology);
  publishIdentifyState();
  return true;
}

// ---- The mapping file ----

std::optional<MonitorMappingStore::UnreadableFile> HIDManager::mappingStoreProblem() {
  assertOnMainThread();
  const auto* store = dynamic_cast<const MonitorMappingStore*>(State::routingStore(*this).get());
  return store ? store->unreadableFile() : std::nullopt;
}

Expected<std::filesystem::path, std::string> HIDManager::setAsideUnreadableMappingFile() {
  assertOnMainThread();
  auto* store = dynamic_cast<MonitorMappingStore*>(State::routingStore(*this).get());
  if (!store) return Unexpected(std::string("The pairings are not kept in a file"));
  return store->setAsideUnreadableFile();
}

}  // namespace orvelo
