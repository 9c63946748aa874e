#include "interaction/FileClickDecisionEvidence.h"

#include <algorithm>
#include <cmath>

#include "foundation/Saturating.h"

namespace orvelo {
namespace {

std::optional<std::int64_t> wholeMilliseconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  const double clamped = std::clamp(seconds, -60.0, 60.0);
  return static_cast<std::int64_t>(std::round(clamped * 1000.0));
}

void appendBounded(std::vector<FileClickDecisionEvidence::Sample>& list, const FileClickDecisionEvidence::Sample& sample,
                   std::size_t limit) {
  list.push_back(sample);
  if (list.size() > limit) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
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
  if (sample.count == 2) {
    saturatingIncrement(doubleClickCompletions);
    appendBounded(recentDoubleClicks, sample, kRecentDoubleClickLimit);
  } else if (sample.count == 1) {
    saturatingIncrement(primaryClicks);
  } else {
    return;
  }
  appendBounded(recent, sample, kRecentLimit);
}

}  // namespace orvelo
