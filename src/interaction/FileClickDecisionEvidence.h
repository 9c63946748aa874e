#pragma once
// Evidence of the click and double-click decisions that direct touch made on file objects: counts
// and the most recent samples, for the support report. Main thread only, like the recognizer that
// owns it. Counters saturate at the largest value.
//
// JSON: keys equal to the field names; a sample's absent milliseconds are left out.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvelo {

struct FileClickDecisionEvidence {
  struct Sample {
    std::int64_t count = 0;  // 1 for a primary click, 2 for a completed double click
    std::optional<std::int64_t> pressMilliseconds;
    std::optional<std::int64_t> previousReleaseGapMilliseconds;
    std::optional<std::int64_t> systemDoubleClickMilliseconds;
    bool nativeFileIdentityPresent = false;
    bool anchorRehitVerified = false;

    // A sample from durations in seconds. Each becomes whole milliseconds: absent when not
    // finite, otherwise clamped to -60...60 s, times 1000, rounded half away from zero. An
    // absent gap stays absent.
    static Sample fromDurations(std::int64_t count, double pressDuration, std::optional<double> previousReleaseGap,
                                double systemDoubleClickInterval, bool nativeFileIdentityPresent,
                                bool anchorRehitVerified);

    friend bool operator==(const Sample&, const Sample&) = default;
  };

  static constexpr std::size_t kRecentLimit = 8;
  static constexpr std::size_t kRecentDoubleClickLimit = 4;

  std::uint64_t primaryClicks = 0;
  std::uint64_t doubleClickCompletions = 0;
  // Kept by gesture recognition: completed file clicks retained across a pointer move.
  std::uint64_t pointerMovesWithinCompletedFile = 0;
  std::vector<Sample> recent;              // last 8 samples of either count, oldest first
  std::vector<Sample> recentDoubleClicks;  // last 4 samples with count 2, oldest first

  // Counts a sample with count 1 or 2 and keeps it among the recent ones; any other count is
  // ignored entirely.
  void record(const Sample& sample);

  friend bool operator==(const FileClickDecisionEvidence&, const FileClickDecisionEvidence&) = default;
};

void to_json(nlohmann::json& json, const FileClickDecisionEvidence::Sample& sample);
void to_json(nlohmann::json& json, const FileClickDecisionEvidence& evidence);

}  // namespace orvelo
