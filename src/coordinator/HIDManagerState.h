#pragma once
// The coordinator's private state: what its members keep between calls and no caller reads. Only
// the coordinator's own sources (and its test access) include this header, so a change here
// recompiles the coordinator, not every user of coordinator/HIDManager.h.
//
// The members are split by concern: construction, state and observers (HIDManager.cpp), the
// recognizer callbacks (HIDManagerRecognizerCallbacks.cpp), the device callbacks
// (HIDManagerDeviceCallbacks.cpp), the gesture
// handler (HIDManagerGestureOutput.cpp), the capture policy and the mirror of the device layer's
// capture state (HIDManagerCapturePolicy.cpp, HIDManagerCaptureMirror.cpp), permissions
// (HIDManagerPermissions.cpp), the system's announcements (HIDManagerSleepWake.cpp), the tuning
// commands of the touch settings (an object of their own, TuningCommands.h, reached in
// HIDManagerTuning.cpp), the direct interaction of new contacts
// (an object of its own, DirectInteraction.h, built and reached in
// HIDManagerDirectInteraction.cpp), the pointer routes (HIDManagerPointerRoutes.cpp), the routing
// facade (an object of its own, RoutingFacade.h, reached in HIDManagerRoutingFacade.cpp), the
// setup check's host and forwarding (HIDManagerSetupCheckHost.cpp), the support report (its
// assembly an object of its own, SupportAssembly.h, reached in HIDManagerSupport.cpp) and the
// raw touch sample (HIDManagerRawSample.cpp).
//
// Main thread only, like the coordinator.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "connection/DeviceConnection.h"
#include "coordinator/FramePipeline.h"
#include "coordinator/HIDManager.h"
#include "coordinator/PermissionPoll.h"
#include "coordinator/SetupCheckSession.h"
#include "coordinator/SourcePointerRoute.h"
#include "coordinator/SystemAnnouncements.h"
#include "diagnostics/DiagnosticReport.h"
#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "foundation/ReusedTask.h"
#include "foundation/Uuid.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionRuntimeEvidence.h"
#include "interaction/TouchSelectionMenuEvidence.h"
#include "interaction/TouchSurfaceProbeSeed.h"
#include "monitorrouting/AutomaticDetection.h"
#include "monitorrouting/IdentifyCandidateModel.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "output/EventInjector.h"
#include "ports/InputMonitor.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"
#include "routing/PointerTargetToken.h"
#include "routing/TouchscreenDisplayTarget.h"
#include "settings/TouchExperience.h"

namespace orvelo {

class CalibrationSessions;
class DisplayTopologyProvider;
class FileInteractionTiming;
class FlushScheduler;
class MappingStore;
class MouseEventSink;

struct HIDManager::State {
  // ---- Contacts ----
  Published<bool> hasActiveTouchContacts{false};
  Published<bool> hasActiveCapturedTouch{false};

  std::vector<Subscription> willChangeForwarding;
  // ---- Status: the inputs of its derived parts (the undo records, the contacts, the setup
  // check's values, the settings), each refreshing them after a change ----
  std::vector<Subscription> statusInputs;

  // ---- Collaborators no caller reaches ----
  std::shared_ptr<DisplayTopologyProvider> topologyProvider;
  std::shared_ptr<FlushScheduler> gestureActionScheduler;
  std::shared_ptr<MouseEventSink> mouseSink;
  ApplicationLookup interactionApplication;
  TargetApplicationLookup interactionTargetApplication;
  Logger logger{"HIDManager"};

  // ---- The frame pipeline: pointer sequence, route cache and frame publications
  // (FramePipeline.h); its host first, as the pipeline refers to it ----
  std::unique_ptr<FramePipeline::Host> frameHost;
  std::unique_ptr<FramePipeline> framePipeline;
  // The status rows the capture mirror rewrites in place before comparing them with the status's
  // (HIDManagerCaptureMirror.cpp).
  std::vector<TouchConnectionStatus> statusRowsScratch;

  // ---- File-click trace budgets of the gesture handler ----
  std::int64_t objectClickTraceCount = 0;
  std::int64_t failedObjectClickTraceCount = 0;
  std::int64_t objectDoubleClickTraceCount = 0;

  std::shared_ptr<FileInteractionTiming> fileInteractionTiming;
  // The thread that built the coordinator: its main thread.
  std::thread::id mainThread = std::this_thread::get_id();

  // ---- The system's four announcements, kept for the coordinator's life; and the permission
  // poll, stopped before this state goes (HIDManagerSleepWake.cpp, HIDManagerPermissions.cpp) ----
  std::unique_ptr<SystemAnnouncements> announcements;
  std::unique_ptr<PermissionPoll> permissionPoll;

  // ---- The coordinator's private steps, each on the coordinator `m` ----
  // Pointer routes (HIDManagerPointerRoutes.cpp); none creates the routing coordinator.
  static std::optional<DisplayTargetSelection> sharedOutputSelection(HIDManager& m, const DisplayTopology& topology);
  static std::optional<Rect> refreshSourceRoutes(HIDManager& m, const DisplayTopology& topology,
                                                 const RememberConfirmedDisplay& remember);
  static std::optional<Rect> refreshSharedTarget(HIDManager& m, const DisplayTopology& topology,
                                                 const std::optional<DisplayTargetSelection>& shared,
                                                 const RememberConfirmedDisplay& remember);
  static void resetPointerTarget(HIDManager& m);

  // Device callbacks (HIDManagerDeviceCallbacks.cpp).
  static void publishConnectionState(HIDManager& m, std::function<void(HIDManager&)> afterwards = {});
  static void refreshPointerTargetAndIdentify(HIDManager& m);

  // The gesture handler (HIDManagerGestureOutput.cpp).
  static void noteFileClickOutput(HIDManager& m, std::int64_t count, bool submitted, std::int64_t routeSequence);
  static void traceFileClickOutput(HIDManager& m, std::int64_t clickCount, bool submitted, std::int64_t routeSequence);

};

}  // namespace orvelo
