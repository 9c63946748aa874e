// One touch frame of two moving contacts through the coordinator's frame entry: the pointer
// pipeline (contact tracking, sequence ownership, the display refresh), the recognizer, the gesture
// output through the injector into the simulated event output, and the queued publication. And
// the display refresh of that pipeline on its own.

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

// The pointer-target refresh every frame of shared routing makes, with the routing coordinator in
// place, the user's display stored and the desktop unchanged since the previous frame.
void BM_SharedPointerTargetRefresh(benchmark::State& state) {
  testsupport::Coordinator c;
  c.sim.permissions->setAccessibilityTrusted(true);
  const auto manager = c.make(true);
  c.sim.mainQueue->runUntilIdle();
  const DisplayTopology topology = manager->currentTopology();
  const auto& display = topology.displays().front();
  (void)c.settings->applyResolvedState(
      TargetState{DisplayTargetSelection{display.identity, 0}, SelectionProvenance::manual, std::nullopt},
      c.settings->committedTargetState());
  // The device layer's question about an uncaptured touchscreen brings routing into being.
  (void)manager->deviceConnectionDeferredCaptureDisplay(
      *manager->deviceConnection(), InstanceKey{InstanceKeyTier::serialNumber, 0x1A2B, 0x00C4, "TS-1"}, std::nullopt);
  if (!manager->refreshPointerTarget(topology)) state.SkipWithError("the stored display has no frame");
  for (auto _ : state) benchmark::DoNotOptimize(manager->refreshPointerTarget(topology));
}
BENCHMARK(BM_SharedPointerTargetRefresh);

}  // namespace
}  // namespace orvelo
