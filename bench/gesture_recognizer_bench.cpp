// One frame of two moving contacts through the recognizer, with a subscriber on its bus: the
// work done for every touch frame of a two-finger gesture (mapping, palm filtering, sequence
// bookkeeping, the state step, the events and the timer re-arm).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "gestures/GestureRecognizer.h"
#include "settings/TouchSettings.h"
#include "support/ManualFlushScheduler.h"

namespace orvelo {
namespace {

void BM_TwoMovingContacts(benchmark::State& state) {
  TouchSettings settings(KeyValueStore::inMemory());
  double now = 0;
  auto recognizer = GestureRecognizer::create(settings, [&now] { return now; }, std::make_shared<ManualFlushScheduler>());
  std::uint64_t events = 0;
  recognizer->setOnGesture([&events](const GestureEvent&) { ++events; });
  const Rect screen(0, 0, 1920, 1080);
  std::vector<TouchPoint> frame{TouchPoint(true, 1, 10000, 15000), TouchPoint(true, 2, 14000, 15000)};
  recognizer->process(frame, screen);

  std::uint16_t step = 0;
  for (auto _ : state) {
    now += 0.008;
    step = static_cast<std::uint16_t>((step + 7) % 4000);
    frame[0].x = static_cast<std::uint16_t>(10000 + step);
    frame[1].x = static_cast<std::uint16_t>(14000 + step);
    frame[1].y = static_cast<std::uint16_t>(15000 + step / 4);
    recognizer->process(frame, screen);
  }
  benchmark::DoNotOptimize(events);
  state.counters["eventsPerFrame"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TwoMovingContacts);

}  // namespace
}  // namespace orvelo
