// The device layer object: construction, the touchscreen manager with its matching and removal
// callbacks, the small queries and the compatibility-catalog refresh.

#include <algorithm>
#include <cstdlib>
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
#include "connection/USBHIDRegistry.h"
#include "decoding/HidUsages.h"
#include "ports/HidReadHealth.h"
#include "routing/InstanceKeyDerivation.h"

namespace orvelo {

// Builds ports from the given HID system, main queue, registry and HTTP client. It adds the shared
// system clock, a dedicated serial queue for catalog downloads, an environment lookup backed by
// getenv, and the main AppInfo.
DeviceConnection::Ports DeviceConnection::Ports::system(std::shared_ptr<HidSystem> hid,
                                                        std::shared_ptr<MainQueue> mainQueue,
                                                        std::shared_ptr<const UsbRegistryTree> registry,
                                                        std::shared_ptr<HttpClient> http) {
  Ports ports;
  ports.hid = std::move(hid);
  ports.mainQueue = std::move(mainQueue);
  ports.clock = SystemClock::shared();
  ports.registry = std::move(registry);
  ports.http = std::move(http);
  ports.downloadQueue = std::make_shared<ThreadSerialQueue>("com.orvelo.catalog-download");
  // The getenv result is copied into a std::string at once. An unset variable gives nullopt, while
  // a variable set to empty text gives an empty string.
  ports.environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  // The no-op deleter makes this shared_ptr point at the main AppInfo without owning it, so
  // releasing the ports never deletes that object.
  ports.appInfo = std::shared_ptr<const AppInfo>(&AppInfo::main(), [](const AppInfo*) {});
  return ports;
}

// Hardware is started only after make_shared returns. `setupHIDManager` takes `weak_from_this`,
// which stays empty until a shared_ptr owns the object, so it cannot run inside the constructor.
std::shared_ptr<DeviceConnection> DeviceConnection::create(std::shared_ptr<LearnedDeviceStore> learnedDeviceStore,
                                                           bool startHardware, bool captureAllowed,
                                                           std::shared_ptr<TouchSettings> collisionSettings,
                                                           Ports ports) {
  auto layer = std::make_shared<DeviceConnection>(Passkey{}, std::move(learnedDeviceStore), captureAllowed,
                                                  std::move(collisionSettings), std::move(ports));
  // With startHardware false, no manager is created and the companion mice are not set up. The
  // queries still answer, from empty state.
  if (startHardware) {
    layer->setupHIDManager();
    layer->companionMice_->setUp();
  }
  return layer;
}

// Every helper receives a reference to this layer. `capturedInput_` reads `ports_.environment`, so
// it relies on `ports_` being declared, and therefore initialised, before it. Input ingress
// tracing is on only when the variable's value is exactly "1".
DeviceConnection::DeviceConnection(Passkey, std::shared_ptr<LearnedDeviceStore> learnedDeviceStore, bool captureAllowed,
                                   std::shared_ptr<TouchSettings> collisionSettings, Ports ports)
    : ports_(std::move(ports)),
      state_(std::make_unique<DeviceConnectionState>()),
      setupCheck_(std::make_unique<DeviceSetupCheck>(*this)),
      modeTrials_(std::make_unique<DeviceModeTrials>(*this)),
      companionMice_(std::make_unique<DeviceCompanionMice>(*this)),
      passiveListener_(std::make_unique<DevicePassiveListener>(*this)),
      inputRoutes_(std::make_unique<DeviceInputRoutes>(*this)),
      capturedInput_(std::make_unique<DeviceCapturedInput>(
          *this, ports_.environment && ports_.environment(kTraceInputIngressVariable) == "1")),
      connecting_(std::make_unique<DeviceConnecting>(*this)) {
  state_->learnedDeviceStore = std::move(learnedDeviceStore);
  state_->collisionSettings = std::move(collisionSettings);
  state_->captureAllowed = captureAllowed;
  // Hand-built ports may lack appInfo. This falls back to the same non-owning main AppInfo as
  // `Ports::system`, because the standard updater below and `modeVerification` dereference it.
  if (!ports_.appInfo) ports_.appInfo = std::shared_ptr<const AppInfo>(&AppInfo::main(), [](const AppInfo*) {});
  // An updater supplied in the ports takes precedence. Otherwise the standard one stores under the
  // learned-device store's directory, which requires `learnedDeviceStore` to be non-null.
  auto makeUpdater = ports_.catalogUpdater;
  if (!makeUpdater) {
    makeUpdater = CompatibilityCatalogRefresh::standardUpdater(state_->learnedDeviceStore->storageDirectory(),
                                                               ports_.http, *ports_.appInfo);
  }
  state_->compatibilityRefresh = std::make_unique<CompatibilityCatalogRefresh>(
      std::move(makeUpdater), *ports_.mainQueue, ports_.downloadQueue, ports_.clock);
}

// If there is no HID system, or it yields no manager, the layer runs without a manager and
// `managerOpenStatus` stays unset.
void DeviceConnection::setupHIDManager() {
  state_->manager = ports_.hid ? ports_.hid->makeManager() : nullptr;
  if (!state_->manager) return;
  // Matching is limited to the digitizer touch-screen usage pair, so only such devices reach the
  // callbacks below.
  state_->manager->setMatching(HidMatching{.usagePairs = {{hid::kPageDigitizer, hid::kUsageTouchScreen}}});
  // Both callbacks capture a weak pointer, so the manager does not keep the layer alive, and
  // events arriving after the layer is gone are dropped.
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  state_->manager->setMatchingCallback([weak](const std::shared_ptr<HidDevice>& device) {
    if (auto layer = weak.lock()) layer->touchscreenMatched(device);
  });
  state_->manager->setRemovalCallback([weak](const std::shared_ptr<HidDevice>& device) {
    if (auto layer = weak.lock()) layer->touchscreenRemoved(device);
  });
  // A non-zero status is recorded before the retry is scheduled. This recorded status is what the
  // permission queries compare against `notPermitted`.
  const auto status = statusCode(state_->manager->open());
  state_->managerOpenStatus = status;
  if (status != 0) {
    logger_.error("IOHIDManagerOpen failed: {} — {}", status, pub(ioReturnDescription(status)));
    scheduleManagerOpenRetry();
  }
}

// A derived key is used only when its tier names a single device instance. Otherwise the USB
// registry's serial number is tried, and its key is accepted only at the serialNumber tier.
// Without a registry or a serial, the result is nullopt.
std::optional<InstanceKey> DeviceConnection::modeUnitKey(const HidDevice& device, const RawDeviceIdentity& identity,
                                                         const InstanceProperties& properties) const {
  const auto derived = InstanceKeyDerivation::derive(identity, properties);
  if (derived && namesDeviceInstance(derived->tier)) return derived;
  if (!ports_.registry) return std::nullopt;
  const auto serial =
      USBHIDRegistry::serialNumber(*ports_.registry, device.registryEntry(), identity.vendorID, identity.productID);
  if (!serial) return std::nullopt;
  const auto fromSerial =
      InstanceKeyDerivation::derive(identity, InstanceProperties{{HIDInstanceProperty::serialNumber, *serial}});
  if (fromSerial && fromSerial->tier == InstanceKeyTier::serialNumber) return fromSerial;
  return std::nullopt;
}

// A second match for a key already discovered is ignored. Any capture selection in progress is
// finished before the new device is recorded.
void DeviceConnection::touchscreenMatched(const std::shared_ptr<HidDevice>& device) {
  if (!device) return;
  const auto key = device->key();
  if (state_->discoveredTouchscreens.contains(key)) return;
  finishCaptureSelection(std::nullopt);

  auto record = std::make_shared<DiscoveredTouchscreen>(device, ports_.clock->uptime());
  // Without vendor and product IDs, both identity keys stay unset and the mode-trial observations
  // below are skipped.
  if (const auto identity = rawDeviceIdentity(*device)) {
    const auto properties = hidInstanceProperties(*device);
    record->modePreferenceIdentity = InstanceKeyDerivation::derive(*identity, properties);
    record->modeUnitKey = modeUnitKey(*device, *identity, properties);
  }

  if (record->modePreferenceIdentity) {
    // `known` becomes true if any already discovered touchscreen shares the key. The scan runs
    // before this record is inserted, so it never matches itself. For example, a second identical
    // panel reports known=true.
    bool known = false;
    for (const auto& [otherKey, other] : state_->discoveredTouchscreens) {
      known = known || other->modePreferenceIdentity == record->modePreferenceIdentity;
    }
    modeTrials_->observeModeIdentity(*record->modePreferenceIdentity, known);
  }
  if (record->modeUnitKey) {
    bool known = false;
    for (const auto& [otherKey, other] : state_->discoveredTouchscreens) {
      known = known || other->modeUnitKey == record->modeUnitKey;
    }
    modeTrials_->observeModeIdentity(*record->modeUnitKey, known);
  }
  // This runs before insertion, so its scan covers only the other touchscreens.
  forgetAmbiguousPendingObservations(*record);

  state_->discoveredTouchscreens.emplace(key, record);
  // Its status row tells while its reads are stopped and being restarted.
  if (auto* health = dynamic_cast<HidReadHealth*>(device.get())) {
    health->setReadFailureObserver([weak = weak_from_this()] {
      if (const auto layer = weak.lock()) layer->notifyCaptureStateDidChange();
    });
  }
  // The touchscreen is prepared only after it is listed as discovered.
  prepareTouchscreen(record);
  notifyCaptureStateDidChange();
}

// Unknown devices are ignored. The record is erased before the teardown, so while that runs the
// layer no longer lists it as discovered.
void DeviceConnection::touchscreenRemoved(const std::shared_ptr<HidDevice>& device) {
  if (!device) return;
  const auto found = state_->discoveredTouchscreens.find(device->key());
  if (found == state_->discoveredTouchscreens.end()) return;
  // Kept alive through the teardown below, which may call out to the delegate.
  const auto record = found->second;
  state_->discoveredTouchscreens.erase(found);
  // Clearing the observer stops a late read failure from this device reaching the layer.
  if (auto* health = dynamic_cast<HidReadHealth*>(device.get())) health->setReadFailureObserver({});

  // The capture selection is finished only if the removed device was one of its candidates.
  if (state_->captureSelection && state_->captureSelection->candidates.contains(record->attachmentID)) {
    finishCaptureSelection(std::nullopt);
  }
  reportAttachmentRemoved(*record);
  passiveListener_->stop(record);
  releaseTouchscreen(record);
  notifyCaptureStateDidChange();
}

// Gives nullopt with no connections, the device's own name with exactly one, and a count
// otherwise, such as "3 touchscreens".
std::optional<std::string> DeviceConnection::displayName() const {
  if (state_->connectedDevices.empty()) return std::nullopt;
  if (state_->connectedDevices.size() == 1) return state_->connectedDevices.begin()->second.name;
  return std::to_string(state_->connectedDevices.size()) + " touchscreens";
}

// Applies only with exactly one connection. It gives nullopt if that connection's device pointer
// is null or the device lacks vendor or product IDs.
std::optional<RawDeviceIdentity> DeviceConnection::primaryDeviceID() const {
  if (state_->connectedDevices.size() != 1) return std::nullopt;
  const auto& device = state_->connectedDevices.begin()->second.device;
  return device ? rawDeviceIdentity(*device) : std::nullopt;
}

CompatibilityCatalogRefresh::Start DeviceConnection::refreshCompatibilityCatalog() {
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  // When the refresh calls back, every connected device's raw parser comparison is cleared,
  // provided the layer still exists.
  return state_->compatibilityRefresh->refresh([weak] {
    if (auto layer = weak.lock()) layer->dropRawParserComparisons();
  });
}

// Reads `state_->runtime` without creating it, so this is false until `runtime()` has been called.
bool DeviceConnection::primaryDeviceIsMultiTouch() const {
  return state_->runtime && state_->runtime->soleConfirmedFullDigitizer();
}

bool DeviceConnection::primaryDeviceIsSingleTouchFallback() const {
  if (state_->connectedDevices.size() != 1) return false;
  const auto& observation = state_->connectedDevices.begin()->second.inputObservation;
  // True only when the sole connection's companion mouse is paired, opened with status 0, and its
  // WCH source does not prefer the digitizer.
  return observation && observation->mousePaired() && observation->mouseOpenStatus() == 0 &&
         !observation->wchSource().prefersDigitizer();
}

DeviceConnection::Runtime& DeviceConnection::runtime() {
  // Created lazily by `modeTrials_` on the first call; later calls return the same runtime.
  if (!state_->runtime) state_->runtime = modeTrials_->makeRuntime();
  return *state_->runtime;
}

ModeVerificationStore& DeviceConnection::modeVerification() {
  // Created on the first call. A load problem is therefore logged once, at creation, and the store
  // keeps working from memory.
  if (!state_->modeVerification) {
    state_->modeVerification =
        std::make_unique<ModeVerificationStore>(state_->learnedDeviceStore->storageDirectory(),
                                                ModeVerificationStore::AttemptContext::current(*ports_.appInfo));
    // The store itself stays silent; the file it left alone is this layer's to report.
    if (const auto& problem = state_->modeVerification->loadProblem()) {
      logger_.error("Verified touch modes are kept in memory for this run, the file left as it is: {}", pub(*problem));
    }
  }
  return *state_->modeVerification;
}

ModeWriteJournal& DeviceConnection::modeWriteJournal() {
  // Created on the first call, in the learned-device store's directory.
  if (!state_->modeWriteJournal)
    state_->modeWriteJournal = std::make_unique<ModeWriteJournal>(state_->learnedDeviceStore->storageDirectory());
  return *state_->modeWriteJournal;
}

void DeviceConnection::forgetAmbiguousPendingObservations(const DiscoveredTouchscreen& record) {
  std::vector<InstanceKey> ambiguous;
  // Collects whichever of the record's unit key and preference identity `modeTrials_` reports as
  // ambiguous. If neither is ambiguous, nothing is discarded.
  for (const auto& key : {record.modeUnitKey, record.modePreferenceIdentity}) {
    if (key && modeTrials_->isAmbiguous(*key)) ambiguous.push_back(*key);
  }
  if (ambiguous.empty()) return;
  auto inAmbiguous = [&](const std::optional<InstanceKey>& key) {
    return key && std::find(ambiguous.begin(), ambiguous.end(), *key) != ambiguous.end();
  };
  // For every discovered touchscreen with a verification key whose unit key or preference identity
  // is among the ambiguous keys, that touchscreen's pending verification is discarded.
  for (const auto& [key, other] : state_->discoveredTouchscreens) {
    if (!other->modeVerificationKey) continue;
    if (inAmbiguous(other->modeUnitKey) || inAmbiguous(other->modePreferenceIdentity)) {
      modeVerification().discardPending(*other->modeVerificationKey);
    }
  }
}

void DeviceConnection::reportAttachmentRemoved(const DiscoveredTouchscreen& record) {
  // Only records with a mode attachment are reported, stamped with the current uptime.
  if (record.modeAttachment) modeVerification().markRemoved(*record.modeAttachment, ports_.clock->uptime());
}

void DeviceConnection::dropRawParserComparisons() {
  for (const auto& [key, connection] : state_->connectedDevices) {
    if (connection.inputObservation) connection.inputObservation->setRawParserComparison(nullptr);
  }
}

void DeviceConnection::notifyCaptureStateDidChange() {
  // The delegate is held weakly; if it is gone, no notice is sent.
  if (auto delegate = state_->delegate.lock()) delegate->deviceConnectionCaptureStateDidChange(*this);
}

DeviceModePlanning DeviceConnection::planDeviceModes(
    const std::shared_ptr<DiscoveredTouchscreen>& record, HidDevice& device,
    const std::optional<std::string>& descriptorHash,
    const std::optional<std::vector<HIDFeatureLayout::Report>>& featureLayouts,
    std::span<const FeatureReportProbe::ReportInfo> featureReports, const std::optional<ActivationCandidate>& exactCandidate,
    const std::optional<ActivationCandidate>& legacyCandidate, const std::optional<TouchscreenFingerprint>& fingerprint,
    const std::optional<DeviceProfileV2>& profile) {
  return modeTrials_->planDeviceModes(record, device, descriptorHash, featureLayouts, featureReports, exactCandidate,
                                      legacyCandidate, fingerprint, profile);
}

void DeviceConnection::setDelegate(std::weak_ptr<DeviceConnectionDelegate> delegate) {
  state_->delegate = std::move(delegate);
}

std::shared_ptr<DeviceConnectionDelegate> DeviceConnection::delegate() const { return state_->delegate.lock(); }

std::int64_t DeviceConnection::connectedDeviceCount() const {
  // The map size is cast to a signed 64-bit count.
  return static_cast<std::int64_t>(state_->connectedDevices.size());
}

bool DeviceConnection::hasDetectedTouchscreen() const { return !state_->discoveredTouchscreens.empty(); }

bool DeviceConnection::isConnected(HIDDeviceKey key) const { return state_->connectedDevices.contains(key); }

std::optional<DeviceConnection::SoleConnection> DeviceConnection::soleConnection() const {
  const auto& connections = state_->connectedDevices;
  if (connections.size() != 1) return std::nullopt;
  // The pointer refers into `connectedDevices` and is valid only while that entry stays in the
  // map.
  return SoleConnection{connections.begin()->first, &connections.begin()->second};
}

bool DeviceConnection::isDiscovered(HIDDeviceKey key) const { return state_->discoveredTouchscreens.contains(key); }

const std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>>& DeviceConnection::discoveredTouchscreens() const {
  return state_->discoveredTouchscreens;
}

bool DeviceConnection::captureAllowed() const { return state_->captureAllowed; }

const std::optional<TouchCaptureSelection>& DeviceConnection::captureSelection() const {
  return state_->captureSelection;
}

std::optional<std::int32_t> DeviceConnection::managerOpenStatus() const { return state_->managerOpenStatus; }

const DisplayModelCatalog* DeviceConnection::soleConnectionDisplayModelCatalog() const {
  // Gives null unless there is exactly one connection and it has a catalog. The pointer refers
  // into that connection's entry.
  if (state_->connectedDevices.size() != 1) return nullptr;
  const auto& catalog = state_->connectedDevices.begin()->second.displayModelCatalog;
  return catalog ? &*catalog : nullptr;
}

}  // namespace orvelo
