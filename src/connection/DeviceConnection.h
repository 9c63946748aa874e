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
// The static members read the facts the layer draws from a HID device before it decides
// anything: the identity pair and instance properties, the profile match context, the
// touchscreen fingerprint, the declared X and Y axes with Contact Count and Scan Time, the map
// from element cookies to contact slots, the descriptor facts for the capability verdict, and
// the element-to-field map that feeds a shadow framing comparison. Each reads only the device
// it is given. They tolerate a device that says too little or the wrong thing: a missing or
// mistyped property gives the absent value (none, false, empty), never an error, and walks up
// the element tree are bounded (64 ancestors, a visited set), so a malformed or cyclic tree
// cannot hang the main thread.
//
// The members are split across files by concern (DeviceConnection*.cpp); members that later
// work fills in answer neutrally from UnbuiltDeviceConnectionMembers.cpp, and the Device Mode
// members of activation from DeviceConnectionModePlaceholders.cpp. Main thread only.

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

#include "activation/ActivationRuntime.h"
#include "activation/FeatureReportProbe.h"
#include "activation/ModeVerificationStore.h"
#include "activation/ModeWriteJournal.h"
#include "connection/CaptureReleaseReason.h"
#include "connection/CaptureRetryBudget.h"
#include "connection/ConnectedDevice.h"
#include "activation/ConnectionMode.h"
#include "connection/DeviceConnectionDelegate.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/DeviceModePlanning.h"
#include "connection/DiscoveredTouchscreen.h"
#include "connection/TouchCapabilityDetector.h"
#include "connection/TouchCaptureSelection.h"
#include "connection/TouchConnectionStatus.h"
#include "connection/WCHMouseEndpoint.h"
#include "connection/WizardMouseContact.h"
#include "diagnostics/DiagnosticSnapshot.h"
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
#include "knowledge/CompatibilityCatalogRefresh.h"
#include "knowledge/DeviceProfileV2.h"
#include "knowledge/LearnedDeviceStore.h"
#include "ports/HidSystem.h"
#include "ports/HttpClient.h"
#include "ports/UsbRegistryTree.h"
#include "routing/DisplayIdentity.h"
#include "decoding/AxisRange.h"
#include "decoding/DeclaredTouchAxes.h"
#include "foundation/Logger.h"
#include "knowledge/DeviceProfileStore.h"
#include "observation/ParserComparison.h"
#include "ports/HIDElement.h"
#include "ports/HidDevice.h"
#include "routing/HIDInstanceNormalization.h"
#include "routing/InstanceKey.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

class DeviceElementLookup;
class DeviceConnectionTestAccess;
class TouchSettings;

class DeviceConnection final : public std::enable_shared_from_this<DeviceConnection> {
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

  // Creates, matches, schedules and opens the touchscreen manager. A failed open is logged and
  // retried.
  void setupHIDManager();

  std::int64_t connectedDeviceCount() const { return static_cast<std::int64_t>(connectedDevices_.size()); }
  bool hasDetectedTouchscreen() const { return !discoveredTouchscreens_.empty(); }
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
  ModeVerificationStore& modeVerification();
  ModeWriteJournal& modeWriteJournal();

  // Starts the one catalog refresh of the process (after launch); a refresh already running, or
  // a download that is not configured, starts nothing. After an installation every connection
  // drops its raw parser comparison, so that later connections compare under the new catalog.
  CompatibilityCatalogRefresh::Start refreshCompatibilityCatalog();

  // The text of a HID status for logs and user-visible status.
  static std::string ioReturnDescription(std::int32_t status);
  static std::string ioReturnDescription(HidStatus status) { return ioReturnDescription(statusCode(status)); }

  // The application's version for reports: "1.4 (27)", "?" for a missing part.
  static std::string appVersionString(const AppInfo& info = AppInfo::main());

  // The static part of an attachment's diagnostic record, read from the device and from what the
  // connecting code worked out. Evidence fields start empty. Never fails; nothing is logged.
  DiagnosticSnapshot buildSnapshot(const HidDevice& device, std::int64_t vid, std::int64_t pid,
                                   const std::string& displayName, std::int64_t maxX, std::int64_t maxY, bool hasCC,
                                   const TouchCapabilityDetector::Facts& facts, std::int64_t slotCount,
                                   const std::optional<std::string>& matchedProfileName,
                                   const std::string& detectorReason,
                                   std::span<const FeatureReportProbe::ReportInfo> featureReports, ConnectionMode mode,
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

  // Setup-wizard members the device layer's own code calls.
  // Ends a running guided check on the device side.
  void cancelWizardSession();
  // Exactly one connection exists, it has this key and it is the wizard's target.
  bool isWizardTarget(HIDDeviceKey key) const;
  // The input epoch of the wizard's target when it is the only connection.
  std::optional<Uuid> wizardInputEpoch() const;
  // Whether the wizard may check a Device Mode candidate before the display is confirmed.
  bool canCheckModeWithoutDisplay(HIDDeviceKey key, bool awaitingMouseRelease) const;

  // Diagnostics members.
  // The current diagnostic record of a connected device; none without a connection.
  std::optional<DiagnosticSnapshot> liveDiagnosticSnapshot(HIDDeviceKey key) const;
  // Ends the running raw sample (a given id must be its own) and tells its caller `status`.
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

  // Facts read from one device, before anything is decided about it.
  using InstanceProperties = std::map<HIDInstanceProperty, HIDPropertyValue>;
  // Element cookie -> contact slot.
  using ContactSlotMap = std::unordered_map<std::uint32_t, std::uint8_t>;
  // Element cookie -> the comparison field its values feed.
  using ComparisonFieldMap = std::unordered_map<std::uint32_t, ParserComparison::Field>;

  // Walks up the element tree stop after this many ancestors.
  static constexpr std::int64_t kMaxAncestors = 64;
  // Contact slots beyond this many finger collections are not mapped.
  static constexpr std::size_t kMaxContactSlots = 256;

  struct DeviceMetadata {
    DeclaredTouchAxes axes;
    bool hasContactCount = false;  // a Digitizer Contact Count element (0x0D/0x54)
    bool hasScanTime = false;      // a Digitizer Scan Time element (0x0D/0x56)
    friend bool operator==(const DeviceMetadata&, const DeviceMetadata&) = default;
  };

  struct AxisResolution {
    std::optional<AxisRange> range;  // only a valid range (minimum below maximum)
    bool conflict = false;           // the candidates disagreed, even when no range was kept
    friend bool operator==(const AxisResolution&, const AxisResolution&) = default;
  };

  // Vendor and product ID, when both "VendorID" and "ProductID" are integers. Not range-checked.
  static std::optional<RawDeviceIdentity> rawDeviceIdentity(const HidDevice& device);
  // "PhysicalDeviceUniqueID", "SerialNumber", "LocationID", "Transport": texts, data, and numbers
  // that are exact unsigned 64-bit values; anything else is left out.
  static InstanceProperties hidInstanceProperties(const HidDevice& device);
  // The controller sends the fixed WCH raw format (identity and report descriptor).
  static bool usesWCHRawReports(const HidDevice& device);
  // The descriptor's SHA-256 (lower-case hex) and the primary usage page and usage, each when
  // the device states it.
  static DeviceProfileStore::MatchContext profileMatchContext(const HidDevice& device);
  // The touchscreen as display routing knows it; none without a vendor and product ID in
  // 1...65535 or when the result would not be structurally valid.
  static std::optional<TouchscreenFingerprint> fingerprint(const HidDevice& device, std::optional<AxisRange> declaredX,
                                                           std::optional<AxisRange> declaredY, std::int64_t slotCount,
                                                           std::optional<std::string> descriptorHash);

  // Whether the nearest enclosing Digitizer collection with a usage is a Touch Screen or Finger
  // collection. `element` must be one of `elements`.
  static bool isInPreferredTouchScope(std::span<const HIDElement> elements, const HIDElement& element);
  // The declared X and Y (resolved among all X and Y elements, preferring those in the touch
  // scope) and whether Contact Count and Scan Time are declared.
  static DeviceMetadata readDeviceMetadata(const HidDevice& device);
  // One range from the candidates by the widest-span policy; a disagreement is logged once at
  // info level with `axis` ("X" or "Y") and the chosen range.
  static AxisResolution resolveAxis(std::span<const AxisRange::Candidate> candidates, std::string_view axis);
  // Input elements of the first 256 input finger collections, by cookie, to the collection's
  // position (its contact slot).
  static ContactSlotMap buildContactSlotMap(const HidDevice& device);
  // Finger collections and the touch usages that the capability verdict reads.
  static TouchCapabilityDetector::Facts descriptorFacts(const HidDevice& device, bool hasContactCount);

  // The cookie -> field map that feeds a framing comparison: X, Y and Tip Switch of every slot in
  // `slots`, Scan Time and Contact Count, each exactly once, all in the touch scope and on one
  // report, with the given ranges (and 0...1 for tips), none relative or an array. Empty when
  // anything is missing, doubled or different, so no comparison can run.
  static ComparisonFieldMap parserComparisonFields(const HidDevice& device, const ContactSlotMap& slots, AxisRange rangeX,
                                                   AxisRange rangeY);

  // The layer's log category, "DeviceConnection".
  static const Logger& logger();

  // Captured input: frames, evidence notes and idle checks (DeviceConnectionFrames.cpp).
  // The input of an attachment has been proven and is at rest.
  struct VerifiedIdleInput {
    Uuid epoch;                      // the connection's current input epoch
    bool multitouch = false;         // independent contacts were proven
    bool usesHybridPreview = false;  // the only proof is a verified single-slot hybrid release
    friend bool operator==(const VerifiedIdleInput&, const VerifiedIdleInput&) = default;
  };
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

 private:
  friend class DeviceConnectionTestAccess;
  struct Passkey {};

 public:
  // Through create() only.
  DeviceConnection(Passkey, std::shared_ptr<LearnedDeviceStore> learnedDeviceStore, bool captureAllowed,
                   std::shared_ptr<TouchSettings> collisionSettings, Ports ports);

 private:

  static bool isInPreferredTouchScope(const DeviceElementLookup& lookup, const HIDElement& element);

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
  void publishRawSample(ActiveRawSample& sample);

  // Connecting and disconnecting a captured touchscreen (DeviceConnectionConnect.cpp,
  // DeviceConnectionTeardown.cpp).
  // Builds everything a just-seized touchscreen's input needs, starts delivery and tells the
  // delegate. Called right after a successful exclusive open.
  void onDeviceConnected(const std::shared_ptr<HidDevice>& device, HIDDeviceKey key, bool requireFreshInput,
                         bool requireLift, const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor,
                         std::optional<HybridTouchObservation> passiveHybrid, bool passiveSwipe);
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

  // Members of other work of this layer that connecting and input call
  // (UnbuiltDeviceConnectionMembers.cpp until that work lands).
  // Exclusive capture and expiry.
  void expireCapture(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                     CaptureReleaseReason reason, bool allowPassiveRecovery);
  // Applies the connection's display route to its lease, re-arms the lease timer and, with the
  // route present, schedules the verified hybrid input selection.
  void refreshCaptureRoute(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key);
  // Re-arms the lease timer after a lease change; `effectiveDeadlineBefore` is the lease's
  // effective deadline before the change.
  void rearmLeaseTimer(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                       std::optional<double> effectiveDeadlineBefore);
  // Descriptor routes and hybrid input.
  // A release of the sole single-slot hybrid report, proven by touch and usable to select it now.
  struct VerifiedHybridRelease {
    Uuid epoch;                   // the connection's input epoch
    std::uint32_t reportID = 0;   // the hybrid report
    std::uint64_t timestamp = 0;  // host ticks of the releasing report
    friend bool operator==(const VerifiedHybridRelease&, const VerifiedHybridRelease&) = default;
  };
  std::optional<VerifiedHybridRelease> verifiedHybridRelease(HIDDeviceKey key) const;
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
  // Companion mouse endpoints.
  void pairWCHMouseEndpoints(bool retryDeniedOnly);
  void closeWCHMouse(const std::shared_ptr<WCHMouseEndpoint>& endpoint, bool notify);
  // Teardown of the layer: closes every endpoint without telling anybody.
  void closeWCHMouseEndpointsForTeardown();

  // Capture requests, open retries (see the public members above).
  void beginCaptureSelection();
  bool canRetryCapture(const DiscoveredTouchscreen& touchscreen) const;
  void scheduleManagerOpenRetry();
  // What waited for a capture's display route when it returns.
  void resumeAfterRouteReturn(const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey key,
                              const ConnectedDevice& connection);
  void scheduleTouchscreenRetry(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, std::int32_t status,
                                bool exclusive, bool explicitlyRequested);

  // Members of later work of this layer (UnbuiltDeviceConnectionMembers.cpp).
  void setupWCHMouseManager();
  void prepareTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  void stopPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  void releaseTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  void closeEverything();
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> uncapturedEndpoints() const;
  void acquireTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, bool explicitlyRequested,
                          bool confirmedPassiveLift, bool selectedByTouch,
                          const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor);
  void startPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, bool forCaptureSelection);
  void retryPassiveModeReadback(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key);
  bool resumeDiscoveryAfterVerifiedMode(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  void scheduleAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                            const ConnectedDevice& connection, bool silentOnly);
  void scheduleVerifiedHybridInput(const ConnectedDevice& connection, HIDDeviceKey key);

  // Device Mode members of activation (DeviceConnectionModePlaceholders.cpp).
  std::shared_ptr<Runtime> makeRuntime();
  std::optional<ActivationCandidate> legacyLearnedCandidate(const HidDevice& device) const;
  void reconcileInterruptedMode(DiscoveredTouchscreen& record, const std::optional<std::string>& descriptorHash);
  bool restoreMode(DiscoveredTouchscreen& record, HIDDeviceKey key);
  void observeModeIdentity(const InstanceKey& identity, bool alreadyDiscovered);
  bool hasUniqueModeIdentity(const InstanceKey& identity) const;
  std::optional<ModeCandidateSequence::Scope> modeSequenceScope(const DiscoveredTouchscreen& record) const;
  bool hasPriorScopedModeSuccess(const DiscoveredTouchscreen& record) const;
  bool hasPriorScopedCandidateSuccess(const DiscoveredTouchscreen& record, const FeatureModePlan& plan) const;
  void submitAutomaticMode(DiscoveredTouchscreen& record, HIDDeviceKey key, bool confirmedAllUp);
  bool observeAutomaticMode(DiscoveredTouchscreen& record, const ConnectedDevice& connection, HIDDeviceKey key,
                            const TouchFrame& points, double at);
  void finishInconclusiveMode(DiscoveredTouchscreen& record, HIDDeviceKey key);
  void clearAutomaticModeTrial(DiscoveredTouchscreen& record);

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
  std::unordered_set<InstanceKey> ambiguousModeUnits_;
  std::map<HIDDeviceKey, ConnectedDevice> connectedDevices_;
  std::unique_ptr<ActiveRawSample> rawSample_;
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
  bool wizardModeSubmissionWasAttempted_ = false;
  std::optional<HIDDeviceKey> wizardUnboundWriteTarget_;
  std::optional<WizardMouseContact> wizardMouseButton_;
};

}  // namespace orvelo
