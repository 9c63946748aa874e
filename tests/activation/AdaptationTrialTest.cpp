/*
 * Drives AdaptationTrial through scripted calls and checks its visible state after each call. A
 * trial starts with begin, which issues a token, then takes observed touch frames and opens an
 * observation window with startObserving. The window can be extended, expired or reset. Each
 * TrialStep names one call, the token it carries and the expected state. run replays the steps on
 * one trial, with one device session shared by every begin. The tests cover token checks, time
 * ordering, the settling pause, the deadline, the idle boundary and the independent-touch proof.
 */
#include "activation/AdaptationTrial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using State = AdaptationTrial::State;
using Token = AdaptationTrial::Token;

using orvelo::nonfinite::kInf;
using orvelo::nonfinite::kNaN;

TouchFrame up() { return {}; }
// A single contact with id 1. two() adds contact id 2 at a different second coordinate.
TouchFrame one(std::uint16_t x) { return {TouchPoint(true, 1, x, 1000)}; }
TouchFrame two(std::uint16_t x1, std::uint16_t x2) {
  return {TouchPoint(true, 1, x1, 1000), TouchPoint(true, 2, x2, 5000)};
}
// After an all-up frame, these three frames move each finger once while the other holds still;
// the all-up frame after them completes the independent-touch proof.
std::vector<TouchFrame> independentPair() { return {two(1000, 5000), two(2000, 5000), two(2000, 6000)}; }

// Which token a call carries.
enum class Carry {
  latest,   // the token of the latest successful begin
  earlier,  // the token of the first successful begin of the script
  foreign,  // a token nobody issued
};

// One call of a script and what the trial must look like after it.
struct TrialStep {
  // Each kind maps to one AdaptationTrial method in run(). reset ignores now and carry.
  enum Kind { begin, observe, start, extend, expire, reset } kind;
  double now = 0;
  TouchFrame frame{};
  Carry carry = Carry::latest;
  double settling = AdaptationTrial::settlingDuration;
  bool waitsForUser = false;
  bool confirmedAllUp = false;

  // The state expected after the call. deadline, idleBoundary and verified are only checked when
  // they are set.
  State state = State::idle;
  std::optional<bool> returned{};  // begin: a token came back; extend: the answer
  bool unchanged = false;        // nothing at all may change, not even lastTime
  std::optional<double> deadline{};
  std::optional<bool> idleBoundary{};
  std::optional<bool> verified{};
};

// A begin expected to leave the trial idle is expected to return no token. Any other state is
// expected to return one.
TrialStep beginAt(double now, State state) { return {.kind = TrialStep::begin, .now = now, .state = state, .returned = state != State::idle}; }
TrialStep frame(double now, TouchFrame points, State state, Carry carry = Carry::latest) {
  return {.kind = TrialStep::observe, .now = now, .frame = std::move(points), .carry = carry, .state = state};
}
// The idle state here is never checked, because run() skips straight to the whole-view comparison
// for unchanged steps.
TrialStep ignored(double now, TouchFrame points, Carry carry = Carry::latest) {
  TrialStep step = frame(now, std::move(points), State::idle, carry);
  step.unchanged = true;
  return step;
}
TrialStep startAt(double now, double settling, bool waitsForUser, bool confirmedAllUp, State state) {
  return {.kind = TrialStep::start, .now = now, .settling = settling, .waitsForUser = waitsForUser,
          .confirmedAllUp = confirmedAllUp, .state = state};
}
TrialStep extendAt(double now, bool answer, State state, double deadline, Carry carry = Carry::latest) {
  return {.kind = TrialStep::extend, .now = now, .carry = carry, .state = state, .returned = answer, .deadline = deadline};
}
TrialStep expireAt(double now, State state) { return {.kind = TrialStep::expire, .now = now, .state = state}; }
TrialStep resetNow() { return {.kind = TrialStep::reset, .state = State::idle}; }
// Applies a one-off change to a copy of a step, such as an extra expectation.
template <class F>
TrialStep with(TrialStep step, F change) {
  change(step);
  return step;
}
// Frames that the proof sees, one a given interval apart from `from`.
std::vector<TrialStep> frames(double from, double interval, const std::vector<TouchFrame>& points, State state) {
  std::vector<TrialStep> steps;
  for (std::size_t i = 0; i < points.size(); ++i) steps.push_back(frame(from + interval * static_cast<double>(i), points[i], state));
  return steps;
}

struct Script {
  std::string name;
  std::vector<std::vector<TrialStep>> parts;  // concatenated in order
};

// Everything a caller can see of a trial.
struct View {
  State state;
  std::optional<Token> token;
  double earliestFrame, deadline, lastTime;
  bool waitsForUser, idleBoundary, verified, armed;
  std::int64_t pairFrames;
  // The defaulted comparison covers every field, including lastTime and the verifier's counters.
  // An ignored call must therefore leave even those exactly as they were.
  bool operator==(const View&) const = default;
};
View view(const AdaptationTrial& trial) {
  return {trial.state(),    trial.token(),        trial.earliestFrame(),
          trial.deadline(), trial.lastTime(),     trial.waitsForUser(),
          trial.hasConfirmedIdleBoundary, trial.verifier.verified(), trial.verifier.armed(),
          trial.verifier.frames()};
}

// Each script runs on a fresh trial. Tokens from successful begins are collected in order, so
// earlier and latest can pick the first or the last one.
void run(const Script& script) {
  SCOPED_TRACE(script.name);
  AdaptationTrial trial;
  std::vector<Token> issued;
  const Uuid session = Uuid::random();
  std::size_t index = 0;
  for (const auto& part : script.parts) {
    for (const auto& step : part) {
      SCOPED_TRACE("step " + std::to_string(index++));
      // A foreign token is two fresh random ids. Latest and earlier also fall back to it until
      // some begin has issued a token.
      Token token{Uuid::random(), Uuid::random()};
      if (step.carry == Carry::latest && !issued.empty()) token = issued.back();
      if (step.carry == Carry::earlier && !issued.empty()) token = issued.front();
      const View before = view(trial);
      switch (step.kind) {
        case TrialStep::begin: {
          const auto given = trial.begin(session, step.now);
          EXPECT_EQ(given.has_value(), step.returned.value_or(false));
          EXPECT_EQ(trial.token(), given);
          // Whatever the earlier window was, a new trial starts without a user wait or idle boundary.
          EXPECT_FALSE(trial.waitsForUser());
          EXPECT_FALSE(trial.hasConfirmedIdleBoundary);
          if (given) {
            EXPECT_EQ(given->deviceSession, session);
            // Every begin that succeeds must give an attempt id unlike all earlier ones, while
            // keeping the same device session.
            for (const auto& earlier : issued) {
              EXPECT_NE(given->attempt, earlier.attempt);
            }
            issued.push_back(*given);
          }
          break;
        }
        case TrialStep::observe:
          trial.observe(step.frame, token, step.now);
          break;
        case TrialStep::start:
          trial.startObserving(step.now, step.settling, step.waitsForUser, step.confirmedAllUp);
          break;
        case TrialStep::extend:
          EXPECT_EQ(trial.extendObservation(token, step.now), step.returned.value_or(false));
          break;
        case TrialStep::expire:
          trial.expire(token, step.now);
          break;
        case TrialStep::reset:
          trial.reset();
          break;
      }
      // For unchanged steps the view must match the one taken before the call, and the per-step
      // expectations are not checked.
      if (step.unchanged) {
        EXPECT_TRUE(view(trial) == before) << "the call changed the trial";
        continue;
      }
      EXPECT_EQ(trial.state(), step.state);
      if (step.deadline) {
        EXPECT_EQ(trial.deadline(), *step.deadline);
      }
      if (step.idleBoundary) {
        EXPECT_EQ(trial.hasConfirmedIdleBoundary, *step.idleBoundary);
      }
      if (step.verified) {
        EXPECT_EQ(trial.verifier.verified(), *step.verified);
      }
    }
  }
}

// The scripts show several rules. A begin at a negative or non-finite time fails and drops the
// earlier token. A stale or foreign token, or a time before the last accepted one, is ignored,
// while a frame at exactly the last time is accepted: an all-up at 11 gives readyToSubmit. Frames
// inside the settling pause never reach the proof, even a full pair; the proof still runs after
// the pause. With confirmedAllUp and zero settling, a pair at 0.1 to 0.3 verifies without a
// leading all-up frame.
TEST(AdaptationTrial, FollowsItsScriptedCalls) {
  const auto observing = State::observing;
  // Builds an all-up frame at from, the independent pair at from+0.01 to from+0.03, and a final
  // lift at from+0.04 whose expected state is last.
  const auto proofAndLift = [](double from, State last) {
    auto steps = frames(from, 0.01, {up()}, State::observing);
    for (const auto& s : frames(from + 0.01, 0.01, independentPair(), State::observing)) steps.push_back(s);
    steps.push_back(frame(from + 0.04, up(), last));
    return steps;
  };
  // A window opened at 0 with 0.25 s of settling ends at 8.25. An extension at 0.2, still inside
  // the pause, answers false. A foreign token at 6.25 also answers false. At 6.25 with the right
  // token the end moves to 14.25, and at 7 it moves to 15. A call at 3 answers true but leaves 15.
  // At 8.5, earlier than the frame at 9, it answers false. Expiry at 14.9 does nothing, and at 15
  // it makes the trial inconclusive.
  const Script scripts[] = {
      {"begin at an invalid time leaves the trial idle and clears an earlier token",
       {{beginAt(-1, State::idle), beginAt(5, State::waitingForLift), beginAt(kInf, State::idle),
         with(beginAt(5, State::waitingForLift), [](TrialStep& s) { s.idleBoundary = false; }), beginAt(kNaN, State::idle),
         ignored(6, up()), with(startAt(6, 0.1, false, true, State::idle), [](TrialStep& s) { s.idleBoundary = false; })}}},
      {"a stale token, a foreign one or an earlier time changes nothing, not even the last time",
       {{beginAt(10, State::waitingForLift), beginAt(11, State::waitingForLift), ignored(12, up(), Carry::earlier),
         ignored(12, up(), Carry::foreign), ignored(10.5, up()), ignored(kNaN, up()), ignored(kInf, up()),
         frame(11, one(500), State::waitingForLift), ignored(10.9, up()), frame(11, up(), State::readyToSubmit)}}},
      {"frames during the settling pause are ignored, even two moving contacts",
       {{beginAt(10, State::waitingForLift), frame(10, up(), State::readyToSubmit),
         startAt(10, AdaptationTrial::settlingDuration, false, false, observing)},
        frames(10.01, 0.01, {up(), two(1000, 5000), two(2000, 5000), two(2000, 6000), up()}, observing),
        {with(frame(10.06, up(), observing), [](TrialStep& s) { s.verified = false; })},
        proofAndLift(10.1, State::verifiedForSession),
        {frame(11, two(1000, 5000), State::verifiedForSession)}}},
      {"a frame exactly at the deadline ends the window without being fed",
       {{beginAt(2, State::waitingForLift), frame(2, up(), State::readyToSubmit),
         with(startAt(2, 0.25, false, true, observing), [](TrialStep& s) {
           // confirmedAllUp set at start marks the idle boundary right away. The idle-boundary
           // script also shows that a frame with a contact clears the boundary, and a frame with
           // no touching contact sets it again.
           s.idleBoundary = true;
           // 2 + 0.25 of settling + an 8 s window gives 10.25.
           s.deadline = 10.25;
         })},
        frames(3, 1, independentPair(), observing),
        // The lift would complete the proof, and would set the idle boundary, were it fed.
        {with(frame(10.25, up(), State::inconclusive), [](TrialStep& s) {
           // The frames at 3, 4 and 5 were fed. This lift arrives at the deadline itself, so it
           // ends the window as inconclusive and never completes the proof.
           s.verified = false;
           // Once inconclusive, later frames, expiries and extensions change nothing, and the
           // deadline stays at 10.25.
           s.idleBoundary = false;
         }),
         frame(10.3, up(), State::inconclusive), expireAt(11, State::inconclusive),
         extendAt(11, false, State::inconclusive, 10.25)}}},
      {"an extension before the deadline moves it to now plus 8 s; after it, nothing reopens",
       {{beginAt(0, State::waitingForLift), startAt(0, 0.25, false, false, observing),
         extendAt(0.2, false, observing, 8.25), extendAt(6.25, false, observing, 8.25, Carry::foreign),
         extendAt(6.25, true, observing, 14.25), extendAt(7, true, observing, 15), extendAt(3, true, observing, 15),
         frame(9, up(), observing), extendAt(8.5, false, observing, 15), expireAt(14.9, observing),
         extendAt(15, false, observing, 15), expireAt(15, State::inconclusive)}}},
      {"an expiry needs the trial's token, the observing state and the deadline",
       {{beginAt(0, State::waitingForLift), expireAt(100, State::waitingForLift),
         startAt(0, 0.25, false, false, observing), expireAt(8.2, observing), expireAt(kNaN, observing),
         with(expireAt(9, observing), [](TrialStep& s) { s.carry = Carry::foreign; }), expireAt(8.25, State::inconclusive)}}},
      {"a window that waits for the user never ends by time",
       {{beginAt(0, State::waitingForLift), startAt(0, 0, true, false, observing), expireAt(1e9, observing),
         extendAt(5000, true, observing, 8)},
        proofAndLift(1000, State::verifiedForSession),
        {beginAt(2000, State::waitingForLift)}}},
      {"the idle boundary follows the latest frame",
       {{beginAt(0, State::waitingForLift), with(frame(0.5, up(), State::readyToSubmit), [](TrialStep& s) { s.idleBoundary = false; }),
         with(startAt(1, 0.1, false, true, observing), [](TrialStep& s) { s.idleBoundary = true; }),
         // Opening the window moves the last accepted time to the submission.
         ignored(0.9, up()),
         with(frame(1.5, one(700), observing), [](TrialStep& s) { s.idleBoundary = false; }),
         with(frame(1.6, up(), observing), [](TrialStep& s) { s.idleBoundary = true; }),
         with(frame(1.7, {TouchPoint(false, 1, 700, 700)}, observing), [](TrialStep& s) { s.idleBoundary = true; }),
         with(beginAt(2, State::waitingForLift), [](TrialStep& s) { s.idleBoundary = false; })}}},
      {"confirming all contacts up arms the proof, so the pair may start at once",
       {{beginAt(0, State::waitingForLift), startAt(0, 0, false, true, observing)},
        frames(0.1, 0.1, independentPair(), observing),
        {with(frame(0.4, up(), State::verifiedForSession), [](TrialStep& s) { s.verified = true; })}}},
      {"a settling or window end that is not finite makes the trial inconclusive",
       {{beginAt(0, State::waitingForLift), startAt(0, kNaN, false, false, State::inconclusive)},
        {beginAt(1, State::waitingForLift), startAt(1, -0.1, false, false, State::inconclusive)},
        {beginAt(2, State::waitingForLift), startAt(kInf, 0.1, false, false, State::inconclusive)},
        {beginAt(3, State::waitingForLift), startAt(1e308, 1e308, false, false, State::inconclusive)},
        // Once final, a further start changes nothing; only a new begin opens another window.
        {startAt(4, 0.1, false, false, State::inconclusive)}}},
      {"reset forgets the trial, and calls with its token are ignored",
       {{beginAt(0, State::waitingForLift), startAt(0, 0.1, false, true, observing), resetNow(),
         ignored(1, two(1000, 5000)), with(extendAt(1, false, State::idle, 8.1), [](TrialStep& s) { s.deadline.reset(); })}}},
  };
  // In the wait-for-user script, expiry at 1e9 does nothing. An extension at 5000 answers true but
  // keeps the deadline of 8, and proof frames at 1000 are still accepted afterwards. A NaN or
  // negative settling, an infinite start, or 1e308 + 1e308 overflowing to infinity all make the
  // trial inconclusive. Reset returns the trial to idle, and its old token is then ignored.
  for (const auto& script : scripts) run(script);
}

}  // namespace
}  // namespace orvelo
