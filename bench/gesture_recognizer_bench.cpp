// One frame of two moving contacts through the recognizer, with a subscriber on its bus: the
// work done for every touch frame of a two-finger gesture (mapping, palm filtering, sequence
// bookkeeping, the state step, the events and the timer re-arm). The frame path runs on every
// touch report, so it is also measured in heap allocations: `allocsPerFrame` counts calls of the
// global operator new made inside the timed loop, after a scroll has been recognised.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "gestures/GestureRecognizer.h"
#include "settings/TouchSettings.h"
#include "support/ManualFlushScheduler.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

void* countedAllocation(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

// Replacements of the global allocation functions for this program: count, then use malloc. The
// aligned and nothrow forms keep their library definitions, which this loop never reaches.
void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace orvelo {
namespace {

// A recognizer on a fake clock (`now`, seconds), counting the events it posts.
struct RecognizerRig {
  TouchSettings settings{KeyValueStore::inMemory()};
  double now = 0;
  std::shared_ptr<GestureRecognizer> recognizer =
      GestureRecognizer::create(settings, [this] { return now; }, std::make_shared<ManualFlushScheduler>());
  std::uint64_t events = 0;
  RecognizerRig() { recognizer->setOnGesture([this](const GestureEvent&) { ++events; }); }
  RecognizerRig(const RecognizerRig&) = delete;
  RecognizerRig& operator=(const RecognizerRig&) = delete;
};

// The timed loop: one frame per iteration, with the events and the allocations per frame.
template <typename Move>
void measureFrames(benchmark::State& state, Move& move, std::uint64_t& events) {
  const std::uint64_t allocationsBefore = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) move();
  const std::uint64_t allocationsDuring = allocations.load(std::memory_order_relaxed) - allocationsBefore;

  benchmark::DoNotOptimize(events);
  state.counters["eventsPerFrame"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.counters["allocsPerFrame"] =
      benchmark::Counter(static_cast<double>(allocationsDuring), benchmark::Counter::kAvgIterations);
}

void BM_TwoMovingContacts(benchmark::State& state) {
  RecognizerRig rig;
  auto& [settings, now, recognizer, events] = rig;
  const Rect screen(0, 0, 1920, 1080);
  std::vector<TouchPoint> frame{TouchPoint(true, 1, 10000, 15000), TouchPoint(true, 2, 14000, 15000)};
  std::uint16_t step = 0;
  const auto move = [&] {
    now += 0.008;
    step = static_cast<std::uint16_t>((step + 7) % 4000);
    frame[0].x = static_cast<std::uint16_t>(10000 + step);
    frame[1].x = static_cast<std::uint16_t>(14000 + step);
    frame[1].y = static_cast<std::uint16_t>(15000 + step / 4);
    recognizer->process(frame, screen);
  };
  recognizer->process(frame, screen);
  // Past the tap window, into the scroll: the steady state of a two-finger gesture.
  for (int warm = 0; warm < 64; ++warm) move();
  if (recognizer->statusDescription() != "Scroll") {
    state.SkipWithError("the two contacts did not become a scroll");
    return;
  }
  events = 0;

  measureFrames(state, move, events);
}
BENCHMARK(BM_TwoMovingContacts);

// Ten contacts side by side moving down together, one frame each 8 ms: the recognizer's share of
// a ten-finger touchscreen's report, past the tap window.
void BM_TenMovingContacts(benchmark::State& state) {
  RecognizerRig rig;
  auto& [settings, now, recognizer, events] = rig;
  const Rect screen(0, 0, 1920, 1080);
  std::vector<TouchPoint> frame;
  for (std::uint8_t id = 1; id <= 10; ++id) {
    frame.emplace_back(true, id, static_cast<std::uint16_t>(2000 + 2500 * (id - 1)), std::uint16_t{10000});
  }
  std::uint16_t step = 0;
  const auto move = [&] {
    now += 0.008;
    step = static_cast<std::uint16_t>((step + 7) % 4000);
    for (auto& point : frame) point.y = static_cast<std::uint16_t>(10000 + step);
    recognizer->process(frame, screen);
  };
  recognizer->process(frame, screen);
  for (int warm = 0; warm < 64; ++warm) move();
  events = 0;

  measureFrames(state, move, events);
}
BENCHMARK(BM_TenMovingContacts);

}  // namespace
}  // namespace orvelo
