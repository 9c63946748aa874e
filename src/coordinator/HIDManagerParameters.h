#pragma once
// What the coordinator's designated initializer (HIDManager::make) takes; callers name it
// HIDManager::Parameters.

#include <functional>
#include <memory>
#include <optional>

#include "decoding/FlushScheduler.h"
#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "interaction/FileObjectMenuLease.h"
#include "interaction/FileObjectMenuOutcome.h"
#include "interaction/TouchInteractionRequest.h"
#include "interaction/TouchInteractionRules.h"
#include "interaction/TouchSurfaceApplication.h"
#include "knowledge/LearnedDeviceStore.h"
#include "output/InteractionEventIdentity.h"
#include "output/MouseEventSink.h"
#include "ports/HidDevice.h"
#include "routing/MonitorMappingStore.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class DisplayTopologyProvider;
class TouchSurfaceProbe;

// The designated initializer's parameters. Every empty member is filled as its comment says;
// `usesSystemInput` decides between the platform's services and inert defaults.
struct HIDManagerParameters {
  // The front application, for navigation choices and the interaction policy.
  using ApplicationLookup = std::function<std::optional<TouchSurfaceApplication>()>;
  // The application a touch at a point is aimed at, given the front application.
  using TargetApplicationLookup =
      std::function<TouchSurfaceApplication(Point at, const TouchSurfaceApplication& foreground)>;

  // Closes an open object menu and confirms the object under the finger; calls the completion
  // exactly once, on any thread.
  using ObjectMenuExecutor = std::function<void(const TouchInteractionRequest&, std::shared_ptr<FileObjectMenuLease>,
                                                std::function<void(FileObjectMenuOutcome)>)>;

  std::shared_ptr<TouchSettings> settings{};                // required
  std::shared_ptr<LearnedDeviceStore> learnedDeviceStore{};  // required
  // None: a sink over the services' event output, its source tagged with the process marker.
  std::shared_ptr<MouseEventSink> mouseSink{};
  // Without it the device layer opens no HID manager.
  bool startHardware = false;
  // The capture gate; the device layer may capture only with it and Accessibility trust.
  bool gesturesEnabled = true;
  // The recognizer's clock in seconds; empty: the main queue's clock.
  std::function<double()> gestureClock{};
  // Posts every non-mouse event of the injector; empty: the services' event output.
  EventPoster postGestureEvent{};
  // False: no system input is read or driven (no trust read, no capture, no timers, no
  // observers, no front application); everything else can still be driven by hand.
  bool usesSystemInput = false;
  // Empty: with system input the workspace's front application, otherwise none.
  ApplicationLookup interactionApplication{};
  // Empty: with system input the file manager when its window or desktop is topmost at the
  // point, else the foreground application; without, the foreground application itself.
  TargetApplicationLookup interactionTargetApplication{};
  // Empty: with system input a scheduler on the main queue, otherwise none (no timed steps).
  std::shared_ptr<FlushScheduler> gestureActionScheduler{};
  // Empty: a scheduler on the main queue, whatever `usesSystemInput` says.
  std::shared_ptr<FlushScheduler> selectionMenuScheduler{};
  // The process's reader of the current displays; empty: one of the coordinator's own over the
  // services' displays, which remembers no confirmed display models.
  std::shared_ptr<DisplayTopologyProvider> topologyProvider{};
  // The durable display pairings the routing coordinator uses; empty: the monitor mapping file
  // in the application support folder, opened when routing is first needed.
  std::shared_ptr<MappingStore> routingStore{};

  // ---- Direct interaction of new contacts ----
  // Empty: with system input and any rule in `interactionRules` a probe over the standard
  // collector on its own queue (results logged), otherwise none (no contact is ever observed).
  std::shared_ptr<TouchSurfaceProbe> touchSurfaceProbe{};
  // Replaces the device layer's capture input epoch of a touchscreen; kept empty normally.
  std::function<std::optional<Uuid>(HIDDeviceKey)> interactionEpoch{};
  // Replaces the probe as the source of requests for a contact point; kept empty normally.
  std::function<std::optional<TouchInteractionRequest>(Point)> interactionRequestProvider{};
  // The built-in approvals in use; create() passes the shipped ones scoped to the running
  // system build. Empty: no surface is approved and every touch stays classic.
  TouchInteractionRules interactionRules{};
  // Replaces installing the input monitors (answers whether the watch is in place); kept empty
  // normally.
  std::function<bool()> interactionInputMonitoring{};

  // ---- Selection-menu check and object-menu drag ----
  // Empty: with system input and any rule a second probe over the standard collector that also
  // reads text selections (results not logged), otherwise none (no selection menu is ever
  // checked).
  std::shared_ptr<TouchSurfaceProbe> selectionMenuProbe{};
  // Empty: with system input and any rule a file object menu continuation's `begin`, otherwise
  // one that completes at once with `identityUnavailable`. May complete on any thread.
  ObjectMenuExecutor objectMenuContinuation{};
};

}  // namespace orvelo
