// One gesture event through the event injector into the simulated event output: the work done for
// every pointer move and every scroll update of a touch (the dispatch, the state bookkeeping, the
// event's creation, marking and posting). The simulation only appends each event to its record.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "output/InjectorFixture.h"

namespace orvelo {
namespace {

// Keeps the simulation's record short so that its growth is not what is measured.
void trim(SimEventOutput& output) {
  if (output.posted().size() >= 1024) output.clearRecords();
}

void BM_MouseMove(benchmark::State& state) {
  testing::InjectorFixture f;
  f.setTarget(Rect(0, 0, 1920, 1080));
  f.injector->beginPointerSequence();
  double x = 100;
  for (auto _ : state) {
    x = x > 1800 ? 100 : x + 3;
    auto output = f.injector->injectReportingOutput(GestureEvent::mouseMove({x, 500}));
    benchmark::DoNotOptimize(output);
    trim(*f.output);
  }
}
BENCHMARK(BM_MouseMove);

void BM_ScrollChanged(benchmark::State& state) {
  testing::InjectorFixture f;
  f.setTarget(Rect(0, 0, 1920, 1080));
  f.injector->injectReportingOutput(GestureEvent::scrollBegan({500, 500}));
  double dy = 0.7;
  for (auto _ : state) {
    dy = -dy;
    auto output = f.injector->injectReportingOutput(GestureEvent::scrollChanged({500, 500}, 0.4, 6 + dy));
    benchmark::DoNotOptimize(output);
    trim(*f.output);
  }
}
BENCHMARK(BM_ScrollChanged);

}  // namespace
}  // namespace orvelo
