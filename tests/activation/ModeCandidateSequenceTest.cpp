/*
 * Drives ModeCandidateSequence, which tries a filtered list of Device Mode plans one attempt at a
 * time. An attempt is claimed in an idle epoch with the original report read back, submitted with
 * a trial token from a fresh observation epoch, ended by no response, no evidence, verification,
 * independent input or a failed submission, and then restored. The restore's outcome decides the
 * next phase. World runs these steps the way the device layer does. Most tests check phases,
 * records and used epochs, or that a refused call left the sequence equal to a copy taken before
 * it. The IdleEvidence tests cover how raw frames, parsed frames and tip values set and clear the
 * idle epoch.
 */
#include "activation/ModeCandidateSequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "observation/InputObservationSnapshot.h"

namespace orvelo {
namespace {

using Sequence = ModeCandidateSequence;
using Phase = Sequence::Phase;
using Outcome = Sequence::Outcome;
using Scope = Sequence::Scope;
using Attempt = Sequence::Attempt;
using Token = AdaptationTrial::Token;
using Restore = FeatureModePlan::RestoreOutcome;
using Source = ActivationCandidate::Source;
using Bytes = std::vector<std::uint8_t>;

// A Device Configuration report 3 with the Device Mode in byte 1 and a second byte beside it; the
// controller starts in mouse mode.
const Bytes kOriginal{3, 0, 0};

// A plan writing `mode` and `other` into report 3.
FeatureModePlan candidatePlan(std::uint8_t mode, std::uint8_t other = 0, Source source = Source::descriptorField) {
  // For report 3 the wire form is the ID byte followed by the payload, so mode 2 and other 1 give
  // {3, 2, 1}.
  ActivationCandidate candidate{3, {mode, other}, source};
  return {candidate, kOriginal, candidate.wireReport()};
}
// Every plan writes mode 2. The second byte counts up from 0 so that no two plans share a wire
// form, because the sequence drops repeats.
std::vector<FeatureModePlan> plans(int count) {
  std::vector<FeatureModePlan> out;
  for (int i = 0; i < count; ++i) out.push_back(candidatePlan(2, static_cast<std::uint8_t>(i)));
  return out;
}

// The attachment is created once and kept, so every call returns an equal scope; claims and
// requests are refused when the scope differs. The interface number is 0 and the firmware is
// 0x0102.
Scope sequenceScope() {
  static const Uuid attachment = Uuid::random();
  return {attachment, "5d41402abc4b2a76b9719d911017c592ae4fa0f4d1c6e0b9a3a29fe3c3a8c2f1", 0, 0x0102};
}

TouchFrame up() { return {}; }
// Two contacts, IDs 1 and 2, at the given x positions.
TouchFrame two(std::uint16_t x1, std::uint16_t x2) {
  return {TouchPoint(true, 1, x1, 1000), TouchPoint(true, 2, x2, 5000)};
}

// A trial in `session` that watched two contacts move independently and lift.
AdaptationTrial provedTrial(const Uuid& session) {
  AdaptationTrial trial;
  const auto token = trial.begin(session, 1);
  trial.startObserving(1, 0, false, true);
  double now = 1;
  // Timestamps rise by 0.1 s per frame, starting from 1.1.
  for (const auto& frame : {two(1000, 5000), two(2000, 5000), two(2000, 6000), up()}) trial.observe(frame, *token, now += 0.1);
  EXPECT_EQ(trial.state(), AdaptationTrial::State::verifiedForSession);
  return trial;
}

// Counts are fixed, so two snapshots of the same epoch and flag summarize equally. `independent`
// sets whether independent touch was verified.
InputObservationSnapshot snapshot(const Uuid& epoch, bool independent = false) {
  InputObservationSnapshot input;
  input.inputEpoch = epoch;
  input.independentTouchVerified = independent;
  input.frames = 12;
  input.valueCallbacks = 40;
  input.reports = {{1, 3}, {2, 4}};
  input.maximumObservedContacts = 2;
  input.staleInputRejected = 1;
  return input;
}

// A sequence driven through its steps the way the device layer drives it.
struct World {
  Sequence sequence;
  std::vector<Uuid> claimEpochs;
  std::vector<Uuid> observationEpochs;
  std::optional<Attempt> attempt;
  AdaptationTrial trial;

  explicit World(int planCount) : sequence(sequenceScope(), plans(planCount)) {}

  Attempt claim() {
    claimEpochs.push_back(Uuid::random());
    // The same fresh epoch is passed as both the input epoch and the idle epoch, and the original
    // report is read back. This is the only combination the refusal cases show being accepted.
    attempt = sequence.claimNext(sequenceScope(), claimEpochs.back(), claimEpochs.back(), kOriginal);
    EXPECT_TRUE(attempt.has_value());
    return *attempt;
  }
  // Claims and submits the next plan; its trial observes in a fresh epoch and will have proven it.
  World& observe() {
    claim();
    observationEpochs.push_back(Uuid::random());
    trial = provedTrial(observationEpochs.back());
    // The trial's token carries the new observation epoch, which differs from the claiming epoch
    // as a submission requires.
    sequence.recordSubmission(*attempt, trial.token());
    EXPECT_EQ(sequence.phase(), Phase::observing);
    return *this;
  }
  // With the journal cleared and the restore confirmed, this leaves the phase ready if plans
  // remain, or exhausted after the last one.
  World& noResponseRestored() {
    observe();
    sequence.reportNoResponse(*attempt);
    sequence.restored(*attempt, Restore::restored, true);
    return *this;
  }
  // Ending without evidence and finding the original already in place leaves the choice of the
  // next plan to the user.
  World& inconclusiveRestored() {
    observe();
    sequence.endWithoutEvidence(*attempt);
    sequence.restored(*attempt, Restore::alreadyOriginal, true);
    EXPECT_EQ(sequence.phase(), Phase::awaitingUserDecision);
    return *this;
  }
  // The bytes this attempt writes; verification and observed input need exactly these as the
  // read-back.
  const Bytes& updated() const { return attempt->plan.updatedWireReport; }
};

TEST(ModeCandidateSequence, KeepsOnlyUsablePlansInOrder) {
  // Returns a copy of the plan with one change applied, leaving the argument untouched.
  const auto other = [](FeatureModePlan p, std::function<void(FeatureModePlan&)> change) {
    change(p);
    return p;
  };
  // Nine plans with only the one at `at` changed, so at most eight survive and the cap on plans is
  // not what drops it.
  const auto nine = [&](int at, std::function<void(FeatureModePlan&)> change) {
    auto list = plans(9);
    change(list[static_cast<std::size_t>(at)]);
    return list;
  };
  const auto withOriginal = [](Bytes original) {
    return [original](FeatureModePlan& p) { p.originalWireReport = original; };
  };
  struct Case {
    const char* name;
    std::vector<FeatureModePlan> given;
    std::vector<std::size_t> kept;  // indices into `given`
  };
  // Kept plans must all share the first plan's report ID and original report. Each must write a
  // wire form that is the candidate's own, differs from the original and is no longer than it.
  // Plans from a generic pattern or learnedVID are dropped, as are repeats of a wire form. At most
  // eight are kept.
  const Case cases[] = {
      {"ten usable plans keep the first eight", plans(10), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"a later plan made from another original report is dropped", nine(4, withOriginal({3, 1, 0})),
       {0, 1, 2, 3, 5, 6, 7, 8}},
      {"when the first plan's original differs, it alone is kept", nine(0, withOriginal({3, 1, 0})), {0}},
      {"an update equal to its original is dropped",
       {candidatePlan(2), other(candidatePlan(2, 1), [](auto& p) { p.updatedWireReport = p.originalWireReport; }), candidatePlan(2, 2)},
       {0, 2}},
      {"an update longer than its original is dropped",
       {candidatePlan(2), other(candidatePlan(2, 1), [](auto& p) {
          // The extra payload byte makes the update four bytes long against a three-byte original.
          p.candidate.payload.push_back(0);
          p.updatedWireReport = p.candidate.wireReport();
        })},
       {0}},
      {"an update that is not the candidate's wire form is dropped",
       {other(candidatePlan(2), [](auto& p) { p.updatedWireReport[2] = 9; }), candidatePlan(2, 1)}, {1}},
      {"another report ID than the first plan's is dropped",
       {candidatePlan(2), other(candidatePlan(2, 1), [](auto& p) {
          p.candidate.reportID = 4;
          p.originalWireReport = kOriginal;
          p.updatedWireReport = {4, 2, 1};
        })},
       {0}},
      {"generic patterns and another product's bytes are never written",
       {candidatePlan(2, 0, Source::genericPattern), candidatePlan(2, 1, Source::learnedVID), candidatePlan(2, 2, Source::knownProfile),
        candidatePlan(2, 3, Source::learned), candidatePlan(2, 4, Source::descriptorField)},
       {2, 3, 4}},
      {"a repeated wire form keeps the first", {candidatePlan(2, 0, Source::knownProfile), candidatePlan(2, 1), candidatePlan(2, 0)}, {0, 1}},
      {"report 0 travels without an ID byte",
       {other(candidatePlan(2), [](auto& p) {
          p.candidate.reportID = 0;
          p.originalWireReport = {0, 0};
          p.updatedWireReport = {2, 0};
        }),
        other(candidatePlan(2, 1), [](auto& p) {
          p.candidate.reportID = 0;
          p.originalWireReport = {0, 0};
          // This update keeps an ID byte that report 0 does not carry, so it is neither the
          // candidate's wire form nor within the two-byte original.
          p.updatedWireReport = {0, 2, 1};
        })},
       {0}},
      {"no plans", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sequence has no records and no used epochs; it is ready, or exhausted when no plan
    // survived.
    const Sequence sequence(sequenceScope(), c.given);
    std::vector<FeatureModePlan> expected;
    for (const auto index : c.kept) expected.push_back(c.given[index]);
    EXPECT_EQ(sequence.plans(), expected);
    EXPECT_EQ(sequence.phase(), expected.empty() ? Phase::exhausted : Phase::ready);
    EXPECT_TRUE(sequence.records().empty());
    EXPECT_TRUE(sequence.usedEpochs().empty());
  }

  Sequence empty(sequenceScope(), {});
  const Uuid epoch = Uuid::random();
  // With no plans, a claim is refused and the phase stays exhausted.
  EXPECT_EQ(empty.claimNext(sequenceScope(), epoch, epoch, kOriginal), std::nullopt);
  EXPECT_EQ(empty.phase(), Phase::exhausted);
}

// A successful claim records the attempt with its scope, epoch, plan and index 0, moves to
// awaitingSubmission and marks the claiming epoch as used.
TEST(ModeCandidateSequence, ClaimsTheNextPlanInAFreshIdleEpoch) {
  World world(3);
  const Uuid epoch = Uuid::random();
  const auto attempt = world.sequence.claimNext(sequenceScope(), epoch, epoch, kOriginal);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_EQ(attempt->scope, sequenceScope());
  EXPECT_EQ(attempt->inputEpoch, epoch);
  EXPECT_EQ(attempt->index, 0);
  EXPECT_EQ(attempt->plan, world.sequence.plans()[0]);
  EXPECT_EQ(world.sequence.phase(), Phase::awaitingSubmission);
  ASSERT_EQ(world.sequence.records().size(), 1u);
  // Every record field other than the attempt is still at its default right after a claim.
  Sequence::Record fresh;
  fresh.attempt = *attempt;
  EXPECT_EQ(world.sequence.records().back(), fresh);
  EXPECT_EQ(world.sequence.usedEpochs(), std::set<Uuid>{epoch});

  // Each claim is a new attempt, even for the same plan in a new sequence.
  World again(3);
  // Attempt IDs are not derived from the plan or index: two sequences claiming the same first plan
  // get different IDs.
  EXPECT_NE(again.claim().id, attempt->id);
}

TEST(ModeCandidateSequence, RefusedClaimsChangeNothing) {
  struct Case {
    const char* name;
    std::function<World()> setup;
    std::function<std::optional<Attempt>(World&)> claim;
  };
  const auto ready = [] { return World(3); };
  // After one no-response attempt is restored, the second plan is claimable, and both epochs of
  // the first attempt are already used.
  const auto readyAgain = [] {
    World world(3);
    world.noResponseRestored();
    EXPECT_EQ(world.sequence.phase(), Phase::ready);
    return world;
  };
  // Starts from a claim that would succeed (matching scope, fresh epoch, idle in that same epoch,
  // original read back) and lets each case change just one input.
  const auto claimWith = [](std::function<void(Scope&, Uuid&, std::optional<Uuid>&, std::optional<Bytes>&)> change) {
    return [change](World& world) {
      Scope s = sequenceScope();
      Uuid epoch = Uuid::random();
      std::optional<Uuid> idle = epoch;
      std::optional<Bytes> readback = kOriginal;
      change(s, epoch, idle, readback);
      return world.sequence.claimNext(s, epoch, idle, readback);
    };
  };
  // Every scope field must match, including an interface number that is known. The idle epoch must
  // be the claiming epoch. The read-back must equal the original exactly, so a controller already
  // holding the update is refused too. Epochs of earlier attempts cannot be reused.
  const Case cases[] = {
      {"another attachment", ready, claimWith([](auto& s, auto&, auto&, auto&) { s.attachment = Uuid::random(); })},
      {"another descriptor", ready, claimWith([](auto& s, auto&, auto&, auto&) { s.descriptorHash[0] = 'e'; })},
      {"another interface", ready, claimWith([](auto& s, auto&, auto&, auto&) { s.interfaceNumber = 1; })},
      {"an unknown interface", ready, claimWith([](auto& s, auto&, auto&, auto&) { s.interfaceNumber.reset(); })},
      {"another firmware", ready, claimWith([](auto& s, auto&, auto&, auto&) { s.firmware = 0x0103; })},
      {"never seen idle", ready, claimWith([](auto&, auto&, auto& idle, auto&) { idle.reset(); })},
      {"idle in another epoch", ready, claimWith([](auto&, auto&, auto& idle, auto&) { idle = Uuid::random(); })},
      {"no read-back", ready, claimWith([](auto&, auto&, auto&, auto& readback) { readback.reset(); })},
      {"the controller already holds the update", ready,
       claimWith([](auto&, auto&, auto&, auto& readback) { readback = candidatePlan(2, 0).updatedWireReport; })},
      {"the controller holds something else", ready,
       claimWith([](auto&, auto&, auto&, auto& readback) { readback = Bytes{3, 1, 0}; })},
      {"the claiming epoch of the restored attempt", readyAgain,
       [](World& world) {
         const Uuid epoch = world.claimEpochs[0];
         return world.sequence.claimNext(sequenceScope(), epoch, epoch, kOriginal);
       }},
      {"the observation epoch of the restored attempt", readyAgain,
       [](World& world) {
         const Uuid epoch = world.observationEpochs[0];
         return world.sequence.claimNext(sequenceScope(), epoch, epoch, kOriginal);
       }},
      {"an attempt already in flight",
       [] {
         World world(3);
         world.claim();
         return world;
       },
       claimWith([](auto&, auto&, auto&, auto&) {})},
      {"after an unresponsive last plan",
       [] {
         World world(1);
         world.noResponseRestored();
         EXPECT_EQ(world.sequence.phase(), Phase::exhausted);
         return world;
       },
       claimWith([](auto&, auto&, auto&, auto&) {})},
      {"after an invalidation",
       [] {
         World world(3);
         world.sequence.invalidate();
         return world;
       },
       claimWith([](auto&, auto&, auto&, auto&) {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world = c.setup();
    // A copy taken before the call, compared after it through the sequence's equality, to show the
    // refusal changed nothing.
    const Sequence before = world.sequence;
    EXPECT_EQ(c.claim(world), std::nullopt);
    EXPECT_TRUE(world.sequence == before) << "a refused claim changed the sequence";
  }
}

// Calls that concern another attempt, or come in a phase that does not expect them.
TEST(ModeCandidateSequence, StepsThatDoNotFitChangeNothing) {
  struct Case {
    const char* name;
    std::function<World()> setup;
    std::function<void(World&)> step;
  };
  const auto observing = [] {
    World world(3);
    world.observe();
    return world;
  };
  const auto awaitingSubmission = [] {
    World world(3);
    world.claim();
    return world;
  };
  const auto awaitingRestoration = [] {
    World world(3);
    world.observe();
    // Ending without evidence moves the attempt to awaitingRestoration, the phase the late-end and
    // early-request cases rely on.
    world.sequence.endWithoutEvidence(*world.attempt);
    return world;
  };
  const auto awaitingDecision = [] {
    World world(3);
    world.inconclusiveRestored();
    return world;
  };
  const auto stopped = [] {
    World world(3);
    world.observe();
    world.sequence.invalidate();
    return world;
  };
  const auto verifiedAndRestored = [] {
    World world(3);
    world.observe();
    world.sequence.verified(*world.attempt, world.trial, world.updated());
    world.sequence.restored(*world.attempt, Restore::restored, true);
    EXPECT_EQ(world.sequence.phase(), Phase::verified);
    return world;
  };
  const auto secondObserving = [] {
    World world(3);
    world.noResponseRestored();
    world.observe();
    return world;
  };
  // A copy of the live attempt with one field changed. The sequence must match attempts by
  // identity and scope, not only by their place in the list.
  const auto changed = [](World& world, std::function<void(Attempt&)> change) {
    Attempt attempt = *world.attempt;
    change(attempt);
    return attempt;
  };
  // The rules shown, in order. A submission comes once, for the attempt in flight. A resume must
  // start from the current token and move to a new token in the same epoch. Input counts only in
  // the observation epoch, after submission. Verification needs the update read back and the
  // observing trial, which must have proven independent touch. Independent input needs verified
  // touch in the observation epoch and the update read back.
  const Case cases[] = {
      {"a second submission", observing,
       [](World& w) { w.sequence.recordSubmission(*w.attempt, Token{Uuid::random(), Uuid::random()}); }},
      {"a submission of an attempt with another id", awaitingSubmission,
       [&](World& w) {
         w.sequence.recordSubmission(changed(w, [](Attempt& a) { a.id = Uuid::random(); }),
                                     Token{Uuid::random(), Uuid::random()});
       }},
      {"a submission failure of an attempt of another scope", awaitingSubmission,
       [&](World& w) { w.sequence.recordSubmissionFailure(changed(w, [](Attempt& a) { a.scope.firmware.reset(); })); }},
      {"a submission failure while observing", observing,
       [](World& w) { w.sequence.recordSubmissionFailure(*w.attempt); }},
      {"a resume from a token that is not the observation's", observing,
       [](World& w) {
         const Token next{w.observationEpochs[0], Uuid::random()};
         w.sequence.resumed(*w.attempt, Token{w.observationEpochs[0], Uuid::random()}, next);
       }},
      {"a resume to the same token", observing,
       [](World& w) { w.sequence.resumed(*w.attempt, *w.trial.token(), *w.trial.token()); }},
      {"a resume into another observation epoch", observing,
       [](World& w) { w.sequence.resumed(*w.attempt, *w.trial.token(), Token{Uuid::random(), Uuid::random()}); }},
      {"input of the claiming epoch", observing,
       [](World& w) { w.sequence.recordInput(snapshot(w.claimEpochs[0]), *w.attempt); }},
      {"input before the submission", awaitingSubmission,
       [](World& w) { w.sequence.recordInput(snapshot(w.claimEpochs[0]), *w.attempt); }},
      {"a verification whose read-back differs", observing,
       [](World& w) { w.sequence.verified(*w.attempt, w.trial, kOriginal); }},
      {"a verification without read-back", observing,
       [](World& w) { w.sequence.verified(*w.attempt, w.trial, std::nullopt); }},
      {"a verification by another trial of the same epoch", observing,
       [](World& w) { w.sequence.verified(*w.attempt, provedTrial(w.observationEpochs[0]), w.updated()); }},
      {"a verification by a trial that proved nothing", observing,
       [](World& w) {
         // Begun but never shown a frame, so it has proven nothing.
         AdaptationTrial waiting;
         waiting.begin(w.observationEpochs[0], 1);
         w.sequence.verified(*w.attempt, waiting, w.updated());
       }},
      {"independent input not proven", observing,
       [](World& w) { w.sequence.observedIndependentInput(*w.attempt, snapshot(w.observationEpochs[0]), w.updated()); }},
      {"independent input of the claiming epoch", observing,
       [](World& w) { w.sequence.observedIndependentInput(*w.attempt, snapshot(w.claimEpochs[0], true), w.updated()); }},
      {"independent input with the original read back", observing,
       [](World& w) { w.sequence.observedIndependentInput(*w.attempt, snapshot(w.observationEpochs[0], true), kOriginal); }},
      {"no response before the submission", awaitingSubmission, [](World& w) { w.sequence.reportNoResponse(*w.attempt); }},
      {"no evidence after the attempt ended", awaitingRestoration,
       [](World& w) { w.sequence.endWithoutEvidence(*w.attempt); }},
      {"a restore while observing", observing,
       [](World& w) { w.sequence.restored(*w.attempt, Restore::restored, true); }},
      {"a second restore", awaitingDecision, [](World& w) { w.sequence.restored(*w.attempt, Restore::restored, true); }},
      {"the previous attempt's late end", secondObserving,
       [](World& w) {
         // The first attempt's late end must not touch the second attempt, which is now observing.
         Attempt first = w.sequence.records().front().attempt;
         w.sequence.endWithoutEvidence(first);
         w.sequence.reportNoResponse(first);
       }},
      {"input once the attempt was proven", verifiedAndRestored,
       [](World& w) { w.sequence.recordInput(snapshot(w.observationEpochs[0]), *w.attempt); }},
      {"a request in an epoch already used", awaitingDecision,
       [](World& w) { (void)w.sequence.requestRestoredAlternative(sequenceScope(), w.observationEpochs[0]); }},
      {"a request for another scope", awaitingDecision,
       [](World& w) {
         Scope other = sequenceScope();
         other.interfaceNumber = 2;
         (void)w.sequence.requestRestoredAlternative(other, Uuid::random());
       }},
      {"a request before the original is back", awaitingRestoration,
       [](World& w) { (void)w.sequence.requestRestoredAlternative(sequenceScope(), Uuid::random()); }},
      {"anything after the sequence stopped", stopped,
       [](World& w) {
         // Once stopped, no step of the old attempt has any effect, restore included.
         w.sequence.endWithoutEvidence(*w.attempt);
         w.sequence.verified(*w.attempt, w.trial, w.updated());
         w.sequence.restored(*w.attempt, Restore::restored, true);
         w.sequence.recordInput(snapshot(w.observationEpochs[0]), *w.attempt);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world = c.setup();
    const Sequence before = world.sequence;
    c.step(world);
    EXPECT_TRUE(world.sequence == before) << "a step that does not fit changed the sequence";
  }
}

// Submission stores the trial's token and marks both the claiming and observation epochs as used.
// A later input snapshot replaces the earlier summary. A confirmed restore keeps the verified
// phase and records restored with the journal cleared.
TEST(ModeCandidateSequence, AVerifiedAttemptStaysVerifiedAfterAConfirmedRestore) {
  World world(3);
  world.observe();
  const Uuid observation = world.observationEpochs[0];
  EXPECT_EQ(world.sequence.observationToken(), world.trial.token());
  EXPECT_EQ(world.sequence.usedEpochs(), (std::set<Uuid>{world.claimEpochs[0], observation}));

  world.sequence.recordInput(snapshot(observation), *world.attempt);
  auto later = snapshot(observation);
  later.frames = 30;
  world.sequence.recordInput(later, *world.attempt);
  world.sequence.verified(*world.attempt, world.trial, world.updated());
  EXPECT_EQ(world.sequence.phase(), Phase::verified);

  world.sequence.restored(*world.attempt, Restore::restored, true);
  EXPECT_EQ(world.sequence.phase(), Phase::verified);
  const auto& record = world.sequence.records().back();
  EXPECT_EQ(record.observationEpoch, observation);
  EXPECT_EQ(record.outcome, Outcome::verifiedForSession);
  EXPECT_EQ(record.restoration, Restore::restored);
  EXPECT_EQ(record.journalCleared, true);
  EXPECT_EQ(record.input, Sequence::InputSummary::fromSnapshot(later));
  EXPECT_FALSE(record.continuationRequested);

  // A proven sequence offers nothing further.
  const Uuid epoch = Uuid::random();
  EXPECT_EQ(world.sequence.claimNext(sequenceScope(), epoch, epoch, kOriginal), std::nullopt);
  EXPECT_EQ(world.sequence.restoredAlternativePlan(), std::nullopt);
  // Once verified, the sequence offers no further claim, next plan or continuation.
  EXPECT_EQ(world.sequence.continuation(sequenceScope(), epoch), std::nullopt);
}

// Traced from the table. A journal that was not cleared, or a restore that is unconfirmed or finds
// an unsafe current report, stops the sequence. A failed submission stops it even after a good
// restore. No response leads to ready, or to exhausted on the last plan. No evidence waits for the
// user even with one plan. Verified and observed endings keep their phase.
TEST(ModeCandidateSequence, RestoresDecideWhatComesNext) {
  enum class End { noResponse, inconclusive, submissionFailed, verified, observed };
  struct Case {
    End end;
    int planCount;
    Restore restore;
    bool journalCleared;
    Phase expected;
  };
  const Case cases[] = {
      {End::noResponse, 3, Restore::restored, true, Phase::ready},
      {End::noResponse, 3, Restore::alreadyOriginal, true, Phase::ready},
      {End::noResponse, 1, Restore::restored, true, Phase::exhausted},
      {End::noResponse, 3, Restore::restored, false, Phase::stopped},
      {End::noResponse, 3, Restore::unconfirmed, true, Phase::stopped},
      {End::noResponse, 3, Restore::unsafeCurrentReport, true, Phase::stopped},
      {End::inconclusive, 3, Restore::restored, true, Phase::awaitingUserDecision},
      {End::inconclusive, 1, Restore::alreadyOriginal, true, Phase::awaitingUserDecision},
      {End::inconclusive, 3, Restore::restored, false, Phase::stopped},
      {End::submissionFailed, 3, Restore::restored, true, Phase::stopped},
      {End::verified, 3, Restore::alreadyOriginal, true, Phase::verified},
      {End::verified, 3, Restore::unconfirmed, true, Phase::stopped},
      {End::observed, 3, Restore::restored, true, Phase::observed},
      {End::observed, 3, Restore::restored, false, Phase::stopped},
  };
  for (const auto& c : cases) {
    // The end is printed as its enumerator's number, since End has no text form here.
    SCOPED_TRACE(testing::Message() << "end " << static_cast<int>(c.end) << ", " << c.planCount << " plans, "
                                    << toString(c.restore) << ", journal cleared " << c.journalCleared);
    World world(c.planCount);
    if (c.end == End::submissionFailed) {
      world.claim();
      world.sequence.recordSubmissionFailure(*world.attempt);
    } else {
      world.observe();
      const Uuid observation = world.observationEpochs[0];
      switch (c.end) {
        case End::noResponse: world.sequence.reportNoResponse(*world.attempt); break;
        case End::inconclusive: world.sequence.endWithoutEvidence(*world.attempt); break;
        case End::verified: world.sequence.verified(*world.attempt, world.trial, world.updated()); break;
        case End::observed:
          world.sequence.observedIndependentInput(*world.attempt, snapshot(observation, true), world.updated());
          break;
        case End::submissionFailed: break;
      }
    }
    // Every case ends with the same restore call, and the record keeps the restore outcome and
    // journal flag whatever phase follows.
    world.sequence.restored(*world.attempt, c.restore, c.journalCleared);
    EXPECT_EQ(world.sequence.phase(), c.expected) << toString(world.sequence.phase());
    EXPECT_EQ(world.sequence.records().back().restoration, c.restore);
    EXPECT_EQ(world.sequence.records().back().journalCleared, c.journalCleared);
  }
}

TEST(ModeCandidateSequence, NoResponseLeadsToTheNextPlanUntilNoneRemains) {
  World world(2);
  world.noResponseRestored();
  const Uuid firstObservation = world.observationEpochs[0];
  ASSERT_EQ(world.sequence.phase(), Phase::ready);
  // After no response the next plan needs no request from the user: it is claimable directly, and
  // the observation token is cleared.
  EXPECT_EQ(world.sequence.records().back().outcome, Outcome::userReportedNoResponse);
  EXPECT_EQ(world.sequence.observationToken(), std::nullopt);
  EXPECT_TRUE(world.sequence.hasRestoredAlternative(sequenceScope()));
  EXPECT_FALSE(world.sequence.awaitsGuidedInputAfterRestoration(sequenceScope()));
  EXPECT_FALSE(world.sequence.canRequestRestoredAlternative(sequenceScope()));
  EXPECT_EQ(world.sequence.restoredAlternativePlan(), world.sequence.plans()[1]);

  const Uuid next = Uuid::random();
  const Sequence before = world.sequence;
  // continuation only reports what would come next; the sequence must compare equal afterwards. It
  // names the scope, the previous observation epoch, the new epoch and the next plan.
  const auto continuation = world.sequence.continuation(sequenceScope(), next);
  EXPECT_EQ(continuation, (Sequence::Continuation{sequenceScope(), firstObservation, next, world.sequence.plans()[1]}));
  EXPECT_TRUE(world.sequence == before);
  // A continuation is refused in either epoch already used, and for another scope.
  EXPECT_EQ(world.sequence.continuation(sequenceScope(), world.claimEpochs[0]), std::nullopt);
  EXPECT_EQ(world.sequence.continuation(sequenceScope(), firstObservation), std::nullopt);
  Scope other = sequenceScope();
  other.attachment = Uuid::random();
  EXPECT_EQ(world.sequence.continuation(other, next), std::nullopt);
  EXPECT_FALSE(world.sequence.hasRestoredAlternative(other));

  // The continuation's epoch claims the second plan.
  const auto second = world.sequence.claimNext(sequenceScope(), next, next, kOriginal);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->index, 1);
  EXPECT_EQ(second->plan, world.sequence.plans()[1]);
  // Once the second plan is claimed, no restored alternative is left pending.
  EXPECT_FALSE(world.sequence.hasRestoredAlternative(sequenceScope()));
  world.attempt = second;
  world.claimEpochs.push_back(next);
  world.observationEpochs.push_back(Uuid::random());
  // A token built by hand is enough here; no trial has to prove anything for a no-response ending.
  world.sequence.recordSubmission(*second, Token{world.observationEpochs.back(), Uuid::random()});
  world.sequence.reportNoResponse(*second);
  world.sequence.restored(*second, Restore::restored, true);
  // Two plans, both unanswered, leave the sequence exhausted with one record per attempt.
  EXPECT_EQ(world.sequence.phase(), Phase::exhausted);
  EXPECT_FALSE(world.sequence.hasRestoredAlternative(sequenceScope()));
  EXPECT_EQ(world.sequence.continuation(sequenceScope(), Uuid::random()), std::nullopt);
  EXPECT_EQ(world.sequence.restoredAlternativePlan(), std::nullopt);
  EXPECT_EQ(world.sequence.records().size(), 2u);
}

TEST(ModeCandidateSequence, AfterAnInconclusiveAttemptTheUserMayAskForTheNextPlan) {
  World world(3);
  world.inconclusiveRestored();
  const Uuid observation = world.observationEpochs[0];
  // After an inconclusive attempt the sequence waits for guided input, and the next plan is
  // offered only on request: neither a continuation nor a claim is given first.
  EXPECT_TRUE(world.sequence.awaitsGuidedInputAfterRestoration(sequenceScope()));
  EXPECT_TRUE(world.sequence.canRequestRestoredAlternative(sequenceScope()));
  EXPECT_FALSE(world.sequence.hasRestoredAlternative(sequenceScope()));
  EXPECT_EQ(world.sequence.restoredAlternativePlan(), world.sequence.plans()[1]);
  // Without the user's request there is no continuation, and no claim.
  EXPECT_EQ(world.sequence.continuation(sequenceScope(), Uuid::random()), std::nullopt);
  const Uuid epoch = Uuid::random();
  EXPECT_EQ(world.sequence.claimNext(sequenceScope(), epoch, epoch, kOriginal), std::nullopt);

  const Sequence before = world.sequence;
  EXPECT_EQ(world.sequence.requestRestoredAlternative(sequenceScope(), world.claimEpochs[0]), std::nullopt);
  EXPECT_TRUE(world.sequence == before);

  // The request returns the continuation, moves the phase to ready and marks the record. The same
  // epoch is then accepted for the claim, so the request alone does not use that epoch up.
  const auto continuation = world.sequence.requestRestoredAlternative(sequenceScope(), epoch);
  EXPECT_EQ(continuation, (Sequence::Continuation{sequenceScope(), observation, epoch, world.sequence.plans()[1]}));
  EXPECT_EQ(world.sequence.phase(), Phase::ready);
  EXPECT_TRUE(world.sequence.records().back().continuationRequested);
  EXPECT_TRUE(world.sequence.hasRestoredAlternative(sequenceScope()));
  EXPECT_FALSE(world.sequence.canRequestRestoredAlternative(sequenceScope()));
  // A second request finds nothing to request, because the first one already made the next plan
  // pending.
  EXPECT_EQ(world.sequence.requestRestoredAlternative(sequenceScope(), Uuid::random()), std::nullopt);
  EXPECT_TRUE(world.sequence.claimNext(sequenceScope(), epoch, epoch, kOriginal).has_value());
}

// With one plan there is nothing to request, and asking leaves the sequence unchanged.
TEST(ModeCandidateSequence, AnInconclusiveLastPlanOffersNothingFurther) {
  World world(1);
  world.inconclusiveRestored();
  EXPECT_TRUE(world.sequence.awaitsGuidedInputAfterRestoration(sequenceScope()));
  EXPECT_FALSE(world.sequence.canRequestRestoredAlternative(sequenceScope()));
  EXPECT_EQ(world.sequence.restoredAlternativePlan(), std::nullopt);
  const Sequence before = world.sequence;
  EXPECT_EQ(world.sequence.requestRestoredAlternative(sequenceScope(), Uuid::random()), std::nullopt);
  EXPECT_TRUE(world.sequence == before);
}

// A submission whose token uses the claiming epoch, is missing, or uses an earlier attempt's
// observation epoch is recorded as a failed submission, with no observation epoch or token. The
// restore that follows stops the sequence.
TEST(ModeCandidateSequence, AnObservationMustRunInAnEpochOfItsOwn) {
  struct Case {
    const char* name;
    std::function<std::optional<Token>(const World&)> token;
  };
  const Case cases[] = {
      {"the claiming epoch", [](const World& w) { return Token{w.claimEpochs.back(), Uuid::random()}; }},
      {"no trial", [](const World&) { return std::optional<Token>(); }},
      {"an epoch an earlier attempt observed in", [](const World& w) { return Token{w.observationEpochs[0], Uuid::random()}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world(3);
    world.noResponseRestored();
    const Attempt attempt = world.claim();
    world.sequence.recordSubmission(attempt, c.token(world));
    EXPECT_EQ(world.sequence.phase(), Phase::awaitingRestoration);
    EXPECT_EQ(world.sequence.records().back().outcome, Outcome::submissionFailed);
    EXPECT_EQ(world.sequence.records().back().observationEpoch, std::nullopt);
    EXPECT_EQ(world.sequence.observationToken(), std::nullopt);
    world.sequence.restored(attempt, Restore::restored, true);
    EXPECT_EQ(world.sequence.phase(), Phase::stopped);
  }
}

// An attempt's observation can be handed to a new token in the same epoch only once. After that,
// only the trial that now holds it can verify it, and the first trial can no longer verify it.
TEST(ModeCandidateSequence, AnObservationResumesOnceWithinItsEpoch) {
  World world(3);
  world.observe();
  const Uuid observation = world.observationEpochs[0];
  const Token first = *world.trial.token();

  AdaptationTrial resumed = provedTrial(observation);
  world.sequence.resumed(*world.attempt, first, *resumed.token());
  EXPECT_EQ(world.sequence.observationToken(), resumed.token());
  EXPECT_TRUE(world.sequence.resumedObservation());

  const Sequence before = world.sequence;
  world.sequence.resumed(*world.attempt, *resumed.token(), Token{observation, Uuid::random()});
  EXPECT_TRUE(world.sequence == before);

  // Only the trial now holding the observation can verify it.
  world.sequence.verified(*world.attempt, world.trial, world.updated());
  EXPECT_EQ(world.sequence.phase(), Phase::observing);
  world.sequence.verified(*world.attempt, resumed, world.updated());
  EXPECT_EQ(world.sequence.phase(), Phase::verified);

  // The single resume belongs to the attempt: the next plan's observation may be resumed again.
  World serial(3);
  serial.observe();
  // Resuming needs only a token in the observation epoch; the new trial ID does not have to belong
  // to a proven trial.
  serial.sequence.resumed(*serial.attempt, *serial.trial.token(), Token{serial.observationEpochs[0], Uuid::random()});
  ASSERT_TRUE(serial.sequence.resumedObservation());
  serial.sequence.reportNoResponse(*serial.attempt);
  serial.sequence.restored(*serial.attempt, Restore::restored, true);
  // A new attempt clears the resumed flag, so its own observation may be handed over once more.
  serial.observe();
  EXPECT_FALSE(serial.sequence.resumedObservation());
  const Token handedOver{serial.observationEpochs[1], Uuid::random()};
  serial.sequence.resumed(*serial.attempt, *serial.trial.token(), handedOver);
  EXPECT_EQ(serial.sequence.observationToken(), handedOver);
}

TEST(ModeCandidateSequence, IndependentInputInTheObservationEpochEndsAsObserved) {
  World world(3);
  world.observe();
  world.sequence.observedIndependentInput(*world.attempt, snapshot(world.observationEpochs[0], true), world.updated());
  EXPECT_EQ(world.sequence.phase(), Phase::observed);
  // Independent input without a matching trial ends as observed with an unattributed outcome, not
  // as verified.
  EXPECT_EQ(world.sequence.records().back().outcome, Outcome::multiTouchObservedUnattributed);
  // Input may still be recorded while the original waits to be restored, but not once proven.
  World waiting(3);
  waiting.observe();
  waiting.sequence.reportNoResponse(*waiting.attempt);
  // After no response, and before the restore, input of the observation epoch still replaces the
  // record's summary.
  waiting.sequence.recordInput(snapshot(waiting.observationEpochs[0]), *waiting.attempt);
  EXPECT_EQ(waiting.sequence.records().back().input, Sequence::InputSummary::fromSnapshot(snapshot(waiting.observationEpochs[0])));
}

// Invalidation stops the sequence from any phase, including before a claim. It drops the
// observation token and any next plan but keeps the records.
TEST(ModeCandidateSequence, InvalidationStopsAnyPhaseAndKeepsTheRecords) {
  World world(3);
  world.observe();
  world.sequence.invalidate();
  EXPECT_EQ(world.sequence.phase(), Phase::stopped);
  EXPECT_EQ(world.sequence.observationToken(), std::nullopt);
  EXPECT_EQ(world.sequence.records().size(), 1u);
  EXPECT_EQ(world.sequence.restoredAlternativePlan(), std::nullopt);

  World fresh(2);
  fresh.sequence.invalidate();
  EXPECT_EQ(fresh.sequence.phase(), Phase::stopped);
  EXPECT_EQ(fresh.sequence.restoredAlternativePlan(), std::nullopt);
}

using Idle = Sequence::IdleEvidence;

// One contact touching at `slot`; liftedAt gives the same contact lifted.
TouchFrame downAt(std::uint8_t slot) { return {TouchPoint(true, slot, 100, 100)}; }
TouchFrame liftedAt(std::uint8_t slot) { return {TouchPoint(false, slot, 100, 100)}; }

// Evidence in a known state before one frame.
struct IdleState {
  std::set<std::uint32_t> pressed{};
  bool sawRelease = false;
  bool rawDown = false;
  bool idle = false;
};
// Builds evidence in a given state for `epoch`; idleness is stored as the idle epoch being that
// same epoch.
Idle evidence(const Uuid& epoch, const IdleState& state) {
  Idle out(epoch, state.idle ? std::optional<Uuid>(epoch) : std::nullopt);
  out.pressedTips = state.pressed;
  out.sawTipRelease = state.sawRelease;
  out.rawContactsAreDown = state.rawDown;
  return out;
}

// A raw frame with no contact touching sets idleness, but only when no tip is pressed on the
// element path. It clears any release seen earlier and any raw contact that was down. A raw
// contact that is down clears idleness. A frame of another epoch changes nothing.
TEST(ModeCandidateSequenceIdleEvidence, RawFramesSetIdlenessOnlyWithNoElementTipPressed) {
  struct Case {
    const char* name;
    IdleState before;
    TouchFrame frame;
    bool otherEpoch;
    IdleState after;
  };
  const Case cases[] = {
      {"an empty frame", {}, up(), false, {.idle = true}},
      {"a frame whose contacts are all lifted", {}, liftedAt(1), false, {.idle = true}},
      {"a tip still pressed on the element path", {.pressed = {3}}, up(), false, {.pressed = {3}}},
      {"a contact down", {.idle = true}, downAt(1), false, {.rawDown = true}},
      {"a release seen before is forgotten", {.sawRelease = true}, up(), false, {.idle = true}},
      {"a lift after a raw contact", {.rawDown = true}, up(), false, {.idle = true}},
      {"a frame of another epoch", {.rawDown = true}, up(), true, {.rawDown = true}},
      {"a contact of another epoch", {.idle = true}, downAt(1), true, {.idle = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid epoch = Uuid::random();
    Idle idle = evidence(epoch, c.before);
    idle.observeRawFrame(c.frame, c.otherEpoch ? Uuid::random() : epoch);
    EXPECT_EQ(idle, evidence(epoch, c.after));
  }
}

// A parsed all-up frame sets idleness only after a tip release, with no raw contact down and no
// tip still pressed. A parsed contact clears both idleness and the release, but keeps the set of
// pressed tips.
TEST(ModeCandidateSequenceIdleEvidence, ParsedFramesSetIdlenessOnlyAfterTheLastTipLifted) {
  struct Case {
    const char* name;
    IdleState before;
    TouchFrame frame;
    bool otherEpoch;
    IdleState after;
  };
  const Case cases[] = {
      {"an all-up frame after a release", {.sawRelease = true}, up(), false, {.sawRelease = true, .idle = true}},
      {"an all-up frame without a release", {}, up(), false, {}},
      {"a release while a raw contact is down", {.sawRelease = true, .rawDown = true}, up(), false,
       {.sawRelease = true, .rawDown = true}},
      {"a release while another tip is pressed", {.pressed = {2}, .sawRelease = true}, up(), false,
       {.pressed = {2}, .sawRelease = true}},
      {"a contact down", {.sawRelease = true, .idle = true}, downAt(1), false, {}},
      {"a contact down keeps the pressed set", {.pressed = {1}, .idle = false}, downAt(1), false, {.pressed = {1}}},
      {"a frame of another epoch", {.sawRelease = true}, up(), true, {.sawRelease = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid epoch = Uuid::random();
    Idle idle = evidence(epoch, c.before);
    idle.observeParsedFrame(c.frame, c.otherEpoch ? Uuid::random() : epoch);
    EXPECT_EQ(idle, evidence(epoch, c.after));
  }
}

TEST(ModeCandidateSequenceIdleEvidence, TipValuesTrackThePressedSlots) {
  const Uuid epoch = Uuid::random();
  // Starts idle. The first press clears that, as the next expectation shows.
  Idle idle(epoch, epoch);
  idle.observeTip(4, true, epoch);
  EXPECT_EQ(idle, evidence(epoch, {.pressed = {4}}));
  idle.observeTip(5, true, epoch);
  // Releasing slot 4 while slot 5 is still pressed does not count as a release, so sawTipRelease
  // stays false until the last pressed slot lifts.
  idle.observeTip(4, false, epoch);
  EXPECT_EQ(idle, evidence(epoch, {.pressed = {5}}));
  idle.observeTip(9, false, epoch);  // a slot never pressed
  EXPECT_EQ(idle, evidence(epoch, {.pressed = {5}}));
  // A release from another epoch leaves slot 5 pressed.
  idle.observeTip(5, false, Uuid::random());
  EXPECT_EQ(idle, evidence(epoch, {.pressed = {5}}));
  idle.observeTip(5, false, epoch);
  EXPECT_EQ(idle, evidence(epoch, {.sawRelease = true}));

  // The whole element path to idleness: press, assembled frame, release, all-up frame.
  Idle path(epoch, std::nullopt);
  path.observeTip(1, true, epoch);
  path.observeParsedFrame(downAt(1), epoch);
  path.observeTip(1, false, epoch);
  EXPECT_EQ(path.idleEpoch, std::nullopt);
  path.observeParsedFrame(up(), epoch);
  EXPECT_EQ(path.idleEpoch, epoch);
  // A later release of a slot that is not pressed does not re-arm a cleared evidence.
  path.observeParsedFrame(downAt(2), epoch);
  path.observeTip(2, false, epoch);
  path.observeParsedFrame(up(), epoch);
  EXPECT_EQ(path.idleEpoch, std::nullopt);
}

}  // namespace
}  // namespace orvelo
