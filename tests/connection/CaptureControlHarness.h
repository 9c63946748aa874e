#pragma once
// A device layer whose touchscreens are plugged sim devices, found by its own manager, with the
// capture gate opened afterwards without preparing them: each test puts its attachments into the
// state it is about (released, listening, captured) and then drives the coordinator's calls.

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidFixtures.h"

namespace orvelo::testsupport {

struct CaptureControlHarness : DeviceConnectionHarness {
  using Access = DeviceConnectionTestAccess;

  std::shared_ptr<SimHidSystem> sims = std::make_shared<SimHidSystem>(mainQueue, clock);
  std::shared_ptr<CaptureStateCountingDelegate> delegate = std::make_shared<CaptureStateCountingDelegate>();
  std::shared_ptr<DeviceConnection> layer;

  // `managerOpenResults`: the touchscreen manager's opens, in order. The companion mouse manager
  // opens once, right after the touchscreen manager's first open, and succeeds.
  explicit CaptureControlHarness(std::vector<HidStatus> managerOpenResults = {}) {
    if (!managerOpenResults.empty()) {
      managerOpenResults.insert(managerOpenResults.begin() + 1, HidStatus::success);
    }
    sims->setManagerOpenResults(std::move(managerOpenResults));
    auto p = ports();
    p.hid = sims;
    layer = DeviceConnection::create(store, /*startHardware=*/true, /*captureAllowed=*/false, nullptr, p);
    layer->setDelegate(delegate);
  }

  // A ten-finger touch screen, matched and recorded while the gate is closed.
  std::shared_ptr<SimHidDevice> plug(SimHidDevice::Script script = {}) {
    if (script.descriptor.empty()) script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    script.properties.emplace("VendorID", HidProperty{std::int64_t{0x1234}});
    script.properties.emplace("ProductID", HidProperty{std::int64_t{0x5678}});
    auto device = sims->plug(std::move(script));
    mainQueue->runUntilIdle();
    return device;
  }

  // Callbacks count from here on.
  void openGate() {
    Access::setCaptureAllowed(*layer, true);
    delegate->captureStateChanges = 0;
  }

  std::shared_ptr<DiscoveredTouchscreen> record(const std::shared_ptr<SimHidDevice>& device) const {
    return Access::discovered(*layer, device->key());
  }

  // Released by an earlier expiry because `display` went missing.
  void releaseForMissingDisplay(const std::shared_ptr<SimHidDevice>& device, const DisplayIdentity& display) {
    const auto r = record(device);
    r->captureReleased = true;
    r->lastReleaseReason = CaptureReleaseReason::targetUnavailable;
    r->displayReturnRecovery = DisplayReturnRecovery{.target = display};
  }

  // Captured: seized, with a connection record, a routing token and a fresh lease.
  DeviceConnectionToken capture(const std::shared_ptr<SimHidDevice>& device, bool requireLift = false) {
    EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    ConnectedDevice connection;
    connection.device = device;
    connection.inputObservation = InputStreamObservation::create(false, 0, requireLift);
    connection.routingToken = DeviceConnectionToken{nextToken++};
    Access::addConnection(*layer, device->key(), connection);
    record(device)->captureLease = TouchCaptureLease::capturedAt(clock->uptime());
    return *connection.routingToken;
  }

  const std::shared_ptr<InputStreamObservation>& observation(const std::shared_ptr<SimHidDevice>& device) const {
    return Access::connection(*layer, device->key())->inputObservation;
  }

  std::uint64_t nextToken = 100;
};

inline DisplayIdentity display(int n) {
  return *DisplayIdentity::fromString(n == 1 ? "11111111-1111-1111-1111-111111111111"
                                             : "22222222-2222-2222-2222-222222222222");
}

}  // namespace orvelo::testsupport
