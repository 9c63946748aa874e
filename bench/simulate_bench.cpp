// `orvelo-driver --simulate` over long recordings: reading the file, replaying every report in
// virtual time through the whole application and writing the posted events out. Neither the time
// a report nor the memory may grow with the length of the recording: recordings of 10,000 and
// 100,000 reports and of an hour at 120 reports a second (432,000), each with the peak resident
// memory of the process so far; a peak over 64 MiB fails the benchmark.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>

#include "platform/sim/HidRecording.h"
#include "support/RecordingSession.h"

// Benchmarks link the product libraries only (the release preset builds no tests, and the program's
// own sources are in no library), so those sources are compiled in here.
#include "../programs/orvelo-driver/SimulatedRun.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidDescriptorBuilder.cpp"            // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"                     // NOLINT(bugprone-suspicious-include)
#include "support/RecordingSession.cpp"                // NOLINT(bugprone-suspicious-include)

namespace orvelo {
namespace {

constexpr int kMovesPerStroke = 150;  // reports of one stroke, then a lift and a pause
constexpr double kPause = 0.3;        // seconds between strokes

constexpr double kMaxPeakMiB = 64;

// Strokes of one and of two contacts in turn, across a 1920 x 1080 display, written to `out`
// stroke by stroke (the text of a long one is never held whole): the number of reports written.
std::int64_t writeRecording(std::int64_t reports, std::ostream& out) {
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2};
  out << fixtures::recordingHeader(screen, "Bench touchscreen");
  double at = 0.3;
  std::int64_t written = 0;
  for (int stroke = 0; written < reports; ++stroke) {
    fixtures::RecordingSession session(screen);
    const bool two = stroke % 2 == 1;
    const double y = 200 + 40 * (stroke % 15);
    std::vector<fixtures::RecordedContact> from{{1, 300, y}};
    std::vector<fixtures::RecordedContact> to{{1, 1500, y + 100}};
    if (two) {
      from.push_back({2, 400, y});
      to.push_back({2, 1600, y + 100});
    }
    const int moves = static_cast<int>(std::min<std::int64_t>(kMovesPerStroke, reports - written - 1));
    if (moves <= 0) break;
    at = session.move(at, moves, from, to, [](double t) { return t; });
    session.lift(at, to);
    out << session.text();
    written += moves + 1;
    at += kPause;
  }
  return written;
}

double peakMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

class NullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void BM_SimulateRecording(benchmark::State& state) {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "orvelo-bench-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::close(fd);
  const std::filesystem::path file = pattern;
  std::int64_t reports = 0;
  {
    std::ofstream stream(file, std::ios::binary);
    reports = writeRecording(state.range(0), stream);
  }
  const auto bytes = std::filesystem::file_size(file, error);
  NullBuffer discard;
  std::ostream out(&discard);
  std::ostringstream errors;
  for (auto _ : state) {
    if (runSimulation(file, out, errors) != 0) state.SkipWithError("the replay failed");
  }
  std::filesystem::remove(file, error);
  const double peak = peakMiB();
  if (peak > kMaxPeakMiB) state.SkipWithError("the replay's peak memory is over 64 MiB");
  state.counters["reports"] = static_cast<double>(reports);
  state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak MiB"] = peak;
  state.counters["us/report"] = benchmark::Counter(static_cast<double>(reports) * 1e-6,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_SimulateRecording)->ArgName("reports")->Arg(10'000)->Arg(100'000)->Arg(432'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvelo
