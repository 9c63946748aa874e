// Both shadow comparisons run on every input of a touchscreen that has one: the framing
// comparison on every element value, the raw comparison on every WCH report 13. These measure one
// element value through a comparison with four shadow assemblers (two fingers moving, heap
// allocations counted per value: expected 0 once warm) and one report through the raw comparison.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "AllocationCounter.h"
#include "foundation/Crypto.h"
#include "knowledge/CompatibilityCatalog.h"
#include "observation/ParserComparison.h"
#include "observation/RawParserComparison.h"
#include "support/CatalogFixtures.h"
#include "support/HidFixtures.h"

// The benchmarks do not link the test support library; take the fixture builders in directly.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)

namespace {
using namespace orvelo;
using Field = ParserComparison::Field;

void BM_ParserComparisonElementValue(benchmark::State& state) {
  // No flush flag in force: every alternative differs, so four assemblers run.
  auto comparison = ParserComparison::create(AxisRange(0, 4095), AxisRange(0, 4095), 10, {}, true, [] { return 0.0; });
  if (comparison->strategies().size() != 4) throw std::logic_error("expected four probes");
  // One report's values of two moving fingers; never all up, so the window never closes.
  const std::pair<Field, std::int64_t> report[] = {
      {Field::tip(0), 1}, {Field::x(0), 0}, {Field::y(0), 500}, {Field::tip(1), 1},
      {Field::x(1), 0},   {Field::y(1), 3000}, {Field::contactCount(), 2}, {Field::scanTime(), 0}};
  std::int64_t step = 0;
  std::size_t values = 0;
  const std::size_t before = orvelo::bench::allocations.load();
  for (auto _ : state) {
    const auto& [field, value] = report[values % 8];
    const bool moving = field.kind == Field::Kind::x;
    comparison->observe(field, moving ? (step + (field.slot == 0 ? 500 : 3000)) % 4096 : value);
    if (++values % 8 == 0) step += 37;
  }
  state.counters["allocs/value"] =
      benchmark::Counter(static_cast<double>(orvelo::bench::allocations.load() - before) / static_cast<double>(values));
}
BENCHMARK(BM_ParserComparisonElementValue);

void BM_RawParserComparisonReport(benchmark::State& state) {
  const fixtures::MultiFingerTouchScreen screen{.fingers = 10, .reportId = 13, .featureReportId = std::nullopt};
  const auto descriptor = screen.descriptor();
  catalogfx::Json doc = catalogfx::emptyDocument();
  doc["sources"] = {catalogfx::source("src")};
  doc["evidence"] = {catalogfx::evidence("ev", "src", "descriptorReview", "reviewedProtocol")};
  doc["controllers"] = {catalogfx::controller("ctl", 0x27C0, 0x0859, {"ev"},
                                              {catalogfx::plan("p", "ev", 13, sha256Hex(descriptor))})};
  const auto catalog = CompatibilityCatalog::fromData(catalogfx::bytesOf(doc));
  if (!catalog) throw std::runtime_error("catalog");
  auto comparison = RawParserComparison::create(0x27C0, 0x0859, descriptor, std::nullopt, &*catalog, [] { return 0.0; });
  const auto decoder = *DescriptorTouchReport::fromDescriptor(descriptor, 13);
  // Two contacts after no all-up state: the comparison decodes and verifies but never arms.
  const auto bytes = screen.report({{true, 1, 500, 500}, {true, 2, 3000, 3000}}, 2);
  const WCHRawTouchReport::Result production = WCHRawTouchReport::Contacts{*decoder.decode(bytes, {}, false)};
  for (auto _ : state) comparison->observe(13, bytes, production);
}
BENCHMARK(BM_RawParserComparisonReport);

}  // namespace
