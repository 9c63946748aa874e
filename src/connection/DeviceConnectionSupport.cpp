// The device part of a support package: one entry per discovered touchscreen, per companion
// mouse endpoint and per further HID interface of the touchscreens' USB devices, related within
// the package by fresh identifiers. Only reads the layer's state.

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "connection/DeviceCompanionMice.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/USBHIDRegistry.h"

namespace orvelo {
namespace {

using SupportInterface = SupportDiagnosticPackage::Interface;

// The USB devices whose other interfaces are listed, at most: a report stays readable (and its
// registry walk bounded) however many touchscreens are plugged in.
constexpr std::size_t kSupportMaxWalkedUSBDevices = 32;

// A write outcome that means bytes reached the device, whatever the read-back showed.
bool supportWriteReachedDevice(const std::optional<ModeWriteOutcome>& outcome) {
  if (!outcome) return false;
  switch (*outcome) {
    case ModeWriteOutcome::transportFailed:
    case ModeWriteOutcome::transportFailedWithMatchingReadback:
    case ModeWriteOutcome::readbackUnconfirmed:
    case ModeWriteOutcome::readbackConfirmed:
      return true;
    case ModeWriteOutcome::baselineChanged:
    case ModeWriteOutcome::journalUnavailable:
    case ModeWriteOutcome::captureUnavailable:
    case ModeWriteOutcome::candidateMismatch:
    case ModeWriteOutcome::releasePending:
    case ModeWriteOutcome::inputNotReady:
    case ModeWriteOutcome::competingInputPresent:
    case ModeWriteOutcome::serialContinuationUnavailable:
    case ModeWriteOutcome::attemptBudgetExhausted:
    case ModeWriteOutcome::sequenceNotReady:
      return false;
  }
  return false;
}

bool supportOpenFailed(const std::optional<std::int32_t>& status) { return status && *status != 0; }

// The touchscreens' USB devices, each with a fresh group identifier, and every HID interface of
// the first of them; the first service of a repeated ID wins.
struct SupportRegistryWalk {
  std::map<std::uint64_t, Uuid> usbGroups;  // ordered: the walk takes the lowest IDs
  std::vector<USBHIDRegistry::Service> walked;
  std::map<std::uint64_t, USBHIDRegistry::Service> servicesByID;
};

SupportRegistryWalk walkSupportRegistry(const UsbRegistryTree* registry,
                                        const std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>>& records) {
  SupportRegistryWalk walk;
  if (!registry) return walk;
  // 3. The USB devices that carry a touchscreen.
  for (const auto& [key, record] : records) {
    if (const auto scope = USBHIDRegistry::scope(*registry, record->device->registryEntry())) {
      walk.usbGroups.try_emplace(scope->parent, Uuid::random());
    }
  }
  // 4. Every HID interface of the first USB devices.
  std::size_t devices = 0;
  for (const auto& [usbDevice, group] : walk.usbGroups) {
    if (devices++ == kSupportMaxWalkedUSBDevices) break;
    for (auto& service : USBHIDRegistry::services(*registry, usbDevice)) {
      if (walk.servicesByID.try_emplace(service.id, service).second) walk.walked.push_back(std::move(service));
    }
  }
  return walk;
}

// A touchscreen's entry apart from what it shares with companions.
SupportInterface supportTouchscreenEntry(const DiscoveredTouchscreen& record, const Uuid& id, bool captured,
                                         const std::optional<DiagnosticSnapshot>& live) {
  SupportInterface entry;
  entry.id = id;
  entry.role = SupportInterface::Role::touchscreen;
  if (captured) {
    entry.state = SupportInterface::State::captured;
  } else if (record.passiveSince) {
    entry.state = SupportInterface::State::observing;
  } else if (record.captureReleased) {
    entry.state = SupportInterface::State::released;
  } else if (supportOpenFailed(record.openStatus)) {
    entry.state = SupportInterface::State::unavailable;
  } else {
    entry.state = SupportInterface::State::discovered;
  }
  entry.openStatus = record.openStatus;
  entry.modeWriteAttempted = supportWriteReachedDevice(record.modeWriteOutcome);
  if (live) {
    entry.touch = SupportDiagnosticPackage::Touch::fromSnapshot(*live);
  } else if (record.lastReleasedDiagnostic) {
    entry.touch = SupportDiagnosticPackage::Touch::fromSnapshot(*record.lastReleasedDiagnostic);
  }
  entry.releaseReason = record.lastReleaseReason;
  entry.interruptedModeRecovery = record.interruptedModeRecovery;
  entry.passiveTouchProgress = record.passiveTouchProgress;
  entry.descriptorConflictReportID = record.recovery.descriptorConflictReportID;
  entry.descriptorConflict = record.recovery.descriptorConflict;
  entry.modeWriteOutcome = record.modeWriteOutcome;
  entry.modeRestoreOutcome = record.modeRestoreOutcome;
  entry.passiveDescriptorReport = record.passiveDescriptorReport;
  if (record.displayPendingBeforeCapture) entry.captureDeferredForDisplay = true;
  return entry;
}

// A companion endpoint's entry apart from what it shares with touchscreens.
SupportInterface supportCompanionEntry(const WCHMouseEndpoint& endpoint,
                                       const std::map<HIDDeviceKey, Uuid>& touchscreenIDs) {
  SupportInterface entry;
  entry.id = Uuid::random();
  entry.role = SupportInterface::Role::companion;
  if (endpoint.opened) {
    entry.state = SupportInterface::State::captured;
  } else if (supportOpenFailed(endpoint.openStatus)) {
    entry.state = SupportInterface::State::unavailable;
  } else {
    entry.state = SupportInterface::State::discovered;
  }
  if (endpoint.target) {
    if (const auto found = touchscreenIDs.find(*endpoint.target); found != touchscreenIDs.end()) {
      entry.relatedTouchscreenID = found->second;
    }
  }
  entry.openStatus = endpoint.openStatus;
  entry.companionReports = endpoint.reportCount;
  return entry;
}

// 7. The other HID interfaces of the walked USB devices, by USB device, interface and entry.
void appendRelatedSupportEntries(const SupportRegistryWalk& walk, const std::set<std::uint64_t>& knownEntries,
                                 std::vector<SupportInterface>& interfaces) {
  std::vector<const USBHIDRegistry::Service*> related;
  for (const auto& service : walk.walked) {
    if (!knownEntries.contains(service.id)) related.push_back(&service);
  }
  std::sort(related.begin(), related.end(), [](const auto* a, const auto* b) {
    return std::tuple(a->scope.parent, a->scope.interface, a->id) <
           std::tuple(b->scope.parent, b->scope.interface, b->id);
  });
  for (const auto* service : related) {
    SupportInterface entry;
    entry.id = Uuid::random();
    entry.role = SupportInterface::Role::relatedHID;
    entry.state = SupportInterface::State::discovered;
    if (service->vendorID) entry.vendorID = *service->vendorID;
    if (service->productID) entry.productID = *service->productID;
    if (const auto group = walk.usbGroups.find(service->scope.parent); group != walk.usbGroups.end()) {
      entry.usbGroupID = group->second;
    }
    entry.usbInterfaceNumber = service->scope.interface;
    entry.primaryUsagePage = service->usagePage;
    entry.primaryUsage = service->usage;
    interfaces.push_back(std::move(entry));
  }
}

// The device-knowledge files this layer's stores are not using this run; the learned devices
// first, since they decide whether a controller is met as new.
std::vector<SupportDiagnosticPackage::StoreNotInUse> deviceStoresNotInUse(const DeviceConnectionState& state) {
  using Store = SupportDiagnosticPackage::StoreNotInUse;
  std::vector<Store> stores;
  if (const auto& learned = state.learnedDeviceStore->unreadableFile(); learned && learned->savingSuspended) {
    stores.push_back({"Learned devices",
                      learned->state == StoredFileState::unreadable
                          ? learned->problem
                          : "is invalid (" + learned->problem + ") and could not be moved aside",
                      Store::Effect::keptInMemory});
  }
  if (state.modeVerification) {
    if (const auto& problem = state.modeVerification->loadProblem()) {
      stores.push_back({"Verified touch modes", *problem, Store::Effect::keptInMemory});
    }
  }
  if (state.compatibilityRefresh) {
    if (const auto updater = state.compatibilityRefresh->updater()) {
      if (const auto& problem = updater->store().loadProblem()) {
        stores.push_back({"Compatibility catalog", *problem, Store::Effect::builtInInForce});
      }
    }
  }
  return stores;
}

}  // namespace

std::string DeviceConnection::appVersionString(const AppInfo& info) {
  return info.value(AppInfo::kShortVersionKey).value_or("?") + " (" +
         info.value(AppInfo::kBuildVersionKey).value_or("?") + ")";
}

SupportDiagnosticPackage DeviceConnection::supportPackage(bool accessibilityGranted, bool inputMonitoringGranted) const {
  const UsbRegistryTree* registry = ports_.registry.get();

  // 1. A fresh identifier per touchscreen, for this package only.
  std::map<HIDDeviceKey, Uuid> touchscreenIDs;
  for (const auto& [key, record] : state_->discoveredTouchscreens) touchscreenIDs.emplace(key, Uuid::random());

  // 2. The registry entries of the devices listed in their own right.
  std::set<std::uint64_t> knownEntries;
  for (const auto& [key, record] : state_->discoveredTouchscreens) {
    if (const auto entry = record->device->registryEntry(); entry != 0) knownEntries.insert(entry);
  }
  for (const auto& [key, endpoint] : companionMice_->endpoints()) {
    if (const auto entry = endpoint->device->registryEntry(); entry != 0) knownEntries.insert(entry);
  }

  // 3, 4. The touchscreens' USB devices and their HID interfaces.
  const auto walk = walkSupportRegistry(registry, state_->discoveredTouchscreens);

  // What touchscreens and companions share: identity, firmware and where they sit on USB.
  const auto describeDevice = [&](const HidDevice& device, SupportInterface& entry) {
    if (const auto identity = rawDeviceIdentity(device)) {
      entry.vendorID = identity->vendorID;
      entry.productID = identity->productID;
    }
    entry.firmwareVersion = firmwareVersion(device);
    if (!registry) return;
    std::optional<USBHIDRegistry::Scope> scope;
    const auto entryID = device.registryEntry();
    if (const auto found = walk.servicesByID.find(entryID); entryID != 0 && found != walk.servicesByID.end()) {
      scope = found->second.scope;
      entry.primaryUsagePage = found->second.usagePage;
      entry.primaryUsage = found->second.usage;
    } else {
      scope = USBHIDRegistry::scope(*registry, entryID);
    }
    if (!scope) return;
    if (const auto group = walk.usbGroups.find(scope->parent); group != walk.usbGroups.end()) {
      entry.usbGroupID = group->second;
    }
    entry.usbInterfaceNumber = scope->interface;
  };

  std::vector<SupportInterface> interfaces;
  interfaces.reserve(state_->discoveredTouchscreens.size() + companionMice_->endpoints().size() + walk.walked.size());

  // 5. Touchscreens, oldest discovery first; equal times keep the table's order.
  std::vector<std::pair<HIDDeviceKey, const DiscoveredTouchscreen*>> ordered;
  ordered.reserve(state_->discoveredTouchscreens.size());
  for (const auto& [key, record] : state_->discoveredTouchscreens) ordered.emplace_back(key, record.get());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second->discoveredAt < b.second->discoveredAt; });
  for (const auto& [key, record] : ordered) {
    auto entry = supportTouchscreenEntry(*record, touchscreenIDs.at(key), state_->connectedDevices.contains(key),
                                         liveDiagnosticSnapshot(key));
    describeDevice(*record->device, entry);
    interfaces.push_back(std::move(entry));
  }

  // 6. Companion endpoints.
  for (const auto& [key, endpoint] : companionMice_->endpoints()) {
    auto entry = supportCompanionEntry(*endpoint, touchscreenIDs);
    describeDevice(*endpoint->device, entry);
    interfaces.push_back(std::move(entry));
  }

  appendRelatedSupportEntries(walk, knownEntries, interfaces);

  // 8. The package with the device part only.
  auto package = SupportDiagnosticPackage::create(appVersionString(*ports_.appInfo), accessibilityGranted,
                                                  inputMonitoringGranted, state_->managerOpenStatus,
                                                  std::move(interfaces), *ports_.clock);
  package.storesNotInUse = deviceStoresNotInUse(*state_);
  return package;
}

}  // namespace orvelo
