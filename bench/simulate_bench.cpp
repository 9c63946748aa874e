// `orvelo-driver --simulate` over long recordings: reading the file, replaying every report in
// virtual time through the whole application and writing the posted events out. The time a
// report must not grow with the length of the recording. Recordings of 10,000 and 100,000
// reports, and the largest the reader accepts (just under 16 MiB, about 250,000 reports).

#include <benchmark/benchmark.h>

#include <stdlib.h>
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

// Strokes of one and of two contacts in turn, across a 1920 x 1080 display, until `reports`
// reports (0: as many as fit under the reader's size cap).
std::string recording(std::int64_t reports) {
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2};
  std::string text = fixtures::recordingHeader(screen, "Bench touchscreen");
  double at = 0.3;
  std::int64_t written = 0;
  const auto room = [&] { return reports > 0 ? written < reports : true; };
  for (int stroke = 0; room(); ++stroke) {
    fixtures::RecordingSession session(screen);
    const bool two = stroke % 2 == 1;
    const double y = 200 + 40 * (stroke % 15);
    std::vector<fixtures::RecordedContact> from{{1, 300, y}};
    std::vector<fixtures::RecordedContact> to{{1, 1500, y + 100}};
    if (two) {
      from.push_back({2, 400, y});
      to.push_back({2, 1600, y + 100});
    }
    const int moves = reports > 0 ? static_cast<int>(std::min<std::int64_t>(kMovesPerStroke, reports - written - 1))
                                  : kMovesPerStroke;
    if (moves <= 0) break;
    at = session.move(at, moves, from, to, [](double t) { return t; });
    session.lift(at, to);
    if (reports <= 0 && text.size() + session.text().size() >= HidRecording::kMaxFileBytes) break;
    text += session.text();
    written += moves + 1;
    at += kPause;
  }
  return text;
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
  const std::string text = recording(state.range(0));
  std::ofstream(file, std::ios::binary) << text;
  const auto parsed = HidRecording::parse(text);
  const auto reports = parsed ? parsed->devices.front().reports.size() : 0;
  NullBuffer discard;
  std::ostream out(&discard);
  std::ostringstream errors;
  for (auto _ : state) {
    if (runSimulation(file, out, errors) != 0) state.SkipWithError("the replay failed");
  }
  std::filesystem::remove(file, error);
  state.counters["reports"] = static_cast<double>(reports);
  state.counters["MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["us/report"] = benchmark::Counter(static_cast<double>(reports) * 1e-6,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_SimulateRecording)->ArgName("reports")->Arg(10'000)->Arg(100'000)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvelo
