// The other input sources of a captured touchscreen, per report: a two-contact report decoded by
// the active descriptor route and delivered to the delegate, and one companion mouse report of a
// WCH controller admitted against the touchscreen's epoch, decoded, arbitrated by its source
// policy and delivered. The touchscreen is captured by hand on test ports; the delegate only
// counts.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidFixtures.h"
#include "support/TouchLayoutFixtures.h"

// The descriptor fixtures are test support; the benchmark builds them in.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)
#include "support/TouchLayoutFixtures.cpp"   // NOLINT(bugprone-suspicious-include)

namespace {
using namespace orvelo;
using Access = DeviceConnectionTestAccess;

// Counts only the contacts of delivered frames; every other delegate callback is left empty, so
// the timed paths pay nothing for the delegate.
class CountingDelegate final : public DeviceConnectionDelegate {
 public:
  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                  const std::optional<TouchscreenFingerprint>&) override {}
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                     std::optional<DeviceConnectionToken>) override {}
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override {}
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame& points, HIDDeviceKey) override {
    // Summed over the whole run; each benchmark checks after its loop that it is non-zero, to
    // prove frames really reached the delegate.
    contacts += points.size();
  }
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}
  std::size_t contacts = 0;
};

// A touchscreen already captured and connected on the layer, set up by hand through the test
// access rather than by discovery and seizure.
struct Captured {
  testsupport::DeviceConnectionHarness harness;
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  std::shared_ptr<DeviceConnection> layer = harness.make();
  std::shared_ptr<SimHidDevice> device;
  std::shared_ptr<InputStreamObservation> input;

  // `wch` is passed to the input observation of the connection, so the companion-mouse case gets
  // an observation built for that controller.
  Captured(SimHidDevice::Script script, bool wch) {
    layer->setDelegate(delegate);
    device = harness.device(std::move(script));
    // The attachment record carries a capture lease taken now and marked verified, which is what
    // makes the device count as captured.
    auto record = std::make_shared<DiscoveredTouchscreen>(device, harness.clock->uptime());
    record->captureLease = TouchCaptureLease::capturedAt(harness.clock->uptime());
    record->captureLease->verified = true;
    input = InputStreamObservation::create(wch, 0, false);
    ConnectedDevice connection;
    connection.device = device;
    connection.inputObservation = input;
    // The attachment goes in before the connection, both under the device's own key, so later
    // reports for that key find both.
    Access::addAttachment(*layer, record);
    Access::addConnection(*layer, device->key(), std::move(connection));
  }
};

void BM_DescriptorRouteReportToDelegate(benchmark::State& state) {
  const auto descriptor = fixtures::touchScreen(2);
  Captured captured({.descriptor = descriptor}, false);
  // The decoder for report 1 of the two-contact descriptor, shared by the route and the report
  // encoder so the bytes match what the route expects.
  const auto decoder = *DescriptorTouchReport::fromDescriptor(descriptor, 1);
  auto route = std::make_shared<DescriptorInputRoute>(decoder, true, false, false, true);
  captured.input->setDescriptorInputRoute(route);
  std::vector<std::uint8_t> report =
      fixtures::encodeReport(decoder, {{.tip = 1, .id = 1, .x = 100, .y = 100}, {.tip = 1, .id = 2, .x = 3000, .y = 3000}}, 2);
  // Raised before every call so each observed report carries a new, strictly increasing timestamp.
  std::uint64_t timestamp = 1;
  for (auto _ : state) {
    // Decoding and delivery are both inside the timed loop: one iteration is one full report from
    // bytes to delegate.
    auto points = route->decode(report);
    Access::observeDescriptorInput(*captured.layer, route, std::move(points), ++timestamp, captured.device->key());
  }
  if (captured.delegate->contacts == 0) state.SkipWithError("no frame reached the delegate");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DescriptorRouteReportToDelegate);

void BM_CompanionMouseReportToDelegate(benchmark::State& state) {
  // The touchscreen and the mouse are given the same LocationID value.
  constexpr std::int64_t kLocation = 0x14200000;
  SimHidDevice::Script touch{.descriptor = fixtures::touchScreen(2)};
  touch.properties.emplace("LocationID", HidProperty{kLocation});
  Captured captured(std::move(touch), true);

  SimHidDevice::Script mouseScript{.descriptor = fixtures::wchCompanionMouse()};
  mouseScript.properties.emplace("VendorID", HidProperty{std::int64_t{0x27C0}});
  mouseScript.properties.emplace("ProductID", HidProperty{std::int64_t{0x0859}});
  mouseScript.properties.emplace("LocationID", HidProperty{kLocation});
  // A second sim system only creates the mouse device; it is then handed straight to the harness's
  // most recent HID manager as a match.
  SimHidSystem system(captured.harness.mainQueue, captured.harness.clock);
  const auto mouse = system.plug(std::move(mouseScript));
  captured.harness.mainQueue->runUntilIdle();
  captured.harness.hid->managers.back()->matched(mouse);
  // Pairing is judged by whether the mouse endpoint was opened; without it the reports below would
  // reach no delegate.
  if (!Access::wchMouseEndpoint(*captured.layer, mouse->key())->opened) {
    state.SkipWithError("the companion mouse did not pair");
    return;
  }

  const auto bytes = fixtures::wchCompanionMouseReport(1, 0x2000, 0x1000);
  HidInputReport report{.reportID = 7, .bytes = bytes, .length = bytes.size()};
  for (auto _ : state) {
    // Each report gets a new timestamp, as with the descriptor route above, while its bytes stay
    // the same.
    ++report.timestamp;
    Access::wchMouseReport(*captured.layer, mouse->key(), report);
  }
  if (captured.delegate->contacts == 0) state.SkipWithError("no frame reached the delegate");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompanionMouseReportToDelegate);

}  // namespace
