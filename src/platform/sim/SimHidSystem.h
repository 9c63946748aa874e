#pragma once
// Scripted HID discovery for tests and the demonstration run: devices are plugged and unplugged
// at scripted times, managers hear about them on the MainQueue as the port promises, and the
// input-access answer and the managers' open results can be set to refuse.
//
// Main thread only.

#include <memory>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "platform/sim/SimHidDevice.h"
#include "ports/HidSystem.h"

namespace orvelo {

class SimHidSystem final : public HidSystem {
 public:
  SimHidSystem(std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock);
  ~SimHidSystem() override;
  SimHidSystem(const SimHidSystem&) = delete;
  SimHidSystem& operator=(const SimHidSystem&) = delete;

  std::shared_ptr<HidManager> makeManager() override;
  HidAccess checkAccess() const override;

  void setAccess(HidAccess access);
  // Results of the next manager opens, in order; later opens succeed.
  void setManagerOpenResults(std::vector<HidStatus> results);

  // Plugs a device made from `script` after `delaySeconds` (on the queue; never inline). Its
  // report times and `unplugAfter` count from the moment it is plugged.
  std::shared_ptr<SimHidDevice> plug(SimHidDevice::Script script, double delaySeconds = 0);
  // Unplugs the device now; managers hear of it on the next turn of the queue.
  void unplug(const std::shared_ptr<SimHidDevice>& device);
  // Devices present now, in plug order.
  std::vector<std::shared_ptr<SimHidDevice>> pluggedDevices() const;

 private:
  struct Shared;
  class Manager;
  static void remove(Shared& shared, const std::shared_ptr<SimHidDevice>& device);
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvelo
