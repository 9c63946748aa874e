// The other input sources of a captured touchscreen take bytes from its firmware: descriptor
// route reports, single-slot hybrid reports and the reports of a WCH controller's companion
// mouse. A fuzzed stream of them (any bytes, status, length and timestamp), with timer turns,
// input resets, comparison ends, hybrid failures, wizard targeting and companion re-plugs, runs
// through the device layer. Nothing may crash or read outside a buffer; delivered frames belong
// to the touchscreen and stay on 0...32767.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "decoding/HIDFeatureLayout.h"
#include "platform/sim/SimHidSystem.h"
#include "support/FuzzInput.h"
#include "support/HidFixtures.h"
#include "support/TouchLayoutFixtures.h"

// The descriptor fixtures are test support; the target builds them in.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)
#include "support/TouchLayoutFixtures.cpp"   // NOLINT(bugprone-suspicious-include)

namespace {

using namespace orvelo;
using Access = DeviceConnectionTestAccess;

constexpr std::int64_t kLocation = 0x14200000;
constexpr std::uint32_t kHybridReport = 1;

class CheckingDelegate final : public DeviceConnectionDelegate {
 public:
  explicit CheckingDelegate(HIDDeviceKey key) : key_(key) {}
  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                  const std::optional<TouchscreenFingerprint>&) override {}
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                     std::optional<DeviceConnectionToken>) override {}
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override {}
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame& points, HIDDeviceKey key) override {
    if (key != key_) std::abort();
    for (const auto& point : points) {
      if (point.x > TouchPoint::kMaxCoordinate || point.y > TouchPoint::kMaxCoordinate) std::abort();
    }
  }
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}
  bool deviceConnectionCanSelectInputSource(DeviceConnection&) override { return allows; }
  bool allows = true;

 private:
  HIDDeviceKey key_;
};

constexpr HidStatus kStatuses[] = {HidStatus::success, HidStatus::success, HidStatus::noDevice, HidStatus::error};
constexpr DescriptorConflict kHybridFailures[] = {DescriptorConflict::invalidHybridFrame,
                                                  DescriptorConflict::hybridTransportFailure,
                                                  DescriptorConflict::missingHybridContinuation};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* harness = new testsupport::DeviceConnectionHarness();
  static const auto touchDescriptor = fixtures::touchScreen(2);
  static const auto routeDecoder = *DescriptorTouchReport::fromDescriptor(touchDescriptor, 1);
  static const auto hybridDescriptor = fixtures::touchScreen(1, {}, {.scanTime = true, .capacityMax = 10});
  static const auto hybridDecoder = *DescriptorTouchReport::fromReport(
      HIDFeatureLayout::parse(hybridDescriptor, HIDFeatureLayout::kInputTag)->front(), true);
  static const auto mouseDescriptor = fixtures::wchCompanionMouse();
  fuzzing::ByteReader in{{data, size}};
  const std::uint8_t flags = in.byte();

  // A captured touchscreen, WCH or not, with a descriptor route (observing or active) and the
  // sole hybrid report under observation.
  auto layer = harness->make();
  SimHidDevice::Script touch{.descriptor = touchDescriptor};
  touch.properties.emplace("LocationID", HidProperty{kLocation});
  const auto device = harness->device(std::move(touch));
  const auto key = device->key();
  auto delegate = std::make_shared<CheckingDelegate>(key);
  layer->setDelegate(delegate);
  auto record = std::make_shared<DiscoveredTouchscreen>(device, harness->clock->uptime());
  record->captureLease = TouchCaptureLease::capturedAt(harness->clock->uptime());
  record->captureLease->verified = (flags & 1) != 0;
  auto input = InputStreamObservation::create((flags & 2) != 0, 0, (flags & 4) != 0);
  auto route = std::make_shared<DescriptorInputRoute>(routeDecoder, true, false, false, (flags & 8) != 0);
  input->setDescriptorInputRoute(route);
  input->setSoleHybridTouchReportID(kHybridReport);
  input->hybridObservations().insert_or_assign(kHybridReport, HybridTouchObservation(hybridDecoder, HostTimebase{1, 1}));
  ConnectedDevice connection;
  connection.device = device;
  connection.inputObservation = input;
  Access::addAttachment(*layer, record);
  Access::addConnection(*layer, key, std::move(connection));
  layer->runtime().admit(key, {});

  auto system = std::make_shared<SimHidSystem>(harness->mainQueue, harness->clock);
  SimHidDevice::Script mouseScript{.descriptor = mouseDescriptor};
  mouseScript.properties.emplace("VendorID", HidProperty{std::int64_t{0x27C0}});
  mouseScript.properties.emplace("ProductID", HidProperty{std::int64_t{0x0859}});
  mouseScript.properties.emplace("LocationID", HidProperty{kLocation});
  const auto mouse = system->plug(std::move(mouseScript));
  harness->mainQueue->runUntilIdle();
  auto& companion = *harness->hid->managers.back();
  companion.matched(mouse);

  std::uint64_t timestamp = harness->clock->hostTicks();
  while (!in.rest.empty()) {
    timestamp += in.byte();
    switch (in.byte() % 9) {
      case 0: {  // a descriptor route report, or a failed one
        const auto bytes = in.bytes(in.byte() % 64);
        std::optional<TouchFrame> points;
        if (in.byte() & 1) points = route->decode(bytes);
        if (Access::connection(*layer, key)) {
          Access::observeDescriptorInput(*layer, route, std::move(points), timestamp - (in.byte() & 3), key);
        }
        break;
      }
      case 1: {  // a hybrid report, then the selection its release may schedule
        const auto bytes = in.bytes(in.byte() % 32);
        auto& hybrids = input->hybridObservations();
        const auto found = hybrids.find(kHybridReport);
        if (found != hybrids.end()) {
          found->second.observe(bytes, timestamp, harness->clock->uptime());
          if (Access::connection(*layer, key)) Access::scheduleHybridInputSelection(*layer, key, kHybridReport, timestamp);
        }
        break;
      }
      case 2: {  // a companion mouse report: any status, true length and timestamp
        const auto bytes = in.bytes(in.byte() % 16);
        HidInputReport report{.result = kStatuses[in.byte() % 4],
                              .reportID = static_cast<std::uint32_t>(in.byte() % 9),
                              .bytes = bytes,
                              .length = bytes.size() + in.byte() % 80,
                              .timestamp = timestamp - (in.byte() & 3)};
        Access::wchMouseReport(*layer, mouse->key(), report);
        break;
      }
      case 3:
        harness->mainQueue->advance(in.byte() * 0.05);
        break;
      case 4:
        if (Access::connection(*layer, key)) {
          Access::inputRoutes(*layer).resetDescriptorRouteInput(*Access::connection(*layer, key), key, timestamp - in.byte(), in.byte() & 1);
        }
        break;
      case 5:
        if (Access::connection(*layer, key)) Access::completeDescriptorComparison(*layer, key);
        break;
      case 6:
        if (Access::connection(*layer, key)) Access::failHybridInput(*layer, key, in.byte(), kHybridFailures[in.byte() % 3]);
        break;
      case 7:
        if (in.byte() & 1) {
          layer->runtime().setWizardTarget(key);
        } else {
          layer->runtime().clearWizardTarget();
        }
        delegate->allows = in.byte() & 1;
        break;
      case 8:
        if (in.byte() & 1) {
          companion.removed(mouse);
        } else {
          companion.matched(mouse);
        }
        break;
    }
  }
  layer.reset();
  // Timers the layer left behind hold only weak references to it: running them out frees them,
  // so one input's allocations balance and the leak check does not scan the heap after it.
  harness->mainQueue->advance(60.0);
  // The harness keeps every manager a layer made; dropping them keeps one input's allocations
  // balanced, so the leak check does not scan the heap after every input.
  harness->hid->managers.clear();
  return 0;
}
