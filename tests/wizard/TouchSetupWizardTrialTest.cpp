// The mode trial: the write, the observation after it, pauses and resumes, and the modes the
// device layer prepares.
#include "wizard/TouchSetupWizard.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "wizard/WizardFixtures.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using namespace wizardtest;

using orvelo::nonfinite::kNaN;
using orvelo::nonfinite::kInf;

// Each row reports one outcome of writing the first candidate. Only a submitted write that has an
// input epoch and a finite, non-negative time starts the observation. A missing result, a failed
// result or a missing epoch ends in submissionFailed. A time that is NaN, infinite or negative
// pauses the observation instead.
TEST(TouchSetupWizardTrial, TheWriteOutcomeDecidesWhetherTheObservationRuns) {
  const Uuid written = Uuid::random();
  // An empty result stands for nothing having been sent at all. `epoch` is the input session the
  // write is reported in, and `at` is the clock time of the report.
  struct Row {
    std::string name;
    std::optional<ActivationSendResult> result;
    std::optional<Uuid> epoch;
    double at;
    Step expected;
  };
  // The failure code is passed on as given; the row only shows that a failed result leads to
  // submissionFailed.
  const std::vector<Row> rows{
      {"submitted", ActivationSendResult::submitted(), written, 10.0, Step::awaitingMultiTouch(0, 2)},
      {"refused by the transport", ActivationSendResult::failed(-536870208), written, 10.0, Step::submissionFailed()},
      {"nothing sent", std::nullopt, written, 10.0, Step::submissionFailed()},
      {"no input epoch", ActivationSendResult::submitted(), std::nullopt, 10.0, Step::submissionFailed()},
      {"time not a number", ActivationSendResult::submitted(), written, kNaN, Step::observationPaused()},
      {"infinite time", ActivationSendResult::submitted(), written, kInf, Step::observationPaused()},
      {"negative time", ActivationSendResult::submitted(), written, -1.0, Step::observationPaused()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh modeFirst run per row leaves the first of two candidates waiting, which is why the
    // only observing step is awaitingMultiTouch(0, 2).
    auto wizard = runToTrial(TrialStart::modeFirst, Uuid::random());
    // Before any report the wizard offers kFirst's report bytes; after any report it offers
    // nothing, as checked below.
    EXPECT_EQ(wizard->activationToSend(), kFirst.reportBytes());
    wizard->candidateSubmitted(row.result, row.epoch, row.at);
    EXPECT_EQ(wizard->step(), row.expected);
    // Once anything was reported, nothing is to be written again in this run.
    EXPECT_FALSE(wizard->activationToSend());
    // Only the submitted row may leave the trial observing; every other outcome must return it to
    // idle.
    const bool observing = row.expected == Step::awaitingMultiTouch(0, 2);
    EXPECT_EQ(wizard->trial().state(),
              observing ? AdaptationTrial::State::observing : AdaptationTrial::State::idle);
    if (observing) {
      EXPECT_EQ(wizard->submittedEpoch(), written);
      EXPECT_TRUE(wizard->trial().waitsForUser());
      // 10.1 is the write time 10.0 plus the 0.1 s settling time the next test relies on.
      EXPECT_DOUBLE_EQ(wizard->trial().earliestFrame(), 10.1);
    }

    // A second report of the same write is late.
    const auto before = Access::snapshot(*wizard);
    // The second report has a new epoch and a later time, and is still refused only because a
    // report was already taken.
    wizard->candidateSubmitted(ActivationSendResult::submitted(), Uuid::random(), 11.0);
    EXPECT_TRUE(Access::same(*wizard, before));
  }
}

// readingFirst runs checked input before the trial, so their proof goes straight to success.
// modeFirst and beforeDisplay runs still owe the single-finger confirmation.
TEST(TouchSetupWizardTrial, AProofAfterSettlingEndsInSuccessOnlyWhenNothingIsLeftToConfirm) {
  struct Row {
    TrialStart start;
    Step afterProof;
  };
  const std::vector<Row> rows{
      {TrialStart::readingFirst, Step::success(kFirst.reportBytes())},
      {TrialStart::modeFirst, Step::confirmSingle()},
      {TrialStart::beforeDisplay, Step::confirmSingle()},
  };
  for (const auto& row : rows) {
    // TrialStart has no printer, so the trace shows the enumerator's integer value.
    SCOPED_TRACE(static_cast<int>(row.start));
    const Uuid written = Uuid::random();
    auto wizard = runToTrial(row.start, Uuid::random());
    // Writing at 10.0 puts the earliest counted frame at 10.1.
    wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 10.0);

    // Frames within 0.1 s of the write still describe the old mode: a full proof there is nothing.
    for (const auto& frame : independentPair()) wizard->observe(frame, written, 10.05);
    EXPECT_FALSE(wizard->trial().verifier.armed());
    EXPECT_EQ(wizard->step(), Step::awaitingMultiTouch(0, 2));
    // Nor do frames of another input session.
    feed(*wizard, independentPair(), Uuid::random(), 10.2);
    EXPECT_EQ(wizard->step(), Step::awaitingMultiTouch(0, 2));

    // These frames run from 10.3 to 10.34, in the written epoch and after settling, so the pair
    // proves two independent contacts.
    feed(*wizard, independentPair(), written, 10.3);
    EXPECT_EQ(wizard->step(), row.afterProof);
    // The proven candidate is recorded as the winner even when the step is only confirmSingle.
    EXPECT_EQ(wizard->winningActivation(), kFirst.reportBytes());
    // Only runs that stopped at confirmSingle go on to the input check.
    if (row.afterProof != Step::confirmSingle()) continue;

    // The proven trial carries the run through the remaining input check.
    if (!wizard->readsInputFirst()) feed(*wizard, singleFingerCheck(), written, 11.0);
    // The check has to accept the written epoch before finishConfirm may turn the proof into
    // success.
    ASSERT_TRUE(wizard->canContinueFromInputCheck(written));
    wizard->finishConfirm(written);
    EXPECT_EQ(wizard->step(), Step::success(kFirst.reportBytes()));
  }
}

// A frame with three contacts after settling extends the trial once. The grant is spent only when
// every finger has lifted, and it never comes back.
TEST(TouchSetupWizardTrial, AThirdFingerEarnsOneExtensionOnly) {
  const Uuid written = Uuid::random();
  auto wizard = runToTrial(TrialStart::modeFirst, Uuid::random());
  wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 10.0);

  // Inside the settling time the trial cannot be extended, so the grant is not spent.
  wizard->observe(three(), written, 10.05);
  EXPECT_EQ(Access::extraContactRetry(*wizard), "available");

  // At 10.2, after settling, the crowded frame takes the extension and waits for the release.
  wizard->observe(three(), written, 10.2);
  EXPECT_EQ(Access::extraContactRetry(*wizard), "waitingForRelease");
  EXPECT_FALSE(wizard->canReportNoMultitouch());  // fingers are down
  wizard->observe(one(1000), written, 10.25);     // only lifting every finger earns the second extension
  EXPECT_EQ(Access::extraContactRetry(*wizard), "waitingForRelease");
  // An empty frame is the full lift that marks the grant as used.
  wizard->observe(up(), written, 10.3);
  EXPECT_EQ(Access::extraContactRetry(*wizard), "used");
  // A second crowded frame and lift leave the grant used, so no second extension is given.
  wizard->observe(three(), written, 10.4);
  wizard->observe(up(), written, 10.5);
  EXPECT_EQ(Access::extraContactRetry(*wizard), "used");

  // The crowded frames spoiled no later proof.
  feed(*wizard, independentPair(), written, 11.0);
  EXPECT_EQ(wizard->step(), Step::confirmSingle());
}

TEST(TouchSetupWizardTrial, LosingTheCaptureStopsTheObservationForGood) {
  const Uuid written = Uuid::random();
  auto wizard = runToTrial(TrialStart::readingFirst, Uuid::random());

  // Before anything was written a release only makes pending follow-up work stale.
  Uuid generation = wizard->generation();
  wizard->captureReleased();
  EXPECT_EQ(wizard->step(), Step::awaitingMultiTouch(0, 2));
  EXPECT_NE(wizard->generation(), generation);

  wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 10.0);
  generation = wizard->generation();
  // After a write, a release pauses the observation, drops the trial to idle and again changes the
  // generation.
  wizard->captureReleased();
  EXPECT_EQ(wizard->step(), Step::observationPaused());
  EXPECT_NE(wizard->generation(), generation);
  EXPECT_EQ(wizard->trial().state(), AdaptationTrial::State::idle);

  // Nothing changes the state after this: not a resume in the write's own epoch, not an expiry,
  // and not a later full proof.
  const auto before = Access::snapshot(*wizard);
  wizard->resumeObservation(written, 11.0);
  wizard->expirePausedObservation(false);
  feed(*wizard, independentPair(), written, 12.0);
  EXPECT_TRUE(Access::same(*wizard, before));
}

// An observation paused by an unusable time resumes only in the written epoch. Another epoch or no
// epoch ends the run as resultUnconfirmed. Each attempt changes the generation and is recorded by
// didResumeObservation.
TEST(TouchSetupWizardTrial, APausedObservationResumesOnceInTheEpochOfItsWrite) {
  const Uuid written = Uuid::random();
  struct Row {
    std::string name;
    std::optional<Uuid> epoch;
    Step expected;
  };
  const std::vector<Row> rows{
      {"same epoch", written, Step::awaitingMultiTouch(0, 2)},
      {"another epoch", Uuid::random(), Step::resultUnconfirmed()},
      {"no epoch", std::nullopt, Step::resultUnconfirmed()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto wizard = runToTrial(TrialStart::readingFirst, Uuid::random());
    // The observation could not start at that time, so it paused and may be resumed.
    wizard->candidateSubmitted(ActivationSendResult::submitted(), written, kNaN);
    ASSERT_EQ(wizard->step(), Step::observationPaused());

    const Uuid generation = wizard->generation();
    // The resume time 20.0 becomes the time frames count from.
    wizard->resumeObservation(row.epoch, 20.0);
    EXPECT_EQ(wizard->step(), row.expected);
    EXPECT_NE(wizard->generation(), generation);
    EXPECT_TRUE(wizard->didResumeObservation());
    if (row.expected != Step::awaitingMultiTouch(0, 2)) continue;

    // No settling after a resume: a proof at once counts. The grant of a third finger is spent.
    EXPECT_EQ(Access::extraContactRetry(*wizard), "used");
    EXPECT_TRUE(wizard->waitingForFirstGuidedPair());
    // The pair is fed at 20.0, the resume time itself, and still counts, which shows there is no
    // settling window after a resume.
    feed(*wizard, independentPair(), written, 20.0);
    EXPECT_EQ(wizard->step(), Step::success(kFirst.reportBytes()));
  }

  // Asked to stop instead, the run ends, or keeps its step when the caller keeps the result.
  for (const bool keepingResult : {false, true}) {
    auto wizard = runToTrial(TrialStart::readingFirst, Uuid::random());
    wizard->candidateSubmitted(ActivationSendResult::submitted(), written, kNaN);
    wizard->expirePausedObservation(keepingResult);
    EXPECT_EQ(wizard->step(), keepingResult ? Step::observationPaused() : Step::resultUnconfirmed());
    const auto before = Access::snapshot(*wizard);
    wizard->resumeObservation(written, 20.0);
    EXPECT_TRUE(Access::same(*wizard, before));
  }
}

// reportNoMultitouch is refused before a write and while a finger is down. After a lift it pauses
// and sets both no-response flags, and this pause does not accept a resume.
TEST(TouchSetupWizardTrial, NoMultiTouchReportedPausesWithoutAResume) {
  const Uuid written = Uuid::random();
  auto wizard = runToTrial(TrialStart::modeFirst, Uuid::random());
  EXPECT_FALSE(wizard->canReportNoMultitouch());  // nothing written yet
  wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 10.0);
  // At 10.2 one finger is down, after settling.
  wizard->observe(one(1000), written, 10.2);
  const auto before = Access::snapshot(*wizard);
  wizard->reportNoMultitouch();
  EXPECT_TRUE(Access::same(*wizard, before));

  wizard->observe(up(), written, 10.3);
  // The earlier lift at 10.3 is what lets this report through.
  wizard->reportNoMultitouch();
  EXPECT_EQ(wizard->step(), Step::observationPaused());
  EXPECT_TRUE(wizard->userReportedNoMultitouch());
  EXPECT_TRUE(wizard->currentModeReportedNoResponse());
  const auto paused = Access::snapshot(*wizard);
  wizard->resumeObservation(written, 11.0);
  EXPECT_TRUE(Access::same(*wizard, paused));
}

TEST(TouchSetupWizardTrial, ANextModeIsPreparedOnlyForTheWriteObservedAndOnlyWhenItDiffers) {
  const Uuid written = Uuid::random();
  const Uuid next = Uuid::random();
  struct Row {
    std::string name;
    ModeCandidateSequence::Continuation continuation;
    bool contactDown;
    bool accepted;
  };
  // A continuation is accepted only when all of these hold: its bytes differ from those written,
  // its previous epoch is the written one, its input epoch is new, and no contact is down. The
  // second row builds a fresh candidate equal to kFirst in bytes, so the comparison is by bytes.
  const std::vector<Row> rows{
      {"a different mode", continuation(kSecond, written, next), false, true},
      {"the same bytes again", continuation(candidate(3, {0x02, 0x00}), written, next), false, false},
      {"prepared after another write", continuation(kSecond, Uuid::random(), next), false, false},
      {"in the write's own epoch", continuation(kSecond, written, written), false, false},
      {"with a contact down", continuation(kSecond, written, next), true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto wizard = runToTrial(TrialStart::modeFirst, Uuid::random());
    wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 10.0);
    // The contact, or the lift, comes at 10.2, after the 0.1 s settling.
    wizard->observe(row.contactDown ? one(1000) : up(), written, 10.2);
    const auto before = Access::snapshot(*wizard);
    EXPECT_EQ(wizard->prepareNextMode(row.continuation), row.accepted);
    if (!row.accepted) {
      EXPECT_TRUE(Access::same(*wizard, before));
      continue;
    }
    // Acceptance restarts the run around the prepared mode. Its sole candidate is kSecond, both
    // epochs are the new input epoch, the submitted epoch is cleared, and input is read first.
    EXPECT_EQ(wizard->step(), Step::confirmSingle());
    EXPECT_EQ(wizard->candidates(), std::vector<ActivationCandidate>{kSecond});
    EXPECT_EQ(wizard->continuationEpoch(), next);
    EXPECT_EQ(wizard->verificationEpoch(), next);
    EXPECT_FALSE(wizard->submittedEpoch());
    EXPECT_TRUE(wizard->readsInputFirst());
    EXPECT_TRUE(wizard->userReportedNoMultitouch());
    EXPECT_TRUE(wizard->isPreparingNextMode());
  }
}

// A prepared mode is offered for writing only after a frame of its own epoch showed every finger
// up.
TEST(TouchSetupWizardTrial, APreparedModeIsWrittenOnlyOnceInputWasIdleInItsEpoch) {
  const Uuid written = Uuid::random();
  const Uuid prepared = Uuid::random();
  auto wizard = runToTrial(TrialStart::modeFirst, Uuid::random());
  wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 10.0);
  ASSERT_TRUE(wizard->prepareNextMode(continuation(kSecond, written, prepared)));

  // Only frames of the prepared epoch count now.
  const auto waiting = Access::snapshot(*wizard);
  // Frames in the written epoch or in no epoch are both ignored while the prepared mode waits.
  feed(*wizard, swipe(4000), written, 11.0);
  feed(*wizard, swipe(4000), std::nullopt, 11.0);
  // Nor does input the device layer verified under the written mode.
  wizard->reuseVerifiedInput(written, true);
  EXPECT_TRUE(Access::same(*wizard, waiting));

  // No idle epoch, or an idle epoch other than the prepared one, is refused without any change to
  // the state.
  for (const auto& idle : {std::optional<Uuid>(), std::optional<Uuid>(Uuid::random())}) {
    EXPECT_FALSE(wizard->prepareNextModeSubmission(prepared, idle, false));
    EXPECT_TRUE(Access::same(*wizard, waiting));
  }
  // A finger down in the prepared epoch makes the matching idle epoch below insufficient.
  wizard->observe(one(1000), prepared, 12.0);
  const auto down = Access::snapshot(*wizard);
  EXPECT_FALSE(wizard->prepareNextModeSubmission(prepared, prepared, false));
  EXPECT_TRUE(Access::same(*wizard, down));

  wizard->observe(up(), prepared, 12.1);
  // After the lift the submission is accepted. The step counts a single candidate, (0, 1), and the
  // write offered is kSecond's bytes.
  EXPECT_TRUE(wizard->prepareNextModeSubmission(prepared, prepared, true));
  EXPECT_EQ(wizard->step(), Step::awaitingMultiTouch(0, 1));
  EXPECT_FALSE(wizard->isPreparingNextMode());
  EXPECT_TRUE(wizard->isCheckingModeBeforeDisplaySelection());
  EXPECT_EQ(wizard->activationToSend(), kSecond.reportBytes());
}

TEST(TouchSetupWizardTrial, ARestoredAlternativeRunsFromItsInputCheckToSuccess) {
  const Uuid attachment = Uuid::random();
  const Uuid restored = Uuid::random();
  const Uuid written = Uuid::random();
  const Uuid checked = Uuid::random();
  // This run has one candidate and reads input first. The lift at 0.5 in `checked` makes up its
  // input check.
  auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
  wizard->begin(true, false);
  wizard->observe(up(), checked, 0.5);
  ASSERT_TRUE(wizard->canPrepareRestoredAlternative());

  // The alternative must be the candidate this run would write, and must replace the epoch the
  // input check runs in.
  const auto offered = continuation(kFirst, Uuid::random(), restored, attachment);
  const auto before = Access::snapshot(*wizard);
  // A restored alternative is refused when it offers kSecond, which this run would not write. It
  // is also refused when the epoch it replaces is absent or is not the checked one.
  EXPECT_FALSE(wizard->prepareRestoredAlternative(continuation(kSecond, Uuid::random(), restored, attachment),
                                                  checked));
  EXPECT_FALSE(wizard->prepareRestoredAlternative(offered, std::nullopt));
  EXPECT_FALSE(wizard->prepareRestoredAlternative(offered, Uuid::random()));
  EXPECT_TRUE(Access::same(*wizard, before));

  ASSERT_TRUE(wizard->prepareRestoredAlternative(offered, checked));
  EXPECT_EQ(wizard->step(), Step::confirmSingle());
  EXPECT_EQ(wizard->continuationEpoch(), restored);
  // The scope is kept from the offer; apart from the attachment, its fields are fixed by the
  // fixture.
  EXPECT_EQ(wizard->continuationScope(), offered.scope);

  // The device layer moves the prepared mode to a newer epoch; a mode of another scope is not it.
  const Uuid moved = Uuid::random();
  auto foreign = continuation(kFirst, Uuid::random(), Uuid::random(), Uuid::random());
  const auto prepared = Access::snapshot(*wizard);
  // `foreign` differs in its attachment and so in its scope, and the refresh ignores it.
  wizard->refreshPreparedMode(foreign);
  EXPECT_TRUE(Access::same(*wizard, prepared));
  // Same attachment, newer input epoch: the refresh moves the continuation epoch to `moved`.
  wizard->refreshPreparedMode(continuation(kFirst, Uuid::random(), moved, attachment));
  EXPECT_EQ(wizard->continuationEpoch(), moved);

  wizard->observe(up(), moved, 1.0);
  // `moved` is both the prepared epoch and the epoch just seen idle, so the write is offered.
  ASSERT_TRUE(wizard->prepareNextModeSubmission(moved, moved, false));
  ASSERT_EQ(wizard->step(), Step::awaitingMultiTouch(0, 1));
  ASSERT_EQ(wizard->activationToSend(), kFirst.reportBytes());
  // Written at 2.0 and proven from 3.0, well past settling, the run reaches success with no
  // confirmation step.
  wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 2.0);
  feed(*wizard, independentPair(), written, 3.0);
  EXPECT_EQ(wizard->step(), Step::success(kFirst.reportBytes()));
}

TEST(TouchSetupWizardTrial, APreparedModeOrARestoredOfferCanEndTheRun) {
  const Uuid prepared = Uuid::random();
  for (const bool reportedNoResponse : {false, true}) {
    auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
    wizard->begin(true, false);
    // Ending the request right after begin gives resultUnconfirmed and stores the flag exactly as
    // it is passed.
    wizard->endRestoredAlternativeRequest(reportedNoResponse);
    EXPECT_EQ(wizard->step(), Step::resultUnconfirmed());
    EXPECT_EQ(wizard->currentModeReportedNoResponse(), reportedNoResponse);
  }

  auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
  wizard->resetForContinuation(continuation(kFirst, Uuid::random(), prepared));  // adopted before begin
  EXPECT_EQ(wizard->step(), Step::intro(false));
  // The continuation adopted at the intro makes begin start in the preparing state.
  wizard->begin(true, false);
  EXPECT_TRUE(wizard->isPreparingNextMode());
  // Ending the prepared mode without input ends the run and clears the preparing state.
  wizard->endPreparedModeWithoutInput();
  EXPECT_EQ(wizard->step(), Step::resultUnconfirmed());
  EXPECT_FALSE(wizard->isPreparingNextMode());

  // Past the intro a run adopts no continuation unasked.
  auto begun = TouchSetupWizard::create(false, {kFirst}, false);
  begun->begin(true, false);
  const auto before = Access::snapshot(*begun);
  // The same call that was accepted at the intro is ignored once the run has begun.
  begun->resetForContinuation(continuation(kSecond, Uuid::random(), prepared));
  EXPECT_TRUE(Access::same(*begun, before));
}

TEST(TouchSetupWizardTrial, ARememberedWriteResumesOnlyForItsOwnBytes) {
  auto wizard = TouchSetupWizard::create(false, {kFirst, kSecond}, false);
  wizard->begin(true, false);
  const auto before = Access::snapshot(*wizard);
  // kSecond is a candidate of this run, yet only kFirst's bytes resume the preparation.
  EXPECT_FALSE(wizard->resumeModePreparation(kSecond.reportBytes()));
  EXPECT_TRUE(Access::same(*wizard, before));

  EXPECT_TRUE(wizard->resumeModePreparation(kFirst.reportBytes()));
  // The resume puts the first of the two candidates back to waiting, checked before the display is
  // chosen.
  EXPECT_EQ(wizard->step(), Step::awaitingMultiTouch(0, 2));
  EXPECT_TRUE(wizard->isCheckingModeBeforeDisplaySelection());

  const Uuid attachment = Uuid::random();
  const WizardModeResumeRequest request{attachment, kFirst.reportBytes()};
  // A request matches only when both the attachment and the bytes are present and equal to its
  // own.
  EXPECT_TRUE(request.matches(attachment, kFirst.reportBytes()));
  EXPECT_FALSE(request.matches(Uuid::random(), kFirst.reportBytes()));
  EXPECT_FALSE(request.matches(std::nullopt, kFirst.reportBytes()));
  EXPECT_FALSE(request.matches(attachment, std::nullopt));
  EXPECT_FALSE(request.matches(attachment, kSecond.reportBytes()));
}

}  // namespace
}  // namespace orvelo
