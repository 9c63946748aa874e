#include <benchmark/benchmark.h>

#include "foundation/Uuid.h"

// One identifier is drawn for every decoded contact, so this sits on the input hot path.
static void BM_UuidRandom(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvelo::Uuid::random());
  }
}
BENCHMARK(BM_UuidRandom);

static void BM_UuidToString(benchmark::State& state) {
  const auto id = orvelo::Uuid::random();
  for (auto _ : state) {
    benchmark::DoNotOptimize(id.toString());
  }
}
BENCHMARK(BM_UuidToString);
