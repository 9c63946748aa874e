#pragma once
// A setup check over the coordinator: sim screens (one by default), one sim touchscreen captured in the
// coordinator's own device layer (the check's target once a run is prepared), optionally bound
// to the screen as the shared output, and the manual main queue run after every frame.
// Reuse it for the setup check's other tests; keep additions generic.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "connection/DiscoveredTouchscreen.h"
#include "coordinator/RoutedCoordinator.h"
#include "observation/ObservedFrameOrigins.h"
#include "support/DisplayFixtures.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo::testsupport {

struct WizardCheck {
  RoutedCoordinator r;
  std::shared_ptr<SimHidDevice> device;

  // `connected`: a touchscreen is captured; `bound`: it drives the first screen; `screens`: the
  // desk, one screen unless told otherwise.
  explicit WizardCheck(bool connected = true, bool bound = true, std::vector<SimScreen> screens = {screen(1, 0, 1)})
      : r(std::move(screens)) {
    if (connected) {
      device = r.connect();
      // The attachment record the device layer keeps for a discovered touchscreen: the check's
      // target must have one.
      DeviceConnectionTestAccess::addAttachment(
          layer(), std::make_shared<DiscoveredTouchscreen>(device, r.c.sim.clock->uptime()));
    }
    if (bound) r.storeSharedChoice({testing::displayIdentity(1), 0}, SelectionProvenance::manual);
  }

  HIDManager& manager() { return *r.manager; }
  DeviceConnection& layer() { return r.layer(); }
  void runQueue() { r.c.sim.mainQueue->runUntilIdle(); }

  // Starts a run and leaves its intro; false when either was refused.
  bool startAndBegin() {
    manager().setupCheck().startTouchWizard();
    return manager().setupCheck().beginWizard();
  }
  // One frame of the touchscreen's element parser through the device layer (which counts it as
  // evidence of its own), and its main-queue turn.
  void frame(const TouchFrame& points) {
    DeviceConnectionTestAccess::onTouchFrame(layer(), points, device->key(),
                                             ObservedFrameOrigins::Origin::elementInterpreter);
    runQueue();
  }
  // The same frame handed to the coordinator directly: the device layer sees nothing of it.
  void handOver(const TouchFrame& points) {
    r.frame(device, points);
    runQueue();
  }
  void lift() { frame({}); }
  // One finger moving in `frames` equal steps from (x, y) by `dx` raw units to the right.
  void swipe(std::uint16_t x, std::uint16_t y, std::int64_t dx, std::int64_t frames) {
    for (std::int64_t i = 0; i < frames; ++i) {
      const auto at = static_cast<std::uint16_t>(x + dx * i / (frames - 1));
      frame({TouchPoint(true, 1, at, y)});
    }
  }
};

}  // namespace orvelo::testsupport
