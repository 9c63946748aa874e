// The device layer object: construction, the touchscreen manager with its matching and removal
// callbacks, the small queries and the compatibility-catalog refresh.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"
#include "connection/USBHIDRegistry.h"
#include "decoding/HidUsages.h"
#include "ports/HidReadHealth.h"
#include "routing/InstanceKeyDerivation.h"

namespace orvelo {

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
  ports.environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  ports.appInfo = std::shared_ptr<const AppInfo>(&AppInfo::main(), [](const AppInfo*) {});
  return ports;
}

std::shared_ptr<DeviceConnection> DeviceConnection::create(std::shared_ptr<LearnedDeviceStore> learnedDeviceStore,
                                                           bool startHardware, bool captureAllowed,
                                                           std::shared_ptr<TouchSettings> collisionSettings,
                                                           Ports ports) {
  auto layer = std::make_shared<DeviceConnection>(Passkey{}, std::move(learnedDeviceStore), captureAllowed,
                                                  std::move(collisionSettings), std::move(ports));
  if (startHardware) {
    layer->setupHIDManager();
    layer->setupWCHMouseManager();
  }
  return layer;
}

DeviceConnection::DeviceConnection(Passkey, std::shared_ptr<LearnedDeviceStore> learnedDeviceStore, bool captureAllowed,
                                   std::shared_ptr<TouchSettings> collisionSettings, Ports ports)
    : ports_(std::move(ports)),
      learnedDeviceStore_(std::move(learnedDeviceStore)),
      collisionSettings_(std::move(collisionSettings)),
      captureAllowed_(captureAllowed),
      setupCheck_(std::make_unique<DeviceSetupCheck>(*this)),
      modeTrials_(std::make_unique<DeviceModeTrials>(*this)) {
  if (!ports_.appInfo) ports_.appInfo = std::shared_ptr<const AppInfo>(&AppInfo::main(), [](const AppInfo*) {});
  if (ports_.environment) traceInputIngress_ = ports_.environment(kTraceInputIngressVariable) == "1";
  auto makeUpdater = ports_.catalogUpdater;
  if (!makeUpdater) {
    makeUpdater = CompatibilityCatalogRefresh::standardUpdater(learnedDeviceStore_->storageDirectory(), ports_.http,
                                                               *ports_.appInfo);
  }
  compatibilityRefresh_ = std::make_unique<CompatibilityCatalogRefresh>(std::move(makeUpdater), *ports_.mainQueue,
                                                                        ports_.downloadQueue, ports_.clock);
}

void DeviceConnection::setupHIDManager() {
  manager_ = ports_.hid ? ports_.hid->makeManager() : nullptr;
  if (!manager_) return;
  manager_->setMatching(HidMatching{.usagePairs = {{hid::kPageDigitizer, hid::kUsageTouchScreen}}});
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  manager_->setMatchingCallback([weak](const std::shared_ptr<HidDevice>& device) {
    if (auto layer = weak.lock()) layer->touchscreenMatched(device);
  });
  manager_->setRemovalCallback([weak](const std::shared_ptr<HidDevice>& device) {
    if (auto layer = weak.lock()) layer->touchscreenRemoved(device);
  });
  const auto status = statusCode(manager_->open());
  managerOpenStatus_ = status;
  if (status != 0) {
    logger_.error("IOHIDManagerOpen failed: {} — {}", status, pub(ioReturnDescription(status)));
    scheduleManagerOpenRetry();
  }
}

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

void DeviceConnection::touchscreenMatched(const std::shared_ptr<HidDevice>& device) {
  if (!device) return;
  const auto key = device->key();
  if (discoveredTouchscreens_.contains(key)) return;
  finishCaptureSelection(std::nullopt);

  auto record = std::make_shared<DiscoveredTouchscreen>(device, ports_.clock->uptime());
  if (const auto identity = rawDeviceIdentity(*device)) {
    const auto properties = hidInstanceProperties(*device);
    record->modePreferenceIdentity = InstanceKeyDerivation::derive(*identity, properties);
    record->modeUnitKey = modeUnitKey(*device, *identity, properties);
  }

  if (record->modePreferenceIdentity) {
    bool known = false;
    for (const auto& [otherKey, other] : discoveredTouchscreens_) {
      known = known || other->modePreferenceIdentity == record->modePreferenceIdentity;
    }
    modeTrials_->observeModeIdentity(*record->modePreferenceIdentity, known);
  }
  if (record->modeUnitKey) {
    bool known = false;
    for (const auto& [otherKey, other] : discoveredTouchscreens_) {
      known = known || other->modeUnitKey == record->modeUnitKey;
    }
    modeTrials_->observeModeIdentity(*record->modeUnitKey, known);
  }
  forgetAmbiguousPendingObservations(*record);

  discoveredTouchscreens_.emplace(key, record);
  // Its status row tells while its reads are stopped and being restarted.
  if (auto* health = dynamic_cast<HidReadHealth*>(device.get())) {
    health->setReadFailureObserver([weak = weak_from_this()] {
      if (const auto layer = weak.lock()) layer->notifyCaptureStateDidChange();
    });
  }
  prepareTouchscreen(record);
  notifyCaptureStateDidChange();
}

void DeviceConnection::touchscreenRemoved(const std::shared_ptr<HidDevice>& device) {
  if (!device) return;
  const auto found = discoveredTouchscreens_.find(device->key());
  if (found == discoveredTouchscreens_.end()) return;
  // Kept alive through the teardown below, which may call out to the delegate.
  const auto record = found->second;
  discoveredTouchscreens_.erase(found);
  if (auto* health = dynamic_cast<HidReadHealth*>(device.get())) health->setReadFailureObserver({});

  if (captureSelection_ && captureSelection_->candidates.contains(record->attachmentID)) {
    finishCaptureSelection(std::nullopt);
  }
  reportAttachmentRemoved(*record);
  stopPassiveObservation(record);
  releaseTouchscreen(record);
  notifyCaptureStateDidChange();
}

std::optional<std::string> DeviceConnection::displayName() const {
  if (connectedDevices_.empty()) return std::nullopt;
  if (connectedDevices_.size() == 1) return connectedDevices_.begin()->second.name;
  return std::to_string(connectedDevices_.size()) + " touchscreens";
}

std::optional<RawDeviceIdentity> DeviceConnection::primaryDeviceID() const {
  if (connectedDevices_.size() != 1) return std::nullopt;
  const auto& device = connectedDevices_.begin()->second.device;
  return device ? rawDeviceIdentity(*device) : std::nullopt;
}

CompatibilityCatalogRefresh::Start DeviceConnection::refreshCompatibilityCatalog() {
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  return compatibilityRefresh_->refresh([weak] {
    if (auto layer = weak.lock()) layer->dropRawParserComparisons();
  });
}

bool DeviceConnection::primaryDeviceIsMultiTouch() const { return runtime_ && runtime_->soleConfirmedFullDigitizer(); }

bool DeviceConnection::primaryDeviceIsSingleTouchFallback() const {
  if (connectedDevices_.size() != 1) return false;
  const auto& observation = connectedDevices_.begin()->second.inputObservation;
  return observation && observation->mousePaired() && observation->mouseOpenStatus() == 0 &&
         !observation->wchSource().prefersDigitizer();
}

DeviceConnection::Runtime& DeviceConnection::runtime() {
  if (!runtime_) runtime_ = modeTrials_->makeRuntime();
  return *runtime_;
}

ModeVerificationStore& DeviceConnection::modeVerification() {
  if (!modeVerification_) {
    modeVerification_ = std::make_unique<ModeVerificationStore>(
        learnedDeviceStore_->storageDirectory(), ModeVerificationStore::AttemptContext::current(*ports_.appInfo));
  }
  return *modeVerification_;
}

ModeWriteJournal& DeviceConnection::modeWriteJournal() {
  if (!modeWriteJournal_) modeWriteJournal_ = std::make_unique<ModeWriteJournal>(learnedDeviceStore_->storageDirectory());
  return *modeWriteJournal_;
}

void DeviceConnection::forgetAmbiguousPendingObservations(const DiscoveredTouchscreen& record) {
  std::vector<InstanceKey> ambiguous;
  for (const auto& key : {record.modeUnitKey, record.modePreferenceIdentity}) {
    if (key && modeTrials_->isAmbiguous(*key)) ambiguous.push_back(*key);
  }
  if (ambiguous.empty()) return;
  auto inAmbiguous = [&](const std::optional<InstanceKey>& key) {
    return key && std::find(ambiguous.begin(), ambiguous.end(), *key) != ambiguous.end();
  };
  for (const auto& [key, other] : discoveredTouchscreens_) {
    if (!other->modeVerificationKey) continue;
    if (inAmbiguous(other->modeUnitKey) || inAmbiguous(other->modePreferenceIdentity)) {
      modeVerification().discardPending(*other->modeVerificationKey);
    }
  }
}

void DeviceConnection::reportAttachmentRemoved(const DiscoveredTouchscreen& record) {
  if (record.modeAttachment) modeVerification().markRemoved(*record.modeAttachment, ports_.clock->uptime());
}

void DeviceConnection::dropRawParserComparisons() {
  for (const auto& [key, connection] : connectedDevices_) {
    if (connection.inputObservation) connection.inputObservation->setRawParserComparison(nullptr);
  }
}

void DeviceConnection::notifyCaptureStateDidChange() {
  if (auto delegate = delegate_.lock()) delegate->deviceConnectionCaptureStateDidChange(*this);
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

}  // namespace orvelo
