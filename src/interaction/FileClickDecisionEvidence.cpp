/*
 * Turns raw click durations into samples, counts them and keeps bounded lists of recent ones, then
 * writes both as JSON. fromDurations converts every duration through one millisecond helper.
 * record routes a sample by its count into the counters and lists. The evidence's to_json nests
 * the sample overload, so its recent lists serialize sample by sample.
 */
#include "interaction/FileClickDecisionEvidence.h"

#include <algorithm>
#include <cmath>

#include "foundation/JsonCoding.h"
#include "foundation/RecentList.h"
#include "foundation/Saturating.h"

namespace orvelo {
namespace {

// Clamping before scaling keeps the product within ±60000, so the cast cannot overflow: 0.2494 s
// gives 249 ms, and 90 s gives 60000.
std::optional<std::int64_t> wholeMilliseconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  const double clamped = std::clamp(seconds, -60.0, 60.0);
  return static_cast<std::int64_t>(std::round(clamped * 1000.0));
}

}  // namespace

FileClickDecisionEvidence::Sample FileClickDecisionEvidence::Sample::fromDurations(
    std::int64_t count, double pressDuration, std::optional<double> previousReleaseGap,
    double systemDoubleClickInterval, bool nativeFileIdentityPresent, bool anchorRehitVerified) {
  Sample sample;
  sample.count = count;
  sample.pressMilliseconds = wholeMilliseconds(pressDuration);
  if (previousReleaseGap) sample.previousReleaseGapMilliseconds = wholeMilliseconds(*previousReleaseGap);
  sample.systemDoubleClickMilliseconds = wholeMilliseconds(systemDoubleClickInterval);
  sample.nativeFileIdentityPresent = nativeFileIdentityPresent;
  sample.anchorRehitVerified = anchorRehitVerified;
  return sample;
}

void FileClickDecisionEvidence::record(const Sample& sample) {
  // Both counted branches fall through to the shared list, so a double click is kept in
  // recentDoubleClicks and also in recent; a count of 0 or 3 returns before anything changes.
  if (sample.count == 2) {
    saturatingIncrement(doubleClickCompletions);
    appendKeepingLast(recentDoubleClicks, sample, kRecentDoubleClickLimit);
  } else if (sample.count == 1) {
    saturatingIncrement(primaryClicks);
  } else {
    return;
  }
  appendKeepingLast(recent, sample, kRecentLimit);
}

void to_json(nlohmann::json& json, const FileClickDecisionEvidence::Sample& sample) {
  json = nlohmann::json{{"count", sample.count},
                        {"nativeFileIdentityPresent", sample.nativeFileIdentityPresent},
                        {"anchorRehitVerified", sample.anchorRehitVerified}};
  // Absent milliseconds add no key, so a reader sees a missing key, never a zero, for an
  // unmeasured duration.
  json::putOptional(json, "pressMilliseconds", sample.pressMilliseconds);
  json::putOptional(json, "previousReleaseGapMilliseconds", sample.previousReleaseGapMilliseconds);
  json::putOptional(json, "systemDoubleClickMilliseconds", sample.systemDoubleClickMilliseconds);
}

void to_json(nlohmann::json& json, const FileClickDecisionEvidence& evidence) {
  json = nlohmann::json{{"primaryClicks", evidence.primaryClicks},
                        {"doubleClickCompletions", evidence.doubleClickCompletions},
                        {"pointerMovesWithinCompletedFile", evidence.pointerMovesWithinCompletedFile},
                        {"recent", evidence.recent},
                        {"recentDoubleClicks", evidence.recentDoubleClicks}};
}

}  // namespace orvelo
