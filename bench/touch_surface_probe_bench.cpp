// The main thread's cost of one new contact on the surface probe: seed validation, pruning a full
// cache of eight observations (each validity read under its lock), the newest-first lookup and
// the policy decision. A collection stays in flight throughout, as while the finger moves on
// between contacts, so no work leaves the main thread.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "interaction/TouchSurfaceProbe.h"
#include "support/InteractionRequestFixtures.h"

namespace orvelo {
namespace {

void BM_ObserveOnFullCache(benchmark::State& state) {
  auto clock = std::make_shared<FakeClock>(100.0);
  auto main = std::make_shared<ManualMainQueue>(clock);
  auto work = std::make_shared<ManualSerialQueue>("probe");
  testing::ApprovedTouch touch;
  auto probe = TouchSurfaceProbe::create(
      [&](const TouchSurfaceProbeSeed& seed) {
        testing::ApprovedTouch at = touch;
        at.surface = Rect(seed.position.x - 10, seed.position.y - 10, 20, 20);
        at.contact = seed.position;
        at.observedAt = clock->uptime();
        return at.request();
      },
      [work](TouchSurfaceProbe::Work item) { work->async(std::move(item)); },
      [main](TouchSurfaceProbe::Work item) { main->post(std::move(item)); },
      [main](double delay, TouchSurfaceProbe::Work item) { main->postAfter(delay, std::move(item)); },
      [clock] { return clock->uptime(); }, false);

  for (int i = 0; i < 8; ++i) {
    probe->observe(touch.probeSeed({50.0 + 40 * i, 400}), true, nullptr, [] { return true; });
    work->runAll();
    main->runUntilIdle();
  }
  // A collection for another contact stays in flight: every contact below is answered at once.
  probe->observe(touch.probeSeed({900, 700}), true, nullptr, [] { return true; });

  // The oldest entry: the lookup walks the whole cache.
  const TouchSurfaceProbeSeed seed = touch.probeSeed({52, 401});
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe->observe(seed, true, nullptr, [] { return true; }));
  }
}
BENCHMARK(BM_ObserveOnFullCache);

}  // namespace
}  // namespace orvelo
