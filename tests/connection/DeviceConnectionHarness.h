/*
 * Gives tests direct access to a DeviceConnection's internals and supplies the fakes a layer runs
 * on. DeviceConnectionTestAccess has only static functions that read or write the layer's state_
 * tables, or call into its helper objects (connecting, captured input, mode trials, setup check,
 * input routes, passive listener, companion mice). The testsupport part adds HID doubles that keep
 * their callbacks, delegates that ignore or count callbacks, and DeviceConnectionHarness. The
 * harness bundles its fakes into Ports and creates layers from them. Many forwarders look the key
 * up with map::at, so the device must already be connected or discovered, or they throw
 * std::out_of_range.
 */
#pragma once
// A device layer on test ports: a HID system whose manager the test drives by hand (matching and
// removal called directly, so a repeated match can be sent), a USB tree, a scripted catalog
// download and virtual time. DeviceConnectionTestAccess is the one way tests reach the layer's
// tables.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceCapturedInput.h"
#include "connection/DeviceCompanionMice.h"
#include "connection/DeviceConnecting.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DevicePassiveListener.h"
#include "connection/DeviceSetupCheck.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "platform/sim/SimHidDevice.h"
#include "platform/sim/SimUsbRegistryTree.h"
#include "settings/TouchSettings.h"
#include "support/ScriptedHttpClient.h"
#include "support/TemporaryFolder.h"

namespace orvelo {

// Lookups that use find return null for an unknown key, while those that use at throw, so callers
// must pick the one matching what they expect.
class DeviceConnectionTestAccess {
 public:
  static std::shared_ptr<DiscoveredTouchscreen> discovered(const DeviceConnection& layer, HIDDeviceKey key) {
    // Returns the record the layer holds, so changes a test makes through it are seen by the
    // layer.
    const auto found = layer.state_->discoveredTouchscreens.find(key);
    return found == layer.state_->discoveredTouchscreens.end() ? nullptr : found->second;
  }
  static std::size_t discoveredCount(const DeviceConnection& layer) {
    return layer.state_->discoveredTouchscreens.size();
  }
  static void addConnection(DeviceConnection& layer, HIDDeviceKey key, ConnectedDevice connection) {
    // Replaces any connection already stored under the key instead of failing.
    layer.state_->connectedDevices.insert_or_assign(key, std::move(connection));
  }
  static const std::unordered_set<InstanceKey>& ambiguousModeUnits(const DeviceConnection& layer) {
    // A reference into the mode-trial object's live set, valid only as long as the layer is.
    return layer.modeTrials_->ambiguousModeUnits_;
  }
  static std::optional<std::int32_t> managerOpenStatus(const DeviceConnection& layer) {
    return layer.state_->managerOpenStatus;
  }

  // Connecting, input and teardown.
  static void connect(DeviceConnection& layer, const std::shared_ptr<HidDevice>& device, bool requireFreshInput = false,
                      bool requireLift = false,
                      const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor = std::nullopt,
                      std::optional<HybridTouchObservation> passiveHybrid = std::nullopt, bool passiveSwipe = false) {
    // Always uses the device's own key; the passive-descriptor, hybrid and swipe arguments default
    // to nothing.
    layer.connecting_->connect(device, device->key(), requireFreshInput, requireLift, verifiedPassiveDescriptor,
                               std::move(passiveHybrid), passiveSwipe);
  }
  static void disconnect(DeviceConnection& layer, const std::shared_ptr<HidDevice>& device) {
    // Goes through the same handler a removal would use.
    layer.onDeviceDisconnected(device);
  }
  // The layer ends a capture on its own, putting back a Device Mode it wrote; the attachment stays.
  static void expireCapture(DeviceConnection& layer, HIDDeviceKey key, CaptureReleaseReason reason) {
    // Throws if the key has no discovered record; the final argument is always false.
    layer.expireCapture(layer.state_->discoveredTouchscreens.at(key), key, reason, false);
  }
  // The device profiles later connections plan their Device Modes from.
  static void setProfiles(DeviceConnection& layer, std::shared_ptr<const DeviceProfileStore> profiles) {
    // Replaces the pointer the layer holds.
    layer.ports_.profiles = std::move(profiles);
  }
  // Descriptor routes, hybrid input and companion mouse endpoints.
  static void addAttachment(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record) {
    // Keyed by the record's device key, so a second record for the same device replaces the first.
    layer.state_->discoveredTouchscreens.insert_or_assign(record->device->key(), record);
  }
  static const ConnectedDevice* connection(const DeviceConnection& layer, HIDDeviceKey key) {
    const auto found = layer.state_->connectedDevices.find(key);
    return found == layer.state_->connectedDevices.end() ? nullptr : &found->second;
  }
  static std::shared_ptr<InputStreamObservation> observation(const DeviceConnection& layer, HIDDeviceKey key) {
    const auto* found = connection(layer, key);
    // Returns null both for an unknown key and for a connection that has no observation.
    return found ? found->inputObservation : nullptr;
  }
  static void replaceObservation(DeviceConnection& layer, HIDDeviceKey key,
                                 std::shared_ptr<InputStreamObservation> observation) {
    // Requires an existing connection; the old observation is released if nothing else holds it.
    layer.state_->connectedDevices.at(key).inputObservation = std::move(observation);
  }
  // Sets the value the token allocator hands out next, so a test can choose the tokens later
  // connections get.
  static void setNextToken(DeviceConnection& layer, std::uint64_t next) { layer.state_->tokenAllocator.next = next; }
  static void onInputReport(DeviceConnection& layer, HIDDeviceKey key, HidStatus result, std::uint32_t reportID,
                            std::span<const std::uint8_t> report, std::int64_t length, std::uint64_t timestamp) {
    // The HidStatus is converted to its raw code with statusCode before it reaches the
    // captured-input handler.
    layer.capturedInput_->onInputReport(key, statusCode(result), reportID, report, length, timestamp);
  }
  static void onInputValue(DeviceConnection& layer, HIDDeviceKey key, const HidInputValue& value) {
    layer.capturedInput_->onInputValue(key, value);
  }
  static void onTouchFrame(DeviceConnection& layer, const TouchFrame& points, HIDDeviceKey key,
                           ObservedFrameOrigins::Origin origin) {
    // Skips report parsing entirely; origin names the path the frame claims to come from, which
    // decides the log line and handling.
    layer.onTouchFrame(points, key, origin);
  }
  static void resetDeviceInput(DeviceConnection& layer, HIDDeviceKey key, bool requireNewLift = false) {
    // Only requireNewLift is exposed; the other two flags are always false. The key must be
    // connected.
    layer.resetDeviceInput(layer.state_->connectedDevices.at(key), key, false, requireNewLift, false);
  }
  static std::string ingressDisposition(const DeviceConnection& layer, HIDDeviceKey key, std::uint64_t timestamp) {
    return layer.capturedInput_->ingressDisposition(key, timestamp);
  }
  // Writes the stored flag directly rather than calling the layer's own setCaptureAllowed.
  static void setCaptureAllowed(DeviceConnection& layer, bool allowed) { layer.state_->captureAllowed = allowed; }
  static void setWCHDescriptorDigest(DeviceConnection& layer, std::string digest) {
    layer.state_->wchDescriptorDigest = std::move(digest);
  }
  static void setWizardMouseButton(DeviceConnection& layer, std::optional<WizardMouseContact> contact) {
    layer.setupCheck_->mouseButton_ = std::move(contact);
  }
  static const std::optional<WizardMouseContact>& wizardMouseButton(const DeviceConnection& layer) {
    return layer.setupCheck_->mouseButton_;
  }
  static void setRawSample(DeviceConnection& layer, std::unique_ptr<ActiveRawSample> sample) {
    // Takes ownership of the sample and replaces any sample already active.
    layer.state_->rawSample = std::move(sample);
  }

  // Mode history.
  static void reconcileInterruptedMode(DeviceConnection& layer, DiscoveredTouchscreen& record,
                                       const std::optional<std::string>& descriptorHash) {
    // This forwarder and the ones after it pass straight through to the mode-trial object, with no
    // lookup of their own.
    layer.modeTrials_->reconcileInterruptedMode(record, descriptorHash);
  }
  static std::optional<ModeWriteJournal::Unit> modeJournalUnit(const DeviceConnection& layer,
                                                               const DiscoveredTouchscreen& record,
                                                               const std::optional<std::string>& descriptorHash) {
    return layer.modeTrials_->modeJournalUnit(record, descriptorHash);
  }
  static std::optional<ModeWriteJournal::Attachment> modeJournalAttachment(
      const DeviceConnection& layer, const DiscoveredTouchscreen& record,
      const std::optional<std::string>& descriptorHash) {
    return layer.modeTrials_->modeJournalAttachment(record, descriptorHash);
  }
  static std::optional<ModeWriteJournal::USBAttachment> modeJournalUSBAttachment(
      const DeviceConnection& layer, const DiscoveredTouchscreen& record,
      const std::optional<std::string>& descriptorHash) {
    return layer.modeTrials_->modeJournalUSBAttachment(record, descriptorHash);
  }
  static std::optional<ActivationCandidate> legacyLearnedCandidate(const DeviceConnection& layer,
                                                                   const HidDevice& device) {
    return layer.modeTrials_->legacyLearnedCandidate(device);
  }
  static std::optional<ModeCandidateSequence::Scope> modeSequenceScope(const DeviceConnection& layer,
                                                                       const DiscoveredTouchscreen& record) {
    return layer.modeTrials_->modeSequenceScope(record);
  }
  static bool hasPriorScopedCandidateSuccess(const DeviceConnection& layer, const DiscoveredTouchscreen& record,
                                             const FeatureModePlan& plan) {
    return layer.modeTrials_->hasPriorScopedCandidateSuccess(record, plan);
  }
  static bool hasPriorScopedModeSuccess(const DeviceConnection& layer, const DiscoveredTouchscreen& record) {
    return layer.modeTrials_->hasPriorScopedModeSuccess(record);
  }
  static void selectModeCandidateKeys(DeviceConnection& layer, DiscoveredTouchscreen& record,
                                      const std::optional<FeatureModePlan>& plan) {
    layer.modeTrials_->selectModeCandidateKeys(record, plan);
  }
  static void clearAutomaticModeTrial(DeviceConnection& layer, DiscoveredTouchscreen& record) {
    layer.modeTrials_->clearAutomaticModeTrial(record);
  }
  static void recordModeTrial(DeviceConnection& layer, const AdaptationTrial& trial, DiscoveredTouchscreen& endpoint,
                              const ModeCandidateSequence::Attempt& attempt) {
    layer.modeTrials_->recordModeTrial(trial, endpoint, attempt);
  }
  static bool observeModeIdentity(DeviceConnection& layer, const std::optional<InstanceKey>& identity,
                                  bool alreadyDiscovered) {
    return layer.modeTrials_->observeModeIdentity(identity, alreadyDiscovered);
  }
  static void noteVerifiedMode(DeviceConnection& layer, DiscoveredTouchscreen& record, HIDDeviceKey key) {
    layer.modeTrials_->noteVerifiedMode(record, key);
  }

  // Device Mode write, restore and the automatic trial.
  static ActivationSendResult rawTransportWrite(DeviceConnection& layer, HIDDeviceKey key,
                                                std::span<const std::uint8_t> report) {
    return layer.modeTrials_->rawTransportWrite(key, report);
  }
  static ActivationSendResult rejectModeWrite(DeviceConnection& layer, HIDDeviceKey key, ModeWriteOutcome reason,
                                              HidStatus status) {
    return layer.modeTrials_->rejectModeWrite(key, reason, status);
  }
  static std::uint64_t postWriteInputBoundary(const DeviceConnection& layer) {
    return layer.modeTrials_->postWriteInputBoundary();
  }
  static bool restoreMode(DeviceConnection& layer, DiscoveredTouchscreen& record) {
    // restoreMode, finishInconclusiveMode and submitAutomaticMode all use the record's own device
    // key.
    return layer.modeTrials_->restoreMode(record, record.device->key());
  }
  static void finishInconclusiveMode(DeviceConnection& layer, DiscoveredTouchscreen& record) {
    layer.modeTrials_->finishInconclusiveMode(record, record.device->key());
  }
  static void submitAutomaticMode(DeviceConnection& layer, DiscoveredTouchscreen& record, bool confirmedAllUp) {
    layer.modeTrials_->submitAutomaticMode(record, record.device->key(), confirmedAllUp);
  }
  static bool observeAutomaticMode(DeviceConnection& layer, DiscoveredTouchscreen& record, const TouchFrame& points,
                                   double at) {
    const auto key = record.device->key();
    // Needs a connection for the record's key, since the trial reads that connection's state.
    return layer.modeTrials_->observeAutomaticMode(record, layer.state_->connectedDevices.at(key), key, points, at);
  }
  static void removeAttachment(DeviceConnection& layer, HIDDeviceKey key) {
    // Erases only the discovered record; a connection under the same key stays.
    layer.state_->discoveredTouchscreens.erase(key);
  }
  static void setWizardUnboundWriteTarget(DeviceConnection& layer, std::optional<HIDDeviceKey> key) {
    layer.setupCheck_->unboundWriteTarget_ = key;
  }
  static const std::optional<HIDDeviceKey>& wizardUnboundWriteTarget(const DeviceConnection& layer) {
    return layer.setupCheck_->unboundWriteTarget_;
  }
  static bool wizardModeSubmissionWasAttempted(const DeviceConnection& layer) {
    return layer.setupCheck_->modeSubmissionWasAttempted_;
  }

  // Capture and passive listening.
  static bool isConnected(const DeviceConnection& layer, HIDDeviceKey key) {
    return layer.state_->connectedDevices.contains(key);
  }
  static void setOutputRoutes(DeviceConnection& layer, std::optional<std::set<DeviceConnectionToken>> tokens) {
    // An empty set, as the frames test passes, leaves no output route; std::nullopt is a distinct
    // state from an empty set.
    layer.state_->availableOutputTokens = std::move(tokens);
  }
  static void setVisibleDisplays(DeviceConnection& layer, std::set<DisplayIdentity> displays) {
    layer.state_->visibleDisplays = std::move(displays);
  }
  static const std::optional<std::set<DeviceConnectionToken>>& outputRoutes(const DeviceConnection& layer) {
    return layer.state_->availableOutputTokens;
  }
  static const std::set<DisplayIdentity>& visibleDisplays(const DeviceConnection& layer) {
    return layer.state_->visibleDisplays;
  }
  static void prepare(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record) {
    layer.prepareTouchscreen(record);
  }
  static void refreshRoute(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record,
                           std::optional<bool> guided = std::nullopt) {
    layer.refreshCaptureRoute(record, record->device->key(), guided);
  }
  static void rearmLease(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record,
                         std::optional<double> before) {
    layer.rearmLeaseTimer(record, record->device->key(), before);
  }
  static void startListening(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record,
                             bool forCaptureSelection = false) {
    layer.passiveListener_->start(record, forCaptureSelection);
  }
  static void stopListening(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record) {
    layer.passiveListener_->stop(record);
  }
  static void passiveValue(DeviceConnection& layer, HIDDeviceKey key, const HidInputValue& value) {
    layer.passiveListener_->observeTouch(key, value);
  }
  static void passiveReport(DeviceConnection& layer, HIDDeviceKey key, const HidInputReport& report) {
    layer.passiveListener_->observeDescriptorReport(key, report);
  }
  static std::optional<TouchCaptureSelection>& captureSelection(DeviceConnection& layer) {
    return layer.state_->captureSelection;
  }
  static void newSelectionGeneration(DeviceConnection& layer) {
    // Replaces the generation with a fresh random Uuid.
    layer.state_->captureSelectionGeneration = Uuid::random();
  }

  // Erases only the connection; the discovered record, if any, stays.
  static void removeConnection(DeviceConnection& layer, HIDDeviceKey key) { layer.state_->connectedDevices.erase(key); }
  static ModeWriteJournal& modeWriteJournal(DeviceConnection& layer) { return layer.modeWriteJournal(); }
  static bool primaryDeviceIsMultiTouch(const DeviceConnection& layer) { return layer.primaryDeviceIsMultiTouch(); }
  static DiagnosticSnapshot buildSnapshot(const DeviceConnection& layer, const HidDevice& device, std::int64_t vid,
                                          std::int64_t pid, const std::string& displayName, std::int64_t maxX,
                                          std::int64_t maxY, bool hasCC, const TouchCapabilityDetector::Facts& facts,
                                          std::int64_t slotCount, const std::optional<std::string>& matchedProfileName,
                                          const std::string& detectorReason,
                                          const FeatureReportProbe::ProbeResult& featureReports, ConnectionMode mode,
                                          std::vector<std::string> activationLog) {
    return layer.buildSnapshot(device, vid, pid, displayName, maxX, maxY, hasCC, facts, slotCount, matchedProfileName,
                               detectorReason, featureReports, mode, std::move(activationLog));
  }
  // Forwards any argument list to planDeviceModes, keeping each argument's value category.
  template <class... Args>
  static DeviceModePlanning planDeviceModes(DeviceConnection& layer, Args&&... args) {
    return layer.planDeviceModes(std::forward<Args>(args)...);
  }
  // The descriptor routes and hybrid input of the layer.
  static DeviceInputRoutes& inputRoutes(DeviceConnection& layer) { return *layer.inputRoutes_; }
  static void observeDescriptorInput(DeviceConnection& layer, const std::shared_ptr<DescriptorInputRoute>& route,
                                     std::optional<TouchFrame> points, std::uint64_t timestamp, HIDDeviceKey key) {
    // The key must be connected, since the route needs that connection's state.
    layer.inputRoutes_->observeDescriptorInput(route, std::move(points), timestamp, key,
                                               layer.state_->connectedDevices.at(key));
  }
  static void completeDescriptorComparison(DeviceConnection& layer, HIDDeviceKey key) {
    layer.inputRoutes_->completeDescriptorComparison(layer.state_->connectedDevices.at(key), key);
  }
  static void scheduleHybridInputSelection(DeviceConnection& layer, HIDDeviceKey key, std::uint32_t reportID,
                                           std::uint64_t after) {
    layer.inputRoutes_->scheduleHybridInputSelection(layer.state_->connectedDevices.at(key), key, reportID, after);
  }
  static void failHybridInput(DeviceConnection& layer, HIDDeviceKey key, std::uint8_t reportID,
                              DescriptorConflict reason) {
    // Requires both a discovered record and a connection, and passes the connection's observation.
    layer.inputRoutes_->failHybridInput(layer.state_->discoveredTouchscreens.at(key), key,
                                        layer.state_->connectedDevices.at(key).inputObservation, reportID, reason);
  }
  static std::optional<VerifiedHybridRelease> verifiedHybridRelease(const DeviceConnection& layer, HIDDeviceKey key) {
    return layer.inputRoutes_->verifiedHybridRelease(key);
  }
  static void pairWCHMouseEndpoints(DeviceConnection& layer, bool retryDeniedOnly) {
    layer.companionMice_->pair(retryDeniedOnly);
  }
  static void wchMouseReport(DeviceConnection& layer, HIDDeviceKey endpointKey, const HidInputReport& report) {
    layer.companionMice_->onReport(endpointKey, report);
  }
  static std::shared_ptr<WCHMouseEndpoint> wchMouseEndpoint(const DeviceConnection& layer, HIDDeviceKey key) {
    // Null when no companion endpoint is stored under the key.
    const auto found = layer.companionMice_->endpoints_.find(key);
    return found == layer.companionMice_->endpoints_.end() ? nullptr : found->second;
  }
  static void addWCHMouseEndpoint(DeviceConnection& layer, const std::shared_ptr<WCHMouseEndpoint>& endpoint) {
    // Keyed by the endpoint's device key and replaces an existing entry.
    layer.companionMice_->endpoints_.insert_or_assign(endpoint->device->key(), endpoint);
  }
  static void setManagerOpenStatus(DeviceConnection& layer, std::optional<std::int32_t> status) {
    layer.state_->managerOpenStatus = status;
  }
  static std::optional<std::int32_t> wchMouseManagerOpenStatus(const DeviceConnection& layer) {
    return layer.companionMice_->managerOpenStatus_;
  }
  // The non-const overload returns a mutable pointer so tests can edit a connection in place.
  static ConnectedDevice* connection(DeviceConnection& layer, HIDDeviceKey key) {
    const auto found = layer.state_->connectedDevices.find(key);
    return found == layer.state_->connectedDevices.end() ? nullptr : &found->second;
  }
  static void scheduleTouchscreenRetry(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record,
                                       HidStatus status, bool exclusive) {
    // The retry is always marked as not explicitly requested.
    layer.scheduleTouchscreenRetry(record, statusCode(status), exclusive, /*explicitlyRequested=*/false);
  }
  static const CaptureRetryBudget& deviceRetryBudget(const DeviceConnection& layer) {
    return layer.state_->deviceRetryBudget;
  }
};

namespace testsupport {

// A manager that keeps its callbacks for the test to call.
class HandDrivenHidManager final : public HidManager {
 public:
  // The three setters only store what the layer hands in, so a test can call matched or removed
  // itself, even twice for the same device.
  void setMatching(HidMatching matching) override { this->matching = std::move(matching); }
  void setMatchingCallback(DeviceCallback callback) override { matched = std::move(callback); }
  void setRemovalCallback(DeviceCallback callback) override { removed = std::move(callback); }
  // Counts the opens and returns the result chosen when the manager was made.
  HidStatus open() override {
    ++opens;
    return openResult;
  }
  void close() override { ++closes; }

  HidMatching matching;
  DeviceCallback matched;
  DeviceCallback removed;
  HidStatus openResult = HidStatus::success;
  int opens = 0;
  int closes = 0;
};

class HandDrivenHidSystem final : public HidSystem {
 public:
  // Each manager copies nextOpenResult at creation, so changing that field affects only managers
  // made afterwards; managers keeps them alive in creation order.
  std::shared_ptr<HidManager> makeManager() override {
    auto manager = std::make_shared<HandDrivenHidManager>();
    manager->openResult = nextOpenResult;
    managers.push_back(manager);
    return manager;
  }
  // Access is always granted, so no test takes a denied-access path through this system.
  HidAccess checkAccess() const override { return HidAccess::granted; }

  HidStatus nextOpenResult = HidStatus::success;
  std::vector<std::shared_ptr<HandDrivenHidManager>> managers;
};

// Answers the five callbacks every delegate must implement by doing nothing; a test's delegate
// overrides only what it watches.
class QuietDelegate : public DeviceConnectionDelegate {
 public:
  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                  const std::optional<TouchscreenFingerprint>&) override {}
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                     std::optional<DeviceConnectionToken>) override {}
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override {}
  // Frames are dropped here; tests that count frames use a delegate that records them.
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame&, HIDDeviceKey) override {}
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}
};

// Counts the capture-state announcements; every other callback does nothing.
class CaptureStateCountingDelegate final : public QuietDelegate {
 public:
  // Lets a test compare the count before and after an action to see how many announcements it
  // caused.
  void deviceConnectionCaptureStateDidChange(DeviceConnection&) override { ++captureStateChanges; }
  int captureStateChanges = 0;
};

// Members are initialized in declaration order: the queue needs the clock, and the store needs the
// folder, queue and clock, so they must stay declared after them.
struct DeviceConnectionHarness {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<HandDrivenHidSystem> hid = std::make_shared<HandDrivenHidSystem>();
  std::shared_ptr<SimUsbRegistryTree> registry = std::make_shared<SimUsbRegistryTree>();
  std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<ManualSerialQueue> downloads = std::make_shared<ManualSerialQueue>();
  testing::TemporaryFolder folder;
  // The store lives in the temporary folder, so nothing learned carries over between harnesses.
  std::shared_ptr<LearnedDeviceStore> store = LearnedDeviceStore::open(folder.path(), mainQueue, clock);
  // std::less<> lets the lookup in ports() find a std::string_view key without building a string.
  std::map<std::string, std::string, std::less<>> environment;
  AppInfo::Values appInfo{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}};
  CompatibilityCatalogRefresh::UpdaterFactory catalogUpdater;
  // Null unless a test sets it; make passes it through as is.
  std::shared_ptr<TouchSettings> collisionSettings;
  // Mode history: no device profiles, and a fixed boot identifier, unless a test sets its own.
  std::shared_ptr<const DeviceProfileStore> profiles =
      std::make_shared<DeviceProfileStore>(folder.path() / "no-profiles", std::nullopt);
  // A test may replace this, for example with one returning std::nullopt, to model a missing boot
  // session.
  std::function<std::optional<Uuid>()> bootSession = [] { return Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"); };

  // When set, the layer discovers devices through this system instead of `hid` (a SimHidSystem
  // whose devices play their reports).
  std::shared_ptr<HidSystem> hidSystem;

  // Builds new Ports on every call. The environment lambda captures a copy of the map and appInfo
  // is wrapped anew, so edits made after make reach only layers made later.
  DeviceConnection::Ports ports() const {
    DeviceConnection::Ports p;
    // hidSystem wins when set; otherwise the hand-driven system is used.
    p.hid = hidSystem ? hidSystem : std::static_pointer_cast<HidSystem>(hid);
    p.mainQueue = mainQueue;
    p.clock = clock;
    p.registry = registry;
    p.http = http;
    p.downloadQueue = downloads;
    p.environment = [env = environment](std::string_view name) -> std::optional<std::string> {
      const auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    };
    p.appInfo = std::make_shared<AppInfo>(appInfo);
    p.catalogUpdater = catalogUpdater;
    p.profiles = profiles;
    p.bootSession = bootSession;
    return p;
  }

  // Each call creates a separate layer from the harness's current fields; several layers share the
  // same store, queue and clock.
  std::shared_ptr<DeviceConnection> make(bool startHardware = true, bool captureAllowed = true) const {
    return DeviceConnection::create(store, startHardware, captureAllowed, collisionSettings, ports());
  }

  // Returns the first manager made; at(0) throws until the system has made one.
  HandDrivenHidManager& touchscreenManager() const { return *hid->managers.at(0); }

  std::shared_ptr<SimHidDevice> device(SimHidDevice::Script script) const {
    // The device shares the harness's main queue and clock, so its reports arrive only when the
    // test runs that queue.
    return std::make_shared<SimHidDevice>(std::move(script), mainQueue, clock);
  }
};

}  // namespace testsupport
}  // namespace orvelo
