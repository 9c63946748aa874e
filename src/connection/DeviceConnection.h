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
// (DeviceFacts.h); the setup check's side of the layer and its Device Mode trials are objects it
// owns (DeviceSetupCheck.h, DeviceModeTrials.h).
// The members are split across files by concern (DeviceConnection*.cpp). Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "activation/ActivationCandidateProvider.h"
#include "activation/ActivationRuntime.h"
#include "activation/FeatureReportProbe.h"
#include "activation/ModeVerificationStore.h"
#include "activation/ModeWriteJournal.h"
#include "diagnostics/CaptureReleaseReason.h"
#include "connection/CaptureRetryBudget.h"
#include "connection/ConnectedDevice.h"
#include "connection/DeferredStep.h"
#include "activation/ConnectionMode.h"
#include "connection/DeviceConnectionDelegate.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/DeviceFacts.h"
#include "connection/DeviceModePlanning.h"
#include "connection/DiscoveredTouchscreen.h"
#include "connection/TouchCaptureSelection.h"
#include "connection/TouchConnectionStatus.h"
#include "connection/WCHMouseEndpoint.h"
#include "connection/SetupCheckDeviceValues.h"
#include "diagnostics/DiagnosticSnapshot.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "diagnostics/RawTouchSample.h"
#include "decoding/DescriptorConflict.h"
#include "decoding/DescriptorInputRoute.h"
#include "decoding/HybridTouchObservation.h"
#include "decoding/TouchPoint.h"
#include "gestures/GestureEvent.h"
#include "observation/InputStreamObservation.h"
#include "observation/ObservedFrameOrigins.h"
#include "output/TouchGestureOutput.h"
#include "foundation/AppInfo.h"
#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "foundation/SerialQueue.h"
#include "foundation/Uuid.h"
#include "knowledge/CompatibilityCatalogRefresh.h"
#include "knowledge/CompatibilityHint.h"
#include "knowledge/DeviceProfileV2.h"
#include "knowledge/LearnedDeviceStore.h"
#include "ports/HidSystem.h"
#include "ports/HttpClient.h"
#include "ports/UsbRegistryTree.h"
#include "routing/DisplayIdentity.h"

namespace orvelo {

class DeviceElementLookup;
class DeviceModeTrials;
class DeviceSetupCheck;
class HIDReportParser;
class DeviceConnectionTestAccess;
class TouchSettings;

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

  void setDelegate(std::weak_ptr<DeviceConnectionDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<DeviceConnectionDelegate> delegate() const { return delegate_.lock(); }


  std::int64_t connectedDeviceCount() const { return static_cast<std::int64_t>(connectedDevices_.size()); }
  bool hasDetectedTouchscreen() const { return !discoveredTouchscreens_.empty(); }
  bool isConnected(HIDDeviceKey key) const { return connectedDevices_.contains(key); }
  // The only connection, with its key; none with no or several connections.
  struct SoleConnection {
    HIDDeviceKey key;
    const ConnectedDevice* connection = nullptr;  // never null
  };
  std::optional<SoleConnection> soleConnection() const {
    if (connectedDevices_.size() != 1) return std::nullopt;
    return SoleConnection{connectedDevices_.begin()->first, &connectedDevices_.begin()->second};
  }
  // The attachment is still known, captured or not.
  bool isDiscovered(HIDDeviceKey key) const { return discoveredTouchscreens_.contains(key); }
  // Every discovered attachment, by key, for the coordinator's mirrors and gates; read-only.
  const std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>>& discoveredTouchscreens() const {
    return discoveredTouchscreens_;
  }
  // Every attachment without a connection, in key order.
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> uncapturedEndpoints() const;
  // None with no connection; the connection's name with one; "N touchscreens" with more.
  std::optional<std::string> displayName() const;
  // The sole connection's vendor and product ID.
  std::optional<RawDeviceIdentity> primaryDeviceID() const;
  // The activation runtime's answer: exactly one connection, firmly in full multi-touch.
  bool primaryDeviceIsMultiTouch() const;
  // Exactly one connection, fed by its paired companion mouse (opened successfully) because the
  // controller's digitizer input is not preferred.
  bool primaryDeviceIsSingleTouchFallback() const;

  // The activation runtime, the verification store and the mode-write journal, each created on
  // first use; the stores live in the learned-device store's folder.
  Runtime& runtime();
  // The aggregate touch mode of every connection, as the activation runtime derives it.
  ConnectionMode connectionMode() { return runtime().aggregateMode(); }
  ModeVerificationStore& modeVerification();
  ModeWriteJournal& modeWriteJournal();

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

  // Capture gate and status rows the coordinator reads (DeviceConnectionStatusRows.cpp).
  // The capture gate: whether the layer may take touchscreens for itself.
  bool captureAllowed() const { return captureAllowed_; }
  // One row per discovered touchscreen, oldest discovery first.
  std::vector<TouchConnectionStatus> touchConnectionStatuses() const;
  // verifiedIdleInput: with the captured-input members below.

  // The setup check's side of the layer (DeviceSetupCheck.h): its target, the target's input and
  // capture, the check's input-route choices and Device Mode trials, and its end. The members below
  // hand on to it; see there for what each answers.
  DeviceSetupCheck& setupCheck() { return *setupCheck_; }
  const DeviceSetupCheck& setupCheck() const { return *setupCheck_; }
  using WizardHybridInput = orvelo::WizardHybridInput;
  using VerifiedHybridRelease = orvelo::VerifiedHybridRelease;
  using WizardInputActivity = orvelo::WizardInputActivity;
  using WizardResult = DeviceWizardResult;
  using TouchCheckRecovery = SupportDiagnosticPackage::TouchCheckRecovery;
  void beginWizardInputObservation();
  void endWizardGuidedSingleObservation();
  bool refreshWizardInputListener();
  std::optional<WizardHybridInput> selectVerifiedHybridInputForWizard(bool requireMultitouch);
  bool selectWizardElementFraming();
  std::optional<Uuid> retryDefaultFramingAfterReportedNoResponse();
  void restoreWizardElementFraming();
  std::optional<Uuid> selectWizardDescriptorCandidate(bool currentParserIsSilent, bool completedComparison);
  std::optional<std::vector<CompatibilityHint::Display>> wizardCatalogDisplayHints() const;
  std::optional<TouchCheckRecovery> cancelWizardSession();
  WizardResult finishSingleTouchWizardResult(bool trackingConfirmed);
  WizardResult finishMultitouchWizardResult(const std::optional<std::vector<std::uint8_t>>& activationBytes);
  // Exactly one connection exists, it has this key and it is the setup check's target.
  bool isSoleSetupCheckTarget(HIDDeviceKey key) const;
  std::optional<HIDDeviceKey> readyWizardTarget() const;
  std::optional<Uuid> wizardInputEpoch() const;
  std::optional<WizardInputActivity> wizardInputActivity() const;
  std::optional<DeviceConnectionToken> wizardRoutingToken() const;
  bool wizardHasLiveCapture() const;
  std::optional<std::int64_t> wizardObservedMaximumContacts() const;
  bool wizardHasCompetingDescriptorInput() const;
  bool wizardHasUnselectedTouchEvidence() const;
  bool wizardDescriptorComparisonInProgress() const;
  void retainWizardCaptureAfterDisplayConfirmation();
  void endGuidedCapture(HIDDeviceKey key);
  std::vector<ActivationCandidate> wizardCandidates();
  std::optional<ActivationSendResult> applyWizardActivation(const std::optional<std::vector<std::uint8_t>>& bytes);
  std::optional<ActivationSendResult> applyWizardActivationBeforeDisplaySelection(
      const std::optional<std::vector<std::uint8_t>>& bytes);
  bool wizardModeSubmissionWasAttempted() const;
  void recordWizardModeTrial(const AdaptationTrial& trial);
  void recordWizardModeNoResponse();
  std::optional<ModeCandidateSequence::Continuation> prepareNextWizardModeAfterNoResponse();
  bool wizardHasRestoredModeAlternative() const;
  std::optional<ModeCandidateSequence::Continuation> requestWizardRestoredModeAlternative();
  std::optional<ModeCandidateSequence::Continuation> wizardPreparedSerialMode() const;
  std::optional<Uuid> wizardReadySerialModeEpoch() const;
  void discardPreparedSerialMode(const std::optional<Uuid>& attachment);
  bool canCheckModeWithoutDisplay(HIDDeviceKey key, bool awaitingMouseRelease) const;
  bool soleNeedsGuidedFirstMapping() const;

  // The display models the compatibility catalog associates with the connection carrying `token`,
  // in catalog order: none without such a connection or its diagnostic record, empty when the
  // record has no catalog hints.
  std::optional<std::vector<CompatibilityHint::Display>> catalogDisplayHints(DeviceConnectionToken token) const;
  // The display models the compatibility catalog gave the only connection; null with no or
  // several connections, or when its controller has none.
  const DisplayModelCatalog* soleConnectionDisplayModelCatalog() const {
    if (connectedDevices_.size() != 1) return nullptr;
    const auto& catalog = connectedDevices_.begin()->second.displayModelCatalog;
    return catalog ? &*catalog : nullptr;
  }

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
  // Ends the running sample (a given id must be its own) and tells its caller `status`.
  void discardRawTouchSample(const std::optional<Uuid>& id, const RawTouchSampleStatus& status);

  // Other input sources of a captured touchscreen: descriptor routes and hybrid input
  // (DeviceConnectionDescriptorRoute.cpp, DeviceConnectionHybridInput.cpp).
  // Switches a connection's input source: reports stamped at or before `after` (host ticks) no
  // longer count. The largest value stays as it is, so everything before it stays stale.
  void resetDescriptorRouteInput(const ConnectedDevice& connection, HIDDeviceKey key, std::uint64_t after,
                                 bool confirmedAllUp);
  // A release of the sole single-slot hybrid report, proven by touch and usable to select it now
  // (the setup check also reads it to accept or keep its input check).
  std::optional<VerifiedHybridRelease> verifiedHybridRelease(HIDDeviceKey key) const;
  // Selects the hybrid report from its last verified release, unless one is active already
  // (capture acquired, output route changed, setup wizard finished).
  void scheduleVerifiedHybridInput(const ConnectedDevice& connection, HIDDeviceKey key);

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
  const std::optional<TouchCaptureSelection>& captureSelection() const { return captureSelection_; }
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
  std::optional<std::int32_t> managerOpenStatus() const { return managerOpenStatus_; }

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
  friend class DeviceModeTrials;
  friend class DeviceSetupCheck;
  struct Passkey {};

 public:
  // Through create() only.
  DeviceConnection(Passkey, std::shared_ptr<LearnedDeviceStore> learnedDeviceStore, bool captureAllowed,
                   std::shared_ptr<TouchSettings> collisionSettings, Ports ports);

 private:

  // Members only the device layer itself calls: the manager's setup and the install of a
  // completed descriptor comparison.
  // Creates, matches, schedules and opens the touchscreen manager. A failed open is logged and
  // retried.
  void setupHIDManager();
  // The compared route the descriptor comparison singles out, when everything allows installing
  // it now; null otherwise. `guided` must be true exactly for the setup wizard's target.
  std::shared_ptr<DescriptorInputRoute> selectCompletedDescriptorComparison(const InputStreamObservation& input,
                                                                            HIDDeviceKey deviceKey, bool guided,
                                                                            bool allowsUnboundPreview);
  // Closes the comparison on `route`'s report and makes it the connection's input.
  void installDescriptorComparison(const std::shared_ptr<DescriptorInputRoute>& route,
                                   const ConnectedDevice& connection, HIDDeviceKey key);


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

  // Connecting and disconnecting a captured touchscreen (DeviceConnectionConnect.cpp,
  // DeviceConnectionTeardown.cpp).
  // Builds everything a just-seized touchscreen's input needs, starts delivery and tells the
  // delegate. Called right after a successful exclusive open.
  void onDeviceConnected(const std::shared_ptr<HidDevice>& device, HIDDeviceKey key, bool requireFreshInput,
                         bool requireLift, const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor,
                         std::optional<HybridTouchObservation> passiveHybrid, bool passiveSwipe);
  // The steps of onDeviceConnected, in the order it runs them (DeviceConnectionConnect.cpp).
  struct Connecting;
  void connectIdentity(Connecting& c);
  void bindParserCallbacks(const std::shared_ptr<HIDReportParser>& parser, HIDDeviceKey key);
  void connectFacts(Connecting& c);
  void connectObservation(Connecting& c);
  void connectShadowComparisons(Connecting& c);
  void restorePreferredFraming(Connecting& c);
  void connectDescriptorRoute(Connecting& c);
  void connectRecord(Connecting& c);
  DiagnosticSnapshot connectSnapshot(Connecting& c);
  void connectHybridReports(Connecting& c, DiagnosticSnapshot& snapshot);
  void connectAnnounce(Connecting& c);
  // Dismantles the device's connection (if any), closes the device and tells the delegate.
  void onDeviceDisconnected(const std::shared_ptr<HidDevice>& device);

  // Input callbacks and ingress admission (DeviceConnectionInput.cpp, DeviceConnectionReports.cpp).
  // Registers both input callbacks on the connection's device and schedules it.
  void startTouchscreenInput(const ConnectedDevice& connection);
  // One element value of a captured touchscreen.
  void onInputValue(HIDDeviceKey deviceKey, const HidInputValue& value);
  // One timestamped input report. `report` is what the buffer holds (at most its capacity);
  // `length` is the report's true length, which may be larger.
  void onInputReport(HIDDeviceKey deviceKey, std::int32_t result, std::uint32_t reportID,
                     std::span<const std::uint8_t> report, std::int64_t length, std::uint64_t timestamp);
  // How one arrival would be admitted, for the ingress trace; changes nothing.
  std::string ingressDisposition(HIDDeviceKey deviceKey, std::uint64_t timestamp) const;
  // One trace line per kind and disposition, at most kIngressTraceLinesPerKey each.
  void traceIngress(std::string_view kind, std::string_view disposition);
  static constexpr std::int64_t kIngressTraceLinesPerKey = 24;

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
  // Parts of the report path. The hybrid step answers false when the report was the live hybrid
  // input and nothing else may see it.
  bool handleHybridReport(const std::shared_ptr<InputStreamObservation>& observation, std::int64_t capacity,
                          HIDDeviceKey deviceKey, const std::shared_ptr<DiscoveredTouchscreen>& record, bool succeeded,
                          std::uint32_t reportID, std::span<const std::uint8_t> report, std::int64_t length,
                          std::uint64_t timestamp);
  // A partial frame of the live hybrid input starts the check that it goes on in time.
  void watchHybridContinuation(const std::shared_ptr<InputStreamObservation>& observation, HIDDeviceKey deviceKey,
                               const DiscoveredTouchscreen& record, std::uint32_t reportID, std::uint8_t decoderID);
  // True when a raw touch sample took (or discarded itself over) the report.
  bool recordRawSampleReport(HIDDeviceKey deviceKey, const Uuid& generation, bool succeeded, std::uint32_t reportID,
                             std::span<const std::uint8_t> report, std::int64_t length, std::int64_t capacity,
                             std::uint64_t timestamp);
  // A report of one of the descriptor route's idle alternatives: one that carries touch ends the capture.
  void checkDescriptorAlternative(const std::shared_ptr<InputStreamObservation>& observation,
                                  const std::shared_ptr<DescriptorInputRoute>& route,
                                  const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey deviceKey,
                                  bool succeeded, std::uint32_t reportID, std::span<const std::uint8_t> report,
                                  std::int64_t length, std::int64_t capacity, std::uint64_t timestamp);
  void observeWCHReport(const std::shared_ptr<InputStreamObservation>& observation, HIDDeviceKey deviceKey,
                        std::uint32_t reportID, std::span<const std::uint8_t> report, std::int64_t length,
                        std::int64_t capacity);
  void observeDescriptorComparison(const std::shared_ptr<InputStreamObservation>& observation, std::int64_t capacity,
                                   HIDDeviceKey deviceKey, bool succeeded, std::uint32_t reportID,
                                   std::span<const std::uint8_t> report, std::int64_t length, std::uint64_t timestamp);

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
  // Descriptor routes and hybrid input (DeviceConnectionDescriptorRoute.cpp,
  // DeviceConnectionHybridInput.cpp).
  // One report of the route's report ID; `points` is none when it failed or did not decode.
  void observeDescriptorInput(const std::shared_ptr<DescriptorInputRoute>& route, std::optional<TouchFrame> points,
                              std::uint64_t timestamp, HIDDeviceKey key, const ConnectedDevice& connection);
  // The comparison window's deadline passed.
  void completeDescriptorComparison(const ConnectedDevice& connection, HIDDeviceKey key);
  // The observed hybrid report `reportID` completed a release at `after` (host ticks).
  void scheduleHybridInputSelection(const ConnectedDevice& connection, HIDDeviceKey key, std::uint32_t reportID,
                                    std::uint64_t after);
  // The active hybrid input broke: output stops and the capture ends, once per attachment.
  void failHybridInput(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                       const std::shared_ptr<InputStreamObservation>& input, std::uint8_t reportID,
                       DescriptorConflict reason);
  // Companion mouse endpoints (DeviceConnectionWCHMouse.cpp).
  void setupWCHMouseManager();
  void pairWCHMouseEndpoints(bool retryDeniedOnly);
  void closeWCHMouse(const std::shared_ptr<WCHMouseEndpoint>& endpoint, bool notify);
  // Teardown of the layer: closes every endpoint without telling anybody.
  void closeWCHMouseEndpointsForTeardown();
  // The deferred steps behind the schedulers above; each first checks that what it was armed for
  // (route, observation, epoch) is still current.
  void runAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                       bool silentOnly, const Uuid& observationGeneration, const Uuid& epoch);
  void expireDescriptorRecovery(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                const Uuid& epoch);
  void postHybridSelection(const std::shared_ptr<InputStreamObservation>& input, HIDDeviceKey key,
                           std::uint32_t reportID, std::uint64_t after);
  void runHybridSelection(const std::shared_ptr<InputStreamObservation>& input, HIDDeviceKey key, const Uuid& epoch,
                          std::uint32_t reportID, std::uint64_t after);
  // Makes the observed hybrid report `reportID` the connection's input from its release at `after`
  // (host ticks), with the evidence it holds now. True when that evidence proved independent touch.
  bool switchToHybridInput(const std::shared_ptr<InputStreamObservation>& input, const ConnectedDevice& connection,
                           HIDDeviceKey key, std::uint32_t reportID, std::uint64_t after);
  // The key is the setup check's target in the activation runtime, however many connections
  // there are (the runtime drops the target when a second one is admitted).
  bool isSetupCheckTarget(HIDDeviceKey key) const;
  std::optional<std::vector<CompatibilityHint::Display>> catalogDisplayHintsOf(HIDDeviceKey key) const;
  // The aggregate connection mode is diagnostics: input is counted, nothing is selected or delivered.
  bool inDiagnosticsMode() const;
  std::shared_ptr<DiscoveredTouchscreen> attachment(HIDDeviceKey key) const;
  // The table entry of `key` while it still holds `input`; null once it is gone or replaced.
  const ConnectedDevice* connectionHolding(HIDDeviceKey key, const InputStreamObservation* input) const;

  // Descriptor routes, hybrid input and companion endpoints: the members only they call.
  // Arms one deferred selection check: the silent-only one 0.05 s ahead, the other 8 s ahead.
  void scheduleAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                            const ConnectedDevice& connection, bool silentOnly);
  // The companion manager's matching and removal callbacks.
  void wchMouseMatched(const std::shared_ptr<HidDevice>& device);
  void wchMouseRemoved(const std::shared_ptr<HidDevice>& device);
  // The input report callback of a paired endpoint.
  void wchMouseReport(HIDDeviceKey endpointKey, const HidInputReport& report);

  // Passive listener (DeviceConnectionPassiveListener.cpp, DeviceConnectionPassiveInput.cpp).
  void startPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, bool forCaptureSelection);
  void stopPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  void observePassiveTouch(HIDDeviceKey key, const HidInputValue& value);
  void observePassiveDescriptorReport(HIDDeviceKey sender, const HidInputReport& report);
  void completePassiveTouch(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, std::uint64_t since,
                            const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor);
  void handOverPassiveTouch(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, std::uint64_t since,
                            const Uuid& selectionGeneration,
                            const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor);
  void retryPassiveModeReadback(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key);
  bool resumeDiscoveryAfterVerifiedMode(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);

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
  bool traceInputIngress_ = false;
  std::map<std::string, std::int64_t> ingressSamples_;
  std::shared_ptr<HidManager> manager_;
  std::shared_ptr<LearnedDeviceStore> learnedDeviceStore_;
  std::unique_ptr<ModeVerificationStore> modeVerification_;
  std::unique_ptr<ModeWriteJournal> modeWriteJournal_;
  std::unique_ptr<CompatibilityCatalogRefresh> compatibilityRefresh_;
  // Ordered by device key, which is the order devices were first seen in.
  std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>> discoveredTouchscreens_;
  std::shared_ptr<TouchSettings> collisionSettings_;
  std::map<HIDDeviceKey, ConnectedDevice> connectedDevices_;
  // Shared so that its timers can hold it weakly and tell whether it is still the running one.
  std::shared_ptr<ActiveRawSample> rawSample_;
  bool captureAllowed_ = false;
  std::optional<std::set<DeviceConnectionToken>> availableOutputTokens_;
  std::set<DisplayIdentity> visibleDisplays_;
  std::optional<TouchCaptureSelection> captureSelection_;
  Uuid captureSelectionGeneration_ = Uuid::random();
  std::optional<std::int32_t> managerOpenStatus_;
  CaptureRetryBudget managerRetryBudget_;
  std::shared_ptr<WorkItem> managerRetryWork_;
  CaptureRetryBudget deviceRetryBudget_;
  std::shared_ptr<HidManager> wchMouseManager_;
  std::optional<std::int32_t> wchMouseManagerOpenStatus_;
  std::map<HIDDeviceKey, std::shared_ptr<WCHMouseEndpoint>> wchMouseEndpoints_;
  DeviceConnectionTokenAllocator tokenAllocator_;
  std::shared_ptr<Runtime> runtime_;
  std::weak_ptr<DeviceConnectionDelegate> delegate_;
  // Set first thing in the destructor: what runs from there must not reach for the layer's own
  // shared pointer nor tell the delegate.
  bool tearingDown_ = false;
  // The setup check's side of the layer; created with the layer, holds it by reference.
  std::unique_ptr<DeviceSetupCheck> setupCheck_;
  // The Device Mode trials; created with the layer, hold it by reference.
  std::unique_ptr<DeviceModeTrials> modeTrials_;
  // The report descriptor digest of the WCH raw format; tests give their own descriptor's.
  std::string wchDescriptorDigest_{WCHRawTouchReport::kDescriptorDigest};
  // Active contacts of the frame being delivered; reused so a frame allocates nothing once warm.
  std::vector<TouchPoint> activeScratch_;
};

}  // namespace orvelo
