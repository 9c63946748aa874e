// The setup check losing its capture, its display or its touchscreen, pausing and resuming, and
// restarting once what it lost is back.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "coordinator/WizardModeCheckFixture.h"
#include "foundation/Crypto.h"
#include "knowledge/DeviceProfileStore.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using testsupport::Kind;
using testsupport::WizardModeCheck;
using testing::displayIdentity;
using Access = HIDManagerTestAccess;
using LayerAccess = DeviceConnectionTestAccess;
using Step = TouchSetupWizardStep;
using testsupport::screen;

TEST(HIDManagerWizardInterruptions, LosingTheCaptureKeepsTheCheckAndLosingTheTouchscreenShowsTheDisplayGone) {
  for (const bool unplugged : {false, true}) {
    SCOPED_TRACE(unplugged ? "unplugged" : "capture released");
    WizardModeCheck w;
    w.manager().setupCheck().wizardActive().set(true);
    w.manager().setupCheck().wizardStep().set(Step::confirmSingle());

    if (unplugged) LayerAccess::removeAttachment(w.layer(), w.device->key());
    LayerAccess::disconnect(w.layer(), w.device);
    w.settle();

    EXPECT_TRUE(w.manager().setupCheck().wizardActive().get());
    EXPECT_EQ(w.manager().setupCheck().wizardCaptureEnded().get(), !unplugged);
    EXPECT_EQ(Access::wizardTouchControllerDisconnected(w.manager()), unplugged);
    EXPECT_EQ(w.step(), unplugged ? Kind::targetDisplayUnavailable : Kind::confirmSingle);
    // The window offers to continue (by reopening capture) only for the released capture.
    EXPECT_EQ(w.manager().setupCheck().wizardWaitingToContinue(), !unplugged);
  }
}

TEST(HIDManagerWizardInterruptions, AfterACaptureEndTwoReleasedTouchscreensRefuseTheRetry) {
  WizardModeCheck w;
  const auto other = w.plug("TS-2");
  w.manager().setupCheck().wizardActive().set(true);
  w.manager().setupCheck().wizardStep().set(Step::confirmSingle());
  LayerAccess::disconnect(w.layer(), other);
  LayerAccess::disconnect(w.layer(), w.device);
  w.settle();
  ASSERT_TRUE(w.manager().setupCheck().wizardCaptureEnded().get());

  // The user would first have to choose one of them by touch.
  EXPECT_FALSE(w.manager().setupCheck().wizardCanRetryAfterDisplayReconnect());
  EXPECT_FALSE(w.manager().setupCheck().retryWizardAfterDisplayReconnect());
  EXPECT_EQ(w.layer().connectedDeviceCount(), 0);
  EXPECT_FALSE(w.layer().captureSelection().has_value());
}

TEST(HIDManagerWizardInterruptions, ADisplayLeavingEndsOnlyAModeTrialAndRemembersTheBinding) {
  struct Case {
    std::string name;
    Step step;
    Kind shown;
  };
  const std::vector<Case> cases{
      {"intro", Step::intro(false), Kind::intro},
      // The display choice asks for a display there.
      {"input check", Step::confirmSingle(), Kind::confirmSingle},
      {"mode in force", Step::checkingCurrentMultitouch(), Kind::targetDisplayUnavailable},
      {"written mode", Step::awaitingMultiTouch(0, 1), Kind::targetDisplayUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardModeCheck w;
    // Two touchscreens once connected together: each drives its own display from then on.
    const auto other = w.plug("TS-2");
    LayerAccess::removeAttachment(w.layer(), other->key());
    LayerAccess::disconnect(w.layer(), other);
    ASSERT_TRUE(w.manager().setScreenBinding(w.r.token(w.device), displayIdentity(1), 0));
    ASSERT_EQ(w.manager().status().routing.bindings.size(), 1u);
    w.manager().setupCheck().wizardActive().set(true);
    w.manager().setupCheck().wizardStep().set(c.step);

    w.r.changeScreens({});
    w.manager().setupCheck().wizardDisplayTopologyDidChange(w.r.topology());

    EXPECT_TRUE(w.manager().setupCheck().wizardActive().get());
    EXPECT_EQ(w.step(), c.shown);
    const bool ended = c.shown == Kind::targetDisplayUnavailable;
    EXPECT_EQ(Access::wizardInterruptedDisplayBinding(w.manager()),
              ended ? std::optional(std::pair(w.r.token(w.device), displayIdentity(1))) : std::nullopt);
    EXPECT_FALSE(Access::wizardTouchControllerDisconnected(w.manager()));
  }
}

TEST(HIDManagerWizardInterruptions, ACaptureEndedMidTrialPausesItAndTheRetryReopensCaptureForANewRun) {
  struct Case {
    std::string name;
    std::vector<HidStatus> opens;  // how the touchscreen answers the next opens
  };
  const std::vector<Case> cases{
      {"the touchscreen opens at once", {}},
      // The layer tries again a second later; until then the retry has nothing to start on.
      {"the first open is refused", {HidStatus::busy}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardModeCheck w;
    w.runToCurrentModeCheck();
    w.manager().setupCheck().tryWizardAlternateMode();
    w.manager().setupCheck().startWizardModeCheck();
    ASSERT_EQ(w.writes().size(), 1u);
    w.wait(0.2);
    const auto trial = Access::wizardRun(w.manager());

    w.endCapture();
    EXPECT_EQ(w.step(), Kind::observationPaused);
    EXPECT_TRUE(w.manager().setupCheck().wizardCaptureEnded().get());
    // Frames without the capture prove nothing: this trial is over, its package kept.
    EXPECT_TRUE(Access::wizardFailureReport(w.manager()).has_value());
    EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt);
    EXPECT_FALSE(w.manager().setupCheck().wizardCanResumeObservation());
    ASSERT_TRUE(w.manager().setupCheck().wizardWaitingToContinue());
    ASSERT_TRUE(w.manager().setupCheck().wizardCanContinueWaitingCheck());

    w.device->setOpenResults(c.opens);
    const bool refused = !c.opens.empty();
    EXPECT_EQ(w.manager().setupCheck().continueWizardWaitingCheck(), !refused);
    if (refused) {
      EXPECT_EQ(w.layer().connectedDeviceCount(), 0);
      EXPECT_EQ(Access::wizard(w.manager()), trial.get());
      EXPECT_EQ(w.step(), Kind::observationPaused);
      EXPECT_FALSE(w.manager().setupCheck().continueWizardWaitingCheck()) << "the request is still outstanding";
      w.wait(1.0);
    }

    // The connection came back: a fresh run on it, from the input check.
    ASSERT_EQ(w.layer().connectedDeviceCount(), 1);
    EXPECT_NE(Access::wizard(w.manager()), trial.get());
    EXPECT_EQ(w.step(), Kind::confirmSingle);
    EXPECT_FALSE(w.manager().setupCheck().wizardCaptureEnded().get());
    EXPECT_FALSE(Access::wizardFailureReport(w.manager()).has_value());
    w.swipe();
    EXPECT_EQ(w.step(), Kind::checkingCurrentMultitouch);
  }
}

// A reviewed profile for the fixture's touchscreen, bound to its descriptor: the only plan that
// may be written before the touchscreen's display is known. The touchscreen is plugged again so
// its modes are planned from it.
void replugWithReviewedProfile(WizardModeCheck& w, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "reviewed.json")
      << R"({"schemaVersion": 2, "id": "reviewed", "name": "Reviewed touchscreen",)"
      << R"( "matchers": [{"vid": "0x1A2B", "pid": "0x00C4"}],)"
      << R"( "quirks": {"featureReportActivation": [{"reportID": 3, "bytes": "02 00", "reportType": "feature",)"
      << R"( "descriptorHash": ")" << sha256Hex(fixtures::touchScreenWithDeviceConfiguration()) << R"("}]}})";
  LayerAccess::setProfiles(w.layer(), std::make_shared<DeviceProfileStore>(folder, std::nullopt));
  w.unplug();
  w.device = w.plug();
}

TEST(HIDManagerWizardInterruptions, AWriteAskedForAfterTheCaptureEndedReopensItAndGoesOutOnceBeforeTheDisplayChoice) {
  WizardModeCheck w;
  testing::TemporaryFolder folder;
  replugWithReviewedProfile(w, folder.path() / "profiles");
  // The one output follows a display that is not connected: the touchscreen drives none.
  w.r.storeSharedChoice({displayIdentity(3), 2}, SelectionProvenance::manual);
  w.manager().setupCheck().startTouchWizard();
  ASSERT_TRUE(w.manager().setupCheck().beginWizard());
  w.settle();
  // No touch arrives: after a fresh listener (the first call) the check tries the reviewed mode
  // before it asks for a display.
  w.manager().setupCheck().recoverWizardMissingTouch();
  w.manager().setupCheck().recoverWizardMissingTouch();
  const auto run = Access::wizardRun(w.manager());
  ASSERT_EQ(w.step(), Kind::awaitingMultiTouch);
  ASSERT_TRUE(run->isCheckingModeBeforeDisplaySelection());

  w.endCapture();
  ASSERT_TRUE(w.manager().setupCheck().wizardCaptureEnded().get());
  ASSERT_TRUE(w.manager().setupCheck().wizardWaitingToContinue());
  ASSERT_TRUE(w.writes().empty());

  CaptureLogSink logs(LogLevel::info);
  w.manager().setupCheck().startWizardModeCheck();
  w.settle();
  EXPECT_EQ(testsupport::coordinatorInfoLines(
                logs, "Guided mode check requested after capture ended; reopening for fresh input"),
            1u);
  // Capture came back and the new run wrote the remembered mode once, still before the display choice.
  ASSERT_EQ(w.writes().size(), 1u);
  EXPECT_EQ(w.writes().front().bytes, (std::vector<std::uint8_t>{0x03, 0x02, 0x00}));
  EXPECT_EQ(testsupport::coordinatorInfoLines(logs, "Guided touch mode write attempted: true; confirmed by readback: true"),
            1u);
  const auto resumed = Access::wizard(w.manager());
  EXPECT_NE(resumed, run.get());
  EXPECT_EQ(w.step(), Kind::awaitingMultiTouch);
  EXPECT_TRUE(resumed->isCheckingModeBeforeDisplaySelection());
  EXPECT_FALSE(resumed->activationToSend().has_value()) << "written";
  EXPECT_FALSE(w.manager().setupCheck().wizardCaptureEnded().get());
  EXPECT_FALSE(Access::wizardModeResumeRequest(w.manager()).has_value());
}

TEST(HIDManagerWizardInterruptions, ASecondPauseAfterTheOneResumeFailsTheCheckAndThenAllowsARetry) {
  WizardModeCheck w;
  w.runToCurrentModeCheck();
  w.manager().setupCheck().tryWizardAlternateMode();
  const auto machine = Access::wizardRun(w.manager());
  // The candidate went out but its observation window could not open (no usable time): the
  // trial pauses at once, the one pause a run may resume.
  machine->candidateSubmitted(ActivationSendResult::submitted(), w.layer().setupCheck().wizardInputEpoch(),
                              std::numeric_limits<double>::quiet_NaN());
  Access::syncWizardStep(w.manager());
  ASSERT_EQ(w.step(), Kind::observationPaused);

  // The first pause is resumed, not retried: nothing has failed yet.
  EXPECT_FALSE(Access::wizardFailureReport(w.manager()).has_value());
  EXPECT_FALSE(w.manager().setupCheck().wizardCanRetryAfterDisplayReconnect());
  ASSERT_TRUE(w.manager().setupCheck().wizardCanContinueWaitingCheck());
  EXPECT_TRUE(w.manager().setupCheck().continueWizardWaitingCheck());
  EXPECT_EQ(w.step(), Kind::awaitingMultiTouch);

  // The user says the mode did nothing and the device layer has no next one: a second pause.
  ASSERT_TRUE(w.manager().setupCheck().wizardCanReportNoMultitouch());
  w.manager().setupCheck().reportWizardNoMultitouch();
  EXPECT_EQ(w.step(), Kind::observationPaused);
  EXPECT_TRUE(Access::wizardFailureReport(w.manager()).has_value());
  EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt) << "input restored";
  EXPECT_FALSE(w.manager().setupCheck().wizardCanResumeObservation());

  // The capture is still held: the retry starts over at once.
  ASSERT_TRUE(w.manager().setupCheck().wizardCanRetryAfterDisplayReconnect());
  EXPECT_TRUE(w.manager().setupCheck().retryWizardAfterDisplayReconnect());
  EXPECT_NE(Access::wizard(w.manager()), machine.get());
  EXPECT_EQ(w.step(), Kind::confirmSingle);
  EXPECT_FALSE(Access::wizardFailureReport(w.manager()).has_value());
}

TEST(HIDManagerWizardInterruptions, TheDisplayBackRestartsTheCheckOnlyWhileTheTouchscreenStillRoutesToIt) {
  for (const bool reboundElsewhere : {false, true}) {
    SCOPED_TRACE(reboundElsewhere ? "bound to another display meanwhile" : "still bound to the display");
    WizardModeCheck w;
    w.r.changeScreens({screen(1, 0, 1), screen(2, 1920, 2)});
    // Two touchscreens once connected together: each drives its own display from then on.
    const auto other = w.plug("TS-2");
    LayerAccess::removeAttachment(w.layer(), other->key());
    LayerAccess::disconnect(w.layer(), other);
    w.settle();
    ASSERT_TRUE(w.manager().setScreenBinding(w.r.token(w.device), displayIdentity(1), 0));
    w.runToCurrentModeCheck();
    const auto interrupted = Access::wizardRun(w.manager());

    w.r.changeScreens({screen(2, 1920, 2)});
    w.manager().setupCheck().wizardDisplayTopologyDidChange(w.r.topology());
    ASSERT_EQ(w.step(), Kind::targetDisplayUnavailable);
    if (reboundElsewhere) {
      // Straight in routing: the coordinator refuses a binding while the check runs.
      ASSERT_TRUE(Access::routing(w.manager())
                      .setSourceBinding(w.r.token(w.device), TouchscreenDisplayTarget::stable(displayIdentity(2)), 0,
                                        w.r.topology()));
      (void)w.manager().refreshPointerTarget(w.r.topology());
    }

    w.r.changeScreens({screen(1, 0, 1), screen(2, 1920, 2)});
    w.manager().setupCheck().wizardDisplayTopologyDidChange(w.r.topology());
    if (reboundElsewhere) {
      EXPECT_EQ(Access::wizard(w.manager()), interrupted.get());
      EXPECT_EQ(w.step(), Kind::targetDisplayUnavailable);
    } else {
      // A new run that skips the input check the touchscreen already passed.
      EXPECT_NE(Access::wizard(w.manager()), interrupted.get());
      EXPECT_EQ(w.step(), Kind::checkingCurrentMultitouch);
      EXPECT_TRUE(Access::wizard(w.manager())->singleTrackingConfirmed());
      EXPECT_EQ(Access::wizardInterruptedDisplayBinding(w.manager()), std::nullopt);
    }
  }
}

TEST(HIDManagerWizardInterruptions, AnUnpluggedTouchscreenCanBeRetriedOnceItIsBack) {
  WizardModeCheck w;
  w.runToCurrentModeCheck();
  const auto unplugged = Access::wizardRun(w.manager());
  w.unplug();
  ASSERT_EQ(w.step(), Kind::targetDisplayUnavailable);
  ASSERT_TRUE(Access::wizardTouchControllerDisconnected(w.manager()));
  // The machine still stands on the mode check, which no later publication brings back.
  w.manager().setupCheck().endWizardIncompleteInputCheck();
  EXPECT_EQ(w.step(), Kind::targetDisplayUnavailable);
  EXPECT_FALSE(w.manager().setupCheck().wizardCanRetryAfterDisplayReconnect());
  EXPECT_FALSE(w.manager().setupCheck().retryWizardAfterDisplayReconnect());
  EXPECT_EQ(Access::wizard(w.manager()), unplugged.get());

  w.device = w.plug();
  ASSERT_TRUE(w.manager().setupCheck().wizardCanRetryAfterDisplayReconnect());
  EXPECT_TRUE(w.manager().setupCheck().retryWizardAfterDisplayReconnect());
  EXPECT_NE(Access::wizard(w.manager()), unplugged.get());
  EXPECT_EQ(w.step(), Kind::confirmSingle);
  EXPECT_FALSE(Access::wizardTouchControllerDisconnected(w.manager()));
  // The run reads the touchscreen plugged in again.
  w.swipe();
  EXPECT_EQ(w.step(), Kind::checkingCurrentMultitouch);
}

TEST(HIDManagerWizardInterruptions, AnotherTouchscreenUnpluggedLeavesTheReleasedTargetsCheckAlone) {
  WizardModeCheck w;
  w.runToCurrentModeCheck();
  w.endCapture();
  ASSERT_TRUE(w.manager().setupCheck().wizardCaptureEnded().get());
  // With the target released, another touchscreen is captured, and then unplugged.
  const auto other = w.plug("TS-2");
  ASSERT_EQ(w.layer().connectedDeviceCount(), 1);
  LayerAccess::removeAttachment(w.layer(), other->key());
  LayerAccess::disconnect(w.layer(), other);
  w.settle();

  EXPECT_EQ(w.step(), Kind::checkingCurrentMultitouch);
  EXPECT_FALSE(Access::wizardTouchControllerDisconnected(w.manager()));
  // The target is still plugged in: the check reopens its capture and starts over on it.
  ASSERT_TRUE(w.manager().setupCheck().wizardCanContinueWaitingCheck());
  EXPECT_TRUE(w.manager().setupCheck().continueWizardWaitingCheck());
  EXPECT_EQ(w.layer().soleCapturedAttachment(), w.record()->attachmentID);
  EXPECT_EQ(w.step(), Kind::confirmSingle);
}

TEST(HIDManagerWizardInterruptions, AFinishWhoseRestoreEndsTheCaptureRunsNoDisconnectHandlingOfItsOwn) {
  WizardModeCheck w;
  w.runToCurrentModeCheck();
  w.manager().setupCheck().tryWizardAlternateMode();
  w.manager().setupCheck().startWizardModeCheck();
  ASSERT_EQ(w.writes().size(), 1u);
  // The firmware takes the write back but keeps the mode: the device layer cannot confirm the
  // restore and ends the capture while the check finishes.
  w.device->setFeatureWriteBehaviour(WizardModeCheck::kModeReport, HidStatus::success, false);
  std::vector<std::optional<Step>> published;
  const auto hook = w.manager().setupCheck().wizardStep().subscribe([&](const auto& step) { published.push_back(step); });

  EXPECT_EQ(w.manager().setupCheck().finishTouchWizard(), SupportDiagnosticPackage::TouchCheckRecovery::originalModeUnconfirmed);
  w.settle();

  EXPECT_EQ(published, (std::vector<std::optional<Step>>{std::nullopt}));
  EXPECT_EQ(w.layer().connectedDeviceCount(), 0) << "the capture ended";
  EXPECT_FALSE(w.manager().setupCheck().wizardActive().get());
  EXPECT_FALSE(w.manager().setupCheck().wizardCaptureEnded().get());
  EXPECT_FALSE(Access::isCommittingWizardResult(w.manager()));
}

}  // namespace
}  // namespace orvelo
