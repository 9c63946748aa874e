/*
 * Tests the deadline rules of a touch capture lease and the gate that reopens an element once
 * every pressed tip has lifted. Each lease starts with capturedAt and then gets a series of
 * updateOutputRoute reports. The tests check the fields deadline, routeLossDeadline and
 * offeredModeTrialTime, and then effectiveDeadline and hasExpired. The gate tests set
 * waitingForLift directly, feed timestamped tip values through observe, and check liftTimestamp,
 * pressedTips and waitingForLift after each step.
 */
#include "observation/TouchCaptureLease.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "observation/ReopenedElementGate.h"

namespace orvelo {
namespace {

// One route report to a lease.
struct Report {
  double at;
  bool available;
  bool pendingTrial = false;
};

TEST(TouchCaptureLease, RouteReports) {
  struct Case {
    std::string name;
    bool verified;
    std::vector<Report> reports;
    // Unverified cases: a loss at 105 gives a grace end of 125, five seconds after the 120
    // deadline. A return at 111.9, with 8.1 s left, moves the deadline to 131.9, which is the
    // return time plus 20. With 8.2 s left the deadline stays at 120.
    double deadline;                        // afterwards
    std::optional<double> routeLossDeadline;  // afterwards
    // Mirrors offeredModeTrialTime, which records that the one extension was granted.
    bool extended;
  };
  // Every lease is captured at 100: probation until 120.
  const std::vector<Case> cases{
      {"route lost starts the grace", false, {{105, false}}, 120, 125.0, false},
      {"the grace is started once", false, {{105, false}, {110, false}}, 120, 125.0, false},
      {"a return cancels the grace", false, {{105, false}, {110, true}}, 120, std::nullopt, false},
      {"a return with a pending trial and 8.1 s left extends", false, {{105, false}, {111.9, true, true}}, 131.9,
       std::nullopt, true},
      {"8.2 s left: no extension", false, {{105, false}, {111.8, true, true}}, 120, std::nullopt, false},
      {"a return without a prior loss never extends", false, {{111.9, true, true}}, 120, std::nullopt, false},
      {"extended only once",
       false,
       {{105, false}, {111.9, true, true}, {112, false}, {125, true, true}},
       131.9,
       std::nullopt,
       true},
      {"after the probation deadline nothing changes", false, {{120, false}}, 120, std::nullopt, false},
      {"verified: present route changes nothing", true, {{105, true}}, 120, std::nullopt, false},
      {"verified: route lost starts the grace", true, {{150, false}}, 120, 170.0, false},
      {"verified: a return within the grace cancels it", true, {{150, false}, {160, true}}, 120, std::nullopt, false},
      {"verified: after the grace nothing changes", true, {{150, false}, {170, true}}, 120, 170.0, false},
      {"verified leases are never extended", true, {{150, false}, {160, true, true}}, 120, std::nullopt, false},
  };
  // Each case starts from a fresh lease, so no state carries over between rows.
  for (const auto& c : cases) {
    auto lease = TouchCaptureLease::capturedAt(100);
    lease.verified = c.verified;
    for (const auto& r : c.reports) lease.updateOutputRoute(r.available, r.at, r.pendingTrial);
    EXPECT_DOUBLE_EQ(lease.deadline, c.deadline) << c.name;
    EXPECT_EQ(lease.routeLossDeadline, c.routeLossDeadline) << c.name;
    // In the "extended only once" row, the loss at 112 and the return at 125 still cancel the
    // grace, but the deadline stays at 131.9.
    EXPECT_EQ(lease.offeredModeTrialTime, c.extended) << c.name;
  }
}

TEST(TouchCaptureLease, EffectiveDeadline) {
  // A lease captured at 0 has its probation deadline at 20, so expiry counts the deadline itself
  // as expired.
  auto lease = TouchCaptureLease::capturedAt(0);
  EXPECT_EQ(lease.effectiveDeadline(), 20.0);
  EXPECT_FALSE(lease.hasExpired(19.9));
  EXPECT_TRUE(lease.hasExpired(20.0));

  lease.verified = true;
  // effectiveDeadline returns an empty optional here, which is why it is tested with EXPECT_FALSE.
  EXPECT_FALSE(lease.effectiveDeadline()) << "a verified lease with its route never expires";
  lease.updateOutputRoute(false, 30, false);
  // A verified lease that loses its route at 30 gets a deadline of 30 + 20 = 50.
  EXPECT_EQ(lease.effectiveDeadline(), 50.0);

  lease.guidedInputActive = true;
  // Active guided input removes any deadline, even the pending route-loss one, so no time ever
  // counts as expired.
  EXPECT_FALSE(lease.effectiveDeadline());
  EXPECT_FALSE(lease.hasExpired(1e9));
}

TEST(ReopenedElementGate, OpensWithTheFirstValueAfterEveryTipLifted) {
  using Tip = ReopenedElementGate::Tip;
  ReopenedElementGate gate;
  gate.waitingForLift = true;
  gate.observe(10, Tip{1, true});
  gate.observe(11, Tip{2, true});
  gate.observe(12, Tip{1, false});
  // Tips 1 and 2 went down, only tip 1 came up, so tip 2 keeps the gate from recording a lift.
  EXPECT_FALSE(gate.liftTimestamp) << "one tip still down";
  gate.observe(13, Tip{3, false});
  EXPECT_FALSE(gate.liftTimestamp) << "a tip that was not pressed records no lift";
  gate.observe(0, Tip{2, false});
  gate.observe(9, Tip{2, false});
  // The values stamped 0 and 9 are older than the last one (13), so tip 2 stays pressed.
  EXPECT_EQ(gate.pressedTips.size(), 1u) << "timestamp 0 and older values are ignored";
  gate.observe(14, Tip{2, false});
  EXPECT_EQ(gate.liftTimestamp, 14u);
  EXPECT_TRUE(gate.waitingForLift);
  gate.observe(14, std::nullopt);
  // The gate opens only with a value stamped strictly later than the lift, here 15 after the lift
  // at 14, and opening clears liftTimestamp.
  EXPECT_TRUE(gate.waitingForLift) << "a value stamped the same moment does not open it";
  gate.observe(15, std::nullopt);
  EXPECT_FALSE(gate.waitingForLift);
  EXPECT_FALSE(gate.liftTimestamp);

  // A press after the lift cancels the pending opening.
  ReopenedElementGate again;
  again.waitingForLift = true;
  again.observe(10, Tip{1, true});
  again.observe(11, Tip{1, false});
  // A press stamped at the same moment as the lift is still accepted, and it clears the recorded
  // lift.
  again.observe(11, Tip{1, true});
  EXPECT_FALSE(again.liftTimestamp);
  EXPECT_TRUE(again.waitingForLift);
}

}  // namespace
}  // namespace orvelo
