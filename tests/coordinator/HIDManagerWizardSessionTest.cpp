// The setup check's session in the coordinator: starting and beginning a run, publishing the
// machine's steps, committing a result, restoring input after a failure, the support package at
// the end and the frame pipeline's part of the run. Over a sim touchscreen captured in the
// coordinator's own device layer, a sim screen and the manual main queue.
//
// Where a run needs the input check's confirmation or the end of the current-mode check (the
// window's and the input check's own steps), the test tells the machine directly and lets the
// coordinator publish, as those steps do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "connection/DeviceSetupCheck.h"
#include "connection/HybridFeedFixture.h"
#include "coordinator/WizardCheckFixture.h"

namespace orvelo {
namespace {

using Access = HIDManagerTestAccess;
using Kind = TouchSetupWizardStep::Kind;
using Outcome = SupportDiagnosticPackage::TouchCheckOutcome;
using Recovery = SupportDiagnosticPackage::TouchCheckRecovery;
using testsupport::WizardCheck;

TouchFrame finger(std::uint16_t x, std::uint16_t y) { return {TouchPoint(true, 1, x, y)}; }

// The kind of step the window shows; none without a run.
std::optional<Kind> shown(WizardCheck& w) {
  const auto& step = w.manager().setupCheck().wizardStep().get();
  return step ? std::optional(step->kind()) : std::nullopt;
}

// Every step the run publishes, in order.
struct StepRecorder {
  std::vector<std::optional<TouchSetupWizardStep>> steps;
  Subscription subscription;
  explicit StepRecorder(HIDManager& manager)
      : subscription(manager.setupCheck().wizardStep().subscribe([this](const auto& step) { steps.push_back(step); })) {}
  bool published(Kind kind) const {
    return std::any_of(steps.begin(), steps.end(), [kind](const auto& step) { return step && step->kind() == kind; });
  }
};

// The input check's confirmation once input is proven, as the input check would ask for it.
void confirmInput(WizardCheck& w) {
  Access::wizard(w.manager())->finishConfirm(w.layer().setupCheck().wizardInputEpoch());
  Access::syncWizardStep(w.manager());
}

// The user ends the two-finger check on the mode in force without a second finger.
void endCurrentModeCheck(WizardCheck& w) {
  Access::wizard(w.manager())->finishCurrentMultitouchCheck(w.layer().setupCheck().wizardInputEpoch());
  Access::syncWizardStep(w.manager());
}

// A one-finger swipe of 3000 raw units over five frames, then the lift.
void swipeAndLift(WizardCheck& w) {
  w.swipe(1000, 2000, 3000, 5);
  w.lift();
}

TEST(HIDManagerWizardSession, ASingleFingerRunEndsInACommittedSingleTouchResult) {
  WizardCheck w;
  const StepRecorder recorder(w.manager());

  w.manager().setupCheck().startTouchWizard();
  EXPECT_TRUE(w.manager().setupCheck().wizardActive().get());
  ASSERT_EQ(shown(w), Kind::intro);
  EXPECT_EQ(Access::wizardTargetAttachment(w.manager()), w.layer().soleCapturedAttachment());
  EXPECT_TRUE(w.manager().setupCheck().wizardCanBeginInputCheck());
  ASSERT_TRUE(w.manager().setupCheck().beginWizard());
  ASSERT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::confirmSingle());
  EXPECT_EQ(w.layer().setupCheck().readyWizardTarget(), w.device->key());

  w.swipe(1000, 2000, 3000, 5);
  EXPECT_EQ(w.manager().setupCheck().wizardContactCount().get(), 1);
  EXPECT_EQ(w.manager().touchPoints().get().size(), 1u);
  w.lift();
  EXPECT_EQ(w.manager().setupCheck().wizardContactCount().get(), 0);
  EXPECT_TRUE(w.manager().setupCheck().wizardSingleTrackingConfirmed());

  confirmInput(w);
  ASSERT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::checkingCurrentMultitouch());
  endCurrentModeCheck(w);

  EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::singleTouchSuccess());
  EXPECT_FALSE(Access::wizardFailureReport(w.manager()).has_value());
  // The commit ended the device layer's session.
  EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt);
  EXPECT_TRUE(w.manager().setupCheck().wizardActive().get());  // the result stays shown

  w.manager().setupCheck().stopTouchWizard();
  EXPECT_FALSE(w.manager().setupCheck().wizardActive().get());
  EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), std::nullopt);
  EXPECT_EQ(Access::wizard(w.manager()), nullptr);
  EXPECT_FALSE(recorder.published(Kind::success));
}

TEST(HIDManagerWizardSession, ARefusedTwoFingerCommitNeverShowsSuccessAndKeepsItsPackage) {
  struct Case {
    std::string name;
    bool displayStays;
    TouchSetupWizardStep expected;
  };
  const std::vector<Case> cases{
      // The machine takes the proof as given; the device layer saw none of its own and refuses.
      {"bound display", true, TouchSetupWizardStep::resultUnconfirmed()},
      // Without a display at commit time the session is cancelled, whatever the machine said.
      {"display gone", false, TouchSetupWizardStep::targetDisplayUnavailable()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    WizardCheck w;
    ASSERT_TRUE(w.startAndBegin());
    // No frames: the input check would confirm on them before the proof below is given.
    if (!test.displayStays) w.r.changeScreens({testsupport::screen(2, 0, 2)});
    const StepRecorder recorder(w.manager());
    const auto epoch = w.layer().setupCheck().wizardInputEpoch();
    ASSERT_TRUE(epoch.has_value());
    Access::wizard(w.manager())->reuseVerifiedInput(*epoch, true);
    confirmInput(w);

    EXPECT_FALSE(recorder.published(Kind::success));
    EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), test.expected);
    // The machine left success too: nothing can commit the refused result again.
    EXPECT_EQ(Access::wizard(w.manager())->step(), test.expected);
    EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt);
    EXPECT_FALSE(Access::isCommittingWizardResult(w.manager()));
    // The failed commit keeps its package for the support window.
    const auto kept = Access::wizardFailureReport(w.manager());
    ASSERT_TRUE(kept.has_value());

    // The display is back and the window calls what republishes the machine's step: the check
    // still offers its restart on the returned display.
    if (!test.displayStays) w.r.changeScreens({testsupport::screen(1, 0, 1)});
    w.manager().setupCheck().endWizardIncompleteInputCheck();
    w.manager().setupCheck().finishWizardCurrentMultitouchCheck();
    EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), test.expected);
    EXPECT_EQ(w.manager().setupCheck().wizardCanRetryAfterDisplayReconnect(), !test.displayStays);
    EXPECT_EQ(Access::wizardFailureReport(w.manager())->packageID(), kept->packageID());
    const auto package = w.manager().setupCheck().finishTouchWizardWithSupportReport(Outcome::resultUnconfirmed);
    EXPECT_EQ(package.packageID(), kept->packageID());
  }
}

TEST(HIDManagerWizardSession, ACommitRefusedAfterAnEarlierFailureKeepsTheFirstPackage) {
  WizardCheck w;
  ASSERT_TRUE(w.startAndBegin());
  swipeAndLift(w);
  confirmInput(w);
  ASSERT_EQ(shown(w), Kind::checkingCurrentMultitouch);
  const auto epoch = w.layer().setupCheck().wizardInputEpoch();
  // The display goes: the check fails and keeps its package.
  w.r.changeScreens({testsupport::screen(2, 0, 2)});
  w.manager().setupCheck().wizardDisplayTopologyDidChange(w.r.topology());
  ASSERT_EQ(shown(w), Kind::targetDisplayUnavailable);
  const auto first = Access::wizardFailureReport(w.manager());
  ASSERT_TRUE(first.has_value());

  // The machine still ends its mode check, and the commit is refused for want of the display.
  Access::wizard(w.manager())->finishCurrentMultitouchCheck(epoch);
  Access::syncWizardStep(w.manager());
  EXPECT_EQ(shown(w), Kind::targetDisplayUnavailable);
  EXPECT_EQ(Access::wizardFailureReport(w.manager())->packageID(), first->packageID());
}

TEST(HIDManagerWizardSession, BeginLeavesOnlyTheIntro) {
  struct Case {
    std::string name;
    void (*arrange)(WizardCheck&);
    std::optional<TouchSetupWizardStep> step;
  };
  const std::vector<Case> cases{
      {"no run", [](WizardCheck&) {}, std::nullopt},
      {"input check running", [](WizardCheck& w) { ASSERT_TRUE(w.startAndBegin()); },
       TouchSetupWizardStep::confirmSingle()},
      {"given up",
       [](WizardCheck& w) {
         ASSERT_TRUE(w.startAndBegin());
         w.frame(finger(1000, 1000));
         w.lift();
         w.manager().setupCheck().endWizardIncompleteInputCheck();
       },
       TouchSetupWizardStep::resultUnconfirmed()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    WizardCheck w;
    test.arrange(w);
    const auto* machine = Access::wizard(w.manager());
    const auto generation = machine ? std::optional(machine->generation()) : std::nullopt;
    const StepRecorder recorder(w.manager());

    EXPECT_FALSE(w.manager().setupCheck().beginWizard());
    EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), test.step);
    EXPECT_TRUE(recorder.steps.empty());
    EXPECT_EQ(Access::wizard(w.manager()), machine);
    if (machine) {
      EXPECT_EQ(machine->generation(), *generation);
    }
  }
}

TEST(HIDManagerWizardSession, AStartWithNothingConnectedShowsTheIntroWithBeginDisabled) {
  WizardCheck w(false, false);
  w.manager().setupCheck().startTouchWizard();
  EXPECT_TRUE(w.manager().setupCheck().wizardActive().get());
  EXPECT_EQ(shown(w), Kind::intro);
  EXPECT_EQ(Access::wizardTargetAttachment(w.manager()), std::nullopt);
  EXPECT_FALSE(w.manager().setupCheck().wizardCaptureEnded().get());
  EXPECT_FALSE(w.manager().setupCheck().wizardCanBeginInputCheck());
  EXPECT_FALSE(w.manager().setupCheck().wizardHasVerifiedInput());
}

TEST(HIDManagerWizardSession, AStartIsRefusedSilentlyWhileARunOrACalibrationOrAPauseHoldsInput) {
  struct Case {
    std::string name;
    void (*arrange)(WizardCheck&);
  };
  const std::vector<Case> cases{
      {"calibrating", [](WizardCheck& w) { w.manager().setCalibrating(true); }},
      {"capture paused", [](WizardCheck& w) { w.manager().setTouchCapturePaused(true); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    WizardCheck w;
    test.arrange(w);
    w.manager().setupCheck().startTouchWizard();
    EXPECT_FALSE(w.manager().setupCheck().wizardActive().get());
    EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), std::nullopt);
  }

  // A second start keeps the run that is under way.
  WizardCheck w;
  ASSERT_TRUE(w.startAndBegin());
  const auto* machine = Access::wizard(w.manager());
  w.manager().setupCheck().startTouchWizard();
  EXPECT_EQ(Access::wizard(w.manager()), machine);
  EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::confirmSingle());
}

TEST(HIDManagerWizardSession, AnUnchangedStepPublishesNothingAndRestoresNothing) {
  WizardCheck w;
  ASSERT_TRUE(w.startAndBegin());
  const StepRecorder recorder(w.manager());
  Access::syncWizardStep(w.manager());
  EXPECT_TRUE(recorder.steps.empty());
  EXPECT_FALSE(Access::wizardFailureReport(w.manager()).has_value());
  EXPECT_EQ(w.layer().setupCheck().readyWizardTarget(), w.device->key());
}

TEST(HIDManagerWizardSession, SingleTrackingNeedsFiveFramesAndAThreeThousandUnitSpan) {
  struct Case {
    std::string name;
    std::int64_t dx;
    std::int64_t dy;
    std::int64_t frames;
    bool confirmed;
  };
  const std::vector<Case> cases{
      {"2999 in both axes", 2999, 2999, 5, false},
      {"3000 across", 3000, 0, 5, true},
      {"3000 down", 0, 3000, 5, true},
      {"four frames", 3000, 0, 4, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    WizardCheck w;
    EXPECT_FALSE(w.manager().setupCheck().wizardSingleTrackingConfirmed());  // no machine
    ASSERT_TRUE(w.startAndBegin());
    for (std::int64_t i = 0; i < test.frames; ++i) {
      w.frame(finger(static_cast<std::uint16_t>(1000 + test.dx * i / (test.frames - 1)),
                     static_cast<std::uint16_t>(1000 + test.dy * i / (test.frames - 1))));
    }
    EXPECT_EQ(w.manager().setupCheck().wizardSingleTrackingConfirmed(), test.confirmed);
  }
}

TEST(HIDManagerWizardSession, GivingUpTheSwipeRestoresInputAndIsReportedAsAnIncompleteSwipe) {
  struct Case {
    std::string name;
    bool givesUp;
    Outcome reported;
  };
  const std::vector<Case> cases{
      {"gave up", true, Outcome::incompleteSingleFingerSwipe},
      {"ended otherwise", false, Outcome::resultUnconfirmed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    WizardCheck w;
    ASSERT_TRUE(w.startAndBegin());
    w.frame(finger(1000, 1000));
    w.lift();
    ASSERT_TRUE(w.manager().setupCheck().wizardCanEndIncompleteInputCheck());
    if (test.givesUp) {
      w.manager().setupCheck().endWizardIncompleteInputCheck();
      EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::resultUnconfirmed());
      EXPECT_TRUE(Access::wizardFailureReport(w.manager()).has_value());
      EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt);
    }

    const auto kept = Access::wizardFailureReport(w.manager());
    const auto package = w.manager().setupCheck().finishTouchWizardWithSupportReport(Outcome::resultUnconfirmed);
    EXPECT_EQ(package.touchCheckOutcome, test.reported);
    if (kept) {
      EXPECT_EQ(package.packageID(), kept->packageID());
    }
    EXPECT_EQ(package.touchCheckRecovery, std::nullopt);  // no mode was written
    EXPECT_FALSE(w.manager().setupCheck().wizardActive().get());
  }
}

TEST(HIDManagerWizardSession, AKnownRecoveryIsNeverOverwrittenByNone) {
  WizardCheck w;
  // Reported only while a run exists.
  w.manager().deviceConnectionDidRestoreWizardMode(w.layer(), true);
  EXPECT_EQ(w.manager().setupCheck().wizardRecovery().get(), std::nullopt);

  ASSERT_TRUE(w.startAndBegin());
  w.manager().deviceConnectionDidRestoreWizardMode(w.layer(), false);
  ASSERT_EQ(w.manager().setupCheck().wizardRecovery().get(), Recovery::originalModeUnconfirmed);
  w.frame(finger(1000, 1000));
  w.lift();
  // The restore after giving up learns nothing from the device layer (no mode was written).
  w.manager().setupCheck().endWizardIncompleteInputCheck();
  EXPECT_EQ(w.manager().setupCheck().wizardRecovery().get(), Recovery::originalModeUnconfirmed);
  EXPECT_EQ(w.manager().setupCheck().finishTouchWizard(), Recovery::originalModeUnconfirmed);
  EXPECT_EQ(w.manager().setupCheck().wizardRecovery().get(), std::nullopt);
}

TEST(HIDManagerWizardSession, TheTargetsDisconnectIsIgnoredOnlyWhileAResultIsCommitted) {
  for (const bool duringCommit : {true, false}) {
    SCOPED_TRACE(duringCommit ? "during the commit" : "after the commit");
    WizardCheck w;
    ASSERT_TRUE(w.startAndBegin());
    swipeAndLift(w);
    confirmInput(w);
    const auto disconnect = [&w] {
      w.manager().deviceConnectionDidDisconnect(w.layer(), DeviceInfo{}, w.device->key(), std::nullopt);
    };
    bool sawCommit = false;
    const auto hook = w.manager().setupCheck().wizardStep().subscribe([&](const auto& step) {
      if (!duringCommit || !step || step->kind() != Kind::singleTouchSuccess) return;
      sawCommit = Access::isCommittingWizardResult(w.manager());
      disconnect();
    });
    endCurrentModeCheck(w);
    if (duringCommit) {
      EXPECT_TRUE(sawCommit);
      EXPECT_TRUE(w.manager().setupCheck().wizardActive().get());
      EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::singleTouchSuccess());
    } else {
      disconnect();
      // A committed result ends the run when its touchscreen goes.
      EXPECT_FALSE(w.manager().setupCheck().wizardActive().get());
    }
  }
}

TEST(HIDManagerWizardSession, AFramesContinuationForAReplacedRunPublishesNothing) {
  WizardCheck w;
  ASSERT_TRUE(w.startAndBegin());
  w.r.frame(w.device, finger(1000, 1000));  // its publication waits for the next turn
  w.manager().setupCheck().stopTouchWizard();
  w.manager().setupCheck().startTouchWizard();
  w.runQueue();
  EXPECT_EQ(w.manager().setupCheck().wizardContactCount().get(), 0);
  EXPECT_EQ(shown(w), Kind::intro);
  EXPECT_TRUE(w.manager().touchPoints().get().empty());
}

TEST(HIDManagerWizardSession, TheFramePipelinePublishesContactsAndAsksForALiftAfterAThirdFinger) {
  WizardCheck w;
  ASSERT_TRUE(w.startAndBegin());
  // The check owns the frames: no pointer sequence begins.
  w.frame({TouchPoint(true, 1, 1000, 1000), TouchPoint(true, 2, 9000, 1000), TouchPoint(true, 3, 17000, 1000)});
  EXPECT_EQ(w.manager().setupCheck().wizardContactCount().get(), 3);
  EXPECT_TRUE(w.manager().setupCheck().wizardNeedsReleaseAfterExtraContact().get());
  EXPECT_EQ(Access::activeGestureSource(w.manager()), std::nullopt);
  // A lifted point is published but not counted.
  w.frame({TouchPoint(true, 1, 1000, 1000), TouchPoint(false, 2, 9000, 1000)});
  EXPECT_EQ(w.manager().setupCheck().wizardContactCount().get(), 1);
  EXPECT_TRUE(w.manager().setupCheck().wizardNeedsReleaseAfterExtraContact().get());
  EXPECT_EQ(w.manager().touchPoints().get().size(), 2u);
  w.lift();
  EXPECT_EQ(w.manager().setupCheck().wizardContactCount().get(), 0);
  EXPECT_FALSE(w.manager().setupCheck().wizardNeedsReleaseAfterExtraContact().get());
}

TEST(HIDManagerWizardSession, TheBoundDisplayFrameIsTheChosenDisplaysWhileItIsPresent) {
  WizardCheck w;
  EXPECT_EQ(w.manager().setupCheck().wizardBoundDisplayFrame(w.r.topology()), Rect(0, 0, 1920, 1080));
  // The chosen display went away: pointer output may fall back to another one, the check may not.
  w.r.changeScreens({testsupport::screen(2, 0, 2)});
  EXPECT_EQ(w.manager().setupCheck().wizardBoundDisplayFrame(w.r.topology()), std::nullopt);
}


// The capture lease a captured touchscreen holds, verified by an earlier touch.
void holdVerifiedLease(WizardCheck& w) {
  const auto record = DeviceConnectionTestAccess::discovered(w.layer(), w.device->key());
  record->captureLease = TouchCaptureLease::capturedAt(w.r.c.sim.clock->uptime());
  record->captureLease->verified = true;
}

TEST(HIDManagerWizardSession, VerifiedIdleInputBeginsTheCheckFromTheIntroOnItsOwn) {
  for (const bool proven : {true, false}) {
    SCOPED_TRACE(proven ? "proven input" : "a lift without proof");
    WizardCheck w;
    holdVerifiedLease(w);
    w.manager().setupCheck().startTouchWizard();
    ASSERT_EQ(shown(w), Kind::intro);
    // A long swipe the device layer counts as proven single-touch tracking; the intro ignores it
    // while the finger is down.
    if (proven) w.swipe(1000, 2000, 8000, 9);
    EXPECT_EQ(shown(w), Kind::intro);
    w.lift();
    if (proven) {
      EXPECT_NE(shown(w), Kind::intro);
      // Begun without asking for the swipe again.
      EXPECT_NE(shown(w), Kind::confirmSingle);
    } else {
      EXPECT_EQ(shown(w), Kind::intro);
    }
  }
}

// Finishing a run that ended in single-touch success hands the touchscreen's proven hybrid report
// to the device layer as its input; any other ending leaves it observed.
TEST(HIDManagerWizardSession, FinishingAfterSingleTouchSuccessSelectsTheVerifiedHybridReport) {
  for (const bool succeeded : {true, false}) {
    SCOPED_TRACE(succeeded ? "single-touch success" : "stopped during the swipe");
    WizardCheck w;
    holdVerifiedLease(w);
    ASSERT_TRUE(w.startAndBegin());
    swipeAndLift(w);
    if (succeeded) {
      confirmInput(w);
      endCurrentModeCheck(w);
      ASSERT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::singleTouchSuccess());
    }
    // Meanwhile the controller's single-slot report carried two fingers and their lift.
    const auto input = DeviceConnectionTestAccess::observation(w.layer(), w.device->key());
    ASSERT_TRUE(input);
    testsupport::HybridFeed feed;
    (void)feed.verifiedPairRelease();
    input->setSoleHybridTouchReportID(testsupport::kHybridReport);
    input->hybridObservations().insert_or_assign(testsupport::kHybridReport, feed.observation);

    w.manager().setupCheck().stopTouchWizard();
    w.runQueue();
    EXPECT_EQ(input->activeHybridReportID().has_value(), succeeded);
  }
}

// Two fingers that move one at a time and lift: the device layer's own proof of independent
// contacts, so the run's success is committed and shown.
TEST(HIDManagerWizardSession, TwoIndependentFingersCommitTheRunsSuccess) {
  WizardCheck w;
  holdVerifiedLease(w);
  ASSERT_TRUE(w.startAndBegin());
  swipeAndLift(w);
  confirmInput(w);
  ASSERT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::checkingCurrentMultitouch());
  const StepRecorder recorder(w.manager());

  auto pair = [](std::uint16_t x1, std::uint16_t x2) {
    return TouchFrame{TouchPoint(true, 1, x1, 1000), TouchPoint(true, 2, x2, 1000)};
  };
  w.frame(pair(1000, 6000));
  w.frame(pair(1500, 6000));  // the first finger moves while the second holds still
  w.frame(pair(1500, 6500));  // and then the other way round
  w.frame(pair(1500, 6500));
  w.frame({TouchPoint(true, 2, 6500, 1000)});
  EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::checkingCurrentMultitouch()) << "a finger is down";
  w.lift();

  EXPECT_TRUE(DeviceConnectionTestAccess::observation(w.layer(), w.device->key())->independentTouchVerified());
  EXPECT_EQ(shown(w), Kind::success);
  EXPECT_TRUE(recorder.published(Kind::success));
  EXPECT_FALSE(recorder.published(Kind::resultUnconfirmed));
  EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt) << "the commit ended the device layer's session";
  EXPECT_FALSE(Access::wizardFailureReport(w.manager()).has_value());
}

}  // namespace
}  // namespace orvelo
