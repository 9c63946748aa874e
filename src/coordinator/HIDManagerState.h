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
// commands of the touch settings (HIDManagerTuning.cpp), the direct interaction of new contacts
// (an object of its own, DirectInteraction.h, built and reached in
// HIDManagerDirectInteraction.cpp), the pointer routes and the routing facade
// (HIDManagerPointerRoutes.cpp, HIDManagerRoutingFacade.cpp), the setup check's host and
// forwarding (HIDManagerSetupCheckHost.cpp), the support report (HIDManagerSupport.cpp) and the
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
#include "coordinator/SetupCheckSession.h"
#include "coordinator/SourcePointerRoute.h"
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
  // ---- Touch tuning: one-step undo records; both announce through the coordinator ----
  struct ExperienceUndo {
    TouchExperienceRecord before;
    Uuid appliedRevision;
    friend bool operator==(const ExperienceUndo&, const ExperienceUndo&) = default;
  };
  struct InteractionPreferenceUndo {
    std::optional<std::vector<std::uint8_t>> before;
    Uuid appliedRevision;
    friend bool operator==(const InteractionPreferenceUndo&, const InteractionPreferenceUndo&) = default;
  };
  Published<std::optional<ExperienceUndo>> experienceUndo{};
  Published<std::optional<InteractionPreferenceUndo>> interactionPreferenceUndo{};

  // ---- Contacts; both announce through the coordinator ----
  Published<bool> hasActiveTouchContacts{false};
  Published<bool> hasActiveCapturedTouch{false};

  std::vector<Subscription> willChangeForwarding;
  Subscription calibrationObservation;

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
  // The status rows the capture mirror rewrites in place before comparing them with the published
  // ones (HIDManagerCaptureMirror.cpp).
  std::vector<TouchConnectionStatus> statusRowsScratch;

  // ---- Routing: as injected; empty until routing opens the default file store ----
  std::shared_ptr<MappingStore> routingStoreInUse;

  // ---- File-click trace budgets of the gesture handler ----
  std::int64_t objectClickTraceCount = 0;
  std::int64_t failedObjectClickTraceCount = 0;
  std::int64_t objectDoubleClickTraceCount = 0;

  std::shared_ptr<FileInteractionTiming> fileInteractionTiming;
  // The thread that built the coordinator: its main thread.
  std::thread::id mainThread = std::this_thread::get_id();

  // ---- The system's four announcements, kept for the coordinator's life ----
  Subscription interactionApplicationObserver;
  Subscription willSleepObserver;
  Subscription didWakeObserver;
  Subscription screenChangeObserver;

  // ---- Permissions: the poll's chain of main-queue work items, cancelled as one ----
  // The chain's handle; the tick, which re-arms itself under it; and the read each tick posts.
  // Tick and read are built once, so the poll allocates nothing while it runs. The queue holds
  // the tick by reference: only the handle, cancelled before this state goes, guards it.
  std::shared_ptr<WorkItem> accessibilityPollTimer;
  std::function<void()> permissionPollTick;
  std::unique_ptr<ReusedTask> permissionRead;

  // ---- The coordinator's private steps, each on the coordinator `m` ----
  // Construction, in this order after the settings (HIDManager.cpp, HIDManagerDirectInteraction.cpp).
  // The probes and the object-menu continuation take their defaults in `parameters` first.
  static void adoptInteractionProbes(HIDManager& m, Parameters& parameters, bool systemInput);
  static void adoptApplicationLookups(HIDManager& m, const Parameters& parameters, bool systemInput);
  // The recognizer, the mouse sink and the injector.
  static void buildGestureOutput(HIDManager& m, const Parameters& parameters, bool systemInput);
  static void buildDirectInteraction(HIDManager& m, Parameters& parameters);
  // The device layer, and the capture mirror equal to it.
  static void buildDeviceLayer(HIDManager& m, const Parameters& parameters, bool trustedAtStart);
  static void forwardWillChange(HIDManager& m);
  static std::unique_ptr<CalibrationSessions> makeCalibrationSessions(HIDManager& m);

  // Pointer routes (HIDManagerPointerRoutes.cpp); none creates the routing coordinator.
  static std::optional<DisplayTargetSelection> sharedOutputSelection(HIDManager& m, const DisplayTopology& topology);
  static std::optional<Rect> refreshSourceRoutes(HIDManager& m, const DisplayTopology& topology,
                                                 const RememberConfirmedDisplay& remember);
  static std::optional<Rect> refreshSharedTarget(HIDManager& m, const DisplayTopology& topology,
                                                 const std::optional<DisplayTargetSelection>& shared,
                                                 const RememberConfirmedDisplay& remember);
  static void resetPointerTarget(HIDManager& m);

  // Routing (HIDManagerRoutingFacade.cpp).
  static void routeConnectedTouchscreen(HIDManager& m, DeviceConnectionToken token,
                                        const std::optional<TouchscreenFingerprint>& fingerprint,
                                        const std::string& name);
  static void routeDisconnectedTouchscreen(HIDManager& m, DeviceConnectionToken token);
  static void failRoutingClosed(HIDManager& m);
  static void runAutomaticDetection(HIDManager& m);
  static const std::shared_ptr<MappingStore>& routingStore(HIDManager& m);
  static void detectDisplaysAfterScreenChange(HIDManager& m);

  // Device callbacks (HIDManagerDeviceCallbacks.cpp).
  static void publishConnectionState(HIDManager& m, std::function<void(HIDManager&)> afterwards = {});
  static void refreshPointerTargetAndIdentify(HIDManager& m);

  // The gesture handler (HIDManagerGestureOutput.cpp).
  static void noteFileClickOutput(HIDManager& m, std::int64_t count, bool submitted, std::int64_t routeSequence);
  static void traceFileClickOutput(HIDManager& m, std::int64_t clickCount, bool submitted, std::int64_t routeSequence);

  // Permissions (HIDManagerPermissions.cpp).
  struct PermissionReading {
    bool accessibilityTrusted = false;
    std::optional<InputPermissionRetry::Access> inputAccess;  // none: not checked
  };
  static PermissionReading readPermissions(const HIDManager& m, bool checkInputMonitoring);
  static void startPermissionPolling(HIDManager& m, bool checkInputMonitoring);
  static void schedulePermissionPoll(HIDManager& m);

  // The system's announcements (HIDManagerSleepWake.cpp). Each handler holds the coordinator
  // weakly; all four subscriptions live as long as the coordinator.
  static void setupNotifications(HIDManager& m, bool checkInputMonitoring);
  static void prepareForSystemSleep(HIDManager& m);
  static void systemDidWake(HIDManager& m, bool checkInputMonitoring);
  static void screenConfigurationChanged(HIDManager& m);

  // The support package's machine part for `topology`: system values, displays and bindings
  // (HIDManagerSupport.cpp).
  static SupportDiagnosticPackage::Environment supportEnvironment(HIDManager& m, const DisplayTopology& topology);
  // The settings and the display pairings, when their file is not in use this run.
  static std::vector<SupportDiagnosticPackage::StoreNotInUse> supportStoresNotInUse(const HIDManager& m);
  static std::vector<SupportDiagnosticPackage::Environment::Binding> supportBindings(HIDManager& m,
                                                                                     const DisplayTopology& topology);
};

}  // namespace orvelo
