#pragma once
// The touch coordinator: the one observable model object of the touch system. The application
// creates it once and keeps it for the life of the process; it owns the device layer, the
// gesture recognizer and the event injector, is the device layer's (weakly held) delegate, and
// publishes everything the user interface shows of them.
//
// Published properties announce a coming change through the object-wide will-change signal and
// then deliver the value to their own subscribers (foundation/Published.h). Outside the
// coordinator every published property is read-only, except the five that other components
// may also write (touchPoints, rawReportData, gestureStatus, isCalibrating, connectionMode),
// which have a writable accessor. A write always notifies, also of an equal value, so the
// coordinator's own mirrors compare before they write. The guided setup check is an object of
// its own (setupCheck(), coordinator/SetupCheckSession.h) whose published properties also
// announce through the coordinator's will-change signal.
//
// Members are split by concern: construction, state and observers (HIDManager.cpp), the
// recognizer callbacks (HIDManagerRecognizerCallbacks.cpp), the device callbacks
// (HIDManagerDeviceCallbacks.cpp), the frame pipeline (HIDManagerFramePipeline.cpp), the gesture
// handler (HIDManagerGestureOutput.cpp), the capture policy and the mirror of the device layer's
// capture state (HIDManagerCapturePolicy.cpp, HIDManagerCaptureMirror.cpp), permissions
// (HIDManagerPermissions.cpp), the system's announcements (HIDManagerSleepWake.cpp), the tuning
// commands of the touch settings (HIDManagerTuning.cpp), the direct interaction of new contacts
// (an object of its own, DirectInteraction.h, built and reached in
// HIDManagerDirectInteraction.cpp), the pointer routes and the routing facade
// (HIDManagerPointerRoutes.cpp, HIDManagerRoutingFacade.cpp), the setup check's host and
// forwarding (HIDManagerSetupCheckHost.cpp), and the facades of other
// subsystems in one file each (HIDManager*Members.cpp).
//
// Main thread only. Every closure it hands out holds it weakly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "activation/ConnectionMode.h"
#include "calibration/DeviceTouchCalibration.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionDelegate.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/InputPermissionRetry.h"
#include "connection/TouchConnectionStatus.h"
#include "coordinator/HIDManagerParameters.h"
#include "coordinator/SetupCheckSession.h"
#include "coordinator/SourcePointerRoute.h"
#include "coordinator/TouchSetupPermission.h"
#include "decoding/ContactSequenceTracker.h"
#include "decoding/FlushScheduler.h"
#include "decoding/TouchPoint.h"
#include "diagnostics/DiagnosticReport.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Geometry.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/FileObjectMenuLease.h"
#include "interaction/FileObjectMenuOutcome.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionRequest.h"
#include "interaction/TouchInteractionRules.h"
#include "interaction/TouchInteractionRuntimeEvidence.h"
#include "interaction/TouchSelectionMenuEvidence.h"
#include "interaction/TouchSurfaceApplication.h"
#include "interaction/TouchSurfaceProbeSeed.h"
#include "knowledge/LearnedDeviceStore.h"
#include "output/EventInjector.h"
#include "output/InteractionEventIdentity.h"
#include "output/MouseEventSink.h"
#include "monitorrouting/AutomaticDetection.h"
#include "monitorrouting/IdentifyCandidateModel.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "ports/InputMonitor.h"
#include "ports/SystemServices.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"
#include "routing/IdentifyUIState.h"
#include "routing/MonitorMappingStore.h"
#include "routing/PointerTargetToken.h"
#include "routing/TouchscreenDisplayTarget.h"
#include "settings/TouchExperience.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class CalibrationSessions;
class DirectInteraction;
class DisplayTopologyProvider;
class FileInteractionTiming;
class MonitorRoutingCoordinator;
class HIDManagerTestAccess;
class TouchSurfaceProbe;
class SetupCheckHost;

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

  // ---- Published state ----

  const Published<bool>& isConnected() const { return isConnected_; }
  const Published<std::optional<std::string>>& connectedDeviceName() const { return connectedDeviceName_; }
  const Published<bool>& isAccessibilityTrusted() const { return isAccessibilityTrusted_; }
  const Published<bool>& hasDetectedTouchscreen() const { return hasDetectedTouchscreen_; }
  const Published<bool>& inputPermissionDenied() const { return inputPermissionDenied_; }
  const Published<bool>& touchCapturePaused() const { return touchCapturePaused_; }
  const Published<bool>& hasReleasedCapture() const { return hasReleasedCapture_; }
  const Published<bool>& releasedAfterModeTrial() const { return releasedAfterModeTrial_; }
  const Published<bool>& releasedAfterUnconfirmedModeWrite() const { return releasedAfterUnconfirmedModeWrite_; }
  const Published<bool>& releasedForUnavailableTarget() const { return releasedForUnavailableTarget_; }
  const Published<bool>& isWatchingForTouchAfterRelease() const { return isWatchingForTouchAfterRelease_; }
  const Published<bool>& isTargetDisplayUnavailable() const { return isTargetDisplayUnavailable_; }
  const Published<bool>& usesDeviceScreenBindings() const { return usesDeviceScreenBindings_; }
  const Published<bool>& deviceBindingsNeedAttention() const { return deviceBindingsNeedAttention_; }
  // Each touchscreen's display binding as shown to the user, while per-touchscreen bindings are in force.
  const Published<std::vector<TouchscreenScreenBinding>>& touchscreenScreenBindings() const {
    return touchscreenScreenBindings_;
  }
  const Published<std::optional<DeviceConnectionToken>>& lastTouchedController() const {
    return lastTouchedController_;
  }
  const Published<bool>& canRequestCapture() const { return canRequestCapture_; }
  const Published<bool>& isChoosingTouchscreen() const { return isChoosingTouchscreen_; }
  const Published<bool>& isCheckingTouchMode() const { return isCheckingTouchMode_; }
  const Published<bool>& canChooseReleasedTouchscreen() const { return canChooseReleasedTouchscreen_; }
  const Published<std::vector<TouchConnectionStatus>>& touchConnectionStatuses() const {
    return touchConnectionStatuses_;
  }
  const Published<std::optional<Uuid>>& pendingGuidedModeAttachment() const { return pendingGuidedModeAttachment_; }
  const Published<std::optional<Uuid>>& deferredModeRetryAttachment() const { return deferredModeRetryAttachment_; }

  // Also written by other components.
  const Published<TouchFrame>& touchPoints() const { return touchPoints_; }
  Published<TouchFrame>& touchPoints() { return touchPoints_; }
  const Published<std::optional<std::string>>& rawReportData() const { return rawReportData_; }
  Published<std::optional<std::string>>& rawReportData() { return rawReportData_; }
  const Published<std::string>& gestureStatus() const { return gestureStatus_; }
  Published<std::string>& gestureStatus() { return gestureStatus_; }
  // Every write runs the calibration observer (see HIDManager.cpp), whoever writes.
  const Published<bool>& isCalibrating() const { return isCalibrating_; }
  Published<bool>& isCalibrating() { return isCalibrating_; }
  const Published<ConnectionMode>& connectionMode() const { return connectionMode_; }
  Published<ConnectionMode>& connectionMode() { return connectionMode_; }

  const Published<IdentifyUIState>& identifyUI() const { return identifyUI_; }
  // ---- Derived values ----

  // The permission the user must grant next (see requiredTouchSetupPermission).
  std::optional<TouchSetupPermission> touchSetupPermission() const {
    return requiredTouchSetupPermission(hasDetectedTouchscreen_.get(), inputPermissionDenied_.get(),
                                        isAccessibilityTrusted_.get());
  }
  bool identifyPendingAvailable() const { return identifyUI_.get().pendingAvailable; }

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

  // Writes back the stored display choice's correction in the current displays (the index
  // follows an identified display; an index-only choice adopts the identity it points at), only
  // while the stored choice is still the one read.
  void applyEagerSelectionSync();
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

  // ---- Routing facade (HIDManagerRoutingFacade.cpp) ----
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

  // ---- Support report (HIDManagerSupport.cpp) ----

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

 private:
  // The package's machine part for `topology`: system values, displays and bindings.
  SupportDiagnosticPackage::Environment supportEnvironment(const DisplayTopology& topology);
  std::vector<SupportDiagnosticPackage::Environment::Binding> supportBindings(const DisplayTopology& topology);

 public:

  // ---- Raw touch sample (HIDManagerRawSample.cpp) ----
  //
  // What the raw-sample view calls. A start is refused (none, no callback) while the setup check
  // runs, while calibrating, or while a contact is down, before the device layer is asked;
  // otherwise the device layer's answer. Save and discard take the id the start returned.
  std::optional<Uuid> startRawTouchSample(ActiveRawSample::ChangeHandler onChange);
  Expected<void, files::FileError> saveRawTouchSample(const Uuid& id, const std::filesystem::path& path);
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
  // Gets touch handling out of the way before the machine sleeps: the pointer interaction, the
  // setup check and calibration end before the device layer prepares.
  void prepareForSystemSleep();

  // ---- Touch tuning commands (HIDManagerTuning.cpp) ----
  //
  // Every change is refused while a touch, a calibration, the setup check or a touch-mode trial
  // is in progress, and ends every pointer and gesture interaction before anything changes. The
  // undo records are one step deep and apply only while nothing else changed the setting since.

  // A contact is down on some touchscreen, or the device layer reports a captured touch.
  bool hasActiveTouchSequence() const;
  // Some touchscreen is inside a touch-mode trial or holds back its trial output.
  bool hasModeTrialInProgress() const;
  // The adjustment gate: no setup check, no calibration, no touch-mode trial or held trial
  // output on any touchscreen, and no touch in progress.
  bool canAdjustTouchExperience() const;
  bool canUndoTouchExperience() const;
  // Accepted (true) also when the preset is already in effect; then nothing else happens.
  bool selectTouchExperience(TouchExperiencePreset preset);
  bool undoTouchExperience();
  // Sets all twelve values; records no undo.
  bool applyTouchExperience(const TouchExperience& values);
  bool canChangeTouchInteraction() const;
  bool canUndoTouchInteraction() const;
  // True for classic, false for automatic; false when refused or already in that mode.
  bool useClassicTouchInteraction(bool classic);
  bool undoTouchInteractionChange();
  void setNaturalScrollDirection(bool natural);
  // Restores the tuning defaults (see TouchSettings::resetToDefaults) and drops the experience
  // undo; the interaction undo stays.
  void resetTouchTuning();

 private:
  friend class HIDManagerTestAccess;
  friend class HIDManagerSetupCheckHost;
  struct Passkey {};

 public:
  // Through make() only.
  HIDManager(Passkey, SystemServices services);

 private:
  using SourcePointerRoute = orvelo::SourcePointerRoute;
  // One-step undo records of the touch-settings members.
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

  // The setup check's view of the coordinator (HIDManagerSetupCheckHost.cpp).
  static std::unique_ptr<SetupCheckHost> makeSetupCheckHost(HIDManager& manager);
  // Construction steps that need the coordinator shared (HIDManager.cpp).
  void build(Parameters parameters);
  // Its stages, in this order. The probes and the object-menu continuation take their defaults
  // in `parameters` first.
  void adoptInteractionProbes(Parameters& parameters, bool systemInput);
  void adoptApplicationLookups(const Parameters& parameters, bool systemInput);
  // The recognizer, the mouse sink and the injector.
  void buildGestureOutput(const Parameters& parameters, bool systemInput);
  // The device layer, and the capture mirror equal to it.
  void buildDeviceLayer(const Parameters& parameters, bool trustedAtStart);
  // The direct interaction over the recognizer, the injector, the file timing and the
  // parameters' probes and replacement sources; its host reaches the coordinator weakly
  // (HIDManagerDirectInteraction.cpp).
  void buildDirectInteraction(Parameters& parameters);
  // Every published property announces through objectWillChange_.
  void forwardWillChange();
  void installRecognizerCallbacks();  // HIDManagerRecognizerCallbacks.cpp
  void contactSequenceBegan(Point point);
  void calibrationObserver(bool calibrating);
  std::unique_ptr<CalibrationSessions> makeCalibrationSessions();

  // Pointer routes (HIDManagerPointerRoutes.cpp). None of them creates the routing coordinator.
  // The route of one touchscreen in `topology`; none without a binding that resolves to a usable
  // display.
  std::optional<SourcePointerRoute> sourceRoute(const std::optional<DeviceConnectionToken>& token,
                                                const DisplayTopology& topology) const;
  std::optional<SourcePointerRoute> routeForOutput(const SourceOutput& output, const DisplayTopology& topology) const;
  // The shared output display in `topology`: the routing coordinator's, or the stored choice.
  std::optional<DisplayTargetSelection> sharedOutputSelection(const DisplayTopology& topology);
  // The shared selection after dropping one that cannot name a single output in `topology`.
  std::optional<DisplayTargetSelection> usableSharedSelection(const DisplayTopology& topology);
  std::optional<Rect> refreshSourceRoutes(const DisplayTopology& topology, const RememberConfirmedDisplay& remember);
  std::optional<Rect> refreshSharedTarget(const DisplayTopology& topology,
                                          const std::optional<DisplayTargetSelection>& shared,
                                          const RememberConfirmedDisplay& remember);
  // Ends the sequence under way and withdraws the injector's target.
  void resetPointerTarget();

  // Routing facade internals (HIDManagerRoutingFacade.cpp).
  IdentifyAttempt startIdentifyDisplay(const DisplayTopology& topology);
  // `topology` is read inside the routing call.
  IdentifyConfirmOutcome confirmIdentifyDisplay(const IdentifyPrompt& prompt, const DisplayTargetSelection& selection,
                                                const std::function<DisplayTopology()>& topology);
  // Runs `body` with the routing coordinator, creating it on first use. Main thread only.
  template <class Body>
  decltype(auto) withRouting(Body&& body) {
    assertOnMainThread();
    return std::forward<Body>(body)(routingCoordinator());
  }
  MonitorRoutingCoordinator& routingCoordinator();
  void assertOnMainThread() const;
  // The catalog that names displays for routing: the sole connected touchscreen's own, else the
  // built-in one (null when that failed to load).
  const DisplayModelCatalog* displayModelCatalogForRouting() const;
  // The binding both public forms and the setup check's display choice go through. With
  // `observedTopology`, false unless it equals `topology`; `fromWizard` lifts only the refusal
  // while the setup check runs.
  bool setScreenBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                        std::optional<std::int64_t> rotation, const DisplayTopology& topology,
                        const DisplayTopology* observedTopology, bool fromWizard);
  // Routing steps of the device and screen handlers: register or forget the touchscreen and run
  // an automatic detection; end routing for the process when tokens ran out.
  void routeConnectedTouchscreen(DeviceConnectionToken token, const std::optional<TouchscreenFingerprint>& fingerprint,
                                 const std::string& name);
  void routeDisconnectedTouchscreen(DeviceConnectionToken token);
  void failRoutingClosed();
  // Runs the routing coordinator's automatic detection on the current displays; the result is
  // not used.
  void runAutomaticDetection();
  // The injected store, or the monitor mapping file opened on first need.
  const std::shared_ptr<MappingStore>& routingStore();

  // After a change of the screen configuration: the routing coordinator's topology change and
  // automatic display detection (HIDManagerRoutingFacade.cpp).
  void detectDisplaysAfterScreenChange();

  // Device callbacks (HIDManagerDeviceCallbacks.cpp).
  // One main-queue turn later, from the device layer's state then; `afterwards` runs in the same
  // turn, only while the coordinator exists.
  void publishConnectionState(std::function<void(HIDManager&)> afterwards = {});
  void refreshPointerTargetAndIdentify();

  // The frame pipeline (HIDManagerFramePipeline.cpp).
  void processPointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey, const DisplayTopology& topology,
                           std::optional<DeviceConnectionToken> routingToken);
  void processPointerFrameSteps(const TouchFrame& points, HIDDeviceKey deviceKey, const DisplayTopology& topology,
                                std::optional<DeviceConnectionToken> routingToken);
  // The steps of a frame. Each answers none or false when the frame stops there.
  bool dropOutOfRangePointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey);
  // The rectangle a frame's contacts map into under its touchscreen's route, or under the shared
  // display's (`sharedBounds`: none while that display is unavailable).
  std::optional<Rect> sourceRoutedFrameBounds(std::int64_t contacts, HIDDeviceKey deviceKey,
                                              const std::optional<SourcePointerRoute>& route,
                                              std::optional<DeviceConnectionToken> routingToken);
  std::optional<Rect> sharedFrameBounds(const std::optional<Rect>& sharedBounds);
  // Whether the frame belongs to the pointer sequence, beginning one on a touchscreen's first
  // contacts.
  bool claimPointerSequence(HIDDeviceKey deviceKey, std::int64_t contacts, bool trackedBefore,
                            const std::optional<SourcePointerRoute>& route,
                            std::optional<DeviceConnectionToken> routingToken);
  void finishLiftedPointerFrame();
  void resetPointerInteraction();
  void handleDeviceDisconnect(HIDDeviceKey deviceKey);
  bool discardUnpublishedPointerMotion(const TouchPoint& from, const TouchPoint& to, HIDDeviceKey deviceKey);
  void updateHasActiveTouchContacts();
  // Runs `task` on the next main-queue turn while the coordinator exists and `deviceKey` still
  // has the capture input epoch `epoch`.
  void publishForEpoch(HIDDeviceKey deviceKey, std::optional<Uuid> epoch, std::function<void(HIDManager&)> task);

  // The gesture handler (HIDManagerGestureOutput.cpp).
  void handleGesture(const GestureEvent& event);
  void noteFileClickOutput(std::int64_t count, bool submitted, std::int64_t routeSequence);
  // The log lines of a file click handed to the event output.
  void traceFileClickOutput(std::int64_t clickCount, bool submitted, std::int64_t routeSequence);

  // The capture policy (HIDManagerCapturePolicy.cpp): logs its answer on every run and hands it
  // to the device layer; a refusal first ends everything that depends on touch input.
  void updateTouchCapture();

  // Permissions (HIDManagerPermissions.cpp).
  struct PermissionReading {
    bool accessibilityTrusted = false;
    std::optional<InputPermissionRetry::Access> inputAccess;  // none: not checked
  };
  PermissionReading readPermissions(bool checkInputMonitoring) const;
  // The published input-denied flag as the capture mirror computes it.
  bool computeInputPermissionDenied(const DeviceConnection& connection) const;
  // A repeating 1 s poll on the main queue; each tick reads on the next turn.
  void startPermissionPolling(bool checkInputMonitoring);
  void schedulePermissionPoll(std::shared_ptr<WorkItem> timer, bool checkInputMonitoring);

  // The system's announcements (HIDManagerSleepWake.cpp). Each handler holds the coordinator
  // weakly; all four subscriptions live as long as the coordinator.
  void setupNotifications(bool checkInputMonitoring);
  void systemDidWake(bool checkInputMonitoring);
  void screenConfigurationChanged();

  // Writes a published value only when it differs.
  template <class T>
  static void publishIfChanged(Published<T>& property, const T& value) {
    if (!(property.get() == value)) property.set(value);
  }

  // ---- Published properties, in declaration order ----
  Published<bool> isConnected_{false};
  Published<std::optional<std::string>> connectedDeviceName_{};
  Published<bool> isAccessibilityTrusted_{false};
  Published<bool> hasDetectedTouchscreen_{false};
  Published<bool> inputPermissionDenied_{false};
  Published<bool> touchCapturePaused_{false};
  Published<bool> hasReleasedCapture_{false};
  Published<bool> releasedAfterModeTrial_{false};
  Published<bool> releasedAfterUnconfirmedModeWrite_{false};
  Published<bool> releasedForUnavailableTarget_{false};
  Published<bool> isWatchingForTouchAfterRelease_{false};
  Published<bool> isTargetDisplayUnavailable_{false};
  Published<bool> usesDeviceScreenBindings_{false};
  Published<bool> deviceBindingsNeedAttention_{false};
  Published<std::vector<TouchscreenScreenBinding>> touchscreenScreenBindings_{};
  Published<std::optional<DeviceConnectionToken>> lastTouchedController_{};
  Published<bool> canRequestCapture_{false};
  Published<bool> isChoosingTouchscreen_{false};
  Published<bool> isCheckingTouchMode_{false};
  Published<bool> canChooseReleasedTouchscreen_{false};
  Published<std::vector<TouchConnectionStatus>> touchConnectionStatuses_{};
  Published<std::optional<Uuid>> pendingGuidedModeAttachment_{};
  Published<std::optional<Uuid>> deferredModeRetryAttachment_{};
  Published<TouchFrame> touchPoints_{};
  Published<std::optional<std::string>> rawReportData_{};
  Published<std::string> gestureStatus_{std::string("Idle")};
  Published<bool> isCalibrating_{false};
  Published<ConnectionMode> connectionMode_{ConnectionMode::singlePointMouse};
  Published<IdentifyUIState> identifyUI_{};
  Published<std::optional<ExperienceUndo>> experienceUndo_{};
  Published<std::optional<InteractionPreferenceUndo>> interactionPreferenceUndo_{};
  Published<bool> hasActiveTouchContacts_{false};
  Published<bool> hasActiveCapturedTouch_{false};

  Signal<> objectWillChange_;
  std::vector<Subscription> willChangeForwarding_;
  Subscription calibrationObservation_;

  bool gesturesEnabled_ = true;

  // ---- Collaborators ----
  SystemServices services_;
  std::shared_ptr<TouchSettings> settings_;
  std::shared_ptr<DisplayTopologyProvider> topologyProvider_;
  std::shared_ptr<FlushScheduler> gestureActionScheduler_;
  std::shared_ptr<GestureRecognizer> gestureRecognizer_;
  std::shared_ptr<MouseEventSink> mouseSink_;
  std::shared_ptr<EventInjector> eventInjector_;
  std::shared_ptr<DeviceConnection> deviceConnection_;
  ApplicationLookup interactionApplication_;
  TargetApplicationLookup interactionTargetApplication_;
  Logger logger_{"HIDManager"};

  // ---- Pointer pipeline ----
  std::optional<double> lastRawReportUpdate_;  // seconds of uptime; none: never
  std::optional<HIDDeviceKey> activeGestureSource_;
  std::optional<HIDDeviceKey> lastGestureSource_;
  std::optional<DeviceConnectionToken> lastGestureToken_;
  std::optional<SourcePointerRoute> sourcePointerRoute_;
  bool waitForDisplayContactsToLift_ = false;
  std::optional<DisplayTopology> lastDisplaySnapshot_;
  std::optional<DisplayIdentity> lastSharedDisplayIdentity_;

  // ---- Routing ----
  // Made by the first withRouting call, then kept.
  std::shared_ptr<MonitorRoutingCoordinator> routing_;
  // As injected; empty until routing opens the default file store.
  std::shared_ptr<MappingStore> routingStore_;
  ContactSequenceTracker<HIDDeviceKey> contactTracker_;

  // ---- Calibration sessions; the isCalibrating observer clears both ----
  std::unique_ptr<CalibrationSessions> calibration_;

  // ---- File-click trace budgets of the gesture handler ----
  std::int64_t objectClickTraceCount_ = 0;
  std::int64_t failedObjectClickTraceCount_ = 0;
  std::int64_t objectDoubleClickTraceCount_ = 0;

  // ---- Direct interaction of new contacts, selection-menu check and object-menu drag ----
  // Made in build(), then kept; the coordinator's reset and destructor reach it.
  std::shared_ptr<DirectInteraction> interaction_;
  std::shared_ptr<FileInteractionTiming> fileInteractionTiming_;
  // The thread that built the coordinator: its main thread.
  std::thread::id mainThread_ = std::this_thread::get_id();
  Subscription interactionApplicationObserver_;
  // The other three announcements, kept for the coordinator's life.
  Subscription willSleepObserver_;
  Subscription didWakeObserver_;
  Subscription screenChangeObserver_;

  // ---- Permissions ----
  std::shared_ptr<WorkItem> accessibilityPollTimer_;
  InputPermissionRetry inputPermissionRetry_;

  // ---- Setup check; the host before the session that refers to it ----
  std::unique_ptr<SetupCheckHost> setupCheckHost_;
  std::shared_ptr<SetupCheckSession> setupCheck_;
};

}  // namespace orvelo
