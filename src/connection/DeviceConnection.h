#pragma once
// The device layer: the process's one owner of touchscreen HID devices.
//
// It owns the touchscreen HID manager, one attachment record per matched touchscreen
// (DiscoveredTouchscreen), one connection record per exclusively captured one, the companion
// mouse endpoints, the routing-token counter, the activation runtime and the compatibility
// catalog refresh, and tells its delegate (held weakly) about every device event. Created once,
// by the coordinator, through create(); shared by std::shared_ptr, and every callback it hands
// to a port or a timer holds it weakly.
//
// The facts the layer reads from a HID device before it decides anything are its base
// (DeviceFacts.h). Its concerns with their own steps are objects it owns, each holding the layer
// by reference: the setup check's side (DeviceSetupCheck.h), the Device Mode trials
// (DeviceModeTrials.h), connecting (DeviceConnecting.h), the input callbacks (DeviceCapturedInput.h),
// descriptor routes and hybrid input (DeviceInputRoutes.h), the passive listener
// (DevicePassiveListener.h) and the companion mice (DeviceCompanionMice.h); its tables and gates
// are in DeviceConnectionState.h, for the folder only. The rest is split across files by concern
// (DeviceConnection*.cpp). Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activation/ActivationCandidateProvider.h"
#include "activation/ActivationRuntime.h"
#include "activation/ConnectionMode.h"
#include "activation/FeatureReportProbe.h"
#include "connection/ConnectedDevice.h"
#include "connection/DeferredStep.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/DeviceFacts.h"
#include "connection/DeviceModePlanning.h"
#include "connection/DiscoveredTouchscreen.h"
#include "connection/SetupCheckDeviceValues.h"
#include "connection/TouchCaptureSelection.h"
#include "connection/TouchConnectionStatus.h"
#include "decoding/TouchPoint.h"
#include "diagnostics/CaptureReleaseReason.h"
#include "diagnostics/DiagnosticSnapshot.h"
#include "diagnostics/RawTouchSample.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/AppInfo.h"
#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "foundation/SerialQueue.h"
#include "foundation/Uuid.h"
#include "knowledge/CompatibilityCatalogRefresh.h"
#include "knowledge/CompatibilityHint.h"
#include "knowledge/DeviceProfileV2.h"
#include "observation/ObservedFrameOrigins.h"
#include "output/TouchGestureOutput.h"
#include "ports/HidSystem.h"
#include "ports/HttpClient.h"
#include "ports/UsbRegistryTree.h"
#include "routing/DisplayIdentity.h"

namespace orvelo {

class DeviceCapturedInput;
class DeviceCompanionMice;
class DeviceConnecting;
class DeviceConnectionDelegate;
class DeviceConnectionTestAccess;
class DeviceInputRoutes;
class DeviceModeTrials;
class DevicePassiveListener;
class DeviceSetupCheck;
class GestureEvent;
class InputStreamObservation;
class LearnedDeviceStore;
class ModeVerificationStore;
class ModeWriteJournal;
class TouchSettings;
struct DeviceConnectionState;

class DeviceConnection final : public DeviceFacts, public std::enable_shared_from_this<DeviceConnection> {
 public:
  // The services the layer runs on.
  struct Ports {
    std::shared_ptr<HidSystem> hid;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<const UsbRegistryTree> registry;  // USB serial numbers and scopes
    std::shared_ptr<HttpClient> http;                 // the catalog download
    std::shared_ptr<SerialQueue> downloadQueue;       // where the catalog download blocks
    // Reads an environment variable (once, at construction).
    std::function<std::optional<std::string>(std::string_view)> environment;
    // The application's version and catalog configuration.
    std::shared_ptr<const AppInfo> appInfo;
    // Makes the catalog updater; empty: the usual one, in the learned-device store's folder.
    CompatibilityCatalogRefresh::UpdaterFactory catalogUpdater;
    // The device profiles consulted on connecting, before a capture and for reviewed recovery
    // baselines; empty: the process's store (DeviceProfileStore::shared()).
    std::shared_ptr<const DeviceProfileStore> profiles;
    // This boot's identifier for journal digests; empty: the kernel's.
    std::function<std::optional<Uuid>()> bootSession;

    // The usual ports around the platform's HID system, main queue, USB tree and HTTP client:
    // the system clock, a worker thread for the download, the process environment and this
    // build's information.
    static Ports system(std::shared_ptr<HidSystem> hid, std::shared_ptr<MainQueue> mainQueue,
                        std::shared_ptr<const UsbRegistryTree> registry, std::shared_ptr<HttpClient> http);
  };

  static constexpr const char* kTraceInputIngressVariable = "ORVELO_TRACE_INPUT_INGRESS";

  // Per-connection activation state, keyed by device key, with the connection's diagnostic record.
  using Runtime = ActivationRuntime<HIDDeviceKey, DiagnosticSnapshot>;

  // With `startHardware` the touchscreen manager is set up (and opened) at once; without it the
  // layer holds no HID objects.
  static std::shared_ptr<DeviceConnection> create(std::shared_ptr<LearnedDeviceStore> learnedDeviceStore,
                                                  bool startHardware, bool captureAllowed,
                                                  std::shared_ptr<TouchSettings> collisionSettings, Ports ports);
  // Puts every touchscreen's Device Mode back and closes every device and both managers, without
  // telling the delegate.
  ~DeviceConnection();
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  void setDelegate(std::weak_ptr<DeviceConnectionDelegate> delegate);
  std::shared_ptr<DeviceConnectionDelegate> delegate() const;

  std::int64_t connectedDeviceCount() const;
  bool hasDetectedTouchscreen() const;
  bool isConnected(HIDDeviceKey key) const;
  // The attachment is still known, captured or not.
  bool isDiscovered(HIDDeviceKey key) const;
  // Every discovered attachment, by key, for the coordinator's mirrors and gates; read-only.
  const std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>>& discoveredTouchscreens() const;
  // Every attachment without a connection, in key order.
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> uncapturedEndpoints() const;
  // None with no connection; the connection's name with one; "N touchscreens" with more.
  std::optional<std::string> displayName() const;
  // The sole connection's vendor and product ID.
  std::optional<RawDeviceIdentity> primaryDeviceID() const;
  // Exactly one connection, fed by its paired companion mouse (opened successfully) because the
  // controller's digitizer input is not preferred.
  bool primaryDeviceIsSingleTouchFallback() const;

  // The activation runtime and the verification store, each created on first use; the store lives
  // in the learned-device store's folder.
  Runtime& runtime();
  // The aggregate touch mode of every connection, as the activation runtime derives it.
  ConnectionMode connectionMode() { return runtime().aggregateMode(); }
  ModeVerificationStore& modeVerification();

  // Starts the one catalog refresh of the process (after launch); a refresh already running, or
  // a download that is not configured, starts nothing. After an installation every connection
  // drops its raw parser comparison, so that later connections compare under the new catalog.
  CompatibilityCatalogRefresh::Start refreshCompatibilityCatalog();

  // The text of a HID status for logs and user-visible status.
  static std::string ioReturnDescription(std::int32_t status);
  static std::string ioReturnDescription(HidStatus status) { return ioReturnDescription(statusCode(status)); }

  // The application's version for reports: "1.4 (27)", "?" for a missing part
  // (DeviceConnectionSupport.cpp).
  static std::string appVersionString(const AppInfo& info = AppInfo::main());
  // A new support package with the device part only (DeviceConnectionSupport.cpp): the two
  // permission answers as given, the touchscreen manager's open result, and one interface entry
  // per discovered touchscreen (oldest discovery first), per companion endpoint and per further HID
  // interface of the touchscreens' USB devices (the 32 with the lowest registry IDs), with fresh
  // identifiers that relate entries within this package only. Only reads; never fails.
  SupportDiagnosticPackage supportPackage(bool accessibilityGranted, bool inputMonitoringGranted) const;

  // Capture gate and status rows the coordinator reads (DeviceConnectionStatusRows.cpp).
  // The capture gate: whether the layer may take touchscreens for itself.
  bool captureAllowed() const;
  // One row per discovered touchscreen, oldest discovery first.
  std::vector<TouchConnectionStatus> touchConnectionStatuses() const;
  // The same rows written over `rows`, reusing its storage: unchanged rows allocate nothing.
  void writeTouchConnectionStatuses(std::vector<TouchConnectionStatus>& rows) const;
  // verifiedIdleInput: with the captured-input members below.

  // The setup check's side of the layer (DeviceSetupCheck.h): its target, the target's input and
  // capture, the check's input-route choices and Device Mode trials, and its end.
  DeviceSetupCheck& setupCheck() { return *setupCheck_; }
  const DeviceSetupCheck& setupCheck() const { return *setupCheck_; }

  // The display models the compatibility catalog associates with the connection carrying `token`,
  // in catalog order: none without such a connection or its diagnostic record, empty when the
  // record has no catalog hints.
  std::optional<std::vector<CompatibilityHint::Display>> catalogDisplayHints(DeviceConnectionToken token) const;
  // The display models the compatibility catalog gave the only connection; null with no or
  // several connections, or when its controller has none.
  const DisplayModelCatalog* soleConnectionDisplayModelCatalog() const;

  // Diagnostic records (DeviceConnectionDiagnostics.cpp). Each only reads: the runtime's stored
  // record, the runtime and the layer stay as they are.
  // A copy of the key's stored record with its live fields taken from its connection (cleared
  // without one) and its Device Mode candidates refreshed; none without a stored record.
  std::optional<DiagnosticSnapshot> liveDiagnosticSnapshot(HIDDeviceKey key) const;
  // The live record of the most recently admitted connection, with the manager's open result as
  // its first observation line once an open was attempted.
  std::optional<DiagnosticSnapshot> latestDiagnostic() const;
  // Every live record in admission order, then the records kept at capture releases.
  std::vector<DiagnosticSnapshot> diagnosticSnapshots() const;
  // One entry per plan of the attachment's Device Mode sequence, in plan order, with the latest
  // trial of that plan; none for no ID, an unknown attachment or one without a sequence.
  std::optional<std::vector<DiagnosticSnapshot::DeviceModeCandidate>> modeCandidateDiagnostics(
      const std::optional<Uuid>& attachmentID) const;

  // Raw touch samples (DeviceConnectionRawSample.cpp): one short recording at a time of the sole
  // connection's touch reports, fed by the report path, for the user to save as a file.
  //
  // Starts a sample of the one connected touchscreen and returns its id; none (and no callback)
  // while a sample exists, capture is not allowed, there is not exactly one connection, a contact
  // is down or a mode trial runs or waits on it, the setup wizard has a target, the device lacks
  // its IDs or descriptor, or the descriptor has no eligible touch report. `onChange` hears exactly
  // one of ready, empty or discarded when recording ends and, after ready, at most one of expired
  // or discarded (none after a save).
  std::optional<Uuid> startRawTouchSample(ActiveRawSample::ChangeHandler onChange);
  // Writes sample `id` as JSON to `path` (atomically, 0600) and ends the session silently.
  // noSuchFile when that sample is not the running one, its device is gone or has a new input
  // epoch, or it is not ready or has expired; the write's own error otherwise, and then the
  // sample stays until it expires.
  Expected<void, files::FileError> saveRawTouchSample(const Uuid& id, const std::filesystem::path& path);
  // The two halves of that save for a write elsewhere: the JSON of sample `id` under the same
  // refusals, and, once written, the silent end of that session if it still runs.
  Expected<std::vector<std::uint8_t>, files::FileError> rawTouchSampleJson(const Uuid& id) const;
  void endSavedRawTouchSample(const Uuid& id);
  // Ends the running sample (a given id must be its own) and tells its caller `status`.
  void discardRawTouchSample(const std::optional<Uuid>& id, const RawTouchSampleStatus& status);

  // Capture requests, output routes, open retries, input permission, sleep and wake: what the
  // coordinator drives and reads (DeviceConnectionCapture*.cpp, DeviceConnectionOutputRoutes.cpp,
  // DeviceConnectionOpenRetries.cpp, DeviceConnectionInputPermission.cpp,
  // DeviceConnectionSleepWake.cpp).
  //
  // The user's capture request: captures the one requestable touchscreen, or lets the user choose
  // among several released ones by touching one. Does nothing while a choice is running.
  void requestCapture();
  // Ends the running choice; every candidate but `keeping` stops listening. No delegate call (the
  // coordinator's cancel sends its own).
  void finishCaptureSelection(const std::optional<Uuid>& keeping);
  const std::optional<TouchCaptureSelection>& captureSelection() const;
  // The one attachment a request would capture directly.
  std::shared_ptr<DiscoveredTouchscreen> requestableEndpoint() const;
  // The released attachments a request would offer for a choice by touch (none below two).
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> selectableReleasedEndpoints() const;
  std::optional<Uuid> soleCapturedAttachment() const;
  std::optional<Uuid> soleRestoredModeDecisionAttachment() const;
  std::optional<Uuid> soleDeferredModeRetryAttachment() const;
  // Some connection (only the one carrying `token`, when given) has shown real touch input.
  bool hasObservedTouchInput(const std::optional<DeviceConnectionToken>& token) const;
  // The input epoch generation of the key's connection while capture is allowed.
  std::optional<Uuid> captureInputEpoch(HIDDeviceKey key) const;
  std::optional<DeviceConnectionToken> routingToken(HIDDeviceKey key) const;

  // The tokens of the connections that have a display route now; none: every one counts as routed.
  void updateOutputRoutes(const std::optional<std::set<DeviceConnectionToken>>& tokens);
  // The displays present now.
  void updateVisibleDisplays(const std::set<DisplayIdentity>& displays);

  // Some open was refused for lack of the input permission.
  bool inputPermissionDenied() const;
  // A WCH connection without any contact yet lost its companion mouse to the permission.
  bool hasRelevantCompanionPermissionDenial() const;
  // Something refused for lack of the permission would be reopened by retryInputPermissionDenial().
  bool hasInputPermissionRefusalToRetry() const;
  // Reopens, once the permission was granted, what it had refused.
  void retryInputPermissionDenial();
  // The touchscreen manager's last open status; none before the first open.
  std::optional<std::int32_t> managerOpenStatus() const;

  // Ends running mode trials and the choice among touchscreens before the system sleeps.
  void prepareForSystemSleep();
  // After wake: demands fresh evidence of every connection and reopens what failed.
  void reactivateAll();

  // Captured input: frames, evidence notes and idle checks (DeviceConnectionFrames.cpp).
  // The input of an attachment has been proven and is at rest.
  using VerifiedIdleInput = orvelo::VerifiedIdleInput;
  // After each recognised gesture / each gesture whose output reached the system: counted as
  // evidence of the connection's input.
  void noteRecognizedGesture(const GestureEvent& event, HIDDeviceKey deviceKey);
  void noteGestureOutput(TouchGestureOutput output, HIDDeviceKey deviceKey);
  // None unless the attachment's capture is valid, nothing is down or withheld, and its input
  // was proven in the current epoch.
  std::optional<VerifiedIdleInput> verifiedIdleInput(HIDDeviceKey key) const;
  // A contact is down on the connection now: a tip, the wizard's mouse button in this epoch, or an
  // active hybrid frame being assembled.
  bool hasCapturedTouch(HIDDeviceKey key) const;
  bool hasActiveCapturedTouch() const;

  // Capture policy: the gate the coordinator sets from its capture policy. Closing it releases
  // every touchscreen (listening or captured) and ends a capture selection; opening it prepares
  // every attachment anew. A repeated value does nothing.
  void setCaptureAllowed(bool allowed);

 private:
  friend class DeviceConnectionTestAccess;
  friend class DeviceCapturedInput;
  friend class DeviceCompanionMice;
  friend class DeviceConnecting;
  friend class DeviceInputRoutes;
  friend class DeviceModeTrials;
  friend class DevicePassiveListener;
  friend class DeviceSetupCheck;
  struct Passkey {};

 public:
  // Through create() only.
  DeviceConnection(Passkey, std::shared_ptr<LearnedDeviceStore> learnedDeviceStore, bool captureAllowed,
                   std::shared_ptr<TouchSettings> collisionSettings, Ports ports);

 private:
  // Creates, matches, schedules and opens the touchscreen manager. A failed open is logged and
  // retried.
  void setupHIDManager();

  // The only connection, with its key; none with no or several connections.
  struct SoleConnection {
    HIDDeviceKey key;
    const ConnectedDevice* connection = nullptr;  // never null
  };
  std::optional<SoleConnection> soleConnection() const;
  // The activation runtime's answer: exactly one connection, firmly in full multi-touch.
  bool primaryDeviceIsMultiTouch() const;
  // The mode-write journal, created on first use in the learned-device store's folder.
  ModeWriteJournal& modeWriteJournal();

  // The static part of an attachment's diagnostic record, read from the device and from what the
  // connecting code worked out. Evidence fields start empty. Never fails; nothing is logged.
  DiagnosticSnapshot buildSnapshot(const HidDevice& device, std::int64_t vid, std::int64_t pid,
                                   const std::string& displayName, std::int64_t maxX, std::int64_t maxY, bool hasCC,
                                   const TouchCapabilityDetector::Facts& facts, std::int64_t slotCount,
                                   const std::optional<std::string>& matchedProfileName,
                                   const std::string& detectorReason,
                                   const FeatureReportProbe::ProbeResult& featureReports, ConnectionMode mode,
                                   std::vector<std::string> activationLog) const;

  // Device Mode plans while connecting: which plans the controller has (from its Feature layouts,
  // the exact profile and learned candidates and the feature reports read at connection), which
  // one is tried first and what local history says. Writes the attachment's mode fields; without
  // a record there are no plans.
  DeviceModePlanning planDeviceModes(const std::shared_ptr<DiscoveredTouchscreen>& record, HidDevice& device,
                                     const std::optional<std::string>& descriptorHash,
                                     const std::optional<std::vector<HIDFeatureLayout::Report>>& featureLayouts,
                                     std::span<const FeatureReportProbe::ReportInfo> featureReports,
                                     const std::optional<ActivationCandidate>& exactCandidate,
                                     const std::optional<ActivationCandidate>& legacyCandidate,
                                     const std::optional<TouchscreenFingerprint>& fingerprint,
                                     const std::optional<DeviceProfileV2>& profile);

  // Manager callbacks.
  void touchscreenMatched(const std::shared_ptr<HidDevice>& device);
  void touchscreenRemoved(const std::shared_ptr<HidDevice>& device);
  // The strong identity of the physical unit for mode history: a unique-ID or serial-number key,
  // from the device's own properties or else from its USB device's serial number.
  std::optional<InstanceKey> modeUnitKey(const HidDevice& device, const RawDeviceIdentity& identity,
                                         const InstanceProperties& properties) const;

  // Pending verification-store observations of attachments whose identity this one makes
  // ambiguous are dropped.
  void forgetAmbiguousPendingObservations(const DiscoveredTouchscreen& record);
  // Tells the verification store that the attachment went away.
  void reportAttachmentRemoved(const DiscoveredTouchscreen& record);
  // After a catalog installation: every connection's raw parser comparison goes.
  void dropRawParserComparisons();
  void notifyCaptureStateDidChange();
  // Raw touch samples: after the session's sample left recording, tells its caller (and for ready
  // arms the expiry); an empty sample ends the session.
  void publishRawSample(std::shared_ptr<ActiveRawSample> session);

  // Capture policy and preparation (DeviceConnectionCapturePolicy.cpp).
  // Decides, for one attachment, between nothing, shared listening, capture at once and waiting
  // for its display; the first rule that applies ends it.
  void prepareTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  // True when the attachment's first capture must wait for the display the delegate names.
  bool deferInitialCaptureForDisplay(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  // The validated exact device profile of the device (its one activation report), when the
  // vendor and product ID are known.
  std::optional<ActivationCandidateProvider::ValidatedProfile> validatedExactProfile(HidDevice& device) const;
  // The write-ahead journal holds a record for the device's vendor and product ID.
  bool hasModeJournalRecord(const HidDevice& device);
  const DeviceProfileStore& profileStore() const;

  // Exclusive capture, release and expiry (DeviceConnectionCapture.cpp).
  void acquireTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, bool explicitlyRequested,
                          bool confirmedPassiveLift, bool selectedByTouch,
                          const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor);
  // After a capture that may try a mode at once: the automatic trial starts, or waits for the
  // display route, unless descriptor input may still replace the elements.
  void startModeTrialAfterCapture(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key,
                                  bool explicitlyRequested, bool confirmedPassiveLift);
  // Ends a capture without recording a reason.
  void releaseTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);

  // Disconnecting a captured touchscreen (DeviceConnectionTeardown.cpp); connecting one is
  // DeviceConnecting's.
  // Dismantles the device's connection (if any), closes the device and tells the delegate.
  void onDeviceDisconnected(const std::shared_ptr<HidDevice>& device);

  // Touch frame delivery (DeviceConnectionFrames.cpp).
  // The one funnel every decoder of a captured touchscreen hands its frames to.
  void onTouchFrame(const TouchFrame& points, HIDDeviceKey deviceKey, ObservedFrameOrigins::Origin origin);
  // Starts a new input epoch for one connection (after a mode write or restore, a wake, a guided
  // restart).
  void resetDeviceInput(const ConnectedDevice& connection, HIDDeviceKey key, bool restartingGuidedObservation,
                        bool requireNewLift, bool restartingAfterWake);
  // Drops pending adaptation state of every connection (before sleep, on reactivation).
  void discardPendingAdaptation();

  // The connection under `key` still runs this parser (its callbacks check before they act).
  bool isCurrentParser(HIDDeviceKey key, const ReportDescriptorInterpreter& parser) const;
  // The connection under `key` still holds this observation (a delegate call may have released
  // or replaced it).
  bool holdsObservation(HIDDeviceKey key, const InputStreamObservation& observation) const;
  // Parts of onTouchFrame: the frame's active contacts into the scratch list (with the idle and
  // element evidence they give), and a retained mode confirmed by natural touch and read-back.
  std::int64_t collectActiveContacts(const TouchFrame& points, DiscoveredTouchscreen& record,
                                     InputStreamObservation& observation, ObservedFrameOrigins::Origin origin);
  void verifyRetainedMode(DiscoveredTouchscreen& record, InputStreamObservation& observation, HIDDeviceKey deviceKey);
  // Step of the funnel: a single tap may start the automatic Device Mode trial on the next turn,
  // if nothing changed the connection's input in between.
  void scheduleSingleTapModeStart(const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey deviceKey,
                                  const InputStreamObservation& observation);
  // Exclusive capture and expiry (DeviceConnectionCapture.cpp).
  void expireCapture(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                     CaptureReleaseReason reason, bool allowPassiveRecovery);
  // Applies the connection's display route to its lease and re-arms the lease timer. Without
  // `guided`, a present route schedules the verified hybrid input selection; with it, the lease's
  // guided flag is set (while the lease is live) or cleared after the update, and nothing else runs.
  void refreshCaptureRoute(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                           std::optional<bool> guided = std::nullopt);
  // The route and timer part of refreshCaptureRoute alone, as a capture's first touch asks: a
  // hybrid report is chosen when a capture starts, its route changes or the wizard ends, not then.
  void applyCaptureRoute(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                         std::optional<bool> guided);
  // Re-arms the lease timer after a lease change; `effectiveDeadlineBefore` is the lease's
  // effective deadline before the change.
  void rearmLeaseTimer(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                       std::optional<double> effectiveDeadlineBefore);
  // The key is the setup check's target in the activation runtime, however many connections
  // there are (the runtime drops the target when a second one is admitted).
  bool isSetupCheckTarget(HIDDeviceKey key) const;
  std::optional<std::vector<CompatibilityHint::Display>> catalogDisplayHintsOf(HIDDeviceKey key) const;
  // The aggregate connection mode is diagnostics: input is counted, nothing is selected or delivered.
  bool inDiagnosticsMode() const;
  std::shared_ptr<DiscoveredTouchscreen> attachment(HIDDeviceKey key) const;
  // The table entry of `key` while it still holds `input`; null once it is gone or replaced.
  const ConnectedDevice* connectionHolding(HIDDeviceKey key, const InputStreamObservation* input) const;

  // Capture requests, open retries (see the public members above).
  void beginCaptureSelection();
  bool canRetryCapture(const DiscoveredTouchscreen& touchscreen) const;
  void scheduleManagerOpenRetry();
  // What waited for a capture's display route when it returns.
  void resumeAfterRouteReturn(const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey key,
                              const ConnectedDevice& connection);
  void scheduleTouchscreenRetry(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, std::int32_t status,
                                bool exclusive, bool explicitlyRequested);

  // Deferred steps (DeferredStep.h): `step(layer, held...)` on a later main-queue turn, or once
  // `delaySeconds` have passed, while the layer and every held object still live.
  template <class Step, class... Held>
  void postIfStillCurrent(Step step, const Held&... held) {
    ports_.mainQueue->post(stepIfStillHeld(weak_from_this(), std::move(step), held...));
  }
  template <class Step, class... Held>
  std::shared_ptr<WorkItem> postAfterIfStillCurrent(double delaySeconds, Step step, const Held&... held) {
    return ports_.mainQueue->postAfter(delaySeconds, stepIfStillHeld(weak_from_this(), std::move(step), held...));
  }

  Logger logger_{"DeviceConnection"};
  Ports ports_;
  // The layer's tables and gates (DeviceConnectionState.h): attachments, connections, stores,
  // retries; created with the layer and the last of its parts to go.
  std::unique_ptr<DeviceConnectionState> state_;
  // The setup check's side of the layer; created with the layer, holds it by reference.
  std::unique_ptr<DeviceSetupCheck> setupCheck_;
  // The Device Mode trials; created with the layer, hold it by reference.
  std::unique_ptr<DeviceModeTrials> modeTrials_;
  // The companion mouse endpoints; created with the layer, hold it by reference.
  std::unique_ptr<DeviceCompanionMice> companionMice_;
  // The passive listener; created with the layer, holds it by reference.
  std::unique_ptr<DevicePassiveListener> passiveListener_;
  // The descriptor routes and hybrid input; created with the layer, hold it by reference.
  std::unique_ptr<DeviceInputRoutes> inputRoutes_;
  // The input callbacks of captured touchscreens; created with the layer, hold it by reference.
  std::unique_ptr<DeviceCapturedInput> capturedInput_;
  // The connecting steps; created with the layer, hold it by reference.
  std::unique_ptr<DeviceConnecting> connecting_;
};

}  // namespace orvelo
