#include "interaction/FileInteractionTiming.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/Clock.h"
#include "foundation/RecentList.h"
#include "foundation/Saturating.h"

namespace orvelo {

std::shared_ptr<FileInteractionTiming> FileInteractionTiming::make(bool observesMainRunLoop, Clock clock,
                                                                   SlowHandler onSlow,
                                                                   const std::shared_ptr<MainQueue>& mainQueue) {
  if (!clock) clock = [system = SystemClock::shared()] { return system->uptime(); };
  std::shared_ptr<FileInteractionTiming> timing(new FileInteractionTiming(std::move(clock), std::move(onSlow)));
  if (observesMainRunLoop && mainQueue) {
    // Runs around every task of the main loop. The subscription is the object's own, so the
    // loop calls neither callback once the object is gone, and the bare pointer is safe; a
    // reference is taken only to finish a measured pass, whose report may drop the last owner.
    std::weak_ptr<FileInteractionTiming> weak = timing;
    FileInteractionTiming* const self = timing.get();
    timing->passes_ = mainQueue->observePasses([self] { self->passBegan(); },
                                               [self, weak] {
                                                 if (!self->sourceBegan_) return;
                                                 if (const auto kept = weak.lock()) kept->passWaits();
                                               });
  }
  return timing;
}

FileInteractionTiming::FileInteractionTiming(Clock clock, SlowHandler onSlow)
    : clock_(std::move(clock)), onSlow_(std::move(onSlow)) {}

void FileInteractionTiming::passBegan() {
  // Two comparisons while no window is open: this runs on every pass of the main loop.
  if (!interestedUntil_) {
    sourceBegan_.reset();
    return;
  }
  const double now = clock_();
  if (now <= *interestedUntil_) {
    sourceBegan_ = now;
  } else {
    sourceBegan_.reset();
  }
}

void FileInteractionTiming::passWaits() {
  if (!sourceBegan_) return;
  const double since = *std::exchange(sourceBegan_, std::nullopt);
  finish(Stage::mainRunLoop, since);
}

void FileInteractionTiming::finish(Stage stage, double since) {
  const double now = clock_();
  if (!interestedUntil_ || since > *interestedUntil_) return;
  const double elapsed = now - since;
  if (!(elapsed >= 0) || std::isinf(elapsed)) return;  // negative or NaN, or infinite
  if (stage == Stage::inputFrame) saturatingIncrement(evidence_.inputFrames);
  const auto ms = static_cast<std::int64_t>(
      std::min(std::round(elapsed * 1000.0), static_cast<double>(kLongestMilliseconds)));
  evidence_.maximumMilliseconds = std::max(evidence_.maximumMilliseconds, ms);
  if (ms < kSlowMilliseconds) return;
  saturatingIncrement(evidence_.slowOperations);
  appendKeepingLast(evidence_.recentSlow, FileInteractionTimingEvidence::Sample{std::string(toString(stage)), ms},
                    FileInteractionTimingEvidence::kRecentSlowLimit);
  auto& calls = logged_[static_cast<std::size_t>(stage)];
  if (calls >= kSlowCallsPerStage) return;
  ++calls;
  if (onSlow_) onSlow_(stage, ms);
}

}  // namespace orvelo
