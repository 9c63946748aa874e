// The coordinator's support-report members: the system part of a support package on top of the
// device layer's part, the two diagnostic queries with the permissions read at the call, and the
// launch-time catalog refresh. Main thread only.

#include <string>
#include <utility>
#include <variant>

#include "connection/DeviceSetupCheck.h"
#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "interaction/TouchSurfaceProbe.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "ports/EventOutputAvailability.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {
namespace {

using SupportLoginState = SupportDiagnosticPackage::LoginItemState;

SupportLoginState supportLoginItemState(const LoginItemService* service) {
  if (!service) return SupportLoginState::unknown;
  const auto status = service->status();
  switch (status) {
    case LoginItemService::Status::notRegistered:
      return SupportLoginState::notRegistered;
    case LoginItemService::Status::enabled:
      return SupportLoginState::enabled;
    case LoginItemService::Status::requiresApproval:
      return SupportLoginState::requiresApproval;
    case LoginItemService::Status::notFound:
      return SupportLoginState::notFound;
  }
  // A status this build does not know.
  return SupportLoginState::unknown;
}

std::string supportFlagText(bool value) { return value ? "true" : "false"; }

}  // namespace

SupportDiagnosticPackage HIDManager::makeSupportPackage() {
  assertOnMainThread();
  // 1. The device part, with both permissions as the system answers them now (the published
  // trust is the poll's view and may lag behind).
  const bool accessibilityGranted = services_.permissions && services_.permissions->isAccessibilityTrusted();
  const bool inputMonitoringGranted =
      services_.permissions && services_.permissions->inputMonitoringAccess() == Permissions::InputAccess::granted;
  auto package = deviceConnection_->supportPackage(accessibilityGranted, inputMonitoringGranted);

  // 2 to 8. Policy, login item, settings and the evidence counters.
  package.outputPolicy = supportOutputPolicy();
  package.loginItemState = supportLoginItemState(services_.loginItems.get());
  package.gestureConfiguration = SupportDiagnosticPackage::GestureConfiguration::fromSettings(*settings_);
  auto scroll = eventInjector_->scrollContactBoundaryEvidence();
  scroll.appMomentumEnabled = settings_->currentExperience().momentum;
  package.scrollContactBoundary = scroll;
  package.secondaryTap = eventInjector_->secondaryTapEvidence();
  package.magnifyRouting = eventInjector_->magnifyRoutingEvidence();
  if (const auto& probe = interaction_->touchSurfaceProbe()) package.touchSurfaceProbe = probe->evidenceSnapshot();
  package.touchInteractionRuntime = interactionRoutingEvidence();
  package.touchSelectionMenu = interaction_->selectionMenuEvidence();
  package.touchInteractionPreference = TouchInteractionPreferenceEvidence::of(settings_->interactionPreference().get());

  // 9 to 14. One reading of the displays for the environment and the setup check's evidence.
  const DisplayTopology topology = state_->topologyProvider->current();
  package.environment = State::supportEnvironment(*this, topology);

  // 15. What the setup check saw while it waits for the user to choose its display.
  if (setupCheck_->wizardNeedsDisplaySelection(topology)) {
    if (const auto token = deviceConnection_->setupCheck().wizardRoutingToken()) {
      const auto contacts = deviceConnection_->setupCheck().wizardObservedMaximumContacts();
      package.observedContactsForDisplaySelection = contacts;
      if (const auto suggestion = setupCheck_->wizardDisplaySuggestion(*token, topology, contacts)) {
        package.displaySuggestion =
            SupportDiagnosticPackage::DisplaySuggestion{suggestion->option.displayNumber, suggestion->basis};
      }
    }
  }

  // 16, 17. The setup check's own signals; a false report is left out rather than stored.
  package.touchCheckButtonSignal = setupCheck_->lastButtonSignal();
  if (setupCheck_->userReportedNoMultitouch()) package.userReportedNoMultitouch = true;

  // The coordinator's own stores ahead of the device layer's.
  auto stores = State::supportStoresNotInUse(*this);
  package.storesNotInUse.insert(package.storesNotInUse.begin(), stores.begin(), stores.end());
  return package;
}

std::vector<SupportDiagnosticPackage::StoreNotInUse> HIDManager::State::supportStoresNotInUse(const HIDManager& m) {
  using Store = SupportDiagnosticPackage::StoreNotInUse;
  std::vector<Store> stores;
  if (const auto report = m.settings_->defaults().loadReport(); report.state == KeyValueStore::LoadState::notPersisting) {
    stores.push_back({"Settings", report.detail, Store::Effect::keptInMemory});
  }
  // Only a store routing has opened: a report must not open the pairings file of its own accord.
  if (const auto* pairings = dynamic_cast<const MonitorMappingStore*>(m.state_->routingStoreInUse.get())) {
    if (const auto problem = pairings->unreadableFile()) {
      stores.push_back({"Display pairings", problem->problem, Store::Effect::refused});
    }
  }
  return stores;
}

SupportDiagnosticPackage::Environment HIDManager::State::supportEnvironment(HIDManager& m,
                                                                            const DisplayTopology& topology) {
  SupportDiagnosticPackage::Environment environment;
  if (const auto& system = m.services_.systemInfo) {
    if (const auto raw = system->machineModel()) environment.macModel = systemValueText(*raw);
    if (const auto raw = system->systemBuild()) environment.operatingSystemBuild = systemValueText(*raw);
    environment.operatingSystem = system->systemVersionText();
    // The machine's own architecture, whatever it is, never an assumed one.
    environment.architecture = system->architecture();
  }
  environment.bindings = supportBindings(m, topology);
  // The sole open connection's own catalog, else the built-in one: the same choice routing makes.
  const DisplayModelCatalog* catalog = m.displayModelCatalogForRouting();
  environment.displays.reserve(topology.displays().size());
  for (const auto& display : topology.displays()) {
    environment.displays.push_back(SupportDiagnosticPackage::Environment::Display::make(display, catalog));
  }
  return environment;
}

std::vector<SupportDiagnosticPackage::Environment::Binding> HIDManager::State::supportBindings(
    HIDManager& m, const DisplayTopology& topology) {
  using Binding = SupportDiagnosticPackage::Environment::Binding;
  std::vector<Binding> bindings;
  if (m.sourceRoutingEnabled()) {
    for (const auto& binding : m.status_.routing.bindings) {
      Binding entry;
      if (const auto output = m.routing_->sourceOutput(binding.id, topology)) {
        entry.displayNumber = output->selection.compatibilityIndex + 1;
      }
      entry.touchRotation = binding.rotation;
      entry.savedCalibration = binding.hasSavedCalibration;
      entry.needsReconfirmation = binding.needsReconfirmation;
      bindings.push_back(entry);
    }
    return bindings;
  }
  if (!m.status_.connection.hasDetectedTouchscreen) return bindings;

  // The one shared output: numbered only when the selection names exactly one display here.
  Binding shared;
  shared.touchRotation = m.settings_->touchRotation.get();
  shared.savedCalibration = m.settings_->hasCalibration();
  if (const auto selection = sharedOutputSelection(m, topology)) {
    const bool resolvable = selection->identity ? !topology.hasAmbiguousOutputFrame(*selection->identity)
                                                : topology.hasCompleteOutputGeometry();
    if (resolvable) {
      const auto resolution = topology.resolveTarget(*selection);
      if (const auto* matched = resolution.as<DisplayTargetResolution::MatchedIdentity>()) {
        shared.displayNumber = matched->index + 1;
      } else if (const auto* legacy = resolution.as<DisplayTargetResolution::LegacyIndex>()) {
        shared.displayNumber = legacy->index + 1;
      }
    }
  }
  bindings.push_back(shared);
  return bindings;
}

std::optional<DiagnosticSnapshot> HIDManager::latestDiagnostic() const {
  auto snapshot = deviceConnection_->latestDiagnostic();
  if (!snapshot) return std::nullopt;
  const auto reading = State::readPermissions(*this, true);
  snapshot->inputDiagnostics.push_back("Accessibility trusted: " + supportFlagText(reading.accessibilityTrusted));
  if (const auto reason = eventOutputUnavailableReason(services_.eventOutput.get())) {
    snapshot->inputDiagnostics.push_back("Event output unavailable: " + *reason);
  }
  snapshot->inputDiagnostics.push_back("Touchscreen access preflight: " +
                                       supportFlagText(reading.inputAccess == Permissions::InputAccess::granted));
  return snapshot;
}

DiagnosticReport HIDManager::diagnosticReport() const {
  const auto reading = State::readPermissions(*this, true);
  return DiagnosticReport(deviceConnection_->diagnosticSnapshots(), reading.accessibilityTrusted,
                          reading.inputAccess == Permissions::InputAccess::granted);
}

// The device layer keeps the refresh single-flight: a call while one runs starts nothing.
void HIDManager::refreshCompatibilityCatalog() { (void)deviceConnection_->refreshCompatibilityCatalog(); }

}  // namespace orvelo
