#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/KeyValueStore.h"
#include "platform/sim/SimDisplayServices.h"
#include "routing/DisplayTopologyProvider.h"
#include "support/DisplayModelFixtures.h"

// current() runs on every touch frame in shared routing. Three displays with UUIDs and models,
// named by the built-in catalog, with the standard defaults' in-memory stand-in installed.
namespace {

using orvelo::DisplayTopologyProvider;
using orvelo::SimDisplayServices;

std::shared_ptr<SimDisplayServices> threeDisplays() {
  std::vector<SimDisplayServices::SimScreen> screens;
  const char* models[] = {"ZZZ0011", "ZZZ0013", "ZZZ0021"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SimDisplayServices::SimScreen s;
    s.frame = orvelo::Rect(1920.0 * i, 0, 1920, 1080);
    s.name = "Display " + std::to_string(i + 1);
    s.displayID = 100 + i;
    const auto key = orvelo::testing::modelKey(models[i]);
    s.vendorNumber = key.manufacturer;
    s.modelNumber = key.product;
    s.uuid = "6F1C2B3A-0000-4000-8000-00000000000" + std::to_string(i + 1);
    screens.push_back(s);
  }
  return std::make_shared<SimDisplayServices>(std::move(screens));
}

void BM_CurrentUnchanged(benchmark::State& state) {
  auto displays = threeDisplays();
  DisplayTopologyProvider provider(displays);
  provider.useConfirmedTouchDisplayModels(orvelo::KeyValueStore::inMemory());
  (void)provider.current();
  for (auto _ : state) benchmark::DoNotOptimize(provider.current());
}
BENCHMARK(BM_CurrentUnchanged);

// The same displays, one of them moved on every call: the continuity resolves afresh each time.
void BM_CurrentChanging(benchmark::State& state) {
  auto displays = threeDisplays();
  DisplayTopologyProvider provider(displays);
  provider.useConfirmedTouchDisplayModels(orvelo::KeyValueStore::inMemory());
  double y = 0;
  for (auto _ : state) {
    displays->scriptedScreens()[2].frame.origin.y = (y += 1);
    benchmark::DoNotOptimize(provider.current());
  }
}
BENCHMARK(BM_CurrentChanging);

}  // namespace
