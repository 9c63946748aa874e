// The coordinator's support-report members: the front of the support package's assembly
// (coordinator/SupportAssembly.h) with what only the coordinator knows, the two diagnostic queries
// with the permissions read at the call, and the launch-time catalog refresh. Main thread only.

#include <memory>
#include <string>
#include <utility>

#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "coordinator/RoutingFacade.h"
#include "coordinator/SupportAssembly.h"
#include "interaction/TouchSurfaceProbe.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "ports/EventOutputAvailability.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {
namespace {

// Spells a flag as "true" or "false" so each diagnostic line reads the same.
std::string supportFlagText(bool value) { return value ? "true" : "false"; }

}  // namespace

// The assembly reaches the coordinator by reference: the coordinator owns it.
std::unique_ptr<SupportAssembly> HIDManager::makeSupportAssembly() {
  // Each closure reads the coordinator's state when the assembly calls it, not when the host is
  // built, so a package shows the values at the moment it is assembled.
  SupportAssembly::Host host{
      .outputPolicy = [this] { return supportOutputPolicy(); },
      .addInteractionEvidence =
          [this](SupportDiagnosticPackage& package) {
            // Copied into a local so the app momentum setting from the current touch experience
            // can be added before the evidence goes into the package.
            auto scroll = eventInjector_->scrollContactBoundaryEvidence();
            scroll.appMomentumEnabled = settings_->currentExperience().momentum;
            package.scrollContactBoundary = scroll;
            package.secondaryTap = eventInjector_->secondaryTapEvidence();
            package.magnifyRouting = eventInjector_->magnifyRoutingEvidence();
            // With no probe, the package's probe evidence is left as the assembly had it.
            if (const auto& probe = interaction_->touchSurfaceProbe()) {
              package.touchSurfaceProbe = probe->evidenceSnapshot();
            }
            package.touchInteractionRuntime = interactionRoutingEvidence();
            package.touchSelectionMenu = interaction_->selectionMenuEvidence();
          },
      .currentTopology = [this] { return state_->topologyProvider->current(); },
      .sourceRoutingEnabled = [this] { return sourceRoutingEnabled(); },
      .screenBindings = [this] { return status_.routing.bindings; },
      .hasDetectedTouchscreen = [this] { return status_.connection.hasDetectedTouchscreen; },
      .sharedOutputSelection =
          [this](const DisplayTopology& topology) { return sharedOutputSelection(topology); },
  };
  // The setup check and routing facade are dereferenced here, so both must exist before this is
  // called.
  return std::make_unique<SupportAssembly>(std::move(host), services_, settings_, deviceConnection_, *setupCheck_,
                                           *routingFacade_);
}

SupportDiagnosticPackage HIDManager::makeSupportPackage() { return support_->makeSupportPackage(); }

std::optional<DiagnosticSnapshot> HIDManager::latestDiagnostic() const {
  // With no snapshot from the device layer, nothing is read or appended and the caller gets an
  // empty optional.
  auto snapshot = deviceConnection_->latestDiagnostic();
  if (!snapshot) return std::nullopt;
  // Passes true for input monitoring, so the access check runs whatever flag the system watch was
  // started with.
  const auto reading = PermissionPoll::read(services_.permissions.get(), true);
  snapshot->inputDiagnostics.push_back("Accessibility trusted: " + supportFlagText(reading.accessibilityTrusted));
  // The output line is added only when a reason is reported.
  if (const auto reason = eventOutputUnavailableReason(services_.eventOutput.get())) {
    snapshot->inputDiagnostics.push_back("Event output unavailable: " + *reason);
  }
  // Any input access other than granted, for example denied, prints "false".
  snapshot->inputDiagnostics.push_back("Touchscreen access preflight: " +
                                       supportFlagText(reading.inputAccess == Permissions::InputAccess::granted));
  return snapshot;
}

DiagnosticReport HIDManager::diagnosticReport() const {
  // Reads permissions at the call, as latestDiagnostic does, and hands them with every device
  // snapshot to the report.
  const auto reading = PermissionPoll::read(services_.permissions.get(), true);
  return DiagnosticReport(deviceConnection_->diagnosticSnapshots(), reading.accessibilityTrusted,
                          reading.inputAccess == Permissions::InputAccess::granted);
}

// The device layer keeps the refresh single-flight: a call while one runs starts nothing.
void HIDManager::refreshCompatibilityCatalog() { (void)deviceConnection_->refreshCompatibilityCatalog(); }

}  // namespace orvelo
