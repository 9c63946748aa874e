/*
 * Tests CalibrationCaptureMachine, which turns a stream of touch frames (a contact count plus an
 * optional raw point) into one captured raw point per calibration target. The main test replays
 * scripts of steps: a frame, a retry or a reset. After each step the machine's phase and isDone
 * must match, and each frame must also return the expected FrameOutcome. The scripts show that a
 * capture needs a single contact with a position, and that the next target is armed only after
 * every contact lifts. Smaller tests cover currentCorner, refusing fewer than one target, and
 * equality by value.
 */
#include "calibration/CalibrationCaptureMachine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace orvelo {

// These overloads sit in the same namespace as the machine's types, so gtest finds them by
// argument-dependent lookup and failure messages show the kind, corner and coordinates instead of
// raw bytes.
void PrintTo(const CalibrationCaptureMachine::Phase& phase, std::ostream* out) {
  *out << "phase " << static_cast<int>(phase.kind()) << "(" << phase.corner() << ")";
}
void PrintTo(const CalibrationCaptureMachine::FrameOutcome& outcome, std::ostream* out) {
  *out << "outcome " << static_cast<int>(outcome.kind) << "(" << outcome.corner << ", " << outcome.rawX << ", "
       << outcome.rawY << (outcome.isFinal ? ", final" : "") << ")";
}

namespace {

using Machine = CalibrationCaptureMachine;
using Phase = Machine::Phase;
using Outcome = Machine::FrameOutcome;
using Raw = Machine::RawPoint;

// One step of a script: a frame (with the outcome it must give), a retry or a reset, and the
// phase the machine must be in afterwards.
struct Step {
  // op decides which machine call the loop makes, and therefore how value is read.
  enum class Op { frame, retry, reset } op;
  std::int64_t value = 0;  // contacts of a frame, corner of a retry
  // Only frames use point; std::nullopt stands for a contact that reports no position.
  std::optional<Raw> point{};
  // Only frame steps compare outcome; retry and reset steps leave it default.
  Outcome outcome{};
  Phase after = Phase::done();
};

Step frame(std::int64_t contacts, std::optional<Raw> point, Outcome outcome, Phase after) {
  return {Step::Op::frame, contacts, point, outcome, after};
}
// A lift: zero contacts and no position, which is what arms the next target or clears a rejection.
Step up(Outcome outcome, Phase after) { return frame(0, std::nullopt, outcome, after); }
Step retry(std::int64_t corner, Phase after) { return {Step::Op::retry, corner, std::nullopt, {}, after}; }
Step reset(Phase after) { return {Step::Op::reset, 0, std::nullopt, {}, after}; }

// cornerCount goes straight to Machine::create, so a script with 1 or 2 targets reaches done
// quickly.
struct Script {
  const char* name;
  std::int64_t cornerCount;
  std::vector<Step> steps;
};

TEST(CalibrationCaptureMachine, FollowsTheTransitionTable) {
  // In the first script the captured finger stays down. The moves to (150, 250) and (900, 900)
  // both give ignored and waitingForAllUp(1), so a held tap never counts twice, and only the lift
  // returns armedForNextCorner(1). Raw 32767 is the largest coordinate taken; 32768 and 65535 are
  // rejected.
  const Script scripts[] = {
      {"press fixes the point; lift arms the next target",
       5,
       {frame(1, Raw{100, 200}, Outcome::captured(0, 100, 200, false), Phase::captured(0)),
        frame(1, Raw{150, 250}, Outcome::ignored(), Phase::waitingForAllUp(1)),
        frame(1, Raw{900, 900}, Outcome::ignored(), Phase::waitingForAllUp(1)),
        up(Outcome::armedForNextCorner(1), Phase::waitingForDown(1)),
        frame(1, Raw{300, 400}, Outcome::captured(1, 300, 400, false), Phase::captured(1)),
        up(Outcome::armedForNextCorner(2), Phase::waitingForDown(2))}},
      {"a second finger on a held tap cannot take the next target",
       5,
       {frame(1, Raw{1, 2}, Outcome::captured(0, 1, 2, false), Phase::captured(0)),
        frame(2, std::nullopt, Outcome::ignored(), Phase::waitingForAllUp(1)),
        frame(1, Raw{5, 5}, Outcome::ignored(), Phase::waitingForAllUp(1)),
        up(Outcome::armedForNextCorner(1), Phase::waitingForDown(1))}},
      {"two fingers are rejected until every finger lifts",
       5,
       {frame(2, std::nullopt, Outcome::multiTouchRejected(), Phase::waitingForCleanUp(0)),
        frame(1, Raw{10, 10}, Outcome::ignored(), Phase::waitingForCleanUp(0)),
        up(Outcome::armedForNextCorner(0), Phase::waitingForDown(0)),
        frame(1, Raw{10, 10}, Outcome::captured(0, 10, 10, false), Phase::captured(0))}},
      {"raw positions past 32767 are rejected; 32767 is taken",
       5,
       {frame(1, Raw{32768, 10}, Outcome::invalidPositionRejected(), Phase::waitingForCleanUp(0)),
        up(Outcome::armedForNextCorner(0), Phase::waitingForDown(0)),
        frame(1, Raw{10, 65535}, Outcome::invalidPositionRejected(), Phase::waitingForCleanUp(0)),
        up(Outcome::armedForNextCorner(0), Phase::waitingForDown(0)),
        frame(1, Raw{32767, 32767}, Outcome::captured(0, 32767, 32767, false), Phase::captured(0))}},
      {"no contact, a negative count or a contact without position leaves the target armed",
       5,
       {up(Outcome::ignored(), Phase::waitingForDown(0)),
        frame(-3, Raw{1, 1}, Outcome::ignored(), Phase::waitingForDown(0)),
        frame(1, std::nullopt, Outcome::ignored(), Phase::waitingForDown(0))}},
      {"the last target ends the capture; later frames change nothing",
       2,
       {frame(1, Raw{1, 1}, Outcome::captured(0, 1, 1, false), Phase::captured(0)),
        up(Outcome::armedForNextCorner(1), Phase::waitingForDown(1)),
        frame(1, Raw{7, 8}, Outcome::captured(1, 7, 8, true), Phase::done()),
        frame(1, Raw{7, 8}, Outcome::ignored(), Phase::done()),
        up(Outcome::ignored(), Phase::done()),
        frame(3, std::nullopt, Outcome::ignored(), Phase::done())}},
      {"a single target is final at once",
       1,
       {frame(1, Raw{4, 4}, Outcome::captured(0, 4, 4, true), Phase::done())}},
      {"retries out of range change nothing; in range they re-arm, also after done",
       2,
       {retry(2, Phase::waitingForDown(0)), retry(-1, Phase::waitingForDown(0)),
        frame(1, Raw{1, 1}, Outcome::captured(0, 1, 1, false), Phase::captured(0)),
        retry(5, Phase::captured(0)),
        up(Outcome::armedForNextCorner(1), Phase::waitingForDown(1)),
        frame(1, Raw{2, 2}, Outcome::captured(1, 2, 2, true), Phase::done()),
        retry(1, Phase::waitingForDown(1)),
        frame(1, Raw{3, 3}, Outcome::captured(1, 3, 3, true), Phase::done()),
        retry(0, Phase::waitingForDown(0)),
        // A retry while a finger is still down re-arms at once: the next frame with that finger counts.
        frame(1, Raw{9, 9}, Outcome::captured(0, 9, 9, false), Phase::captured(0)),
        reset(Phase::waitingForDown(0))}},
  };

  for (const auto& script : scripts) {
    SCOPED_TRACE(script.name);
    auto machine = Machine::create(script.cornerCount);
    // ASSERT ends the whole test if create refuses, because every later step dereferences machine.
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->phase(), Phase::waitingForDown(0));
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = script.steps[i];
      switch (step.op) {
        case Step::Op::frame:
          // Only frames return an outcome worth checking; retry and reset are judged by the phase
          // alone.
          EXPECT_EQ(machine->handle(step.value, step.point), step.outcome);
          break;
        case Step::Op::retry:
          machine->retry(step.value);
          break;
        case Step::Op::reset:
          machine->reset();
          break;
      }
      EXPECT_EQ(machine->phase(), step.after);
      // Checked on every step, so isDone can never disagree with the phase being done.
      EXPECT_EQ(machine->isDone(), step.after == Phase::done());
    }
  }
}

// currentCorner follows the phase. A capture still shows its own target, and the second frame
// while the finger is held moves to waitingForAllUp(corner + 1), which already shows the next one.
TEST(CalibrationCaptureMachine, ShowsTheTargetOfEachPhase) {
  auto machine = *Machine::create(5);
  EXPECT_EQ(machine.currentCorner(), 0);
  (void)machine.handle(2, std::nullopt);  // rejected: the same target stays shown
  // The two-contact frame was rejected, so target 0 is still shown; the lift that follows re-arms
  // it.
  EXPECT_EQ(machine.currentCorner(), 0);
  (void)machine.handle(0, std::nullopt);
  for (std::int64_t corner = 0; corner < 4; ++corner) {
    (void)machine.handle(1, Raw{1, 1});
    EXPECT_EQ(machine.currentCorner(), corner);
    (void)machine.handle(1, Raw{1, 1});  // still held: the next target is shown
    EXPECT_EQ(machine.currentCorner(), corner + 1);
    (void)machine.handle(0, std::nullopt);
  }
  // Corners 0 to 3 were taken in the loop, so this press captures corner 4 of 5 and is marked
  // final.
  EXPECT_EQ(machine.handle(1, Raw{2, 3}), Outcome::captured(4, 2, 3, true));
  EXPECT_TRUE(machine.isDone());
  // Once done, the last target stays shown rather than moving past the end.
  EXPECT_EQ(machine.currentCorner(), 4);
}

// create refuses zero and negative counts.
TEST(CalibrationCaptureMachine, RefusesFewerThanOneTargetAndComparesByValue) {
  EXPECT_FALSE(Machine::create(0));
  EXPECT_FALSE(Machine::create(-1));

  auto a = *Machine::create(5);
  auto b = *Machine::create(5);
  EXPECT_EQ(a, b);
  // Machines in the same starting phase still differ when their target counts differ, so equality
  // covers the count as well as the phase.
  EXPECT_NE(a, *Machine::create(4));
  (void)a.handle(1, Raw{1, 1});
  EXPECT_NE(a, b);
  (void)b.handle(1, Raw{1, 1});
  // Feeding the same frame to both brings their states, and so their equality, back together.
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace orvelo
