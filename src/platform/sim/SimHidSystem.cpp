/*
 * Simulates HID discovery. plug() keeps a new device in a pending list until a delayed queue task
 * moves it to the plugged list and tells every live manager. An optional second task removes it
 * later. Each manager holds its own matching rules and the set of device keys it has reported.
 * Every match or removal is posted to the queue and checked again when it runs, against the
 * manager's open state and a generation count that close() moves on. All state sits in one Shared
 * record that managers and queued tasks reach only through weak references, so their work does
 * nothing once the system is gone.
 */
#include "platform/sim/SimHidSystem.h"

#include <algorithm>
#include <set>

namespace orvelo {

// The system holds the only strong reference; managers and posted tasks lock it weakly and give up
// when it has been destroyed.
struct SimHidSystem::Shared {
  std::shared_ptr<MainQueue> queue;
  std::shared_ptr<const Clock> clock;
  HidAccess access = HidAccess::granted;
  std::vector<HidStatus> managerOpenResults;
  std::vector<std::shared_ptr<SimHidDevice>> pending;  // made, waiting for their plug time
  std::vector<std::shared_ptr<SimHidDevice>> devices;  // plugged, in plug order
  std::vector<std::weak_ptr<Manager>> managers;
};

// Remembers which devices it reported, so that removals go only to managers that matched the
// device; every callback is decided when it runs, against the state of that moment.
class SimHidSystem::Manager final : public HidManager, public std::enable_shared_from_this<Manager> {
 public:
  explicit Manager(std::weak_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void setMatching(HidMatching matching) override { matching_ = std::move(matching); }
  void setMatchingCallback(DeviceCallback callback) override { onMatch_ = std::move(callback); }
  void setRemovalCallback(DeviceCallback callback) override { onRemove_ = std::move(callback); }

  // Each open, even of an already open manager, uses up the next scripted result first, and a
  // scripted failure leaves the manager as it was. The first successful open posts a match for
  // each device already plugged, in plug order.
  HidStatus open() override {
    auto shared = shared_.lock();
    if (!shared) return HidStatus::noDevice;
    if (!shared->managerOpenResults.empty()) {
      const HidStatus scripted = shared->managerOpenResults.front();
      shared->managerOpenResults.erase(shared->managerOpenResults.begin());
      if (scripted != HidStatus::success) return scripted;
    }
    if (open_) return HidStatus::success;
    open_ = true;
    for (const auto& device : shared->devices) devicePlugged(device);
    return HidStatus::success;
  }

  // Moving the generation on stops callbacks posted before the close, even if the manager is
  // reopened before they run. Clearing matched_ lets a reopen report the same devices again.
  void close() override {
    open_ = false;
    ++generation_;
    matched_.clear();
  }

  // The step checks again when it runs, so a device unplugged before then is never reported, and a
  // device posted twice is reported once.
  void devicePlugged(const std::shared_ptr<SimHidDevice>& device) {
    if (!open_ || !matches(*device)) return;
    post(device, [](Manager& self, const std::shared_ptr<SimHidDevice>& d) {
      if (!d->isPlugged() || self.matched_.contains(d->key())) return;
      self.matched_.insert(d->key());
      if (self.onMatch_) self.onMatch_(d);
    });
  }

  // Posted for every device while open, matching or not; only a device this manager actually
  // reported produces a removal callback, so one unplugged before its match step ran is reported
  // neither way.
  void deviceUnplugged(const std::shared_ptr<SimHidDevice>& device) {
    if (!open_) return;
    post(device, [](Manager& self, const std::shared_ptr<SimHidDevice>& d) {
      if (self.matched_.erase(d->key()) == 0) return;
      if (self.onRemove_) self.onRemove_(d);
    });
  }

 private:
  // The manager is captured weakly and the device strongly, together with the current generation.
  // If the shared state is already gone, nothing is posted.
  template <class Step>
  void post(const std::shared_ptr<SimHidDevice>& device, Step step) {
    auto shared = shared_.lock();
    if (!shared) return;
    std::weak_ptr<Manager> weak = weak_from_this();
    shared->queue->post([weak, device, generation = generation_, step] {
      auto self = weak.lock();
      if (!self || !self->open_ || self->generation_ != generation) return;
      step(*self, device);
    });
  }

  // A vendor or product ID that the matching sets must equal the device's property, and a missing
  // property fails. When usage pairs are given, one the device conforms to is enough. Empty
  // matching accepts every device; vendorID 1234 alone accepts any device whose VendorID property
  // is 1234.
  bool matches(const SimHidDevice& device) const {
    const auto idMatches = [&](const char* name, const std::optional<std::uint32_t>& wanted) {
      if (!wanted) return true;
      const auto value = device.property(name);
      return value && value->integer() == static_cast<std::int64_t>(*wanted);
    };
    if (!idMatches("VendorID", matching_.vendorID) || !idMatches("ProductID", matching_.productID)) return false;
    if (matching_.usagePairs.empty()) return true;
    return std::any_of(matching_.usagePairs.begin(), matching_.usagePairs.end(),
                       [&](const HidUsagePair& pair) { return device.conformsTo(pair.usagePage, pair.usage); });
  }

  std::weak_ptr<Shared> shared_;
  HidMatching matching_;
  DeviceCallback onMatch_;
  DeviceCallback onRemove_;
  bool open_ = false;
  std::uint64_t generation_ = 0;  // moves on at close, so callbacks posted before it never run
  std::set<HIDDeviceKey> matched_;
};

SimHidSystem::SimHidSystem(std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock)
    : shared_(std::make_shared<Shared>()) {
  shared_->queue = std::move(queue);
  shared_->clock = std::move(clock);
}

SimHidSystem::~SimHidSystem() = default;

// Only a weak reference is kept, so a manager the caller drops stops hearing of devices and is
// pruned at the next plug.
std::shared_ptr<HidManager> SimHidSystem::makeManager() {
  auto manager = std::make_shared<Manager>(shared_);
  shared_->managers.push_back(manager);
  return manager;
}

HidAccess SimHidSystem::checkAccess() const { return shared_->access; }

void SimHidSystem::setAccess(HidAccess access) { shared_->access = access; }

void SimHidSystem::setManagerOpenResults(std::vector<HidStatus> results) {
  shared_->managerOpenResults = std::move(results);
}

std::shared_ptr<SimHidDevice> SimHidSystem::plug(SimHidDevice::Script script, double delaySeconds) {
  // Copied before the script is moved into the device.
  const std::optional<double> unplugAfter = script.unplugAfter;
  auto device = std::make_shared<SimHidDevice>(std::move(script), shared_->queue, shared_->clock);
  shared_->pending.push_back(device);
  // The queue holds only weak references, so that neither a device nor the system is kept
  // alive by work that never runs.
  std::weak_ptr<Shared> weakShared = shared_;
  std::weak_ptr<SimHidDevice> weakDevice = device;
  shared_->queue->postAfter(delaySeconds, [weakShared, weakDevice, unplugAfter] {
    auto shared = weakShared.lock();
    auto arriving = weakDevice.lock();
    if (!shared || !arriving) return;
    // A device that unplug() already took out of pending is absent here, so this task does nothing
    // for it.
    const auto waiting = std::find(shared->pending.begin(), shared->pending.end(), arriving);
    if (waiting == shared->pending.end()) return;
    shared->pending.erase(waiting);
    // Marked plugged before managers are told, so their posted match steps see it plugged; the
    // unplug timer counts from this moment.
    arriving->plugged();
    shared->devices.push_back(arriving);
    // Destroyed managers are pruned here, and only on a plug.
    std::erase_if(shared->managers, [](const auto& m) { return m.expired(); });
    for (const auto& weakManager : shared->managers) {
      if (auto manager = weakManager.lock()) manager->devicePlugged(arriving);
    }
    if (unplugAfter) {
      shared->queue->postAfter(*unplugAfter, [weakShared, weakDevice] {
        auto s = weakShared.lock();
        auto d = weakDevice.lock();
        // remove() ignores a device that is no longer plugged, so an earlier manual unplug makes
        // this do nothing.
        if (s && d) remove(*s, d);
      });
    }
  });
  return device;
}

// A pending device is marked unplugged without telling any manager, since none heard of it.
void SimHidSystem::unplug(const std::shared_ptr<SimHidDevice>& device) {
  if (!device) return;
  if (const auto waiting = std::find(shared_->pending.begin(), shared_->pending.end(), device);
      waiting != shared_->pending.end()) {
    shared_->pending.erase(waiting);  // it never arrives
    device->unplugged();
    return;
  }
  remove(*shared_, device);
}

// A device not in the plugged list is ignored, so a second unplug changes nothing.
void SimHidSystem::remove(Shared& shared, const std::shared_ptr<SimHidDevice>& device) {
  const auto it = std::find(shared.devices.begin(), shared.devices.end(), device);
  if (it == shared.devices.end()) return;
  shared.devices.erase(it);
  device->unplugged();
  for (const auto& weakManager : shared.managers) {
    if (auto manager = weakManager.lock()) manager->deviceUnplugged(device);
  }
}

// Returned by value, so later plugs and unplugs do not change the caller's copy.
std::vector<std::shared_ptr<SimHidDevice>> SimHidSystem::pluggedDevices() const { return shared_->devices; }

}  // namespace orvelo
