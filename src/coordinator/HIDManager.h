#pragma once
// The touch coordinator: the one observable model object of the touch system. The application
// creates it once and keeps it for the life of the process; it owns the device layer, the
// gesture recognizer and the event injector, is the device layer's (weakly held) delegate, and
// publishes everything the user interface shows of them.
//
// What the user interface shows of it is one value, status() (coordinator/CoordinatorStatus.h),
// replaced whole on each change: the object-wide will-change signal announces it, then
// subscribeStatus delivers the value before and after. Outside the coordinator the status is
// read-only; calibration and the connection mode have setters of their own. The live frame
// (touchPoints, rawReportData, gestureStatus) changes on every report and stays apart: published
// properties that others may write, which announce through the same will-change signal and
// notify on every write. The guided setup check is an object of its own (setupCheck(),
// coordinator/SetupCheckSession.h) whose published properties also announce through the
// coordinator's will-change signal; the status carries what its window shows of them.
//
// Its private state and the map of its source files by concern are in HIDManagerState.h, which
// only the coordinator's own sources include.
//
// Main thread only. Every closure it hands out holds it weakly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation/ConnectionMode.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionDelegate.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/InputPermissionRetry.h"
#include "connection/TouchConnectionStatus.h"
#include "coordinator/CoordinatorStatus.h"
#include "coordinator/HIDManagerParameters.h"
#include "coordinator/SetupCheckSession.h"
#include "coordinator/SourcePointerRoute.h"
#include "coordinator/TouchSetupPermission.h"
#include "decoding/ContactSequenceTracker.h"
#include "decoding/TouchPoint.h"
#include "diagnostics/RawTouchSample.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Geometry.h"
#include "foundation/Published.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "ports/SystemServices.h"
#include "routing/IdentifyUIState.h"
#include "routing/MonitorMappingStore.h"
#include "settings/TouchExperience.h"

namespace orvelo {

class CalibrationSessions;
class DirectInteraction;
class DisplayTopology;
class DisplayTopologyProvider;
class EventInjector;
class GestureEvent;
class GestureRecognizer;
class HIDManagerTestAccess;
class IdentifyAttempt;
class IdentifyConfirmOutcome;
class ManualSelectionOutcome;
class MonitorRoutingCoordinator;
class RoutingFacade;
class SetupCheckHost;
class SupportAssembly;
class TuningCommands;
class WorkItem;
struct DiagnosticReport;
struct DiagnosticSnapshot;
struct DisplayInfo;
struct DisplayModelCatalog;
struct FramePublication;
struct IdentifyCandidateModel;
struct IdentifyPrompt;
struct SourceOutput;
struct TouchInteractionRuntimeEvidence;
struct TouchSelectionMenuEvidence;
enum class IdentifyPromptState;

class HIDManager final : public DeviceConnectionDelegate, public std::enable_shared_from_this<HIDManager> {
 public:
  using ApplicationLookup = HIDManagerParameters::ApplicationLookup;
  using TargetApplicationLookup = HIDManagerParameters::TargetApplicationLookup;
  using ObjectMenuExecutor = HIDManagerParameters::ObjectMenuExecutor;
  using Parameters = HIDManagerParameters;

  // The designated initializer: builds every collaborator in order and wires them.
  static std::shared_ptr<HIDManager> make(Parameters parameters, SystemServices services);
  // The application's coordinator: system input, the platform's defaults for everything else.
  static std::shared_ptr<HIDManager> create(std::shared_ptr<TouchSettings> settings,
                                            std::shared_ptr<LearnedDeviceStore> learnedDeviceStore, bool startHardware,
                                            bool gesturesEnabled, SystemServices services,
                                            std::shared_ptr<DisplayTopologyProvider> topologyProvider = nullptr,
                                            std::shared_ptr<MappingStore> routingStore = nullptr);

  ~HIDManager() override;
  HIDManager(const HIDManager&) = delete;
  HIDManager& operator=(const HIDManager&) = delete;

  // ---- Object-wide change announcement ----

  // Called before any published property changes (while it still holds its old value).
  Subscription subscribeWillChange(std::function<void()> handler) const {
    return objectWillChange_.subscribe(std::move(handler));
  }

  // ---- Status ----

  // Everything the windows show of the coordinator, as one value replaced whole on each change.
  const CoordinatorStatus& status() const { return status_; }
  // Called after each change of the status, with the value before and the value now (the
  // will-change signal above has gone out first). Equal values are never announced.
  using StatusHandler = std::function<void(const CoordinatorStatus& before, const CoordinatorStatus& after)>;
  Subscription subscribeStatus(StatusHandler handler) const { return statusChanged_.subscribe(std::move(handler)); }
  // Every call runs the calibration observer (see HIDManager.cpp), whoever calls, also with the
  // value already in force; only a different value changes the status.
  void setCalibrating(bool calibrating);
  void setConnectionMode(ConnectionMode mode);

  // ---- The live frame, written on every report; not part of the status ----

  const Published<TouchFrame>& touchPoints() const { return touchPoints_; }
  Published<TouchFrame>& touchPoints() { return touchPoints_; }
  const Published<std::optional<std::string>>& rawReportData() const { return rawReportData_; }
  Published<std::optional<std::string>>& rawReportData() { return rawReportData_; }
  const Published<std::string>& gestureStatus() const { return gestureStatus_; }
  Published<std::string>& gestureStatus() { return gestureStatus_; }

  // The capture gate of the policy. A write of a different value applies the capture policy; a
  // write of the same value does nothing.
  bool gesturesEnabled() const { return gesturesEnabled_; }
  void setGesturesEnabled(bool enabled);

  // ---- Collaborators ----

  const std::shared_ptr<TouchSettings>& settings() const { return settings_; }
  const std::shared_ptr<GestureRecognizer>& gestureRecognizer() const { return gestureRecognizer_; }
  const std::shared_ptr<EventInjector>& eventInjector() const { return eventInjector_; }
  const std::shared_ptr<DeviceConnection>& deviceConnection() const { return deviceConnection_; }
  // The guided setup check, one session for the coordinator's life; its published properties
  // announce through the coordinator's will-change signal too.
  SetupCheckSession& setupCheck() { return *setupCheck_; }
  const SetupCheckSession& setupCheck() const { return *setupCheck_; }
  const std::shared_ptr<FlushScheduler>& selectionMenuScheduler() const;
  // What the selection-menu checks did since the coordinator was built.
  const TouchSelectionMenuEvidence& selectionMenuEvidence() const;

  // ---- Device layer callbacks (DeviceConnectionDelegate) ----

  void deviceConnectionDidConnect(DeviceConnection& connection, const DeviceInfo& info, DeviceConnectionToken token,
                                  const std::optional<TouchscreenFingerprint>& fingerprint) override;
  void deviceConnectionDidDisconnect(DeviceConnection& connection, const DeviceInfo& info, HIDDeviceKey deviceKey,
                                     std::optional<DeviceConnectionToken> token) override;
  void deviceConnectionDidExhaustTokens(DeviceConnection& connection) override;
  void deviceConnectionDidReceivePoints(DeviceConnection& connection, const TouchFrame& points,
                                        HIDDeviceKey deviceKey) override;
  void deviceConnectionModeDidChange(DeviceConnection& connection, ConnectionMode mode) override;
  std::optional<DisplayIdentity> deviceConnectionConfirmedDisplay(DeviceConnection& connection,
                                                                  DeviceConnectionToken token) override;
  std::optional<DisplayIdentity> deviceConnectionDeferredCaptureDisplay(
      DeviceConnection& connection, const InstanceKey& identity,
      const std::optional<std::string>& descriptorHash) override;
  void deviceConnectionDidSwitchInputSource(DeviceConnection& connection, HIDDeviceKey deviceKey) override;
  void deviceConnectionDidObserveIncompleteSequence(DeviceConnection& connection, HIDDeviceKey deviceKey) override;
  bool deviceConnectionDidObserveUnpublishedMotion(DeviceConnection& connection, const TouchPoint& from,
                                                   const TouchPoint& to, HIDDeviceKey deviceKey) override;
  bool deviceConnectionCanSelectInputSource(DeviceConnection& connection) override;
  // Mirrors the device layer's capture state into the published flags.
  void deviceConnectionCaptureStateDidChange(DeviceConnection& connection) override;
  // The setup check's reports, forwarded to the session.
  void deviceConnectionDidRestoreWizardMode(DeviceConnection& connection, bool confirmed) override;
  void deviceConnectionDidObserveAlternateTouch(DeviceConnection& connection, HIDDeviceKey deviceKey) override;
  void deviceConnectionDidPreviewHybridTouch(DeviceConnection& connection, const TouchFrame& points,
                                             HIDDeviceKey deviceKey) override;
  void deviceConnectionDidCompleteDescriptorComparison(DeviceConnection& connection, HIDDeviceKey deviceKey) override;
  void deviceConnectionDidEndGuidedDescriptorComparison(DeviceConnection& connection, HIDDeviceKey deviceKey,
                                                        bool allUp) override;
  void deviceConnectionDidObserveWizardMouseRelease(DeviceConnection& connection, HIDDeviceKey deviceKey) override;
  void deviceConnectionDidObserveWizardMouseButton(DeviceConnection& connection, bool isDown,
                                                   HIDDeviceKey deviceKey) override;

  // ---- Pointer routes (HIDManagerPointerRoutes.cpp) ----

  // Records that the user stands by the display a touchscreen drives, so its model is trusted
  // across reconnections. Called on the main thread with a display of the refreshed topology.
  using RememberConfirmedDisplay = std::function<void(const DisplayInfo&)>;

  // Brings pointer output, the device layer's routes and the published flags in line with
  // `topology`, resetting any touch sequence whose display changed and ending calibrations whose
  // display went away. Answers the shared output rectangle in event coordinates; none when it is
  // unavailable and always in per-touchscreen routing. Empty `remember`: the topology provider's
  // continuity remembers the display (under its lock). Runs on every frame of shared routing.
  std::optional<Rect> refreshPointerTarget(const DisplayTopology& topology,
                                           const RememberConfirmedDisplay& remember = {});
  // The current displays, as the topology provider trusts them.
  DisplayTopology currentTopology() const;
  // Whether each touchscreen drives its own display (then frames take their source's route).
  bool sourceRoutingEnabled() const;

  // ---- Routing facade (HIDManagerRoutingFacade.cpp; the object: coordinator/RoutingFacade.h) ----
  //
  // What the user interface, the setup check and the device layer call instead of the routing
  // coordinator. Main thread only. Only the readers say they create nothing; every other member
  // creates the routing coordinator on first use.

  // The shared display output follows now: a confirmed session override of the active
  // controller, else the stored choice. Creates nothing.
  DisplayTargetSelection effectiveTargetSelection();
  // Republishes the per-touchscreen bindings and the Identify state: a fresh revision on every call.
  void publishIdentifyState();
  // The user's choice of the shared output display; pointer output follows an accepted one.
  ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection& selection);
  // Asks the routing coordinator to open the Identify question over the current displays.
  IdentifyAttempt startIdentifyDisplay();
  // The user's pick for `prompt`. When the displays changed since the prompt opened, the prompt
  // is closed and the answer is a stale Identify session; pointer output follows only a pick
  // that changed where touches go.
  IdentifyConfirmOutcome confirmIdentifyDisplay(const IdentifyPrompt& prompt, const DisplayTargetSelection& selection);
  // Closes whatever prompt is open.
  void cancelIdentifyDisplay();
  // Closes `prompt` when it is still the open one; false, with nothing changed, otherwise.
  bool cancelIdentifyDisplay(const IdentifyPrompt& prompt);
  IdentifyPromptState identifyPromptState(const IdentifyPrompt& prompt);
  // The rows and texts of the Identify panel for `prompt`. Creates nothing.
  IdentifyCandidateModel identifyCandidateModel(const IdentifyPrompt& prompt) const;
  // Binds a touchscreen to a display by identity in the current displays. False, with nothing
  // changed, while the setup check runs, while calibrating, while any finger is down, or when
  // the routing coordinator refuses.
  bool setScreenBinding(DeviceConnectionToken token, const DisplayIdentity& display, std::int64_t rotation);
  // As above for a target the user picked from a list built on `observedTopology` (rotation
  // none: keep the touchscreen's); false when the displays changed since.
  bool setScreenBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                        std::optional<std::int64_t> rotation, const DisplayTopology& observedTopology);
  // The displays a touchscreen can be bound to; empty without a usable primary display or before
  // routing exists. Creates nothing.
  std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology& topology);
  // Whether the touchscreen has delivered touch input; false while a permission is missing.
  bool hasObservedTouchInput(const std::optional<DeviceConnectionToken>& token) const;
  // Why the monitor mapping file was refused (the routing coordinator then stores nothing until
  // it is set aside); none while it is healthy or the pairings are not kept in a file. Opens the
  // default file when routing has not yet.
  std::optional<MonitorMappingStore::UnreadableFile> mappingStoreProblem();
  // Renames the refused mapping file aside so routing can store pairings again; answers the new
  // path, or why nothing changed.
  Expected<std::filesystem::path, std::string> setAsideUnreadableMappingFile();

  // ---- Calibration sessions (coordinator/CalibrationSessions.h) ----
  CalibrationSessions& calibration() { return *calibration_; }
  const CalibrationSessions& calibration() const { return *calibration_; }

  // ---- Support report (HIDManagerSupport.cpp; the assembly: coordinator/SupportAssembly.h) ----

  // A fresh support package of everything as it stands now: the device layer's part with the
  // permissions read this moment, then the capture policy, the login item (read, never changed),
  // the gesture settings, the output and interaction evidence, the machine, its displays (named by
  // the sole connected touchscreen's own display catalog, else the built-in one) and the bindings
  // in force, all on one reading of the displays, and what the running setup check knows. New
  // identifiers and counters on every call; never fails.
  SupportDiagnosticPackage makeSupportPackage();
  // The device layer's latest record with two permission lines appended to its input diagnostics
  // (read at the call); none without a record.
  std::optional<DiagnosticSnapshot> latestDiagnostic() const;
  // Every record of the device layer with both permissions, read at the call.
  DiagnosticReport diagnosticReport() const;
  // Starts the device layer's catalog refresh unless one is running; returns at once.
  void refreshCompatibilityCatalog();

  // ---- Raw touch sample (HIDManagerRawSample.cpp) ----
  //
  // What the raw-sample view calls. A start is refused (none, no callback) while the setup check
  // runs, while calibrating, or while a contact is down, before the device layer is asked;
  // otherwise the device layer's answer. Save and discard take the id the start returned.
  std::optional<Uuid> startRawTouchSample(ActiveRawSample::ChangeHandler onChange);
  Expected<void, files::FileError> saveRawTouchSample(const Uuid& id, const std::filesystem::path& path);
  // The same without blocking the main thread: the JSON is taken now under the same refusals,
  // written atomically on the services' file-write queue, and `completion` runs on the main queue
  // once. After a good write the sample ends silently if it still runs.
  void saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                          std::function<void(Expected<void, files::FileError>)> completion);
  // Ends that sample (none: whatever sample runs) and its caller hears discarded.
  void discardRawTouchSample(const std::optional<Uuid>& id);

  // ---- Capture policy (HIDManagerCapturePolicy.cpp) ----

  // The user's pause control: a change is published and the policy applied; the same value does
  // nothing. The application passes true when it quits, so every touchscreen goes back.
  void setTouchCapturePaused(bool paused);
  // Points pointer output at the current displays, then asks the device layer to capture the one
  // requestable touchscreen or to open a choice among several.
  void requestTouchCapture();
  // Ends an open choice among touchscreens and mirrors the device layer's state once.
  void cancelTouchCaptureSelection();
  // The policy's inputs and answer, computed on each read; the support report embeds it.
  SupportDiagnosticPackage::OutputPolicy supportOutputPolicy() const;

  // ---- Direct interaction evidence (HIDManagerDirectInteraction.cpp) ----

  // The decisions counted so far, with the current file timing and the recognizer's file-click
  // decisions filled in; the support report embeds it.
  TouchInteractionRuntimeEvidence interactionRoutingEvidence() const;

  // ---- Permissions, sleep and wake (HIDManagerPermissions.cpp, HIDManagerSleepWake.cpp) ----

  // Records a fresh reading of both permissions (`inputAccess` none: Input Monitoring was not
  // checked). Applies the policy when the trust or the input block changed, and asks the device
  // layer once per grant to reopen what the missing permission refused. True when the trust or
  // the input block changed.
  bool refreshPermissions(bool accessibilityTrusted, std::optional<InputPermissionRetry::Access> inputAccess);

  // ---- Touch tuning commands (HIDManagerTuning.cpp; what each does: coordinator/TuningCommands.h) ----
  //
  // Every change is refused while a touch, a calibration, the setup check or a touch-mode trial
  // is in progress, and ends every pointer and gesture interaction before anything changes. The
  // undo records are one step deep and apply only while nothing else changed the setting since.

  // A contact is down on some touchscreen, or the device layer reports a captured touch.
  bool hasActiveTouchSequence() const;
  bool canAdjustTouchExperience() const;
  bool canUndoTouchExperience() const;
  bool selectTouchExperience(TouchExperiencePreset preset);
  bool undoTouchExperience();
  bool applyTouchExperience(const TouchExperience& values);
  bool canChangeTouchInteraction() const;
  bool canUndoTouchInteraction() const;
  bool useClassicTouchInteraction(bool classic);
  bool undoTouchInteractionChange();
  void setNaturalScrollDirection(bool natural);
  void resetTouchTuning();

 private:
  friend class HIDManagerTestAccess;
  friend class HIDManagerSetupCheckHost;
  struct Passkey {};
  struct State;

 public:
  // Through make() only.
  HIDManager(Passkey, SystemServices services);

 private:
  using SourcePointerRoute = orvelo::SourcePointerRoute;

  // The setup check's host, an object of its own (HIDManagerSetupCheckHost.cpp) reaching the
  // coordinator through the friend declaration above.
  static std::unique_ptr<SetupCheckHost> makeSetupCheckHost(HIDManager& manager);
  void build(Parameters parameters);  // HIDManager.cpp
  // Construction steps that wire this coordinator in (HIDManager.cpp, HIDManagerDirectInteraction.cpp).
  void forwardWillChange();
  void buildDirectInteraction(Parameters& parameters);
  std::unique_ptr<CalibrationSessions> makeCalibrationSessions();
  // Objects of their own, each over a host of this coordinator (HIDManagerTuning.cpp, HIDManagerSupport.cpp).
  std::unique_ptr<TuningCommands> makeTuningCommands();
  std::unique_ptr<SupportAssembly> makeSupportAssembly();
  void installRecognizerCallbacks();  // HIDManagerRecognizerCallbacks.cpp
  void contactSequenceBegan(Point point);
  void calibrationObserver(bool calibrating);

  // Pointer routes (HIDManagerPointerRoutes.cpp). None of them creates the routing coordinator.
  void applyEagerSelectionSync();
  std::optional<SourcePointerRoute> sourceRoute(const std::optional<DeviceConnectionToken>& token,
                                                const DisplayTopology& topology) const;
  std::optional<DisplayTargetSelection> usableSharedSelection(const DisplayTopology& topology);
  // The shared output selection as the frames and the support report use it.
  std::optional<DisplayTargetSelection> sharedOutputSelection(const DisplayTopology& topology);
  // refreshPointerTarget's two modes: each touchscreen on its own display, or one shared display.
  std::optional<Rect> refreshSourceRoutes(const DisplayTopology& topology, const RememberConfirmedDisplay& remember);
  std::optional<Rect> refreshSharedTarget(const DisplayTopology& topology,
                                          const std::optional<DisplayTargetSelection>& shared,
                                          const RememberConfirmedDisplay& remember);
  // Ends the sequence under way and withdraws the injector's target.
  void resetPointerTarget();

  // Device callbacks (HIDManagerDeviceCallbacks.cpp): the connection's part of the status, one
  // main-queue turn later (`afterwards` runs in that turn while the coordinator exists), and the
  // refresh of pointer output and Identify after a touchscreen came or went.
  void publishConnectionState(std::function<void(HIDManager&)> afterwards = {});
  void refreshPointerTargetAndIdentify();

  // Routing facade (HIDManagerRoutingFacade.cpp, coordinator/RoutingFacade.h).
  std::unique_ptr<RoutingFacade> makeRoutingFacade(std::shared_ptr<MappingStore> store);
  // The routing coordinator once made (null: not yet); creates nothing.
  MonitorRoutingCoordinator* routing() const;
  void assertOnMainThread() const;
  const DisplayModelCatalog* displayModelCatalogForRouting() const;

  // Frames (FramePipeline.h, HIDManagerFramePipeline.cpp); gesture output (HIDManagerGestureOutput.cpp).
  class FrameHost;
  void buildFramePipeline();
  bool noteTouchedController(DeviceConnectionToken routingToken);  // true: newly the last touched
  void showFramePublication(const FramePublication& shown);
  void resetPointerInteraction();
  void handleDeviceDisconnect(HIDDeviceKey deviceKey);
  void updateHasActiveTouchContacts();
  void handleGesture(const GestureEvent& event);

  // Tuning, capture policy and capture mirror (HIDManagerTuning.cpp, HIDManagerCapturePolicy.cpp,
  // HIDManagerCaptureMirror.cpp).
  bool hasModeTrialInProgress() const;
  void updateTouchCapture();
  bool computeInputPermissionDenied(const DeviceConnection& connection) const;
  void watchSystem(bool checkInputMonitoring);  // The poll and the announcements (HIDManagerSleepWake.cpp).

  // Writes a published value only when it differs.
  template <class T>
  static void publishIfChanged(Published<T>& property, const T& value) {
    if (!(property.get() == value)) property.set(value);
  }

  // The one way the status changes: `edit` gets the next value (a copy of the current one into a
  // kept buffer, element by element, so an unchanged status allocates nothing) and changes what
  // it mirrors. When it changed anything, or with `rederive`, the derived parts are brought up
  // to date; a value that then differs is announced (will-change), put in place, and delivered
  // to subscribeStatus. A subscriber that changes the status again builds its value apart, as
  // the buffer holds the value before, which the delivery in progress still hands out.
  template <class Edit>
  void changeStatus(Edit&& edit, bool rederive = false) {
    if (statusDeliveries_ > 0) {
      CoordinatorStatus next = status_;
      std::forward<Edit>(edit)(next);
      commitStatus(next, rederive);
      return;
    }
    statusBuffer_ = status_;
    std::forward<Edit>(edit)(statusBuffer_);
    commitStatus(statusBuffer_, rederive);
  }
  // Brings the derived parts up to date after one of their inputs outside the status changed.
  void refreshDerivedStatus();
  void commitStatus(CoordinatorStatus& next, bool rederive);
  // The parts of the status computed from the rest and from the collaborators.
  void deriveStatus(CoordinatorStatus& next) const;
  CoordinatorStatus::Tuning tuningGates(const CoordinatorStatus& next) const;
  // The derived parts follow their inputs: those the coordinator and the setup check hold (at
  // construction), then the settings and the tuning commands' undo records (once they exist).
  void watchStatusInputs();
  void watchSettingsForStatus();

  // ---- Status and the live frame ----
  CoordinatorStatus status_{};
  // The next value being built; after a change, the value before it until the delivery ends.
  CoordinatorStatus statusBuffer_{};
  int statusDeliveries_ = 0;
  Signal<CoordinatorStatus, CoordinatorStatus> statusChanged_;
  Published<TouchFrame> touchPoints_{};
  Published<std::optional<std::string>> rawReportData_{};
  Published<std::string> gestureStatus_{std::string("Idle")};
  Signal<> objectWillChange_;
  bool gesturesEnabled_ = true;
  // Everything no caller reads (HIDManagerState.h); made first, destroyed after the collaborators.
  std::unique_ptr<State> state_;

  // ---- Collaborators ----
  SystemServices services_;
  std::shared_ptr<TouchSettings> settings_;
  std::shared_ptr<GestureRecognizer> gestureRecognizer_;
  std::shared_ptr<EventInjector> eventInjector_;
  std::shared_ptr<DeviceConnection> deviceConnection_;
  // The routing facade: the routing coordinator (made on first use) and its store. Made in build().
  std::unique_ptr<RoutingFacade> routingFacade_;
  // The tuning commands (with their undo records) and the support package's assembly; made in build().
  std::unique_ptr<TuningCommands> tuning_;
  std::unique_ptr<SupportAssembly> support_;
  ContactSequenceTracker<HIDDeviceKey> contactTracker_;
  // Calibration sessions; the isCalibrating observer clears both.
  std::unique_ptr<CalibrationSessions> calibration_;
  // Direct interaction of new contacts, selection-menu check and object-menu drag. Made in
  // build(), then kept; the coordinator's reset and destructor reach it.
  std::shared_ptr<DirectInteraction> interaction_;
  InputPermissionRetry inputPermissionRetry_;

  // ---- Setup check; the host before the session that refers to it ----
  std::unique_ptr<SetupCheckHost> setupCheckHost_;
  std::shared_ptr<SetupCheckSession> setupCheck_;
};

}  // namespace orvelo
