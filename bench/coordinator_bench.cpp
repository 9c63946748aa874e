// One touch frame of two moving contacts through the coordinator's frame entry: the pointer
// pipeline (contact tracking, sequence ownership, the display refresh), the recognizer, the gesture
// output through the injector into the simulated event output, and the queued publication.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "coordinator/HIDManagerHarness.h"

namespace orvelo {
namespace {

void BM_TwoContactFrame(benchmark::State& state) {
  testsupport::Coordinator c;
  c.sim.permissions->setAccessibilityTrusted(true);
  const auto manager = c.make(true);
  c.sim.mainQueue->runUntilIdle();
  auto& layer = *manager->deviceConnection();
  const HIDDeviceKey key = HIDDeviceKey::next();
  std::uint16_t y = 8000;
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Both fingers slide down together; every 200 frames they lift and land again.
    y = static_cast<std::uint16_t>(y + 40);
    const bool lift = ++frames % 200 == 0;
    if (lift) y = 8000;
    const TouchFrame points = lift ? TouchFrame{}
                                   : TouchFrame{TouchPoint(true, 1, 12000, y), TouchPoint(true, 2, 16000, y)};
    c.sim.mainQueue->advance(0.008);
    manager->deviceConnectionDidReceivePoints(layer, points, key);
    c.sim.mainQueue->runUntilIdle();
    if (c.sim.eventOutput->posted().size() >= 1024) c.sim.eventOutput->clearRecords();
  }
}
BENCHMARK(BM_TwoContactFrame);

}  // namespace
}  // namespace orvelo
