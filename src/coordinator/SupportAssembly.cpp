// The support package's assembly (see SupportAssembly.h). Main thread only.

#include "coordinator/SupportAssembly.h"

#include <string>
#include <utility>

#include "connection/DeviceConnection.h"
#include "connection/DeviceSetupCheck.h"
#include "coordinator/RoutingFacade.h"
#include "coordinator/SetupCheckSession.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTopology.h"
#include "settings/TouchSettings.h"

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

}  // namespace

SupportAssembly::SupportAssembly(Host host, const SystemServices& services, std::shared_ptr<TouchSettings> settings,
                                 const std::shared_ptr<DeviceConnection>& device, SetupCheckSession& setupCheck,
                                 const RoutingFacade& routing)
    : host_(std::move(host)),
      services_(services),
      settings_(std::move(settings)),
      device_(device),
      setupCheck_(setupCheck),
      routing_(routing) {}

SupportDiagnosticPackage SupportAssembly::makeSupportPackage() {
  routing_.assertOnMainThread();
  // 1. The device part, with both permissions as the system answers them now (the published
  // trust is the poll's view and may lag behind).
  const bool accessibilityGranted = services_.permissions && services_.permissions->isAccessibilityTrusted();
  const bool inputMonitoringGranted =
      services_.permissions && services_.permissions->inputMonitoringAccess() == Permissions::InputAccess::granted;
  auto package = device_->supportPackage(accessibilityGranted, inputMonitoringGranted);

  // 2 to 8. Policy, login item, settings and the evidence counters.
  package.outputPolicy = host_.outputPolicy();
  package.loginItemState = supportLoginItemState(services_.loginItems.get());
  package.gestureConfiguration = SupportDiagnosticPackage::GestureConfiguration::fromSettings(*settings_);
  host_.addInteractionEvidence(package);
  package.touchInteractionPreference = TouchInteractionPreferenceEvidence::of(settings_->interactionPreference().get());

  // 9 to 14. One reading of the displays for the environment and the setup check's evidence.
  const DisplayTopology topology = host_.currentTopology();
  package.environment = environment(topology);

  // 15 to 17. What the running setup check knows.
  addSetupCheckEvidence(package, topology);

  // The coordinator's own stores ahead of the device layer's.
  auto stores = storesNotInUse();
  package.storesNotInUse.insert(package.storesNotInUse.begin(), stores.begin(), stores.end());
  return package;
}

void SupportAssembly::addSetupCheckEvidence(SupportDiagnosticPackage& package, const DisplayTopology& topology) {
  // 15. What the setup check saw while it waits for the user to choose its display.
  if (setupCheck_.wizardNeedsDisplaySelection(topology)) {
    if (const auto token = device_->setupCheck().wizardRoutingToken()) {
      const auto contacts = device_->setupCheck().wizardObservedMaximumContacts();
      package.observedContactsForDisplaySelection = contacts;
      if (const auto suggestion = setupCheck_.wizardDisplaySuggestion(*token, topology, contacts)) {
        package.displaySuggestion =
            SupportDiagnosticPackage::DisplaySuggestion{suggestion->option.displayNumber, suggestion->basis};
      }
    }
  }

  // 16, 17. The setup check's own signals; a false report is left out rather than stored.
  package.touchCheckButtonSignal = setupCheck_.lastButtonSignal();
  if (setupCheck_.userReportedNoMultitouch()) package.userReportedNoMultitouch = true;
}

std::vector<SupportDiagnosticPackage::StoreNotInUse> SupportAssembly::storesNotInUse() const {
  using Store = SupportDiagnosticPackage::StoreNotInUse;
  std::vector<Store> stores;
  if (const auto report = settings_->defaults().loadReport(); report.state == KeyValueStore::LoadState::notPersisting) {
    stores.push_back({"Settings", report.detail, Store::Effect::keptInMemory});
  }
  // Only a store routing has opened: a report must not open the pairings file of its own accord.
  if (const auto* pairings = dynamic_cast<const MonitorMappingStore*>(routing_.storeInUse())) {
    if (const auto problem = pairings->unreadableFile()) {
      stores.push_back({"Display pairings", problem->problem, Store::Effect::refused});
    }
  }
  return stores;
}

SupportDiagnosticPackage::Environment SupportAssembly::environment(const DisplayTopology& topology) const {
  SupportDiagnosticPackage::Environment environment;
  if (const auto& system = services_.systemInfo) {
    if (const auto raw = system->machineModel()) environment.macModel = systemValueText(*raw);
    if (const auto raw = system->systemBuild()) environment.operatingSystemBuild = systemValueText(*raw);
    environment.operatingSystem = system->systemVersionText();
    // The machine's own architecture, whatever it is, never an assumed one.
    environment.architecture = system->architecture();
  }
  environment.bindings = bindings(topology);
  // The sole open connection's own catalog, else the built-in one: the same choice routing makes.
  const DisplayModelCatalog* catalog = routing_.displayModelCatalog();
  environment.displays.reserve(topology.displays().size());
  for (const auto& display : topology.displays()) {
    environment.displays.push_back(SupportDiagnosticPackage::Environment::Display::make(display, catalog));
  }
  return environment;
}

std::vector<SupportDiagnosticPackage::Environment::Binding> SupportAssembly::bindings(
    const DisplayTopology& topology) const {
  using Binding = SupportDiagnosticPackage::Environment::Binding;
  std::vector<Binding> bindings;
  if (host_.sourceRoutingEnabled()) {
    for (const auto& binding : host_.screenBindings()) {
      Binding entry;
      if (const auto output = routing_.existing()->sourceOutput(binding.id, topology)) {
        entry.displayNumber = output->selection.compatibilityIndex + 1;
      }
      entry.touchRotation = binding.rotation;
      entry.savedCalibration = binding.hasSavedCalibration;
      entry.needsReconfirmation = binding.needsReconfirmation;
      bindings.push_back(entry);
    }
    return bindings;
  }
  if (!host_.hasDetectedTouchscreen()) return bindings;

  // The one shared output: numbered only when the selection names exactly one display here.
  Binding shared;
  shared.touchRotation = settings_->touchRotation.get();
  shared.savedCalibration = settings_->hasCalibration();
  if (const auto selection = host_.sharedOutputSelection(topology)) {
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

}  // namespace orvelo
