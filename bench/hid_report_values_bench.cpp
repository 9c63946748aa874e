// The sim HID device (and any port that delivers element values itself) works out the changed
// element values of every input report: up to 1000 reports a second with ten contacts each, so
// one report must stay far below a microsecond.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decoding/HIDElementTree.h"
#include "decoding/HIDReportValues.h"
#include "support/HidFixtures.h"

// Benchmarks link the product libraries only (the release preset builds no tests), so the
// descriptor builder's two sources are compiled in here.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)

namespace {

// Ten fingers down, all moving: two reports that differ in every X and Y and the scan time, so
// each read reports 22 values (the contact count comes on every report).
void BM_TenFingerReportValues(benchmark::State& state) {
  const orvelo::fixtures::MultiFingerTouchScreen screen{.fingers = 10};
  const auto tree = orvelo::HIDElementTree::fromDescriptor(screen.descriptor());
  if (!tree) {
    state.SkipWithError("descriptor did not parse");
    return;
  }
  std::vector<orvelo::fixtures::Slot> slots;
  for (std::uint32_t i = 0; i < 10; ++i) slots.push_back({true, i, 100 + 50 * i, 200 + 30 * i});
  const auto first = screen.report(slots, 10, 100);
  for (auto& slot : slots) slot.x += 3, slot.y += 2;
  const auto second = screen.report(slots, 10, 200);

  orvelo::HIDReportValues values(tree->elements());
  bool odd = false;
  for (auto _ : state) {
    auto changed = values.read(odd ? first : second);
    benchmark::DoNotOptimize(changed.data());
    odd = !odd;
  }
}
BENCHMARK(BM_TenFingerReportValues);

}  // namespace
