#pragma once
// A routing coordinator over a store double and a recording target, with builders for
// touchscreens, stored pairings and displays.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "monitorrouting/RoutingTestDoubles.h"
#include "support/DisplayFixtures.h"

namespace orvelo {

// The one way tests reach the routing coordinator's private state.
class MonitorRoutingCoordinatorTestAccess {
 public:
  static std::optional<std::string> liveName(const MonitorRoutingCoordinator& routing, DeviceConnectionToken token) {
    const auto* connection = routing.liveConnection(token);
    return connection ? std::optional(connection->name) : std::nullopt;
  }
  static auto snapshot(const MonitorRoutingCoordinator& routing) { return routing.captureSnapshot(); }
  static SelectionExecutor& executor(MonitorRoutingCoordinator& routing) { return routing.executor(); }
  static SessionRoutingCoordinator& sessions(MonitorRoutingCoordinator& routing) { return *routing.sessions_; }
  static const std::optional<IdentifyPrompt>& activePrompt(const MonitorRoutingCoordinator& routing) {
    return routing.activePrompt_;
  }
  // Without the staleness check of currentPendingDecision().
  static const std::optional<PendingRoutingDecision>& pending(const MonitorRoutingCoordinator& routing) {
    return routing.pending_;
  }
};

namespace testing {

using Access = MonitorRoutingCoordinatorTestAccess;

inline const auto kRoutingNow = std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};
// A report descriptor digest as the device layer writes it.
inline const std::string kDigest(64, 'a');

inline InstanceKey touchKey(std::string component, InstanceKeyTier tier = InstanceKeyTier::serialNumber) {
  if (tier == InstanceKeyTier::modelOnly) component.clear();
  return InstanceKey{tier, 0x1234, 0x5678, std::move(component)};
}

// A controller of one model; serial-number identity unless another tier is given.
inline TouchscreenFingerprint touchscreen(std::string component, InstanceKeyTier tier = InstanceKeyTier::serialNumber,
                                          std::optional<std::string> digest = kDigest) {
  return TouchscreenFingerprint{touchKey(std::move(component), tier),
                                TouchscreenModel(0x1234, 0x5678, 32767, 32767, 10, std::move(digest))};
}

// A calibration captured on a 1920 x 1080 display at rotation 0.
inline DeviceTouchCalibration fullScreenCalibration(double width = 1920, double height = 1080,
                                                    std::int64_t rotation = 0) {
  DeviceTouchCalibration calibration;
  calibration.displayRotation = rotation;
  calibration.displaySize = {width, height};
  calibration.rawCorners = {{100, 100}, {32600, 100}, {100, 32600}, {32600, 32600}};
  return calibration;
}

inline StoredMonitorMapping pairing(const TouchscreenFingerprint& fingerprint, unsigned display,
                                    SelectionProvenance provenance = SelectionProvenance::manual,
                                    std::optional<std::int64_t> rotation = std::nullopt,
                                    std::optional<DeviceTouchCalibration> calibration = std::nullopt) {
  return StoredMonitorMapping{fingerprint.instanceKey, fingerprint.model, displayIdentity(display), provenance,
                              kRoutingNow - std::chrono::hours(24), rotation, std::move(calibration)};
}

// Display `slot` of a row of 1920 x 1080 displays, runtime ID 100 + slot, rotation 0.
inline DisplayInfo screen(unsigned slot, std::optional<unsigned> identity, std::string name = "Display",
                          double width = 1920, double height = 1080) {
  return display(Rect(slot * 1920.0, 0, width, height),
                 identity ? std::optional(displayIdentity(*identity)) : std::nullopt, 100 + slot, std::move(name));
}

struct RoutingWorld {
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
  std::shared_ptr<MonitorRoutingCoordinator> routing;

  // The clock is sub-second on purpose: stored stamps have whole seconds.
  explicit RoutingWorld(const MonitorRoutingCoordinator::Counters& counters = {})
      : routing(MonitorRoutingCoordinator::create(
            target, store, [] { return kRoutingNow + std::chrono::milliseconds(700); }, counters)) {}

  DeviceConnectionToken connect(std::uint64_t token, std::optional<TouchscreenFingerprint> fingerprint,
                                std::string name = "Touch") {
    routing->deviceConnected(DeviceConnectionToken{token}, fingerprint, std::move(name), std::nullopt);
    return DeviceConnectionToken{token};
  }
  void keep(const StoredMonitorMapping& mapping, std::uint64_t revision = 1) {
    store->records[mapping.instanceKey] = StoredRecord{mapping, revision};
  }
  MonitorRoutingCoordinator& operator*() { return *routing; }
  MonitorRoutingCoordinator* operator->() { return routing.get(); }
};

}  // namespace testing
}  // namespace orvelo
