#pragma once
// Counters and the latest slow samples of file-interaction timing (FileInteractionTiming keeps
// it). Travels in the interaction runtime evidence of the support report. A plain value; counters
// saturate at the largest value.
//
// JSON: keys equal to the field names; a sample is {"stage", "milliseconds"}.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvelo {

struct FileInteractionTimingEvidence {
  struct Sample {
    std::string stage;  // the text of the FileInteractionTiming::Stage
    std::int64_t milliseconds = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
  };

  static constexpr std::size_t kRecentSlowLimit = 8;

  std::int64_t inputFrames = 0;          // measured inputFrame stages
  std::int64_t slowOperations = 0;       // measured stages of 50 ms or more, any stage
  std::int64_t maximumMilliseconds = 0;  // the longest measured stage
  std::vector<Sample> recentSlow;        // the last kRecentSlowLimit slow samples, oldest first

  friend bool operator==(const FileInteractionTimingEvidence&, const FileInteractionTimingEvidence&) = default;
};

void to_json(nlohmann::json& json, const FileInteractionTimingEvidence::Sample& sample);
void to_json(nlohmann::json& json, const FileInteractionTimingEvidence& evidence);

}  // namespace orvelo
