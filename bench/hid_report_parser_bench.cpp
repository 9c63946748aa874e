// Element values arrive one call per value for every report of a captured touchscreen; these
// measure a five-finger report (Tip Switch, X, Y per finger, then Contact Count) under the two
// framing policies that run most, and count heap allocations per report (expected: 0 once warm).

#include <benchmark/benchmark.h>

#include <memory>

#include "AllocationCounter.h"
#include "decoding/DispatchFlushScheduler.h"
#include "decoding/HIDReportParser.h"
#include "foundation/ManualMainQueue.h"

namespace {
using orvelo::HIDReportParser;

constexpr int kFingers = 5;

void feedReport(HIDReportParser& parser, std::int64_t step) {
  for (int f = 0; f < kFingers; ++f) {
    const auto slot = static_cast<std::uint8_t>(f);
    parser.handleElement(0x0D, 0x42, 1, slot);
    parser.handleElement(0x01, 0x30, 1000 + f * 100 + (step & 63), slot);
    parser.handleElement(0x01, 0x31, 2000 + f * 100 + (step & 31), slot);
  }
  parser.handleElement(0x0D, 0x54, kFingers, 0);
}

void runReports(benchmark::State& state, HIDReportParser& parser, orvelo::ManualMainQueue* queue) {
  std::size_t frames = 0;
  parser.setOnFrame([&](const orvelo::TouchFrame& frame) { frames += frame.empty() ? 0 : 1; });
  std::int64_t step = 0;
  for (int i = 0; i < 100; ++i) feedReport(parser, step++);  // warm up the frame buffer
  const std::size_t before = orvelo::bench::allocations.load();
  for (auto _ : state) {
    feedReport(parser, step++);
    if (queue && (step & 15) == 0) queue->advance(0.004);
  }
  const std::size_t allocations = orvelo::bench::allocations.load() - before;
  state.counters["allocs/report"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.counters["elements/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * (kFingers * 3 + 1),
                                                    benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(frames);
}

void BM_ContactCountReports(benchmark::State& state) {
  const HIDReportParser::FlushConfig config{false, true, true, true, std::nullopt, false};
  auto parser = HIDReportParser::create({0, 4095}, {0, 4095}, config);
  runReports(state, *parser, nullptr);
}
BENCHMARK(BM_ContactCountReports);

// Every X and Y value of a down finger pushes the watchdog back on the main queue.
void BM_WatchdogPolicyReports(benchmark::State& state) {
  auto queue = std::make_shared<orvelo::ManualMainQueue>();
  const HIDReportParser::FlushConfig config{false, true, true, true, 16, false};
  auto parser = HIDReportParser::create({0, 4095}, {0, 4095}, config,
                                        std::make_shared<orvelo::DispatchFlushScheduler>(queue));
  runReports(state, *parser, queue.get());
}
BENCHMARK(BM_WatchdogPolicyReports);

}  // namespace
