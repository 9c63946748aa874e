/*
 * Drives ModeReadbackRetry through scripted sequences of claim and consume calls. After each claim
 * it checks the attempt number, session, delay and id of the returned attempt; after each consume
 * it checks the boolean answer. Each case starts from a fresh retry and keeps every attempt a
 * claim handed out, so a later consume can return that exact attempt, or a copy with a changed
 * delay, under any session and recovery. Together the cases pin down three things: a budget of
 * three attempts per session with delays 1, 2 and 4, at most one pending attempt, and which
 * recoveries may claim.
 */
#include "activation/ModeReadbackRetry.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvelo {
namespace {

using Recovery = ModeWriteJournal::Recovery;

// One call on the retry. A claim expects the attempt number it returns (0: none); a consume
// names the claimed attempt it hands back (by the order of the claims that gave one, 1-based)
// and expects its answer.
struct Op {
  // kind chooses which call the step makes; recovery and session are passed to that call in both
  // kinds.
  enum Kind { claim, consume } kind;
  std::optional<Recovery> recovery;
  std::uint64_t session;
  int expected;      // claim: attempt number or 0; consume: 1 true, 0 false
  int attempt = 0;   // consume: which claimed attempt
  bool forge = false;  // consume: hand back a copy with another delay
};

// Builds a claim step; the aggregate initialiser leaves attempt at 0 and forge false, and a claim
// reads neither.
Op claim(std::optional<Recovery> recovery, std::uint64_t session, int number) {
  return {Op::claim, recovery, session, number};
}
// Builds a consume step, turning the expected boolean into the 1/0 form that expected uses for
// both kinds.
Op consume(int attempt, std::uint64_t session, std::optional<Recovery> recovery, bool answer, bool forge = false) {
  return {Op::consume, recovery, session, answer ? 1 : 0, attempt, forge};
}

TEST(ModeReadbackRetry, ClaimsAndConsumesFollowTheSessionBudget) {
  // Short names for the two recoveries the scripts claim with; the first script shows both drawing
  // on one session's budget of three.
  constexpr auto readback = Recovery::readbackUnavailable;
  constexpr auto record = Recovery::recordUnavailable;
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  // Consume steps count only the claims that returned an attempt. So in the third case, consume(3,
  // 8, …) hands back the attempt numbered 1 in session 8, which was the third attempt handed out
  // in that case.
  const Case cases[] = {
      {"three attempts, then the budget is spent",
       {claim(readback, 7, 1), consume(1, 7, readback, true), claim(readback, 7, 2), consume(2, 7, readback, true),
        claim(record, 7, 3), consume(3, 7, record, true), claim(readback, 7, 0)}},
      {"no second claim while one is pending, and the count stays",
       {claim(readback, 7, 1), claim(readback, 7, 0), consume(1, 7, readback, true), claim(readback, 7, 2)}},
      {"a new session starts over and forgets the old pending attempt",
       {claim(readback, 7, 1), consume(1, 7, readback, true), claim(readback, 7, 2), claim(readback, 8, 1),
        consume(2, 8, readback, false), consume(2, 7, readback, false), consume(3, 8, readback, true)}},
      {"consumed in another session, the attempt stays pending",
       {claim(readback, 7, 1), consume(1, 8, readback, false), claim(readback, 7, 0), consume(1, 7, readback, true)}},
      {"an attempt is consumed once",
       {claim(readback, 7, 1), consume(1, 7, readback, true), consume(1, 7, readback, false)}},
      {"only the exact pending attempt is consumed",
       {claim(readback, 7, 1), consume(1, 7, readback, false, true), consume(1, 7, readback, true)}},
      {"a recovery confirmed meanwhile clears the attempt and ends the retries",
       {claim(readback, 7, 1), consume(1, 7, Recovery::originalModeConfirmed, false), consume(1, 7, readback, false),
        claim(readback, 7, 2)}},
      {"a consume without recovery is not wanted", {claim(record, 7, 1), consume(1, 7, std::nullopt, false)}},
      {"recoveries a timed read cannot clear claim nothing",
       {claim(std::nullopt, 7, 0), claim(Recovery::originalModeConfirmed, 7, 0),
        claim(Recovery::profileBaselineConfirmed, 7, 0), claim(Recovery::observationOnly, 7, 0),
        claim(Recovery::originalModeOrConnectionUnverified, 7, 0), claim(record, 7, 1)}},
  };
  // A fresh retry per case, so no spent budget or pending attempt carries over between scripts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModeReadbackRetry retry;
    // Every attempt handed out in this case, in order; consume steps index into it 1-based.
    std::vector<ModeReadbackRetry::Attempt> claimed;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Op& op = c.ops[i];
      switch (op.kind) {
        case Op::claim: {
          const auto attempt = retry.claim(op.recovery, op.session);
          // ASSERT ends the case on a mismatch, since later consume indices would then point at
          // the wrong attempts.
          ASSERT_EQ(attempt.has_value(), op.expected != 0);
          if (!attempt) break;
          EXPECT_EQ(attempt->number, op.expected);
          EXPECT_EQ(attempt->session, op.session);
          // The delay doubles with the number: 1 gives 1.0, 2 gives 2.0, 3 gives 4.0; the last
          // branch covers 3, the highest number any case expects.
          EXPECT_EQ(attempt->delay, op.expected == 1 ? 1.0 : op.expected == 2 ? 2.0 : 4.0);
          // Ids must differ from those of all earlier attempts in the case, including attempts
          // from another session.
          for (const auto& earlier : claimed) EXPECT_NE(attempt->id, earlier.id);
          // A successful claim becomes the pending attempt, compared as a whole optional.
          EXPECT_EQ(retry.pending(), attempt);
          claimed.push_back(*attempt);
          break;
        }
        case Op::consume: {
          // Fails the step rather than reading past claimed when a script names an attempt that
          // was never handed out.
          ASSERT_LE(op.attempt, static_cast<int>(claimed.size()));
          auto attempt = claimed[static_cast<std::size_t>(op.attempt - 1)];
          // Only the delay of the copy changes, so number, session and id still match; the
          // exact-attempt case expects this copy to be refused and the unchanged one then
          // accepted.
          if (op.forge) attempt.delay += 1;
          EXPECT_EQ(retry.consume(attempt, op.session, op.recovery), op.expected == 1);
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvelo
