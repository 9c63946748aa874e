#pragma once
// A device layer on test ports: a HID system whose manager the test drives by hand (matching and
// removal called directly, so a repeated match can be sent), a USB tree, a scripted catalog
// download and virtual time. DeviceConnectionTestAccess is the one way tests reach the layer's
// tables.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceConnection.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "platform/sim/SimHidDevice.h"
#include "platform/sim/SimUsbRegistryTree.h"
#include "support/ScriptedHttpClient.h"
#include "support/TemporaryFolder.h"

namespace orvelo {

class DeviceConnectionTestAccess {
 public:
  static std::shared_ptr<DiscoveredTouchscreen> discovered(const DeviceConnection& layer, HIDDeviceKey key) {
    const auto found = layer.discoveredTouchscreens_.find(key);
    return found == layer.discoveredTouchscreens_.end() ? nullptr : found->second;
  }
  static std::size_t discoveredCount(const DeviceConnection& layer) { return layer.discoveredTouchscreens_.size(); }
  static void addConnection(DeviceConnection& layer, HIDDeviceKey key, ConnectedDevice connection) {
    layer.connectedDevices_.insert_or_assign(key, std::move(connection));
  }
  static const std::unordered_set<InstanceKey>& ambiguousModeUnits(const DeviceConnection& layer) {
    return layer.ambiguousModeUnits_;
  }
  static std::optional<std::int32_t> managerOpenStatus(const DeviceConnection& layer) {
    return layer.managerOpenStatus_;
  }
  static bool isConnected(const DeviceConnection& layer, HIDDeviceKey key) {
    return layer.connectedDevices_.contains(key);
  }
  static ConnectedDevice* connection(DeviceConnection& layer, HIDDeviceKey key) {
    const auto found = layer.connectedDevices_.find(key);
    return found == layer.connectedDevices_.end() ? nullptr : &found->second;
  }
  // Opens or closes the capture gate without preparing or releasing anything.
  static void setCaptureGate(DeviceConnection& layer, bool allowed) { layer.captureAllowed_ = allowed; }
  static void scheduleTouchscreenRetry(DeviceConnection& layer, const std::shared_ptr<DiscoveredTouchscreen>& record,
                                       HidStatus status, bool exclusive) {
    layer.scheduleTouchscreenRetry(record, statusCode(status), exclusive, /*explicitlyRequested=*/false);
  }
  static const CaptureRetryBudget& deviceRetryBudget(const DeviceConnection& layer) { return layer.deviceRetryBudget_; }
};

namespace testsupport {

// A manager that keeps its callbacks for the test to call.
class HandDrivenHidManager final : public HidManager {
 public:
  void setMatching(HidMatching matching) override { this->matching = std::move(matching); }
  void setMatchingCallback(DeviceCallback callback) override { matched = std::move(callback); }
  void setRemovalCallback(DeviceCallback callback) override { removed = std::move(callback); }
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
  std::shared_ptr<HidManager> makeManager() override {
    auto manager = std::make_shared<HandDrivenHidManager>();
    manager->openResult = nextOpenResult;
    managers.push_back(manager);
    return manager;
  }
  HidAccess checkAccess() const override { return HidAccess::granted; }

  HidStatus nextOpenResult = HidStatus::success;
  std::vector<std::shared_ptr<HandDrivenHidManager>> managers;
};

struct DeviceConnectionHarness {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<HandDrivenHidSystem> hid = std::make_shared<HandDrivenHidSystem>();
  std::shared_ptr<SimUsbRegistryTree> registry = std::make_shared<SimUsbRegistryTree>();
  std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<ManualSerialQueue> downloads = std::make_shared<ManualSerialQueue>();
  testing::TemporaryFolder folder;
  std::shared_ptr<LearnedDeviceStore> store = LearnedDeviceStore::open(folder.path(), mainQueue, clock);
  std::map<std::string, std::string, std::less<>> environment;
  AppInfo::Values appInfo{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}};
  CompatibilityCatalogRefresh::UpdaterFactory catalogUpdater;

  DeviceConnection::Ports ports() const {
    DeviceConnection::Ports p;
    p.hid = hid;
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
    return p;
  }

  std::shared_ptr<DeviceConnection> make(bool startHardware = true, bool captureAllowed = true) const {
    return DeviceConnection::create(store, startHardware, captureAllowed, nullptr, ports());
  }

  HandDrivenHidManager& touchscreenManager() const { return *hid->managers.at(0); }

  std::shared_ptr<SimHidDevice> device(SimHidDevice::Script script) const {
    return std::make_shared<SimHidDevice>(std::move(script), mainQueue, clock);
  }
};

}  // namespace testsupport
}  // namespace orvelo
