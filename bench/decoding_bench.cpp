// Descriptor parsing runs once per attached touchscreen; normalisation runs for every axis value of
// every decoded contact (up to 1000 reports a second, ten contacts each).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decoding/AxisRange.h"
#include "decoding/HIDFeatureLayout.h"
#include "support/HidFixtures.h"

// Benchmarks link the product libraries only (the release preset builds no tests), so the
// descriptor builder's two sources are compiled in here.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)

namespace {

void BM_ParseTenFingerDescriptor(benchmark::State& state) {
  const auto descriptor = orvelo::fixtures::MultiFingerTouchScreen{}.descriptor();
  for (auto _ : state) {
    auto reports = orvelo::HIDFeatureLayout::parse(descriptor, orvelo::HIDFeatureLayout::kInputTag);
    benchmark::DoNotOptimize(reports);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * descriptor.size()));
}
BENCHMARK(BM_ParseTenFingerDescriptor);

void BM_NormalizeAxisValue(benchmark::State& state) {
  const orvelo::AxisRange range(0, 4095);
  std::int64_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    auto normalised = range.normalize(value);
    benchmark::DoNotOptimize(normalised);
    value = (value + 1237) & 0x1FFF;  // in range, above and below it
  }
}
BENCHMARK(BM_NormalizeAxisValue);

}  // namespace
