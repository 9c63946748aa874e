// The routing facade over the routing coordinator (see RoutingFacade.h). Main thread only.

#include "coordinator/RoutingFacade.h"

#include <cassert>

#include "connection/DeviceConnection.h"
#include "foundation/Clock.h"
#include "monitorrouting/IdentifyCandidateModel.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTopology.h"
#include "settings/TouchSettings.h"

namespace orvelo {

// Neither the routing coordinator nor the store is built here; both are created on first use.
RoutingFacade::RoutingFacade(Host host, std::shared_ptr<TouchSettings> settings, std::shared_ptr<const Clock> clock,
                             const std::shared_ptr<DeviceConnection>& device, std::shared_ptr<MappingStore> store)
    : host_(std::move(host)),
      settings_(std::move(settings)),
      clock_(std::move(clock)),
      device_(device),
      store_(std::move(store)) {}

RoutingFacade::~RoutingFacade() = default;

// The check is an assert, so it runs only in builds without NDEBUG.
void RoutingFacade::assertOnMainThread() const { assert(std::this_thread::get_id() == mainThread_); }

// The injected store, or the monitor mapping file opened on first need.
const std::shared_ptr<MappingStore>& RoutingFacade::store() {
  // Made once, when nothing was injected; every later call returns that same store.
  if (!store_) store_ = MonitorMappingStore::create();
  return store_;
}

MonitorRoutingCoordinator& RoutingFacade::coordinator() {
  if (!routing_) {
    // The clock reader captures its own copy of the shared pointer, so the clock stays alive as
    // long as the coordinator keeps the reader.
    routing_ = MonitorRoutingCoordinator::create(settings_, store(), [clock = clock_] { return clock->now(); });
  }
  return *routing_;
}

const DisplayModelCatalog* RoutingFacade::displayModelCatalog() const {
  // The catalog of the sole connection wins; otherwise the bundled catalog is used, and the result
  // is null when neither exists.
  if (device_) {
    if (const auto* own = device_->soleConnectionDisplayModelCatalog()) return own;
  }
  const auto& bundled = DisplayModelCatalog::bundled();
  return bundled ? &*bundled : nullptr;
}

// ---- Steps of the device and screen handlers ----

void RoutingFacade::routeConnectedTouchscreen(DeviceConnectionToken token,
                                              const std::optional<TouchscreenFingerprint>& fingerprint,
                                              const std::string& name) {
  withRouting([&](MonitorRoutingCoordinator& routing) {
    // The coordinator gets the catalog's display hints for this token along with the fingerprint
    // and name; detection then reruns against the current topology.
    routing.deviceConnected(token, fingerprint, name, device_->catalogDisplayHints(token));
  });
  runAutomaticDetection();
}

void RoutingFacade::routeDisconnectedTouchscreen(DeviceConnectionToken token) {
  withRouting([&](MonitorRoutingCoordinator& routing) { routing.deviceDisconnected(token); });
  runAutomaticDetection();
}

void RoutingFacade::runAutomaticDetection() {
  // The topology is read once, before the call, so detection works on a single snapshot.
  const DisplayTopology topology = host_.currentTopology();
  withRouting([&](MonitorRoutingCoordinator& routing) {
    (void)routing.runAutomaticDetection(topology, displayModelCatalog());
  });
}

void RoutingFacade::failClosed() {
  withRouting([](MonitorRoutingCoordinator& routing) { routing.failClosed(); });
}

void RoutingFacade::detectDisplaysAfterScreenChange() {
  // The change is reported before detection reruns, so detection sees coordinator state that
  // already knows of it.
  withRouting([](MonitorRoutingCoordinator& routing) { routing.topologyChanged(); });
  runAutomaticDetection();
}

// ---- Readers ----

DisplayTargetSelection RoutingFacade::effectiveTargetSelection() {
  assertOnMainThread();
  // This reader uses routing_ directly and never creates it: until the coordinator exists, the
  // settings' selection stands, and afterwards a standing session override replaces it.
  if (routing_) {
    if (auto standing = routing_->standingSessionOverride()) return std::move(standing->target);
  }
  return settings_->targetSelection();
}

std::vector<TouchscreenDisplayOption> RoutingFacade::screenBindingDisplayOptions(const DisplayTopology& topology) {
  assertOnMainThread();
  const DisplayInfo* primary = topology.primary();
  // The list is empty when there is no primary display, when its frame is unusable or when the
  // coordinator does not exist yet.
  if (!primary || !DisplayTopology::isUsableOutputFrame(primary->appKitFrame) || !routing_) return {};
  return routing_->sourceDisplayOptions(topology, displayModelCatalog());
}

std::optional<DisplayIdentity> RoutingFacade::confirmedDisplay(DeviceConnectionToken token) {
  assertOnMainThread();
  if (!routing_) return std::nullopt;
  return routing_->confirmedRecoveryDisplay(token);
}

std::optional<DisplayIdentity> RoutingFacade::deferredCaptureDisplay(const InstanceKey& identity,
                                                                     const std::optional<std::string>& descriptorHash) {
  // Read before the call, so the coordinator answers for the topology of this moment.
  const DisplayTopology topology = host_.currentTopology();
  return withRouting([&](MonitorRoutingCoordinator& routing) {
    return routing.deferredCaptureDisplay(identity, descriptorHash, topology);
  });
}

RoutingFacade::IdentifyReading RoutingFacade::identifyReading() {
  return withRouting([](MonitorRoutingCoordinator& routing) {
    // The reading holds whether a decision is pending, whether source bindings are in use, and the
    // touchscreen bindings.
    return IdentifyReading{routing.currentPendingDecision().has_value(), routing.usesSourceBindings(),
                           routing.touchscreenBindings()};
  });
}

// ---- Shared display choice and the Identify question ----

ManualSelectionOutcome RoutingFacade::applyManualDisplaySelection(const DisplayTargetSelection& selection) {
  const auto outcome =
      withRouting([&](MonitorRoutingCoordinator& routing) { return routing.applyManualSelection(selection); });
  // The pointer target is refreshed only when the selection was not rejected; the Identify state
  // is published in every case.
  if (outcome.kind() != ManualSelectionOutcome::Kind::rejected) host_.refreshPointerTarget(host_.currentTopology());
  host_.publishIdentifyState();
  return outcome;
}

IdentifyAttempt RoutingFacade::startIdentifyDisplay(const DisplayTopology& topology) {
  const auto attempt = withRouting([&](MonitorRoutingCoordinator& routing) {
    return routing.startIdentify(topology, displayModelCatalog());
  });
  host_.publishIdentifyState();
  return attempt;
}

IdentifyConfirmOutcome RoutingFacade::confirmIdentifyDisplay(const IdentifyPrompt& prompt,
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
  // Only outcomes that ask for it refresh the pointer target.
  if (outcome.requiresPointerRefresh()) host_.refreshPointerTarget(host_.currentTopology());
  host_.publishIdentifyState();
  return outcome;
}

void RoutingFacade::cancelIdentifyDisplay() {
  withRouting([](MonitorRoutingCoordinator& routing) { routing.cancelIdentify(); });
  host_.publishIdentifyState();
}

// Cancels only the given prompt and reports whether it did; the Identify state is published either
// way.
bool RoutingFacade::cancelIdentifyDisplay(const IdentifyPrompt& prompt) {
  const bool cancelled =
      withRouting([&](MonitorRoutingCoordinator& routing) { return routing.cancelIdentify(prompt); });
  host_.publishIdentifyState();
  return cancelled;
}

IdentifyPromptState RoutingFacade::identifyPromptState(const IdentifyPrompt& prompt) {
  return withRouting([&](MonitorRoutingCoordinator& routing) { return routing.identifyPromptState(prompt); });
}

IdentifyCandidateModel RoutingFacade::identifyCandidateModel(const IdentifyPrompt& prompt) const {
  assertOnMainThread();
  // Built from the prompt and the catalog alone, without going through the coordinator.
  return IdentifyCandidateModel(prompt, displayModelCatalog());
}

// ---- Screen bindings ----

bool RoutingFacade::setScreenBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                                     std::optional<std::int64_t> rotation, const DisplayTopology& topology,
                                     const DisplayTopology* observedTopology, bool fromWizard) {
  assertOnMainThread();
  // The user chose from a list of displays that no longer stands.
  if (observedTopology && !(*observedTopology == topology)) return false;
  // While the setup check runs, only its own calls may bind.
  if (host_.setupCheckRunning() && !fromWizard) return false;
  // A binding never changes under a touch or a calibration in progress.
  if (host_.calibrating() || host_.touchSequenceActive()) return false;
  // Every refusal comes before this call, so a refused binding changes nothing.
  const bool bound = withRouting([&](MonitorRoutingCoordinator& routing) {
    return routing.setSourceBinding(token, target, rotation, topology);
  });
  if (!bound) return false;
  // The refresh uses the topology that was passed in, not a fresh reading.
  host_.refreshPointerTarget(topology);
  host_.publishIdentifyState();
  return true;
}

// ---- The mapping file ----

std::optional<MonitorMappingStore::UnreadableFile> RoutingFacade::mappingStoreProblem() {
  assertOnMainThread();
  // Calling store() may open the mapping file. A store of another kind reports no problem.
  const auto* mappings = dynamic_cast<const MonitorMappingStore*>(store().get());
  return mappings ? mappings->unreadableFile() : std::nullopt;
}

Expected<std::filesystem::path, std::string> RoutingFacade::setAsideUnreadableMappingFile() {
  assertOnMainThread();
  auto* mappings = dynamic_cast<MonitorMappingStore*>(store().get());
  // A store of another kind gives this error instead of setting any file aside.
  if (!mappings) return Unexpected(std::string("The pairings are not kept in a file"));
  return mappings->setAsideUnreadableFile();
}

}  // namespace orvelo
