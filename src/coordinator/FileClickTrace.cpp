/*
 * Logs file clicks handed to the event output, each kind under its own line budget kept in this
 * object's counters: failed submissions, submitted double clicks and other submitted clicks. A
 * double-click line is followed by one describing the recognizer's latest double-click decision,
 * with absent durations shown as the sentinel. Once a budget is spent, clicks of that kind log
 * nothing.
 */
#include "coordinator/FileClickTrace.h"

#include "interaction/FileClickDecisionEvidence.h"

namespace orvelo {

namespace {

// Line budgets per process: failed clicks, double clicks and other clicks.
constexpr std::int64_t kFailedClickLines = 8;
constexpr std::int64_t kDoubleClickLines = 8;
constexpr std::int64_t kOtherClickLines = 16;
// Stands for an absent duration in the double-click decision line.
constexpr std::int64_t kAbsentMilliseconds = -99999;

}  // namespace

// A failed submission spends the failed budget whatever its count; only submitted clicks are split
// by count, so a submitted triple click uses the other budget.
void FileClickTrace::note(std::int64_t clickCount, bool submitted, std::int64_t routeSequence,
                          const FileClickDecisionEvidence& decisions) {
  if (!submitted) {
    if (failedLines_ < kFailedClickLines) {
      ++failedLines_;
      logger_.notice("File click submission failed: count={}, route={}", clickCount, routeSequence);
    }
  } else if (clickCount == 2) {
    if (doubleClickLines_ < kDoubleClickLines) {
      ++doubleClickLines_;
      logger_.notice("File click submitted: count={}, route={}", clickCount, routeSequence);
      const auto& recent = decisions.recentDoubleClicks;
      // Without a recorded double click the decision line is skipped, yet the submitted line has
      // already spent one of the eight.
      if (!recent.empty()) {
        const auto& sample = recent.back();
        logger_.notice(
            "File double-click decision: pressMs={}, gapMs={}, systemIntervalMs={}, nativeIdentity={}, "
            "anchorRehit={}",
            sample.pressMilliseconds.value_or(kAbsentMilliseconds),
            sample.previousReleaseGapMilliseconds.value_or(kAbsentMilliseconds),
            sample.systemDoubleClickMilliseconds.value_or(kAbsentMilliseconds), sample.nativeFileIdentityPresent,
            sample.anchorRehitVerified);
      }
    }
  } else if (otherLines_ < kOtherClickLines) {
    ++otherLines_;
    logger_.notice("File click submitted: count={}, route={}", clickCount, routeSequence);
  }
}

}  // namespace orvelo
