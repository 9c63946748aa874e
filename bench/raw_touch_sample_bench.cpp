// While a raw touch sample records, every report of the sampled touchscreen passes through
// observe() on the main thread beside decoding: a map lookup, a mask test and one append.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "diagnostics/RawTouchSample.h"
#include "support/HidFixtures.h"

// Benchmarks link the product libraries only (the release preset builds no tests), so the
// descriptor builder's two sources are compiled in here.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)

namespace {

// One report of a ten-finger touch screen with every slot touching (report ID byte first),
// offered to a recording sample. A sample holds at most 256 reports, so a fresh one replaces it
// (outside the timing) before it fills.
void BM_ObserveTenContactReport(benchmark::State& state) {
  const orvelo::fixtures::MultiFingerTouchScreen screen;
  const auto fresh = orvelo::RawTouchSample::make(screen.descriptor(), 0x1A2B, 0x00C4, 100.0);
  if (!fresh) {
    state.SkipWithError("fixture has no eligible report");
    return;
  }
  std::vector<orvelo::fixtures::Slot> slots;
  for (std::uint32_t i = 0; i < 10; ++i) slots.push_back({true, i, 300 + 350 * i, 4000 - 310 * i});
  const auto report = screen.report(slots, 10, 4321);
  auto sample = *fresh;
  for (auto _ : state) {
    if (sample.packets.size() == 255) {
      state.PauseTiming();
      sample = *fresh;
      state.ResumeTiming();
    }
    sample.observe(screen.reportId, report, 101.0);
    benchmark::DoNotOptimize(sample.packets.data());
  }
  if (sample.packets.empty()) state.SkipWithError("the report was not recorded");
}
BENCHMARK(BM_ObserveTenContactReport)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
