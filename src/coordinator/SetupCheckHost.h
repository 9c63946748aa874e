#pragma once
// What the setup check needs of the coordinator that owns it: the device layer, the displays and
// the routes bound on them, the pointer pipeline's contact state, the permissions and the other
// touch work that keeps a check from starting, the support package, and the main queue. The
// coordinator implements it over its own members; a test implements it over a bare device layer
// or a scripted one, so that the check's state machine runs without a whole coordinator.
//
// Main thread only, as every caller and every implementation.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "activation/ConnectionMode.h"
#include "connection/SetupCheckDevices.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/TouchConnectionStatus.h"
#include "coordinator/TouchSetupPermission.h"
#include "decoding/TouchPoint.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Geometry.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "monitorrouting/AutomaticDetection.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "monitorrouting/MonitorAutoDetector.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"
#include "routing/TouchscreenDisplayTarget.h"

namespace orvelo {

class DisplayModelCatalog;

class SetupCheckHost {
 public:
  virtual ~SetupCheckHost() = default;

  // ---- The device layer ----
  virtual SetupCheckDevices& devices() = 0;

  // ---- Displays and routes ----
  virtual DisplayTopology currentTopology() const = 0;
  // Whether each touchscreen drives its own display.
  virtual bool sourceRoutingEnabled() const = 0;
  // A touchscreen's route in `topology`: the display's desktop frame and the binding it was built
  // from; none without a binding that resolves to a usable display.
  struct Route {
    Rect appKitFrame;
    TouchscreenDisplayTarget target;
  };
  virtual std::optional<Route> sourceRoute(DeviceConnectionToken token, const DisplayTopology& topology) const = 0;
  // The shared output's selection when it can name a single output in `topology`.
  virtual std::optional<DisplayTargetSelection> usableSharedSelection(const DisplayTopology& topology) = 0;
  // Each touchscreen's display binding as published.
  virtual const std::vector<TouchscreenScreenBinding>& screenBindings() const = 0;
  // The displays a touchscreen can be bound to (the routing facade's list).
  virtual std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology& topology) = 0;
  // Binds the touchscreen through the routing facade's setup-check form (allowed while the check runs).
  virtual bool bindCheckedTouchscreen(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                                      const DisplayTopology& topology) = 0;
  virtual ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection& selection) = 0;
  // The routing coordinator's suggestion, with the catalog's displays `documented`; none before
  // routing exists.
  virtual std::optional<WizardDisplaySuggestion> routingDisplaySuggestion(
      DeviceConnectionToken token, const DisplayTopology& topology, std::optional<std::int64_t> contacts,
      MonitorAutoDetector::DocumentedDisplays documented) const = 0;
  // The catalog that names displays for routing; null when none loaded.
  virtual const DisplayModelCatalog* displayModelCatalog() const = 0;
  // Points pointer output at the current displays.
  virtual void refreshPointerTarget() = 0;

  // ---- Pointer pipeline ----
  // Contacts the pointer pipeline counts down, over every touchscreen.
  virtual std::int64_t globalActiveContacts() const = 0;
  // A contact is down somewhere, or the device layer reports a captured touch.
  virtual bool hasActiveTouchSequence() const = 0;
  // Ends every pointer and gesture interaction.
  virtual void resetPointerInteraction() = 0;
  // The pointer pipeline's contact count drops to none: no pointer sequence runs during the check.
  virtual void forceIdlePointerContacts() = 0;
  // The touches the user interface shows.
  virtual Published<TouchFrame>& touchPoints() = 0;

  // ---- What else may keep a check from starting ----
  // No calibration, no pause and no touch-mode trial stands in the way.
  virtual bool otherTouchWorkAllowsCheck() const = 0;
  // Input is blocked by a missing Input Monitoring permission (denied, or a retry holds capture).
  virtual bool inputPermissionBlocks() const = 0;
  // The system lets the process listen to input devices right now.
  virtual bool mayListenToInput() const = 0;
  virtual ConnectionMode connectionMode() const = 0;
  virtual std::optional<TouchSetupPermission> touchSetupPermission() const = 0;
  virtual const std::vector<TouchConnectionStatus>& touchConnectionStatuses() const = 0;
  // The attachment whose restored mode awaits the user's guided decision, and the one whose retry
  // was deferred, as the capture mirror publishes them.
  virtual std::optional<Uuid> pendingGuidedModeAttachment() const = 0;
  virtual std::optional<Uuid> deferredModeRetryAttachment() const = 0;

  // ---- Reports, time and the queue ----
  // A fresh support package of everything as it stands now.
  virtual SupportDiagnosticPackage makeSupportPackage() = 0;
  // Seconds of uptime.
  virtual double uptime() const = 0;
  // Runs `task` on the next main-queue turn, only while the host still exists.
  virtual void post(std::function<void()> task) = 0;
  // The object-wide will-change signal, for a change no published property carries.
  virtual void announceChange() = 0;
};

}  // namespace orvelo
