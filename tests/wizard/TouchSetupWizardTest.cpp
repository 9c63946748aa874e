// The run's start, the single-finger input check, the check of the mode in force and retry.
#include "wizard/TouchSetupWizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wizard/WizardFixtures.h"

namespace orvelo {
namespace {

using namespace wizardtest;

// Each row starts a fresh wizard. Reading input first, an already multi-touch screen, or a
// single-touch-only screen all begin with the single-finger check. Otherwise begin goes straight
// to the mode trial: candidate 0 of 2 here. With no candidates at all, it needs a manual profile.
TEST(TouchSetupWizard, BeginChoosesTheFirstStepFromWhatIsKnown) {
  struct Row {
    std::string name;
    bool isMultiTouch;
    bool singleTouchOnly;
    std::vector<ActivationCandidate> candidates;
    bool readInputFirst;
    Step expected;
  };
  const std::vector<Row> rows{
      {"input read first", false, false, {kFirst}, true, Step::confirmSingle()},
      {"already multi-touch", true, false, {kFirst}, false, Step::confirmSingle()},
      {"single-touch only", false, true, {kFirst}, false, Step::confirmSingle()},
      {"mode first", false, false, {kFirst, kSecond}, false, Step::awaitingMultiTouch(0, 2)},
      {"mode first without candidates", false, false, {}, false, Step::needsManualProfile()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto wizard = TouchSetupWizard::create(row.isMultiTouch, row.candidates, row.singleTouchOnly);
    // Before begin, the step is the intro, and it carries the isMultiTouch flag the wizard was
    // created with.
    EXPECT_EQ(wizard->step(), Step::intro(row.isMultiTouch));
    const Uuid created = wizard->generation();
    wizard->begin(row.readInputFirst, false);
    EXPECT_EQ(wizard->step(), row.expected);
    // begin issues a new generation, so anything tied to the generation from creation no longer
    // matches.
    EXPECT_NE(wizard->generation(), created);

    // A second begin is late: nothing moves.
    const auto before = Access::snapshot(*wizard);
    // Both arguments are flipped, so the second call would lead somewhere else if it were taken;
    // the snapshot shows it was not.
    wizard->begin(!row.readInputFirst, true);
    EXPECT_TRUE(Access::same(*wizard, before));
  }
}

TEST(TouchSetupWizard, FingersDownAtBeginAreIgnoredUntilTheyLift) {
  const Uuid epoch = Uuid::random();
  auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
  // The second argument set to true makes the wizard wait for the fingers already down to lift
  // before counting anything.
  wizard->begin(true, true);
  EXPECT_TRUE(wizard->isWaitingForInitialRelease());

  // The first frame starts the epoch's evidence; frames with contacts count for nothing after that.
  wizard->observe(one(1000), epoch, 1.0);
  const auto held = Access::snapshot(*wizard);
  for (const auto& frame : swipe(4000)) wizard->observe(frame, epoch, 1.1);
  // Passing true here would otherwise count as verified two-finger input, which is why its refusal
  // is checked with the same snapshot.
  wizard->reuseVerifiedInput(epoch, true);  // verified input is not taken while the fingers are down
  EXPECT_TRUE(Access::same(*wizard, held));
  EXPECT_FALSE(wizard->receivedActiveContact());

  // The lift is itself the first counted frame: it arms the two-finger proof.
  feed(*wizard, independentPair(), epoch, 2.0);
  // After the pair, the wizard has stopped waiting, its verifier holds a proof, and an active
  // contact has been recorded. None of these were true while the first fingers stayed down.
  EXPECT_FALSE(wizard->isWaitingForInitialRelease());
  EXPECT_TRUE(wizard->multiTouchVerifier().verified());
  EXPECT_TRUE(wizard->receivedActiveContact());
}

TEST(TouchSetupWizard, InputOfANewEpochDiscardsTheEvidenceOfTheOlderOne) {
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
  auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
  wizard->begin(true, false);
  feed(*wizard, swipe(3000), first);
  // A 3000-unit swipe is enough to confirm single tracking; the other test's rows show this
  // threshold.
  ASSERT_TRUE(wizard->singleTrackingConfirmed());

  // A frame without an epoch once evidence belongs to one is not evidence.
  const auto before = Access::snapshot(*wizard);
  wizard->observe(up(), std::nullopt, 2.0);
  EXPECT_TRUE(Access::same(*wizard, before));

  // Even an up frame carrying a new epoch is taken: it moves the verification epoch and drops the
  // first epoch's confirmation.
  wizard->observe(up(), second, 2.0);
  EXPECT_EQ(wizard->verificationEpoch(), second);
  EXPECT_FALSE(wizard->singleTrackingConfirmed());
  // The new epoch has no evidence yet, so the check cannot continue for it either.
  EXPECT_FALSE(wizard->canContinueFromInputCheck(second));
  EXPECT_FALSE(wizard->receivedActiveContact());
}

TEST(TouchSetupWizard, ASingleFingerSwipeCountsOnlyOnceTheFingerLifts) {
  struct Row {
    std::uint16_t sweep;
    int frames;
    bool counts;
  };
  // The rows bracket the rule. 3000 units over 5 frames counts, while one unit less or one frame
  // fewer does not. 6000 units over 8 frames counts as well.
  for (const auto& row : std::vector<Row>{{3000, 5, true}, {2999, 5, false}, {3000, 4, false}, {6000, 8, true}}) {
    SCOPED_TRACE(std::to_string(row.sweep) + " units over " + std::to_string(row.frames) + " frames");
    const Uuid epoch = Uuid::random();
    auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
    wizard->begin(true, false);
    feed(*wizard, swipe(row.sweep, row.frames), epoch);
    // Single tracking is already confirmed while the finger is down. Only continuing past the
    // check waits for the lift.
    EXPECT_EQ(wizard->singleTrackingConfirmed(), row.counts);
    EXPECT_FALSE(wizard->canContinueFromInputCheck(epoch));  // the finger is still down

    wizard->observe(up(), epoch, 2.0);
    EXPECT_EQ(wizard->canContinueFromInputCheck(epoch), row.counts);
    // Continuing needs the epoch the evidence belongs to: no epoch and a random one are both
    // refused.
    EXPECT_FALSE(wizard->canContinueFromInputCheck(std::nullopt));
    EXPECT_FALSE(wizard->canContinueFromInputCheck(Uuid::random()));
  }
}

TEST(TouchSetupWizard, FinishConfirmEndsTheInputCheckByItsEvidence) {
  enum class Evidence { swipe, pair, swipeAndPair, reusedMultiTouch, reusedSingle };
  struct Row {
    std::string name;
    bool isMultiTouch;
    bool singleTouchOnly;
    bool readInputFirst;
    Evidence evidence;
    std::optional<Step> expected;  // absent: the evidence does not let the check end
  };
  // Rows show the end each kind of evidence leads to. One finger alone on a screen not yet
  // multi-touch goes on to check the mode in force. Two fingers give success. On a
  // single-touch-only screen, the pair alone cannot end the check, because it needs single-finger
  // evidence; with that evidence it ends in single-touch success.
  const std::vector<Row> rows{
      {"read first, one finger", false, false, true, Evidence::swipe, Step::checkingCurrentMultitouch()},
      {"read first, two fingers", false, false, true, Evidence::swipeAndPair, Step::success(std::nullopt)},
      {"read first, two fingers only", false, false, true, Evidence::pair, Step::success(std::nullopt)},
      {"single-touch only, two fingers only", false, true, true, Evidence::pair, std::nullopt},
      {"read first, device verified two", false, false, true, Evidence::reusedMultiTouch, Step::success(std::nullopt)},
      {"read first, device verified one", false, false, true, Evidence::reusedSingle,
       Step::checkingCurrentMultitouch()},
      {"single-touch only, two fingers", false, true, true, Evidence::swipeAndPair, Step::singleTouchSuccess()},
      {"single-touch only, device verified one", false, true, true, Evidence::reusedSingle,
       Step::singleTouchSuccess()},
      {"multi-touch, one finger", true, false, false, Evidence::swipe, Step::singleTouchSuccess()},
      {"multi-touch, two fingers", true, false, false, Evidence::swipeAndPair, Step::success(std::nullopt)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Uuid epoch = Uuid::random();
    auto wizard = TouchSetupWizard::create(row.isMultiTouch, {kFirst}, row.singleTouchOnly);
    wizard->begin(row.readInputFirst, false);
    switch (row.evidence) {
      case Evidence::swipe:
        feed(*wizard, singleFingerCheck(), epoch);
        break;
      case Evidence::pair:
        feed(*wizard, independentPair(), epoch);
        break;
      case Evidence::swipeAndPair:
        // The inner feed returns the time it reached, and the pair is fed from that time on, so
        // the two gestures do not overlap.
        feed(*wizard, independentPair(), epoch, feed(*wizard, singleFingerCheck(), epoch));
        break;
      case Evidence::reusedMultiTouch:
        wizard->reuseVerifiedInput(epoch, true);
        break;
      case Evidence::reusedSingle:
        wizard->reuseVerifiedInput(epoch, false);
        break;
    }
    // The assertion ties the two halves of the table together: only rows with an expected step may
    // continue, and only those go on to the lift checks below.
    ASSERT_EQ(wizard->canContinueFromInputCheck(epoch), row.expected.has_value());
    if (!row.expected) {
      const auto before = Access::snapshot(*wizard);
      wizard->finishConfirm(epoch);
      EXPECT_TRUE(Access::same(*wizard, before));
      continue;
    }

    // Another epoch, or a finger put down again, holds the check where it is.
    const auto before = Access::snapshot(*wizard);
    wizard->finishConfirm(Uuid::random());
    wizard->finishConfirm(std::nullopt);
    EXPECT_TRUE(Access::same(*wizard, before));
    // The finger is put down in the evidence's own epoch, so only the contact being down holds
    // finishConfirm back.
    wizard->observe(one(1000), epoch, 5.0);
    const auto down = Access::snapshot(*wizard);
    wizard->finishConfirm(epoch);
    EXPECT_TRUE(Access::same(*wizard, down));

    wizard->observe(up(), epoch, 5.1);
    wizard->finishConfirm(epoch);
    // Once the finger is up, the same call that was held back reaches the row's step.
    EXPECT_EQ(wizard->step(), *row.expected);
  }
}

TEST(TouchSetupWizard, TheModeInForceIsProvenByTwoFingersOfTheCurrentEpoch) {
  const Uuid epoch = Uuid::random();
  const Uuid recheck = Uuid::random();
  auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
  wizard->begin(true, false);
  feed(*wizard, singleFingerCheck(), epoch);
  wizard->finishConfirm(epoch);
  ASSERT_EQ(wizard->step(), Step::checkingCurrentMultitouch());

  // The recheck moves the proof to a new epoch; frames of the old one no longer count.
  const Uuid generation = wizard->generation();
  // The recheck brings both a new generation and a new epoch for the proof.
  wizard->recheckCurrentMultitouch(recheck);
  EXPECT_NE(wizard->generation(), generation);
  feed(*wizard, independentPair(), epoch, 2.0);
  EXPECT_EQ(wizard->step(), Step::checkingCurrentMultitouch());
  EXPECT_FALSE(wizard->multiTouchVerifier().verified());

  // The recheck armed the proof already: no all-up frame is needed first.
  const auto pair = independentPair();
  feed(*wizard, std::vector<TouchFrame>(pair.begin() + 1, pair.end()), recheck, 3.0);
  EXPECT_EQ(wizard->step(), Step::success(std::nullopt));
}

// Each row is one way to end the check of the mode in force. The flags say which guards apply to
// it: waiting for a lift, and matching the epoch. newGeneration records whether ending that way
// starts a new generation.
TEST(TouchSetupWizard, TheCheckOfTheModeInForceEndsOnlyWithNoContactDownInItsEpoch) {
  using Call = std::function<void(TouchSetupWizard&, const Uuid&)>;
  struct Row {
    std::string name;
    Call call;
    bool waitsForLift;   // refused while a contact is down
    bool checksEpoch;    // refused for another epoch
    Step expected;
    bool newGeneration;
  };
  const std::vector<Row> rows{
      {"single touch", [](auto& w, const Uuid& e) { w.finishCurrentMultitouchCheck(e); }, true, true,
       Step::singleTouchSuccess(), false},
      {"another mode", [](auto& w, const Uuid& e) { w.tryAnotherMode(e); }, true, true, Step::awaitingMultiTouch(0, 2),
       true},
      {"no response", [](auto& w, const Uuid&) { w.reportCurrentMultitouchNoResponse(); }, true, false,
       Step::resultUnconfirmed(), true},
      // The device layer verified the pair itself, in the epoch it names.
      {"verified elsewhere", [](auto& w, const Uuid& e) { w.acceptVerifiedCurrentMultitouch(e); }, false, false,
       Step::success(std::nullopt), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Uuid epoch = Uuid::random();
    auto wizard = TouchSetupWizard::create(false, {kFirst, kSecond}, false);
    wizard->begin(true, false);
    feed(*wizard, singleFingerCheck(), epoch);
    wizard->finishConfirm(epoch);
    ASSERT_EQ(wizard->step(), Step::checkingCurrentMultitouch());

    if (row.waitsForLift) {
      // A contact goes down at 3.0 and comes up at 3.1, so the final call below meets no contact
      // down.
      wizard->observe(one(1000), epoch, 3.0);
      const auto before = Access::snapshot(*wizard);
      row.call(*wizard, epoch);
      EXPECT_TRUE(Access::same(*wizard, before)) << "with a contact down";
      wizard->observe(up(), epoch, 3.1);
    }
    if (row.checksEpoch) {
      const auto before = Access::snapshot(*wizard);
      row.call(*wizard, Uuid::random());
      EXPECT_TRUE(Access::same(*wizard, before)) << "with another epoch";
    }
    const Uuid generation = wizard->generation();
    row.call(*wizard, epoch);
    EXPECT_EQ(wizard->step(), row.expected);
    // The generation changes exactly for the rows marked newGeneration; it stays the same for the
    // single-touch end and for the end verified elsewhere.
    EXPECT_EQ(wizard->generation() != generation, row.newGeneration);
  }
}

TEST(TouchSetupWizard, NoModeIsTriedTwiceOrOnASingleTouchOnlyScreen) {
  // Single-touch only: finishing the input check never offers the mode trial.
  const Uuid epoch = Uuid::random();
  auto single = TouchSetupWizard::create(false, {kFirst}, true);
  single->begin(true, false);
  // A single-touch-only run has no mode to try from the start. It also cannot prepare a restored
  // alternative.
  EXPECT_FALSE(single->hasUntriedModeCandidate());
  EXPECT_FALSE(single->canPrepareRestoredAlternative());

  // A run whose candidate was written, proven and then confirmed by one finger: nothing untried.
  auto wizard = runToTrial(TrialStart::beforeDisplay, epoch);
  const Uuid written = Uuid::random();
  // The candidate is reported as submitted with the epoch written. The pair below is fed in that
  // epoch, which proves the candidate and moves the run to the single-finger check.
  wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 1.0);
  feed(*wizard, independentPair(), written, 2.0);
  ASSERT_EQ(wizard->step(), Step::confirmSingle());
  EXPECT_FALSE(wizard->hasUntriedModeCandidate());
  EXPECT_FALSE(wizard->canRecoverMissingTouch());
  const auto before = Access::snapshot(*wizard);
  // None of the recovery or resumption calls changes the run. resumeModePreparation refuses the
  // candidate already tried, and there is no activation to send.
  wizard->recoverMissingTouch(true);
  wizard->recoverMissingTouchBeforeDisplaySelection();
  EXPECT_FALSE(wizard->resumeModePreparation(kFirst.reportBytes()));
  EXPECT_FALSE(wizard->activationToSend());
  EXPECT_TRUE(Access::same(*wizard, before));
}

TEST(TouchSetupWizard, TheCoordinatorEndsAnInputCheckByWhatArrived) {
  const Uuid epoch = Uuid::random();

  // Nothing arrived (a contact off the coordinate range is no touch): the touch is missing; the
  // check cannot be called incomplete.
  auto silent = TouchSetupWizard::create(false, {kFirst}, false);
  silent->begin(true, false);
  // The only contact lies outside the coordinate range and then lifts, so the run has seen no
  // touch at all.
  feed(*silent, {one(40000), up()}, epoch);
  EXPECT_TRUE(silent->canRecoverMissingTouch());
  EXPECT_FALSE(silent->endIncompleteInputCheck());
  Uuid generation = silent->generation();
  // Ending with a manual profile is allowed here. It issues a new generation, but it does not
  // count as an incomplete input check.
  EXPECT_TRUE(silent->endWithManualProfile());
  EXPECT_EQ(silent->step(), Step::needsManualProfile());
  EXPECT_NE(silent->generation(), generation);
  EXPECT_FALSE(silent->endedIncompleteInputCheck());

  // A touch arrived but never made a swipe: the check ends incomplete, once the finger is up.
  auto partial = TouchSetupWizard::create(false, {kFirst}, false);
  partial->begin(true, false);
  // A 1000-unit swipe is too short to confirm single tracking. The finger is still down
  // afterwards, so the check cannot end incomplete yet.
  feed(*partial, swipe(1000), epoch);
  EXPECT_FALSE(partial->canEndIncompleteInputCheck());
  EXPECT_FALSE(partial->endIncompleteInputCheck());
  partial->observe(up(), epoch, 2.0);
  // Once a touch has arrived, the missing-touch recovery and the manual-profile end are both
  // refused.
  EXPECT_FALSE(partial->canRecoverMissingTouch());
  EXPECT_FALSE(partial->endWithManualProfile());
  generation = partial->generation();
  EXPECT_TRUE(partial->endIncompleteInputCheck());
  EXPECT_EQ(partial->step(), Step::resultUnconfirmed());
  EXPECT_TRUE(partial->endedIncompleteInputCheck());
  EXPECT_NE(partial->generation(), generation);

  // The missing-touch recovery tries the first mode when allowed, else ends.
  for (const bool allowModeChange : {true, false}) {
    auto wizard = TouchSetupWizard::create(false, {kFirst, kSecond}, false);
    wizard->begin(true, false);
    // Recovery goes to the trial of candidate 0 of 2 when a mode change is allowed, and to the
    // manual profile otherwise. In neither case does the mode check run before display selection.
    wizard->recoverMissingTouch(allowModeChange);
    EXPECT_EQ(wizard->step(), allowModeChange ? Step::awaitingMultiTouch(0, 2) : Step::needsManualProfile());
    EXPECT_FALSE(wizard->isCheckingModeBeforeDisplaySelection());
  }
}

TEST(TouchSetupWizard, OnlyASuccessTheCoordinatorCouldNotKeepLeavesItsStep) {
  const Uuid epoch = Uuid::random();
  struct Row {
    std::string name;
    std::function<void(TouchSetupWizard&)> toStep;
    bool displayGone;
    std::optional<Step> refused;  // none: the call changes nothing
  };
  // refuseResult acts only on a success step. A success verified elsewhere, with the display
  // present, becomes unconfirmed. A single-touch success, with its display gone, becomes the
  // target-display-unavailable step. A check still running, or an end that is not a success,
  // returns false and stays untouched.
  const std::vector<Row> rows{
      {"success the device layer refused", [&](auto& w) { w.acceptVerifiedCurrentMultitouch(epoch); }, false,
       Step::resultUnconfirmed()},
      {"single-touch success without its display", [&](auto& w) { w.finishCurrentMultitouchCheck(epoch); }, true,
       Step::targetDisplayUnavailable()},
      {"the mode check still running", [](auto&) {}, false, std::nullopt},
      {"an end already", [](auto& w) { w.reportCurrentMultitouchNoResponse(); }, true, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto wizard = TouchSetupWizard::create(false, {kFirst}, false);
    wizard->begin(true, false);
    feed(*wizard, singleFingerCheck(), epoch);
    wizard->finishConfirm(epoch);
    row.toStep(*wizard);
    const auto before = Access::snapshot(*wizard);

    EXPECT_EQ(wizard->refuseResult(row.displayGone), row.refused.has_value());
    if (!row.refused) {
      EXPECT_TRUE(Access::same(*wizard, before));
      continue;
    }
    EXPECT_EQ(wizard->step(), *row.refused);
    // A refusal also starts a new generation.
    EXPECT_NE(wizard->generation(), before.generation());
  }
}

TEST(TouchSetupWizard, RetryFromEveryEndReturnsToTheStartOfTheRun) {
  using Script = std::function<void(TouchSetupWizard&)>;
  const Uuid epoch = Uuid::random();
  const Uuid written = Uuid::random();
  struct Row {
    std::string name;
    bool readInputFirst;
    Script toEnd;
    Step end;
  };
  // Each script drives a run to one end. The first row's success carries the report bytes of
  // kFirst, the candidate it adopted. submissionFailed comes from a failed send. The two
  // prepared-mode rows first prepare kSecond as the next mode, as a continuation of the written
  // epoch.
  const std::vector<Row> rows{
      {"success", false,
       [&](auto& w) {
         w.candidateSubmitted(ActivationSendResult::submitted(), written, 1.0);
         feed(w, independentPair(), written, 2.0);
         feed(w, singleFingerCheck(), written, 3.0);
         w.finishConfirm(written);
       },
       Step::success(kFirst.reportBytes())},
      {"singleTouchSuccess", true,
       [&](auto& w) {
         feed(w, singleFingerCheck(), epoch);
         w.finishConfirm(epoch);
         w.finishCurrentMultitouchCheck(epoch);
       },
       Step::singleTouchSuccess()},
      {"resultUnconfirmed", true,
       [&](auto& w) {
         feed(w, singleFingerCheck(), epoch);
         w.finishConfirm(epoch);
         w.reportCurrentMultitouchNoResponse();
       },
       Step::resultUnconfirmed()},
      {"submissionFailed", false,
       [&](auto& w) { w.candidateSubmitted(ActivationSendResult::failed(-1), written, 1.0); }, Step::submissionFailed()},
      {"needsManualProfile", true, [&](auto& w) { w.recoverMissingTouch(false); }, Step::needsManualProfile()},
      {"input check of a prepared mode", false,
       [&](auto& w) {
         w.candidateSubmitted(ActivationSendResult::submitted(), written, 1.0);
         ASSERT_TRUE(w.prepareNextMode(continuation(kSecond, written, epoch)));
         feed(w, swipe(1000), epoch);
       },
       Step::confirmSingle()},
      {"observationPaused for good, in a prepared mode", false,
       [&](auto& w) {
         w.candidateSubmitted(ActivationSendResult::submitted(), written, 1.0);
         ASSERT_TRUE(w.prepareNextMode(continuation(kSecond, written, epoch)));
         feed(w, {up()}, epoch);
         // The up frame comes first, so the next mode's submission can be prepared. After that
         // submission, the released capture leaves the run paused for good.
         ASSERT_TRUE(w.prepareNextModeSubmission(epoch, epoch, false));
         w.candidateSubmitted(ActivationSendResult::submitted(), Uuid::random(), 4.0);
         w.captureReleased();
       },
       Step::observationPaused()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto wizard = TouchSetupWizard::create(false, {kFirst, kSecond}, false);
    wizard->begin(row.readInputFirst, false);
    row.toEnd(*wizard);
    ASSERT_EQ(wizard->step(), row.end);

    // Everything the run learnt is gone but its candidates (a prepared mode's, once one was
    // adopted) and how it reads input: it equals a fresh run begun the same way and retried.
    auto fresh = TouchSetupWizard::create(false, wizard->candidates(), false);
    fresh->begin(wizard->readsInputFirst(), false);
    fresh->retry();
    const Uuid generation = wizard->generation();
    wizard->retry();
    EXPECT_EQ(wizard->step(), Step::intro(false));
    EXPECT_NE(wizard->generation(), generation);
    // The comparison is made against a fresh run that was begun the same way and also retried, not
    // against a newly created wizard.
    EXPECT_TRUE(Access::sameRunState(*wizard, Access::snapshot(*fresh)));
  }
}

}  // namespace
}  // namespace orvelo
