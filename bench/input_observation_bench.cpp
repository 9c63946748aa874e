// The frame path counts every admitted frame into the connection's input observation, with the
// independent-touch proof and the frame origin. This measures one ten-contact frame through
// observeFrame, contacts moving a little every frame (allocations counted per frame: expected 0
// once warm).

#include <benchmark/benchmark.h>


#include "AllocationCounter.h"
#include "decoding/TouchPoint.h"
#include "observation/InputStreamObservation.h"

namespace {
using namespace orvelo;

void BM_ObserveTenContactFrame(benchmark::State& state) {
  auto observation = InputStreamObservation::create(false, 0, false);
  observation->armIndependentTouchFromConfirmedIdle();
  TouchFrame frame;
  for (std::uint8_t id = 0; id < 10; ++id) {
    frame.emplace_back(true, id, static_cast<std::uint16_t>(1000 + 3000 * id), static_cast<std::uint16_t>(2000 + 1000 * id));
  }
  std::size_t frames = 0;
  const std::size_t before = orvelo::bench::allocations.load();
  for (auto _ : state) {
    for (auto& point : frame) point.x = static_cast<std::uint16_t>((point.x + 7) % 32768);
    observation->observeFrame(frame, true, ObservedFrameOrigins::Origin::descriptorReport);
    ++frames;
  }
  benchmark::DoNotOptimize(observation->frames());
  state.counters["allocs/frame"] =
      static_cast<double>(orvelo::bench::allocations.load() - before) / static_cast<double>(frames == 0 ? 1 : frames);
}
BENCHMARK(BM_ObserveTenContactFrame);

}  // namespace
