/*
 * Checks two small retry helpers by feeding them inputs and reading their public fields.
 * CaptureRetryBudget::nextDelay takes a time in seconds and returns a delay, or nullopt when it
 * refuses. Its windowStart, attempts and lastTime fields are then compared directly.
 * InputPermissionRetry is fed a sequence of access answers through record, and the tests then read
 * blocksCapture and isRetryDue. The caller sets retried itself once a retry is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "connection/CaptureRetryBudget.h"
#include "connection/InputPermissionRetry.h"

namespace orvelo {
namespace {

// Trace: the asks at 0, 0.5 and 1.0 get 1, 2 and 4 s, the delay doubling each time. With three
// grants spent, the asks at 30 and 59.9 are refused. The ask at 60.0, sixty seconds after the
// window opened at 0, starts a new window at 1 s, and 61.0 then gets 2 s.
TEST(CaptureRetryBudget, GrantsOneTwoAndFourSecondsAWindowThenWaitsForTheNextWindow) {
  struct Ask {
    double at;
    std::optional<double> delay;
  };
  // Times from the window's first retry at 0 s.
  const std::vector<Ask> asks{
      {0.0, 1.0}, {0.5, 2.0}, {1.0, 4.0}, {30.0, std::nullopt}, {59.9, std::nullopt}, {60.0, 1.0}, {61.0, 2.0},
  };
  CaptureRetryBudget budget;
  for (const auto& ask : asks) {
    EXPECT_EQ(budget.nextDelay(ask.at), ask.delay) << "at " << ask.at;
  }
  EXPECT_EQ(budget.windowStart, 60.0);
  EXPECT_EQ(budget.attempts, 2);
}

// Each bad time is tried on a copy of a budget that granted at 10. Comparing the copy with the
// original afterwards shows that a refusal of an earlier, negative, infinite or NaN time leaves
// every field unchanged.
TEST(CaptureRetryBudget, RefusesABrokenOrEarlierTimeAndKeepsItsState) {
  CaptureRetryBudget used;
  ASSERT_EQ(used.nextDelay(10.0), 1.0);
  for (const double bad : {9.5, -1.0, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    auto budget = used;
    EXPECT_EQ(budget.nextDelay(bad), std::nullopt) << bad;
    EXPECT_EQ(budget, used) << bad;
  }
  // -0 is a time like 0: an unused budget grants it.
  CaptureRetryBudget fresh;
  EXPECT_EQ(fresh.nextDelay(-0.0), 1.0);
}

// The refusal at 30 still moves lastTime to 30, so a later ask at 20 counts as earlier and is
// refused. The ask at 60 opens a new window, measured from the first retry at 0.
TEST(CaptureRetryBudget, ARefusalInsideASpentWindowStillCountsAsTheLastRequest) {
  CaptureRetryBudget budget;
  for (const double at : {0.0, 1.0, 2.0}) ASSERT_TRUE(budget.nextDelay(at));
  EXPECT_EQ(budget.nextDelay(30.0), std::nullopt);
  EXPECT_EQ(budget.lastTime, 30.0);
  EXPECT_EQ(budget.nextDelay(20.0), std::nullopt);  // now earlier than the refused request
  EXPECT_EQ(budget.nextDelay(60.0), 1.0);
}

using RetryAccess = InputPermissionRetry::Access;

// Capture is blocked only when a denial follows a grant. A denial from the start does not block,
// an unknown answer leaves the state as it was, and a later grant lifts the block.
TEST(InputPermissionRetry, OnlyARevocationAfterAGrantBlocksCapture) {
  struct Case {
    const char* name;
    std::vector<RetryAccess> answers;
    bool blocksCapture;
  };
  const std::vector<Case> cases{
      {"denied from the first check", {RetryAccess::denied, RetryAccess::denied}, false},
      {"revoked after a grant", {RetryAccess::granted, RetryAccess::denied}, true},
      {"an unknown answer changes nothing", {RetryAccess::granted, RetryAccess::denied, RetryAccess::unknown}, true},
      {"granted again", {RetryAccess::granted, RetryAccess::denied, RetryAccess::granted}, false},
  };
  for (const auto& c : cases) {
    InputPermissionRetry retry;
    for (const auto answer : c.answers) retry.record(answer);
    EXPECT_EQ(retry.blocksCapture, c.blocksCapture) << c.name;
  }
}

// The first argument false stands for a skipped check and the second false for nothing being
// refused; a retry is due only after a grant and with both true. Once retried is set, a repeated
// grant does not reopen, but a denial followed by a grant does.
TEST(InputPermissionRetry, EachGrantReopensAtMostOnce) {
  InputPermissionRetry retry;
  retry.record(RetryAccess::denied);
  EXPECT_FALSE(retry.isRetryDue(true, true)) << "not granted";
  retry.record(RetryAccess::granted);
  EXPECT_FALSE(retry.isRetryDue(false, true)) << "the check was skipped";
  EXPECT_FALSE(retry.isRetryDue(true, false)) << "nothing is refused";
  ASSERT_TRUE(retry.isRetryDue(true, true));
  retry.retried = true;

  retry.record(RetryAccess::granted);
  EXPECT_FALSE(retry.isRetryDue(true, true)) << "the same grant";
  retry.record(RetryAccess::denied);
  retry.record(RetryAccess::granted);
  EXPECT_TRUE(retry.isRetryDue(true, true)) << "a new grant after a denial";
}

}  // namespace
}  // namespace orvelo
