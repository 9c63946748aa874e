// One ten-contact report of a captured touchscreen, from the sim device through the report
// callback (epoch admission, report counting, descriptor route) and the element path (one value
// per changed element, the parser's frame assembly and the frame funnel) to the delegate. The
// contacts move every report so every element value changes, as a moving hand's do.
//
// The argument pads the device's element list with that many elements of a vendor collection its
// reports never carry (a hostile descriptor's worth, up to 64k): the per-report cost must not grow
// with it, since nothing in the report path may walk the whole list.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "decoding/HIDElementTree.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidFixtures.h"

// The fixture builders are test sources; benchmarks compile them in.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)

namespace {
using namespace orvelo;

class CountingDelegate final : public DeviceConnectionDelegate {
 public:
  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                  const std::optional<TouchscreenFingerprint>&) override {}
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                     std::optional<DeviceConnectionToken>) override {}
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override {}
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame& points, HIDDeviceKey) override {
    ++frames;
    contacts += static_cast<std::int64_t>(points.size());
  }
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}
  std::int64_t frames = 0;
  std::int64_t contacts = 0;
};

void BM_TenContactReportToDelegate(benchmark::State& state) {
  testsupport::DeviceConnectionHarness harness;
  auto system = std::make_shared<SimHidSystem>(harness.mainQueue, harness.clock);
  harness.hidSystem = system;
  const auto layer = harness.make();
  const auto delegate = std::make_shared<CountingDelegate>();
  layer->setDelegate(delegate);
  const fixtures::MultiFingerTouchScreen screen;
  SimHidDevice::Script script;
  script.descriptor = screen.descriptor();
  if (const auto padding = static_cast<std::uint32_t>(state.range(0)); padding > 0) {
    auto elements = HIDElementTree::fromDescriptor(script.descriptor)->elements();
    const auto collection = static_cast<std::uint32_t>(elements.size() + 1);
    elements.push_back({.type = HidElementType::collection, .usagePage = 0xFF00, .usage = 1, .cookie = collection});
    for (std::uint32_t i = 0; i < padding; ++i) {
      elements.push_back({.usagePage = 0xFF00, .usage = 2, .cookie = collection + 1 + i, .parentCookie = collection,
                          .reportID = 0x7F, .reportSize = 1, .reportCount = 1, .bitOffset = i, .logicalMaximum = 1});
    }
    script.elements = std::move(elements);
  }
  script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}}, {"ProductID", HidProperty{std::int64_t{0xC4}}}};
  const auto device = system->plug(std::move(script));
  harness.mainQueue->runUntilIdle();
  device->open(HidOpenMode::seize);
  DeviceConnectionTestAccess::connect(*layer, device);

  // Two reports alternating positions, prepared once.
  std::vector<std::vector<std::uint8_t>> reports;
  for (std::int64_t shift : {0, 40}) {
    std::vector<fixtures::Slot> slots;
    for (std::uint32_t i = 0; i < 10; ++i) {
      slots.push_back({.tip = true, .contactId = i, .x = 300 + 350 * i + shift, .y = 500 + 200 * i + shift});
    }
    reports.push_back(screen.report(slots, 10, static_cast<std::uint32_t>(shift)));
  }
  std::size_t n = 0;
  const std::size_t before = orvelo::bench::allocations.load();
  for (auto _ : state) {
    harness.clock->advance(0.008);
    device->sendReportBytes(reports[n % 2]);
    harness.mainQueue->runUntilIdle();
    ++n;
  }
  benchmark::DoNotOptimize(delegate->contacts);
  state.counters["frames/report"] = static_cast<double>(delegate->frames) / static_cast<double>(n == 0 ? 1 : n);
  state.counters["allocs/report"] =
      static_cast<double>(orvelo::bench::allocations.load() - before) / static_cast<double>(n == 0 ? 1 : n);
}
BENCHMARK(BM_TenContactReportToDelegate)->Arg(0)->Arg(65536);

}  // namespace
