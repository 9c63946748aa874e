// Descriptor parsing runs once per attached touchscreen; report decoding and normalisation run for
// every report (up to 1000 a second, ten contacts each), so they must stay far below a microsecond.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decoding/AxisRange.h"
#include "decoding/DescriptorTouchReport.h"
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

// A hostile descriptor: 17 reports of 4096 one-bit button fields each, more fields than one parse
// may hold. It must be refused before any field is built.
void BM_RefuseTooManyFields(benchmark::State& state) {
  orvelo::HidDescriptorBuilder b;
  b.usagePage(orvelo::hid::kPageButton).logical(0, 1).bits(1, 4096);
  for (std::uint32_t id = 1; id <= 17; ++id) b.reportId(id).usageMinimum(1).usageMaximum(4096).input(orvelo::hid::kDataVariable);
  const auto descriptor = b.bytes();
  for (auto _ : state) {
    auto reports = orvelo::HIDFeatureLayout::parse(descriptor, orvelo::HIDFeatureLayout::kInputTag);
    if (reports) state.SkipWithError("the descriptor was not refused");
    benchmark::DoNotOptimize(reports);
  }
}
BENCHMARK(BM_RefuseTooManyFields)->Unit(benchmark::kMillisecond);

void BM_NormalizeAxisValue(benchmark::State& state) {
  // The range is opaque to the optimiser: decoders normalise by ranges only known at run time.
  orvelo::AxisRange range(0, 4095);
  benchmark::DoNotOptimize(range);
  std::int64_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(range);
    auto normalised = range.normalize(value);
    benchmark::DoNotOptimize(normalised);
    value = (value + 1237) & 0x1FFF;  // in range, above and below it
  }
}
BENCHMARK(BM_NormalizeAxisValue);

// One report of a ten-finger touch screen with every slot touching, decoded into a frame of ten
// points (each drawing its identifier), as the device layer does for every report.
void BM_DecodeTenContactReport(benchmark::State& state) {
  const orvelo::fixtures::MultiFingerTouchScreen screen;
  const auto decoder = orvelo::DescriptorTouchReport::fromDescriptor(screen.descriptor(), screen.reportId);
  if (!decoder) {
    state.SkipWithError("fixture did not classify");
    return;
  }
  std::vector<orvelo::fixtures::Slot> slots;
  for (std::uint32_t i = 0; i < 10; ++i) slots.push_back({true, 9 - i, 300 + 350 * i, 4000 - 310 * i});
  const auto report = screen.report(slots, 10, 4321);
  const orvelo::TouchFrame previous;
  for (auto _ : state) {
    auto frame = decoder->decode(report, previous, false);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_DecodeTenContactReport);

// The same decode at 1, 2 and 10 touching contacts into one frame the caller keeps from report to
// report, as the report path can hold it: the frame's buffer is reused, nothing is allocated.
void BM_DecodeReportIntoFrame(benchmark::State& state) {
  const orvelo::fixtures::MultiFingerTouchScreen screen;
  const auto decoder = orvelo::DescriptorTouchReport::fromDescriptor(screen.descriptor(), screen.reportId);
  if (!decoder) {
    state.SkipWithError("fixture did not classify");
    return;
  }
  const auto contacts = static_cast<std::uint32_t>(state.range(0));
  std::vector<orvelo::fixtures::Slot> slots;
  for (std::uint32_t i = 0; i < contacts; ++i) slots.push_back({true, 9 - i, 300 + 350 * i, 4000 - 310 * i});
  const auto report = screen.report(slots, contacts, 4321);
  orvelo::TouchFrame frame;
  const orvelo::TouchFrame previous;
  for (auto _ : state) {
    const bool decoded = decoder->decodeInto(report, previous, false, frame);
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_DecodeReportIntoFrame)->ArgName("contacts")->Arg(1)->Arg(2)->Arg(10);

}  // namespace
