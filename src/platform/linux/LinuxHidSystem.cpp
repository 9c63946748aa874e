/*
 * Each manager opens a discovery (the options' factory, else udev), reports every hidraw node
 * already present, then follows hot-plug events through a main-queue watch on the monitor's
 * descriptor. Every arrival builds a LinuxHidDevice from its sysfs facts, counts it in the shared
 * touchscreen map if it has a touch screen application, and, when it matches, keeps it and posts
 * the matching callback. Departures, whether from udev or from a device's read finding it gone,
 * drop the node's shared entries, mark the device removed and post the removal callback. The
 * shared maps outlive single managers and feed touchscreenNodes() and checkAccess().
 */
#include "platform/linux/LinuxHidSystem.h"

#include <map>

#include "decoding/HidUsages.h"
#include "foundation/Logger.h"

namespace orvelo {

// weak_from_this() needs the manager owned by a shared_ptr, which makeManager() provides; the weak
// references keep watches and posted work from extending its life.
class LinuxHidSystem::Manager final : public HidManager, public std::enable_shared_from_this<Manager> {
 public:
  explicit Manager(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // Closing here undoes this manager's counts in the shared maps, so a dropped manager leaves no
  // nodes behind.
  ~Manager() override { close(); }

  void setMatching(HidMatching matching) override { matching_ = std::move(matching); }
  void setMatchingCallback(DeviceCallback callback) override { onMatch_ = std::make_shared<DeviceCallback>(std::move(callback)); }
  void setRemovalCallback(DeviceCallback callback) override { onRemove_ = std::make_shared<DeviceCallback>(std::move(callback)); }

  // A second open while open does nothing, so nodes are never enumerated twice and openManagers is
  // never counted twice.
  HidStatus open() override {
    if (discovery_) return HidStatus::success;
    if (shared_->options.discovery) discovery_ = shared_->options.discovery();
    if (!discovery_) discovery_ = HidrawDiscovery::udev();
    if (!discovery_) {
      log_.error("udev is not available: no HID devices can be found");
      return HidStatus::error;
    }
    ++generation_;
    // Counted only once discovery exists; close() decrements only under the same condition, so the
    // two stay paired.
    ++shared_->openManagers;
    for (const auto& node : discovery_->present()) arrived(node);
    if (const int fd = discovery_->monitorFd(); fd >= 0) {
      std::weak_ptr<Manager> weak = weak_from_this();
      watch_ = shared_->queue->watchReadable(fd, [weak] {
        if (auto self = weak.lock()) self->monitorReadable();
      });
    } else {
      log_.notice("No udev monitor: touchscreens plugged in later are not seen until restart");
    }
    return HidStatus::success;
  }

  void close() override {
    if (!discovery_) return;
    ++generation_;  // callbacks already posted now do nothing
    watch_.reset();
    discovery_.reset();
    for (const auto& [node, device] : devices_) forgetNodes(*device);
    devices_.clear();
    --shared_->openManagers;
    for (const auto& [node, path] : touchscreens_) forgetTouchscreen(path);
    touchscreens_.clear();
  }

 private:
  void monitorReadable() {
    if (!discovery_) return;
    for (const auto& event : discovery_->receive()) {
      if (event.added) {
        arrived(event.node);
      } else {
        departed(event.node);
      }
    }
  }

  // Vendor and product are compared only when set, and an empty usage list accepts any device:
  // matching {vendorID 0x1234} alone takes every device of that vendor; with pairs, any one
  // conforming pair is enough.
  bool matches(const LinuxHidDevice& device) const {
    const auto& info = device.info();
    if (matching_.vendorID && *matching_.vendorID != info.vendorID) return false;
    if (matching_.productID && *matching_.productID != info.productID) return false;
    if (matching_.usagePairs.empty()) return true;
    for (const auto& pair : matching_.usagePairs) {
      if (device.conformsTo(pair.usagePage, pair.usage)) return true;
    }
    return false;
  }

  void arrived(const std::string& node) {
    // Enumeration and the monitor can both announce the same node, so a repeat is ignored.
    if (devices_.contains(node) || touchscreens_.contains(node)) return;
    auto info = SysfsHidInfo::read(shared_->options.sysfsRoot, node);
    if (!info) {
      log_.debug("{}: no HID device facts in sysfs", pub(node));
      return;
    }
    auto io = shared_->options.io;
    auto device = std::make_shared<LinuxHidDevice>(std::move(*info), shared_->options.devRoot, std::move(io),
                                                   shared_->queue, shared_->clock);
    // Recorded before matching so unmatched touchscreens are listed too; each manager adds one
    // count and removes one on departure or close.
    if (device->conformsTo(hid::kPageDigitizer, hid::kUsageTouchScreen)) {
      touchscreens_.emplace(node, device->nodePath());
      ++shared_->touchscreenNodes[device->nodePath()];
    }
    if (!matches(*device)) return;
    // A read that finds the device gone is an unplug udev has not told of yet.
    device->setDepartureHandler([weak = weak_from_this(), node, key = device->key()] {
      const auto self = weak.lock();
      if (!self) return;
      const auto found = self->devices_.find(node);
      // The key check keeps a stale device's handler from removing a newer device that reuses the
      // node name after a replug.
      if (found != self->devices_.end() && found->second->key() == key) self->departed(node);
    });
    devices_[node] = device;
    // Inserted once per matching manager, so another manager's forgetNodes() leaves this one's
    // copies in place.
    shared_->matchedNodes.insert(device->nodePath());
    for (const auto& event : device->eventNodePaths()) shared_->matchedNodes.insert(event);
    // Posted rather than called, so callbacks run after enumeration in open() finishes.
    post(onMatch_, device);
  }

  void departed(const std::string& node) {
    if (const auto touchscreen = touchscreens_.find(node); touchscreen != touchscreens_.end()) {
      forgetTouchscreen(touchscreen->second);
      touchscreens_.erase(touchscreen);
    }
    const auto it = devices_.find(node);
    if (it == devices_.end()) return;
    const auto device = it->second;
    // Erased before removed(), so a later udev removal for the same node finds nothing and reports
    // nothing twice.
    devices_.erase(it);
    // An unplugged node no longer decides access; another manager may still hold it.
    forgetNodes(*device);
    device->removed();
    post(onRemove_, device);
  }

  // An unplugged node, or one of a closed manager, no longer decides access; another manager
  // may still hold it.
  void forgetNodes(const LinuxHidDevice& device) {
    auto paths = device.eventNodePaths();
    paths.push_back(device.nodePath());
    for (const auto& path : paths) {
      // Erasing by iterator removes one copy only; erasing by key would drop the copies of other
      // managers too.
      if (const auto found = shared_->matchedNodes.find(path); found != shared_->matchedNodes.end()) {
        shared_->matchedNodes.erase(found);
      }
    }
  }

  void forgetTouchscreen(const std::string& path) {
    const auto listed = shared_->touchscreenNodes.find(path);
    if (listed != shared_->touchscreenNodes.end() && --listed->second == 0) shared_->touchscreenNodes.erase(listed);
  }

  void post(const std::shared_ptr<DeviceCallback>& callback, const std::shared_ptr<HidDevice>& device) {
    std::weak_ptr<Manager> weak = weak_from_this();
    // The generation, the callback and the device are captured at post time; a close() before the
    // work runs changes the generation, and the work then does nothing.
    shared_->queue->post([weak, generation = generation_, callback, device] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation || !self->discovery_ || !callback || !*callback) return;
      (*callback)(device);
    });
  }

  std::shared_ptr<Shared> shared_;
  Logger log_{"LinuxHidSystem"};
  HidMatching matching_{};
  std::shared_ptr<DeviceCallback> onMatch_;
  std::shared_ptr<DeviceCallback> onRemove_;
  std::unique_ptr<HidrawDiscovery> discovery_;
  std::unique_ptr<FdWatch> watch_;
  std::map<std::string, std::shared_ptr<LinuxHidDevice>> devices_;
  // Touchscreen nodes seen, matched or not: node name → device path.
  std::map<std::string, std::string> touchscreens_;
  std::uint64_t generation_ = 0;
};

LinuxHidSystem::LinuxHidSystem(std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock, Options options)
    : shared_(std::make_shared<Shared>()) {
  shared_->queue = std::move(queue);
  shared_->clock = std::move(clock);
  if (!options.io) options.io = HidrawIo::system();
  shared_->options = std::move(options);
}

std::optional<std::vector<std::filesystem::path>> LinuxHidSystem::touchscreenNodes() const {
  // The map is kept only by open managers; it is ordered, so the paths come out sorted.
  if (shared_->openManagers == 0) return std::nullopt;
  std::vector<std::filesystem::path> nodes;
  nodes.reserve(shared_->touchscreenNodes.size());
  for (const auto& [path, managers] : shared_->touchscreenNodes) nodes.emplace_back(path);
  return nodes;
}

std::shared_ptr<HidManager> LinuxHidSystem::makeManager() { return std::make_shared<Manager>(shared_); }

HidAccess LinuxHidSystem::checkAccess() const {
  if (shared_->matchedNodes.empty()) return HidAccess::unknown;
  for (const auto& path : shared_->matchedNodes) {
    // One node this user cannot read and write is enough for denied.
    if (!shared_->options.io->canReadWrite(path)) return HidAccess::denied;
  }
  return HidAccess::granted;
}

}  // namespace orvelo
