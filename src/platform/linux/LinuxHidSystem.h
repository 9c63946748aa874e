#pragma once
// The HID port on Linux: hidraw nodes found by udev (enumeration when a manager opens, then a
// hot-plug monitor on a main-queue watch), each node's facts read from sysfs so matching needs
// no open, and LinuxHidDevice for everything after.
//
// Roots and seams are options so tests can lay out a sysfs tree in a temporary folder, stand a
// socketpair in for the node and announce arrivals and removals by hand.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "platform/linux/HidrawIo.h"
#include "platform/linux/LinuxHidDevice.h"
#include "ports/HidSystem.h"

namespace orvelo {

class LinuxHidSystem final : public HidSystem {
 public:
  struct Options {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    std::shared_ptr<HidrawIo> io{};  // none: the kernel's
    // Called once per manager open; none (or a factory that gives none): udev.
    std::function<std::unique_ptr<HidrawDiscovery>()> discovery{};
  };

  LinuxHidSystem(std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock, Options options);
  LinuxHidSystem(std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock)
      : LinuxHidSystem(std::move(queue), std::move(clock), Options{}) {}

  std::shared_ptr<HidManager> makeManager() override;
  // Granted when every node the managers matched (hidraw and input event nodes) may be read and
  // written, denied when one may not, unknown before anything matched.
  HidAccess checkAccess() const override;

  // The device paths of the hidraw nodes whose report descriptor has a Digitizer Touch Screen
  // application, matched or not, as the open managers' udev enumeration and monitor keep them
  // (read once per arrival, dropped on removal): what the once-a-second permission check opens,
  // without walking sysfs and parsing every descriptor again. None while no manager is open,
  // since nothing keeps the list then. Sorted.
  std::optional<std::vector<std::filesystem::path>> touchscreenNodes() const;

 private:
  struct Shared {
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<const Clock> clock;
    Options options;
    // Paths, once per manager that matched them (a node leaves with its last removal).
    std::multiset<std::string> matchedNodes;
    // Touchscreen node path → how many open managers list it.
    std::map<std::string, std::size_t> touchscreenNodes;
    std::size_t openManagers = 0;
  };
  class Manager;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvelo
