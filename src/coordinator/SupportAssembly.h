#pragma once
// The support package of everything as it stands now: the device layer's part with the
// permissions read this moment, then the capture policy, the login item (read, never changed),
// the gesture settings, the output and interaction evidence, the machine, its displays (named by
// the sole connected touchscreen's own display catalog, else the built-in one) and the bindings
// in force, all on one reading of the displays, what the running setup check knows, and the
// stores whose file is not in use. New identifiers and counters on every call; never fails.
//
// What only the coordinator knows (the capture policy, the evidence of its output, where the
// displays are read and the bindings it publishes) comes through Host. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "diagnostics/SupportDiagnosticPackage.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "ports/SystemServices.h"
#include "routing/DisplayTargetSelection.h"

namespace orvelo {

class DeviceConnection;
class DisplayTopology;
class RoutingFacade;
class SetupCheckSession;
class TouchSettings;

class SupportAssembly {
 public:
  struct Host {
    std::function<SupportDiagnosticPackage::OutputPolicy()> outputPolicy;
    // The injector's and the direct interaction's evidence, written into the package.
    std::function<void(SupportDiagnosticPackage&)> addInteractionEvidence;
    // The displays, as the topology provider trusts them.
    std::function<DisplayTopology()> currentTopology;
    // Whether each touchscreen drives its own display.
    std::function<bool()> sourceRoutingEnabled;
    // The per-touchscreen bindings as published.
    std::function<std::vector<TouchscreenScreenBinding>()> screenBindings;
    std::function<bool()> hasDetectedTouchscreen;
    // The shared output's selection in `topology`; none: no display.
    std::function<std::optional<DisplayTargetSelection>(const DisplayTopology&)> sharedOutputSelection;
  };

  // `device` is the owner's slot of the device layer, read at each call.
  SupportAssembly(Host host, const SystemServices& services, std::shared_ptr<TouchSettings> settings,
                  const std::shared_ptr<DeviceConnection>& device, SetupCheckSession& setupCheck,
                  const RoutingFacade& routing);

  SupportDiagnosticPackage makeSupportPackage();

  // The machine part for `topology`: system values, displays and bindings.
  SupportDiagnosticPackage::Environment environment(const DisplayTopology& topology) const;
  // The settings and the display pairings, when their file is not in use this run.
  std::vector<SupportDiagnosticPackage::StoreNotInUse> storesNotInUse() const;
  std::vector<SupportDiagnosticPackage::Environment::Binding> bindings(const DisplayTopology& topology) const;

 private:
  void addSetupCheckEvidence(SupportDiagnosticPackage& package, const DisplayTopology& topology);

  Host host_;
  const SystemServices& services_;
  std::shared_ptr<TouchSettings> settings_;
  const std::shared_ptr<DeviceConnection>& device_;
  SetupCheckSession& setupCheck_;
  const RoutingFacade& routing_;
};

}  // namespace orvelo
