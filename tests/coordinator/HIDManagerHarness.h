/*
 * Gives tests reach into the coordinator and a way to build one. HIDManagerTestAccess offers
 * static accessors that read and set members such as calibration_, interaction_, contactTracker_
 * and deviceConnection_, and setup-check state through SetupCheckSessionTestAccess. Several
 * helpers build state as the coordinator would (calibration sessions, file snapshots with their
 * evidence, contact counts, status fields), so tests can start from it without driving frames.
 * testsupport::Coordinator builds a HIDManager over sim system services, with in-memory settings
 * and stores under a temporary folder.
 */
#pragma once
// The coordinator's test harness: a coordinator over the sim services and the one way tests
// reach its private state.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "coordinator/SetupCheckSessionTestAccess.h"
#include "diagnostics/DiagnosticReport.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Logger.h"
#include "gestures/GestureRecognizer.h"
#include "monitorrouting/IdentifyCandidateModel.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "output/EventInjector.h"
#include "platform/sim/SimSystemServices.h"
#include "support/TemporaryFolder.h"

namespace orvelo {

// The one way tests reach the coordinator's private state.
class HIDManagerTestAccess {
 public:
  // Installs a shared and a per-touchscreen session at once, with fixed values: an empty topology,
  // token 1 and an 800x600 route on a session target. Unlike beginDeviceCalibration and
  // beginSharedCalibration, it does not set the calibrating flag.
  static void openBothCalibrationSessions(HIDManager& manager) {
    const DisplayTopology topology;
    manager.calibration_->shared_ =
        CalibrationSessions::SharedSession{Uuid::random(), topology, DisplayTargetSelection{}, 90};
    manager.calibration_->device_ = CalibrationSessions::DeviceSession{
        Uuid::random(), DeviceConnectionToken{1},
        HIDManager::SourcePointerRoute{.bounds = Rect{0, 0, 800, 600},
                                       .appKitFrame = Rect{0, 0, 800, 600},
                                       .target = TouchscreenDisplayTarget::session(7, Uuid::random())}};
  }
  static bool hasSharedCalibration(const HIDManager& manager) { return manager.calibration().hasSharedSession(); }
  static bool hasDeviceCalibration(const HIDManager& manager) { return manager.calibration().hasDeviceSession(); }
  // The shared session's id, or nullopt when none is open.
  static std::optional<Uuid> sharedCalibrationID(const HIDManager& manager) {
    const auto& shared = manager.calibration_->shared_;
    return shared ? std::optional(shared->id) : std::nullopt;
  }
  // A reference into the interaction state, valid only while the manager lives.
  static const std::optional<Point>& ownPointerEventPosition(const HIDManager& manager) {
    return manager.interaction_->ownPointerEventPosition();
  }
  // Replaces any pending interaction with one that has only a fresh random id; every other field
  // keeps its default.
  static void setPendingInteraction(HIDManager& manager) {
    DirectInteraction::Pending pending;
    pending.id = Uuid::random();
    manager.interaction_->pending() = pending;
  }
  static bool hasPendingInteraction(const HIDManager& manager) { return manager.interaction_->pending().has_value(); }
  static bool hasTouchSurfaceProbes(const HIDManager& manager) {
    return manager.interaction_->hasProbes();
  }

  // The coordinator's private state (HIDManagerTestAccess.cpp).
  static const std::optional<HIDDeviceKey>& activeGestureSource(const HIDManager& manager);
  static const std::optional<HIDDeviceKey>& lastGestureSource(const HIDManager& manager);
  static bool hasActiveTouchContacts(const HIDManager& manager);
  // A Finder file request (or, with `finder` false, one in another application) as the interaction
  // members would record it for the touch: decided as the `routeSequence`th contact.
  static void setFileSnapshot(HIDManager& manager, bool finder, TouchInteractionRegion region,
                              std::int64_t routeSequence = 7) {
    DirectInteraction::Snapshot snapshot;
    // The flag chooses between the Finder id and another application's; the same id goes to the
    // application record.
    snapshot.request.scope.applicationID = finder ? "com.apple.finder" : "com.example.Editor";
    snapshot.application.id = snapshot.request.scope.applicationID;
    snapshot.request.observation = TouchSurfaceObservation{};
    snapshot.request.observation->region = region;
    snapshot.routeSequence = routeSequence;
    manager.interaction_->snapshot() = snapshot;
    auto& evidence = manager.interaction_->runtimeEvidence();
    // Records identical verified direct-object decisions until the evidence holds routeSequence
    // contacts, so a decision exists for contact routeSequence; on a fresh manager with the
    // default that is seven records. If the evidence already has that many contacts, nothing is
    // added.
    while (evidence.contacts < routeSequence) {
      evidence.record(TouchInteractionDecision{TouchInteractionDecision::Behavior::directObject,
                                               TouchInteractionDecision::Behavior::directObject, region,
                                               TouchInteractionDecision::Reason::verifiedFileBrowser},
                      TouchInteractionRules::Source::verified, std::nullopt, std::nullopt);
    }
  }
  static bool hasSnapshot(const HIDManager& manager) { return manager.interaction_->snapshot().has_value(); }
  // False when there is no snapshot.
  static bool acceptsTargetActivation(const HIDManager& manager) {
    const auto& snapshot = manager.interaction_->snapshot();
    return snapshot && snapshot->acceptsTargetActivation;
  }
  // The runtime evidence's entry of the decision with this sequence number, if still recent.
  static std::optional<TouchInteractionRuntimeEvidence::Entry> evidenceEntry(const HIDManager& manager,
                                                                             std::int64_t sequence) {
    // Linear search of `recent`, returning a copy of the first match. Nullopt when the decision
    // was never recorded or has left the recent list.
    for (const auto& entry : manager.interaction_->runtimeEvidence().recent) {
      if (entry.sequence == sequence) return entry;
    }
    return std::nullopt;
  }
  // Calls the coordinator's gesture handler directly, bypassing frames and the recognizer.
  static void handleGesture(HIDManager& manager, const GestureEvent& event) { manager.handleGesture(event); }
  static void setActiveGestureSource(HIDManager& manager, std::optional<HIDDeviceKey> key);
  static bool hasPendingSelectionMenu(const HIDManager& manager) { return manager.interaction_->hasPendingSelectionMenu(); }
  static void checkSelectionMenu(HIDManager& manager, Point at) { manager.interaction_->checkSelectionMenu(at); }
  static void continueObjectMenuDrag(HIDManager& manager, const Uuid& token, Point start) {
    manager.interaction_->continueObjectMenuDrag(token, start);
  }
  static void cancelObjectMenuSession(HIDManager& manager) { manager.interaction_->cancelObjectMenuSession(); }
  static bool hasObjectMenuSession(const HIDManager& manager) { return manager.interaction_->objectMenuSession().has_value(); }
  // Opens an object-menu session for the direct interaction's request, as a posted menu would.
  static void openObjectMenuSession(HIDManager& manager) {
    // Cancels any current session first, so at most one is held. A snapshot is required, since its
    // request is dereferenced.
    DirectInteraction& interaction = *manager.interaction_;
    interaction.cancelObjectMenuSession();
    interaction.objectMenuSession() = DirectInteraction::ObjectMenuSession{std::make_shared<FileObjectMenuLease>(true),
                                                                           interaction.snapshot()->request};
  }
  static Point objectMenuRequestPoint(const HIDManager& manager) {
    // Requires an open object-menu session; the optional is dereferenced unchecked.
    return manager.interaction_->objectMenuSession()->request.contactPosition;
  }
  // `count` contacts down on the touchscreen `key`, as frames would have counted them.
  static void setActiveContacts(HIDManager& manager, HIDDeviceKey key, std::int64_t count) {
    // Records the count on the tracker, then refreshes the coordinator's combined contact flag
    // from it; the refresh keeps both in step.
    manager.contactTracker_.observe(key, count);
    manager.updateHasActiveTouchContacts();
  }
  static const InputPermissionRetry& inputPermissionRetry(const HIDManager& manager) {
    return manager.inputPermissionRetry_;
  }

  // ---- Setup check ----
  static TouchSetupWizard* wizard(const HIDManager& manager) {
    // A raw pointer taken from the machine's shared_ptr: null when there is no machine, and valid
    // only while the check still holds it.
    return SetupCheckSessionTestAccess::machine(manager.setupCheck()).get();
  }
  static void syncWizardStep(HIDManager& manager) { SetupCheckSessionTestAccess::syncWizardStep(manager.setupCheck()); }
  static bool isCommittingWizardResult(const HIDManager& manager) {
    return SetupCheckSessionTestAccess::isCommittingWizardResult(manager.setupCheck());
  }
  static const std::optional<Uuid>& wizardTargetAttachment(const HIDManager& manager) {
    return SetupCheckSessionTestAccess::targetAttachment(manager.setupCheck());
  }
  static const std::optional<SupportDiagnosticPackage>& wizardFailureReport(const HIDManager& manager) {
    return SetupCheckSessionTestAccess::failureReport(manager.setupCheck());
  }

  // ---- Support report ----
  static void setWizard(HIDManager& manager, std::shared_ptr<TouchSetupWizard> wizard) {
    // Hands ownership of the machine to the setup check.
    SetupCheckSessionTestAccess::setMachine(manager.setupCheck(), std::move(wizard));
  }
  static void setWizardLastButtonSignal(HIDManager& manager,
                                        std::optional<SupportDiagnosticPackage::ButtonSignal> signal) {
    SetupCheckSessionTestAccess::setLastButtonSignal(manager.setupCheck(), signal);
  }

  // ---- Routing ----
  static bool hasRouting(const HIDManager& manager) { return manager.routing() != nullptr; }
  // Dereferences the routing coordinator unchecked; hasRouting tells whether one exists.
  static MonitorRoutingCoordinator& routing(HIDManager& manager) { return *manager.routing(); }
  static const DisplayModelCatalog* catalogForRouting(const HIDManager& manager) {
    return manager.displayModelCatalogForRouting();
  }
  static bool waitsForContactsToLift(const HIDManager& manager);
  static bool hasSourcePointerRoute(const HIDManager& manager);
  // The route the pointer sequence began on; null for none.
  static const SourcePointerRoute* sourcePointerRoute(const HIDManager& manager);
  // A sequence of `key` under a per-touchscreen route, as the frame pipeline would have begun it.
  static void beginSourceSequence(HIDManager& manager, HIDDeviceKey key);
  // Calibrations as their sessions would begin them; false when the touchscreen has no route.
  static bool beginDeviceCalibration(HIDManager& manager, DeviceConnectionToken token, const DisplayTopology& topology) {
    // Without a route this returns false and leaves the calibrating flag untouched. Otherwise it
    // sets the flag and then installs the session on that route.
    const auto route = manager.sourceRoute(token, topology);
    if (!route) return false;
    manager.setCalibrating(true);
    manager.calibration_->device_ = CalibrationSessions::DeviceSession{Uuid::random(), token, *route};
    return true;
  }
  static void beginSharedCalibration(HIDManager& manager, const DisplayTopology& topology,
                                     const DisplayTargetSelection& selection, std::int64_t touchRotation) {
    // Unlike the device variant this cannot fail: the flag is set and the session installed for
    // any topology.
    manager.setCalibrating(true);
    manager.calibration_->shared_ =
        CalibrationSessions::SharedSession{Uuid::random(), topology, selection, touchRotation};
  }
  // The bounds of the route sourceRoute computes, or nullopt when the token has none in this
  // topology.
  static std::optional<Rect> sourceRouteBounds(const HIDManager& manager, DeviceConnectionToken token,
                                               const DisplayTopology& topology) {
    const auto route = manager.sourceRoute(token, topology);
    return route ? std::optional(route->bounds) : std::nullopt;
  }

  // ---- Direct interaction of new contacts ----
  static std::optional<Uuid> pendingInteractionID(const HIDManager& manager) {
    const auto& pending = manager.interaction_->pending();
    // The pending interaction's id, or nullopt when none is pending.
    return pending ? std::optional(pending->id) : std::nullopt;
  }
  static std::optional<Point> snapshotCursor(const HIDManager& manager) {
    const auto& snapshot = manager.interaction_->snapshot();
    return snapshot ? std::optional(snapshot->cursor) : std::nullopt;
  }
  static std::optional<std::int64_t> snapshotRouteSequence(const HIDManager& manager) {
    const auto& snapshot = manager.interaction_->snapshot();
    return snapshot ? std::optional(snapshot->routeSequence) : std::nullopt;
  }
  static void setAcceptsTargetActivation(HIDManager& manager, bool accepts) {
    // Requires a snapshot; the optional is dereferenced unchecked.
    manager.interaction_->snapshot()->acceptsTargetActivation = accepts;
  }
  static void setOwnPointerEventPosition(HIDManager& manager, std::optional<Point> position) {
    manager.interaction_->ownPointerEventPosition() = position;
  }
  static std::optional<double> interactionInputBeganAt(const HIDManager& manager) {
    return manager.interaction_->inputBeganAt();
  }
  static bool interactionCursorMatches(const HIDManager& manager, Point cursor) {
    return manager.interaction_->interactionCursorMatches(cursor);
  }
  static bool pendingInteractionIsCurrent(const HIDManager& manager) { return manager.interaction_->pendingInteractionIsCurrent(); }
  static bool validateDirectInteraction(const HIDManager& manager, bool requireStationaryPointer) {
    return manager.interaction_->validateDirectInteraction(requireStationaryPointer);
  }
  static void noteInteractionInputEvent(HIDManager& manager, const std::optional<InputMonitor::Event>& event,
                                        std::optional<double> timestamp = std::nullopt) {
    // The timestamp defaults to none, and the interaction's third argument is always passed as
    // nullopt.
    manager.interaction_->noteInteractionInputEvent(event, timestamp, std::nullopt);
  }
  static void traceContextInvalidated(HIDManager& manager) {
    manager.interaction_->traceDirectLifecycle(DirectLifecycleStep::contextInvalidated);
  }
  static bool inputMonitorsInstalled(const HIDManager& manager) {
    return manager.interaction_->inputMonitorsInstalled();
  }
  static bool ensureInteractionInputMonitoring(HIDManager& manager) { return manager.interaction_->ensureInteractionInputMonitoring(); }
  // The surface validity of the direct interaction's observation.
  static std::shared_ptr<TouchSurfaceValidity> snapshotValidity(const HIDManager& manager) {
    const auto& snapshot = manager.interaction_->snapshot();
    // Null when there is no snapshot or its request carries no observation.
    return snapshot && snapshot->request.observation ? snapshot->request.observation->validity : nullptr;
  }

  // ---- Setup offer ----
  // The device layer's two mode questions as the capture mirror publishes them: the attachment
  // whose restored mode awaits the user's guided decision and the one whose retry was deferred.
  static void setModeQuestions(HIDManager& manager, std::optional<Uuid> pendingGuided,
                               std::optional<Uuid> deferredRetry) {
    // Either argument may be nullopt, which clears that question in the published status.
    manager.changeStatus([&](CoordinatorStatus& next) {
      next.connection.pendingGuidedModeAttachment = pendingGuided;
      next.connection.deferredModeRetryAttachment = deferredRetry;
    });
  }
  // The status rows as the capture mirror publishes them.
  static void publishStatuses(HIDManager& manager, std::vector<TouchConnectionStatus> rows) {
    // The rows replace the published list as a whole.
    manager.changeStatus([&](CoordinatorStatus& next) { next.connection.rows = std::move(rows); });
  }
  // The Accessibility trust as the permission poll publishes it, before the capture policy reacts.
  static void publishAccessibilityTrust(HIDManager& manager, bool trusted) {
    manager.changeStatus([trusted](CoordinatorStatus& next) { next.permissions.accessibilityTrusted = trusted; });
  }

  // ---- Setup check: mode trials and interruptions ----
  static std::optional<WizardModeResumeRequest>& wizardModeResumeRequest(HIDManager& manager) {
    // A mutable reference, so tests can set or clear the request in place.
    return SetupCheckSessionTestAccess::modeResumeRequest(manager.setupCheck());
  }
  static void resumePreparedWizardModeCheckIfReady(HIDManager& manager) {
    SetupCheckSessionTestAccess::resumePreparedWizardModeCheckIfReady(manager.setupCheck());
  }
  // Makes `machine` the running check's, shown on its own step, on the sole captured endpoint.
  static void installWizard(HIDManager& manager, std::shared_ptr<TouchSetupWizard> machine,
                            const TouchSetupWizardStep& step) {
    // The check is tied to whatever attachment the device connection holds as its sole capture at
    // the moment of installing.
    SetupCheckSessionTestAccess::install(manager.setupCheck(), std::move(machine), step,
                                         manager.deviceConnection_->soleCapturedAttachment());
  }
  static bool wizardTouchControllerDisconnected(const HIDManager& manager) {
    return SetupCheckSessionTestAccess::touchControllerDisconnected(manager.setupCheck());
  }
  static std::optional<std::pair<DeviceConnectionToken, DisplayIdentity>> wizardInterruptedDisplayBinding(
      const HIDManager& manager) {
    return SetupCheckSessionTestAccess::interruptedDisplayBinding(manager.setupCheck());
  }
  // The running check's machine, held by the test so that a later run is never mistaken for it.
  static std::shared_ptr<TouchSetupWizard> wizardRun(const HIDManager& manager) {
    // Returns the shared_ptr itself, so the test shares ownership and can compare it with later
    // runs by identity.
    return SetupCheckSessionTestAccess::machine(manager.setupCheck());
  }
};

namespace testsupport {

// How many captured log lines contain `needle`.
inline std::size_t countLogLines(const CaptureLogSink& logs, std::string_view needle) {
  // Copies the records once, then counts lines containing the needle; a line with several matches
  // counts once.
  const auto records = logs.records();
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [needle](const LogRecord& record) {
    return record.message.find(needle) != std::string::npos;
  }));
}

// Members are initialized in declaration order: sim, then folder, then settings and the stores
// that use the folder's path and the sim queue and clock. Reordering them would hand the stores an
// unbuilt folder or sim.
struct Coordinator {
  SimSystemServices sim = makeSimSystemServices();
  testing::TemporaryFolder folder;
  // An in-memory key-value store, so settings written in one test do not reach another.
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  // Opened on the sim main queue and clock, so its timing follows the manually advanced queue.
  std::shared_ptr<LearnedDeviceStore> store = LearnedDeviceStore::open(folder.path(), sim.mainQueue, sim.clock);
  // The display pairings, in the test's own folder rather than the user's.
  std::shared_ptr<MonitorMappingStore> mappings = MonitorMappingStore::create(folder.path());

  // Passes usesSystemInput and gesturesEnabled through, shares this fixture's settings and stores,
  // and leaves startHardware at its default.
  HIDManager::Parameters parameters(bool usesSystemInput, bool gesturesEnabled = true) const {
    return {.settings = settings,
            .learnedDeviceStore = store,
            .gesturesEnabled = gesturesEnabled,
            .usesSystemInput = usesSystemInput,
            .routingStore = mappings};
  }
  std::shared_ptr<HIDManager> make(bool usesSystemInput, bool gesturesEnabled = true) const {
    return HIDManager::make(parameters(usesSystemInput, gesturesEnabled), sim.services);
  }
  // With the HID manager started, so the coordinator also checks Input Monitoring.
  std::shared_ptr<HIDManager> makeWithHardware() const {
    // Always uses system input with gestures enabled; only startHardware differs from make.
    auto withHardware = parameters(true);
    withHardware.startHardware = true;
    return HIDManager::make(withHardware, sim.services);
  }
};

}  // namespace testsupport
}  // namespace orvelo
