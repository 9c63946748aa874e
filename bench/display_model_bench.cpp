#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "routing/DisplayModelCatalog.h"
#include "support/DisplayModelFixtures.h"

// Naming and a display's declared maximum run for every display of every topology read, so the
// catalog is the test fixture scaled to ten manufacturers (300 records), about the size of a
// shipped list. Each case is one display: its key (or none) and its system name.
namespace {

using orvelo::DisplayModelCatalog;
using orvelo::DisplayModelKey;

const DisplayModelCatalog& catalog() {
  static const DisplayModelCatalog scaled = orvelo::testing::scaledDisplayModelFixture(10);
  return scaled;
}

struct Display {
  const char* edidID;
  const char* systemName;
};

// Listed key of one model; listed key with two variants; unlisted key (name lookup within its
// maker); no key (name lookup over the whole catalog).
constexpr Display kDisplays[] = {
    {"ZZZ0021", "Generic Monitor"},
    {"ZZZ0013", "Acme EP32-T"},
    {"ZZZ00FF", "Acme Ten"},
    {nullptr, "Acme Ten"},
};

std::optional<DisplayModelKey> keyOf(const Display& display) {
  if (!display.edidID) return std::nullopt;
  return orvelo::testing::modelKey(display.edidID);
}

void BM_PresentationName(benchmark::State& state) {
  const auto& display = kDisplays[state.range(0)];
  const auto key = keyOf(display);
  for (auto _ : state) benchmark::DoNotOptimize(catalog().presentationName(key, display.systemName));
  state.SetLabel(std::string(display.edidID ? display.edidID : "no key") + " " + display.systemName);
}
BENCHMARK(BM_PresentationName)->DenseRange(0, 3);

void BM_DocumentedSpecifications(benchmark::State& state) {
  const auto& display = kDisplays[state.range(0)];
  const auto key = keyOf(display);
  for (auto _ : state) benchmark::DoNotOptimize(catalog().documentedSpecifications(key, display.systemName));
  state.SetLabel(std::string(display.edidID ? display.edidID : "no key") + " " + display.systemName);
}
BENCHMARK(BM_DocumentedSpecifications)->DenseRange(0, 3);

}  // namespace
