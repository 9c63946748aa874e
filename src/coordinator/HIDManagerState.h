#pragma once
// The coordinator's private state: what its members keep between calls and no caller reads. Only
// the coordinator's own sources (and its test access) include this header, so a change here
// recompiles the coordinator, not every user of coordinator/HIDManager.h.
//
// HIDManager is a front over objects of their own, each with its own state behind a narrow
// interface: the frame pipeline (FramePipeline.h), the tuning commands (TuningCommands.h), the
// routing facade (RoutingFacade.h), the support package's assembly (SupportAssembly.h), the
// permission poll (PermissionPoll.h), the system's announcements (SystemAnnouncements.h), the
// capture policy's decision (CapturePolicy.h), the file-click log lines (FileClickTrace.h), the
// direct interaction of new contacts (DirectInteraction.h), and the setup check and calibration
// sessions. Its own sources glue them: construction (HIDManager.cpp), the status value and the
// capture mirror (HIDManager.cpp, HIDManagerCaptureMirror.cpp), the device and recognizer
// callbacks, the gesture handler, the pointer routes and one file per object it reaches
// (HIDManager<Concern>.cpp). This header holds what the front keeps for them.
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
#include "coordinator/FileClickTrace.h"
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

  // ---- The gesture handler's file-click log lines, each kind within its budget ----
  FileClickTrace fileClickTrace{logger};

  std::shared_ptr<FileInteractionTiming> fileInteractionTiming;
  // The thread that built the coordinator: its main thread.
  std::thread::id mainThread = std::this_thread::get_id();

  // ---- The system's four announcements, kept for the coordinator's life; and the permission
  // poll, stopped before this state goes (HIDManagerSleepWake.cpp, HIDManagerPermissions.cpp) ----
  std::unique_ptr<SystemAnnouncements> announcements;
  std::unique_ptr<PermissionPoll> permissionPoll;
};

}  // namespace orvelo
