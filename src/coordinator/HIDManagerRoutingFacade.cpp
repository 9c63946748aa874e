// The coordinator's front of the routing facade (coordinator/RoutingFacade.h): the members the
// user interface, the setup check and the device layer call, each handed to the facade, and the
// publication of what the user interface shows of routing, which the coordinator keeps.
//
// Main thread only; every member asserts it.

#include <algorithm>
#include <cassert>
#include <thread>

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "coordinator/RoutingFacade.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {

// Compiled out when NDEBUG is defined, so the main-thread rule is checked only in builds that keep
// assert. The id it compares with is the one stored in the shared state.
void HIDManager::assertOnMainThread() const { assert(std::this_thread::get_id() == state_->mainThread); }

// The facade reaches the coordinator by reference: the coordinator owns it.
std::unique_ptr<RoutingFacade> HIDManager::makeRoutingFacade(std::shared_ptr<MappingStore> store) {
  // Every hook captures the raw coordinator pointer, which holds only while this coordinator owns
  // the facade. The refresh hook drops the rectangle that refreshPointerTarget returns and keeps
  // only its effects on the injector's target and the status.
  RoutingFacade::Host host{
      .currentTopology = [this] { return currentTopology(); },
      .refreshPointerTarget = [this](const DisplayTopology& topology) { (void)refreshPointerTarget(topology); },
      .publishIdentifyState = [this] { publishIdentifyState(); },
      .setupCheckRunning = [this] { return setupCheck_->wizardActive().get(); },
      .calibrating = [this] { return status_.calibration.active; },
      .touchSequenceActive = [this] { return hasActiveTouchSequence(); },
  };
  // The store is moved in, so the facade takes over the caller's reference to it.
  return std::make_unique<RoutingFacade>(std::move(host), settings_, services_.clock, deviceConnection_,
                                         std::move(store));
}

// May be null: sourceRoutingEnabled, sharedOutputSelection and routingDisplaySuggestion each test
// it before any call.
MonitorRoutingCoordinator* HIDManager::routing() const { return routingFacade_->existing(); }

const DisplayModelCatalog* HIDManager::displayModelCatalogForRouting() const {
  return routingFacade_->displayModelCatalog();
}

// ---- Readers ----

DisplayTargetSelection HIDManager::effectiveTargetSelection() { return routingFacade_->effectiveTargetSelection(); }

std::vector<TouchscreenDisplayOption> HIDManager::screenBindingDisplayOptions(const DisplayTopology& topology) {
  return routingFacade_->screenBindingDisplayOptions(topology);
}

bool HIDManager::hasObservedTouchInput(const std::optional<DeviceConnectionToken>& token) const {
  assertOnMainThread();
  // While any permission is still required, no touchscreen counts as having shown input, whatever
  // the device layer recorded.
  if (status_.permissions.required) return false;
  return deviceConnection_->hasObservedTouchInput(token);
}

std::optional<DisplayIdentity> HIDManager::deviceConnectionConfirmedDisplay(DeviceConnection&,
                                                                            DeviceConnectionToken token) {
  // The device layer asks which display a touchscreen is confirmed on. The asking layer is
  // ignored, and the facade answers from the token alone.
  return routingFacade_->confirmedDisplay(token);
}

std::optional<DisplayIdentity> HIDManager::deviceConnectionDeferredCaptureDisplay(
    DeviceConnection&, const InstanceKey& identity, const std::optional<std::string>& descriptorHash) {
  // Same pattern for a capture the device layer deferred: the facade looks the answer up by
  // instance key and, when one is given, descriptor hash.
  return routingFacade_->deferredCaptureDisplay(identity, descriptorHash);
}

// ---- Publication ----

void HIDManager::publishIdentifyState() {
  const RoutingFacade::IdentifyReading reading = routingFacade_->identifyReading();
  // Observers hear every call, also when nothing else changed: the Identify revision is new.
  changeStatus([&](CoordinatorStatus& next) {
    next.routing.usesDeviceScreenBindings = reading.usesSourceBindings;
    next.routing.bindings = reading.bindings;
    // A last touched controller stays only if some binding carries its id. With bindings for 3 and
    // 5, a last touched 7 is cleared, and with no bindings it is always cleared.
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
  return routingFacade_->applyManualDisplaySelection(selection);
}

// Identify starts against the topology read at this call.
IdentifyAttempt HIDManager::startIdentifyDisplay() { return routingFacade_->startIdentifyDisplay(currentTopology()); }

IdentifyConfirmOutcome HIDManager::confirmIdentifyDisplay(const IdentifyPrompt& prompt,
                                                          const DisplayTargetSelection& selection) {
  // Passes a reader rather than a snapshot, so the topology is read each time the facade calls it,
  // not when confirming begins.
  return routingFacade_->confirmIdentifyDisplay(prompt, selection, [this] { return currentTopology(); });
}

void HIDManager::cancelIdentifyDisplay() { routingFacade_->cancelIdentifyDisplay(); }

// This overload acts only on the given prompt and returns the facade's answer; the one above takes
// no prompt.
bool HIDManager::cancelIdentifyDisplay(const IdentifyPrompt& prompt) { return routingFacade_->cancelIdentifyDisplay(prompt); }

IdentifyPromptState HIDManager::identifyPromptState(const IdentifyPrompt& prompt) {
  return routingFacade_->identifyPromptState(prompt);
}

IdentifyCandidateModel HIDManager::identifyCandidateModel(const IdentifyPrompt& prompt) const {
  return routingFacade_->identifyCandidateModel(prompt);
}

// ---- Screen bindings ----

bool HIDManager::setScreenBinding(DeviceConnectionToken token, const DisplayIdentity& display, std::int64_t rotation) {
  // Differs from the setup check's bindCheckedTouchscreen in taking a rotation and in its final
  // argument, false here and true there; no observed topology is passed.
  return routingFacade_->setScreenBinding(token, TouchscreenDisplayTarget::stable(display), rotation, currentTopology(),
                                          nullptr, false);
}

bool HIDManager::setScreenBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                                  std::optional<std::int64_t> rotation, const DisplayTopology& observedTopology) {
  // The facade gets both the current topology and the one the caller observed, with the rotation
  // left optional.
  return routingFacade_->setScreenBinding(token, target, rotation, currentTopology(), &observedTopology, false);
}

// ---- The mapping file ----

std::optional<MonitorMappingStore::UnreadableFile> HIDManager::mappingStoreProblem() {
  return routingFacade_->mappingStoreProblem();
}

// Fails with a message string instead of the moved file's path.
Expected<std::filesystem::path, std::string> HIDManager::setAsideUnreadableMappingFile() {
  return routingFacade_->setAsideUnreadableMappingFile();
}

}  // namespace orvelo
