// The coordinator as the setup check's host: what the session may ask of the coordinator's state
// and collaborators, and the device layer's setup-check reports, which the coordinator hears as
// the layer's delegate and hands on to the session.
//
// Main thread only. The host lives exactly as long as the coordinator; what it posts runs only
// while the coordinator still exists.

#include <memory>
#include <utility>

#include "connection/DeviceSetupCheck.h"
#include "coordinator/HIDManager.h"
#include "coordinator/RoutingFacade.h"
#include "coordinator/SetupCheckHost.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"

namespace orvelo {

// Holds the coordinator by reference and reads its private members directly, such as the device
// layer, the status, the input permission retry and the contact tracker, so it must not outlive
// the coordinator.
class HIDManagerSetupCheckHost final : public SetupCheckHost {
 public:
  explicit HIDManagerSetupCheckHost(HIDManager& manager) : m_(manager) {}

  // The device layer's own setup check part, handed out by reference.
  SetupCheckDevices& devices() override { return m_.deviceConnection_->setupCheck(); }

  DisplayTopology currentTopology() const override { return m_.currentTopology(); }
  bool sourceRoutingEnabled() const override { return m_.sourceRoutingEnabled(); }
  std::optional<Route> sourceRoute(DeviceConnectionToken token, const DisplayTopology& topology) const override {
    // Keeps only the AppKit frame and the target of the coordinator's route; when the coordinator
    // finds no route, none comes back.
    const auto route = m_.sourceRoute(token, topology);
    if (!route) return std::nullopt;
    return Route{route->appKitFrame, route->target};
  }
  std::optional<DisplayTargetSelection> usableSharedSelection(const DisplayTopology& topology) override {
    return m_.usableSharedSelection(topology);
  }
  // The bindings as last published by publishIdentifyState, not a fresh reading from the facade.
  const std::vector<TouchscreenScreenBinding>& screenBindings() const override {
    return m_.status_.routing.bindings;
  }
  std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology& topology) override {
    return m_.screenBindingDisplayOptions(topology);
  }
  bool bindCheckedTouchscreen(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                              const DisplayTopology& topology) override {
    m_.assertOnMainThread();
    // Binds with the topology the session passes, not the current one. It passes no rotation, no
    // separate observed topology and a final argument of true, unlike the public setScreenBinding
    // overloads.
    return m_.routingFacade_->setScreenBinding(token, target, std::nullopt, topology, nullptr, true);
  }
  ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection& selection) override {
    return m_.applyManualDisplaySelection(selection);
  }
  std::optional<WizardDisplaySuggestion> routingDisplaySuggestion(
      DeviceConnectionToken token, const DisplayTopology& topology, std::optional<std::int64_t> contacts,
      MonitorAutoDetector::DocumentedDisplays documented) const override {
    m_.assertOnMainThread();
    // Without a routing coordinator there is no suggestion, so the session must cope with none.
    if (!m_.routing()) return std::nullopt;
    return m_.routing()->wizardDisplaySuggestion(token, topology, contacts, documented,
                                                m_.displayModelCatalogForRouting());
  }
  const DisplayModelCatalog* displayModelCatalog() const override { return m_.displayModelCatalogForRouting(); }
  // Refreshes against the topology read now and drops the returned rectangle.
  void refreshPointerTarget() override { (void)m_.refreshPointerTarget(m_.currentTopology()); }

  std::int64_t globalActiveContacts() const override { return m_.contactTracker_.globalActiveContacts(); }
  bool hasActiveTouchSequence() const override { return m_.hasActiveTouchSequence(); }
  void resetPointerInteraction() override { m_.resetPointerInteraction(); }
  void forceIdlePointerContacts() override {
    // The tracker is cleared first so that the has-contacts flag, recomputed next, sees it idle.
    // In the reverse order the flag would still show fingers down.
    m_.contactTracker_.forceIdle();
    m_.updateHasActiveTouchContacts();
  }
  Published<TouchFrame>& touchPoints() override { return m_.touchPoints_; }

  bool otherTouchWorkAllowsCheck() const override {
    // A check may run only when no calibration is active, capture is not paused and no mode trial
    // is under way.
    return !m_.status_.calibration.active && !m_.status_.capture.paused && !m_.hasModeTrialInProgress();
  }
  bool inputPermissionBlocks() const override {
    // Either signal blocks: the status flag set by refreshPermissions, or the retry state, which
    // record updates before that status is recomputed.
    return m_.status_.permissions.inputPermissionDenied || m_.inputPermissionRetry_.blocksCapture;
  }
  bool mayListenToInput() const override {
    // False when there is no permissions service at all, and for any access other than granted.
    return m_.services_.permissions && m_.services_.permissions->inputMonitoringAccess() == HidAccess::granted;
  }
  ConnectionMode connectionMode() const override { return m_.status_.connection.mode; }
  std::optional<TouchSetupPermission> touchSetupPermission() const override { return m_.status_.permissions.required; }
  const std::vector<TouchConnectionStatus>& touchConnectionStatuses() const override {
    return m_.status_.connection.rows;
  }
  std::optional<Uuid> pendingGuidedModeAttachment() const override { return m_.status_.connection.pendingGuidedModeAttachment; }
  std::optional<Uuid> deferredModeRetryAttachment() const override { return m_.status_.connection.deferredModeRetryAttachment; }

  SupportDiagnosticPackage makeSupportPackage() override { return m_.makeSupportPackage(); }
  double uptime() const override { return m_.services_.clock->uptime(); }
  void post(std::function<void()> task) override {
    m_.services_.mainQueue->post([weak = m_.weak_from_this(), task = std::move(task)] {
      // Held for the task: a subscriber it notifies may drop the last outside reference.
      if (const auto self = weak.lock()) task();
    });
  }
  // Emits the will-change signal directly; this call changes no status field.
  void announceChange() override { m_.objectWillChange_.emit(); }

 private:
  HIDManager& m_;
};

std::unique_ptr<SetupCheckHost> HIDManager::makeSetupCheckHost(HIDManager& manager) {
  // The host keeps a reference to the manager passed here, so their lifetimes match only if that
  // manager owns what this returns.
  return std::make_unique<HIDManagerSetupCheckHost>(manager);
}

// ---- The device layer's setup-check reports ----

void HIDManager::deviceConnectionDidRestoreWizardMode(DeviceConnection&, bool confirmed) {
  // Each report below passes the device layer's arguments on to the session unchanged and ignores
  // which layer sent it.
  setupCheck_->didRestoreMode(confirmed);
}

void HIDManager::deviceConnectionDidObserveAlternateTouch(DeviceConnection&, HIDDeviceKey deviceKey) {
  setupCheck_->didObserveAlternateTouch(deviceKey);
}

void HIDManager::deviceConnectionDidPreviewHybridTouch(DeviceConnection&, const TouchFrame& points,
                                                       HIDDeviceKey deviceKey) {
  setupCheck_->didPreviewHybridTouch(points, deviceKey);
}

void HIDManager::deviceConnectionDidCompleteDescriptorComparison(DeviceConnection&, HIDDeviceKey deviceKey) {
  setupCheck_->didCompleteDescriptorComparison(deviceKey);
}

void HIDManager::deviceConnectionDidEndGuidedDescriptorComparison(DeviceConnection&, HIDDeviceKey deviceKey,
                                                                  bool allUp) {
  setupCheck_->didEndGuidedDescriptorComparison(deviceKey, allUp);
}

void HIDManager::deviceConnectionDidObserveWizardMouseRelease(DeviceConnection&, HIDDeviceKey deviceKey) {
  setupCheck_->didObserveMouseRelease(deviceKey);
}

void HIDManager::deviceConnectionDidObserveWizardMouseButton(DeviceConnection&, bool isDown, HIDDeviceKey deviceKey) {
  // The button's state travels with the key, so the session sees presses as well as releases; bare
  // releases arrive through the report above.
  setupCheck_->didObserveMouseButton(isDown, deviceKey);
}

}  // namespace orvelo
