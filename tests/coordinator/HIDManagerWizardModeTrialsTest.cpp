// The setup check's Device Mode trials in the coordinator, over its own device layer and a sim
// touchscreen whose firmware answers Device Mode writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "coordinator/WizardModeCheckFixture.h"

namespace orvelo {
namespace {

using testsupport::Kind;
using testsupport::WizardModeCheck;
using Access = HIDManagerTestAccess;

TEST(HIDManagerWizardModeTrials, AResumeRequestIsKeptOnlyForTheCapturedEndpoint) {
  WizardModeCheck w;
  auto& request = Access::wizardModeResumeRequest(w.manager());
  const auto captured = w.layer().soleCapturedAttachment();
  ASSERT_TRUE(captured);

  // The captured endpoint is not ready to check a mode (no check made it its target): the write waits.
  request = WizardModeResumeRequest{*captured, {0x03, 0x02, 0x00}};
  Access::resumePreparedWizardModeCheckIfReady(w.manager());
  EXPECT_EQ(request, (WizardModeResumeRequest{*captured, {0x03, 0x02, 0x00}}));

  request = WizardModeResumeRequest{Uuid::random(), {0x03, 0x02, 0x00}};
  Access::resumePreparedWizardModeCheckIfReady(w.manager());
  EXPECT_FALSE(request.has_value());
  EXPECT_TRUE(w.writes().empty());
}

// A check that tries the touchscreen's first mode candidate at once, shown on that step.
std::shared_ptr<TouchSetupWizard> installModeTrial(WizardModeCheck& w) {
  auto machine = TouchSetupWizard::create(false, w.layer().setupCheck().wizardCandidates(), false);
  machine->begin(/*readInputFirst=*/false, /*contactsAlreadyDown=*/false);
  EXPECT_EQ(machine->step().kind(), Kind::awaitingMultiTouch);
  EXPECT_TRUE(machine->activationToSend().has_value());
  Access::installWizard(w.manager(), machine, machine->step());
  return machine;
}

TEST(HIDManagerWizardModeTrials, NoWriteGoesOutWithAFingerDownOrWhileTheWindowShowsAnotherStep) {
  struct Case {
    std::string name;
    std::function<void(WizardModeCheck&)> hold;
  };
  const std::vector<Case> cases{
      {"a contact counted by the tracker",
       [](WizardModeCheck& w) { Access::setActiveContacts(w.manager(), w.device->key(), 1); }},
      {"a captured touch on the touchscreen", [](WizardModeCheck& w) { w.record()->contactDown = true; }},
      {"another step shown",
       [](WizardModeCheck& w) { w.manager().setupCheck().wizardStep().set(TouchSetupWizardStep::checkingCurrentMultitouch()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardModeCheck w;
    const auto machine = installModeTrial(w);
    ASSERT_TRUE(w.manager().setupCheck().wizardCanStartModeCheck());
    c.hold(w);
    const auto shown = w.manager().setupCheck().wizardStep().get();

    w.manager().setupCheck().startWizardModeCheck();
    EXPECT_TRUE(w.writes().empty());
    EXPECT_EQ(w.manager().setupCheck().wizardModeSubmissionWasAttempted().get(), std::nullopt);
    EXPECT_EQ(w.manager().setupCheck().wizardStep().get(), shown);
    EXPECT_TRUE(machine->activationToSend().has_value()) << "the candidate is still to be written";
  }
}

TEST(HIDManagerWizardModeTrials, AnotherModeWrittenAndProvenByTwoFingersCommitsTheRun) {
  WizardModeCheck w;
  CaptureLogSink logs(LogLevel::info);
  w.runToCurrentModeCheck();
  // The mode in force showed no second finger; the user asks for another one.
  ASSERT_TRUE(w.manager().setupCheck().wizardCanTryAnotherMode());
  w.manager().setupCheck().tryWizardAlternateMode();
  ASSERT_EQ(w.step(), Kind::awaitingMultiTouch);
  ASSERT_TRUE(w.manager().setupCheck().wizardCanStartModeCheck());

  w.manager().setupCheck().startWizardModeCheck();
  ASSERT_EQ(w.writes().size(), 1u);
  EXPECT_EQ(w.writes().front().bytes, (std::vector<std::uint8_t>{0x03, 0x02, 0x00}));
  EXPECT_EQ(w.manager().setupCheck().wizardModeSubmissionWasAttempted().get(), true);
  EXPECT_EQ(testsupport::coordinatorInfoLines(logs, "Guided touch mode write attempted: true; confirmed by readback: true"),
            1u);
  EXPECT_EQ(w.step(), Kind::awaitingMultiTouch);

  w.wait(0.2);
  w.independentPair();
  EXPECT_EQ(w.step(), Kind::success);
  EXPECT_TRUE(w.logged("Independent multi-touch observed; activation attribution not verified; command not learned"));
  EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt) << "committed";
}

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kWriteLine = "Guided touch mode write attempted: true; confirmed by readback: true";

// The first mode written after the mode in force showed one finger only, and its settling time
// passed: the user now answers for that mode.
void writeFirstMode(WizardModeCheck& w, const Bytes& expected) {
  ASSERT_NO_FATAL_FAILURE(w.runToCurrentModeCheck());
  w.manager().setupCheck().tryWizardAlternateMode();
  w.manager().setupCheck().startWizardModeCheck();
  ASSERT_EQ(w.writes().size(), 1u);
  ASSERT_EQ(w.writes().back().bytes, expected);
  w.wait(0.2);
}

TEST(HIDManagerWizardModeTrials, NoMultitouchOnAWrittenModeWritesTheNextOnlyOnceEveryContactLiftedUnderItsEpoch) {
  WizardModeCheck w;
  CaptureLogSink logs(LogLevel::info);
  ASSERT_NO_FATAL_FAILURE(w.offerProfileMode());
  ASSERT_NO_FATAL_FAILURE(writeFirstMode(w, {0x03, 0x03, 0x00}));

  // The answer waits for the finger to lift.
  w.report({{.contactId = 1, .x = 500, .y = 500}});
  EXPECT_FALSE(w.manager().setupCheck().wizardCanReportNoMultitouch());
  w.manager().setupCheck().reportWizardNoMultitouch();
  EXPECT_EQ(w.step(), Kind::awaitingMultiTouch);
  w.report({{.tip = false, .contactId = 1, .x = 500, .y = 500}});
  ASSERT_TRUE(w.manager().setupCheck().wizardCanReportNoMultitouch());

  w.manager().setupCheck().reportWizardNoMultitouch();
  // The written mode went back at once; the next one is only prepared.
  EXPECT_EQ(w.step(), Kind::confirmSingle);
  ASSERT_EQ(w.writes().size(), 2u);
  EXPECT_EQ(w.writes().back().bytes, WizardModeCheck::kMouseMode);
  EXPECT_TRUE(w.logged("Previous mode restored and journal cleared; another distinct candidate prepared"));
  EXPECT_FALSE(Access::wizardFailureReport(w.manager()).has_value()) << "a mode is left: no package is kept";
  EXPECT_EQ(w.manager().setupCheck().wizardContactCount().get(), 0);

  // Input within 0.1 s of the restore's write is dropped; then an all-up frame with no lift seen
  // under the new epoch, and a finger down: no idle boundary yet.
  w.wait(0.2);
  w.lift();
  w.report({{.contactId = 1, .x = 900, .y = 900}});
  EXPECT_EQ(w.writes().size(), 2u);
  EXPECT_EQ(w.step(), Kind::confirmSingle);

  w.report({{.tip = false, .contactId = 1, .x = 900, .y = 900}});
  ASSERT_EQ(w.writes().size(), 3u);
  EXPECT_EQ(w.writes().back().bytes, (Bytes{0x03, 0x02, 0x00}));
  EXPECT_EQ(w.step(), Kind::awaitingMultiTouch);
  EXPECT_EQ(testsupport::coordinatorInfoLines(logs, kWriteLine), 2u);
  w.lift();
  EXPECT_EQ(w.writes().size(), 3u) << "one write per prepared mode";

  w.wait(0.2);
  w.independentPair();
  EXPECT_EQ(w.step(), Kind::success);
}

TEST(HIDManagerWizardModeTrials, FinishingTheCheckDropsThePreparedNextMode) {
  WizardModeCheck w;
  ASSERT_NO_FATAL_FAILURE(w.offerProfileMode());
  ASSERT_NO_FATAL_FAILURE(writeFirstMode(w, {0x03, 0x03, 0x00}));
  w.manager().setupCheck().reportWizardNoMultitouch();
  ASSERT_TRUE(w.manager().setupCheck().wizardPreparingNextMode());
  ASSERT_TRUE(w.record()->preparedSerialMode);

  w.manager().setupCheck().stopTouchWizard();
  EXPECT_FALSE(w.record()->preparedSerialMode);
  // A check started afresh begins at its intro, not in the mode the last one prepared.
  w.manager().setupCheck().startTouchWizard();
  EXPECT_EQ(w.step(), Kind::intro);
  EXPECT_FALSE(w.manager().setupCheck().wizardPreparingNextMode());
}

TEST(HIDManagerWizardModeTrials, NoMultitouchOnTheLastModeEndsWithOnePackageOfEveryCandidate) {
  WizardModeCheck w;
  ASSERT_NO_FATAL_FAILURE(writeFirstMode(w, {0x03, 0x02, 0x00}));

  w.manager().setupCheck().reportWizardNoMultitouch();
  EXPECT_EQ(w.step(), Kind::observationPaused);
  ASSERT_EQ(w.writes().size(), 2u);
  EXPECT_EQ(w.writes().back().bytes, WizardModeCheck::kMouseMode) << "the written mode went back";
  const auto package = Access::wizardFailureReport(w.manager());
  ASSERT_TRUE(package.has_value());
  EXPECT_EQ(package->userReportedNoMultitouch, true);
  const auto touchscreen = std::find_if(package->interfaces.begin(), package->interfaces.end(), [](const auto& i) {
    return i.role == SupportPackageInterface::Role::touchscreen;
  });
  ASSERT_NE(touchscreen, package->interfaces.end());
  ASSERT_TRUE(touchscreen->touch.has_value());
  const auto& candidates = touchscreen->touch->deviceModeCandidates;
  ASSERT_TRUE(candidates.has_value());
  ASSERT_EQ(candidates->size(), 1u);
  EXPECT_EQ(candidates->front().outcome, ModeSequenceOutcome::userReportedNoResponse);
  EXPECT_EQ(candidates->front().restoration, FeatureModePlan::RestoreOutcome::restored);

  // Nothing is left to answer for, and nothing more is written.
  EXPECT_FALSE(w.manager().setupCheck().wizardCanReportNoMultitouch());
  w.manager().setupCheck().reportWizardNoMultitouch();
  w.wait(0.2);
  w.report({{.contactId = 1, .x = 500, .y = 500}});
  w.report({{.tip = false, .contactId = 1, .x = 500, .y = 500}});
  EXPECT_EQ(w.writes().size(), 2u);
  const auto& kept = Access::wizardFailureReport(w.manager());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->interfaces.front().id, package->interfaces.front().id) << "the same package";
}

// The touchscreen already in multi-input mode (the layer plans no Device Mode for it), known by
// its serial number, with the element framing an earlier session confirmed (scan time only)
// restored when it connected.
void restoreRememberedFraming(WizardModeCheck& w) {
  w.device->setFeatureAnswer(WizardModeCheck::kModeReport, {.bytes = {0x03, 0x02, 0x00}});
  w.record()->modePreferenceIdentity = InstanceKey{InstanceKeyTier::serialNumber, 0x1A2B, 0x00C4, "TS-1"};
  ASSERT_NO_FATAL_FAILURE(w.reconnect());
  const auto preferences = DeviceConnectionTestAccess::connection(w.layer(), w.device->key())->framingPreferences;
  const auto scanTimeOnly = std::find_if(preferences.begin(), preferences.end(), [](const auto& preference) {
    return preference.config.flushOnScanTime && !preference.config.flushOnContactCount;
  });
  ASSERT_NE(scanTimeOnly, preferences.end());
  ASSERT_TRUE(w.layer().modeVerification().recommend(scanTimeOnly->key));
  ASSERT_NO_FATAL_FAILURE(w.reconnect());
  ASSERT_FALSE(w.record()->modePlan.has_value());
}

std::shared_ptr<HIDReportParser> elementParser(WizardModeCheck& w) {
  return std::dynamic_pointer_cast<HIDReportParser>(
      DeviceConnectionTestAccess::connection(w.layer(), w.device->key())->parser);
}

// The input check passed on reports as the wire delivers them: one finger swept 400 logical units
// (3200 raw) and lifted.
void reportedSwipe(WizardModeCheck& w) {
  for (std::int64_t i = 0; i < 5; ++i) w.report({{.contactId = 1, .x = 200 + 100 * i, .y = 500}});
  w.report({{.tip = false, .contactId = 1, .x = 600, .y = 500}});
}

// Two fingers that move one at a time and lift one after the other, on the wire. Every value of
// the first report differs from the swipe's: the element path reports changed values only.
void reportedIndependentPair(WizardModeCheck& w) {
  w.report({{.contactId = 5, .x = 1000, .y = 1500}, {.contactId = 6, .x = 3000, .y = 2500}});
  w.report({{.contactId = 5, .x = 1100, .y = 1500}, {.contactId = 6, .x = 3000, .y = 2500}});
  w.report({{.contactId = 5, .x = 1100, .y = 1500}, {.contactId = 6, .x = 3100, .y = 2500}});
  w.report({{.contactId = 5, .x = 1100, .y = 1500}, {.contactId = 6, .x = 3100, .y = 2500}});
  w.report({{.tip = false, .contactId = 5, .x = 1100, .y = 1500}, {.contactId = 6, .x = 3100, .y = 2500}});
  w.report({{.tip = false, .contactId = 5, .x = 1100, .y = 1500},
            {.tip = false, .contactId = 6, .x = 3100, .y = 2500}});
}

TEST(HIDManagerWizardModeTrials, NoResponseOnTheModeInForceFirstRechecksItUnderTheDefaultFraming) {
  struct Case {
    std::string name;
    std::function<void(WizardModeCheck&)> then;
    Kind ends;
  };
  const std::vector<Case> cases{
      {"two independent fingers under the default framing", reportedIndependentPair, Kind::success},
      // No mode to try and the framing already rechecked: the check ends on the user's word.
      {"no response again", [](WizardModeCheck& w) { w.manager().setupCheck().reportWizardCurrentMultitouchNoResponse(); },
       Kind::resultUnconfirmed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardModeCheck w;
    ASSERT_NO_FATAL_FAILURE(restoreRememberedFraming(w));
    w.manager().setupCheck().startTouchWizard();
    ASSERT_TRUE(w.manager().setupCheck().beginWizard());
    w.settle();
    reportedSwipe(w);
    ASSERT_EQ(w.step(), Kind::checkingCurrentMultitouch);
    const auto remembered = DeviceConnectionTestAccess::connection(w.layer(), w.device->key())->framingPreferences;
    const auto epoch = w.layer().setupCheck().wizardInputEpoch();

    w.manager().setupCheck().reportWizardCurrentMultitouchNoResponse();
    EXPECT_EQ(w.step(), Kind::checkingCurrentMultitouch);
    EXPECT_TRUE(w.manager().setupCheck().wizardRecheckingInputRoute().get());
    EXPECT_NE(w.layer().setupCheck().wizardInputEpoch(), epoch) << "the recheck counts only input framed anew";
    EXPECT_TRUE(elementParser(w)->config().flushOnContactCount) << "the default framing";
    std::vector<ModeVerificationStore::PreferenceKey> keys;
    for (const auto& preference : remembered) keys.push_back(preference.key);
    EXPECT_EQ(w.layer().modeVerification().preferredKey(keys), std::nullopt) << "the remembered framing is forgotten";

    c.then(w);
    EXPECT_EQ(w.step(), c.ends);
    EXPECT_TRUE(w.writes().empty());
  }
}

TEST(HIDManagerWizardModeTrials, WithNoFramingToRetryNoResponseGoesToAnotherModeOrEndsTheCheck) {
  struct Case {
    std::string name;
    std::function<void(WizardModeCheck&)> arrange;
    Kind next;
    // Written by itself once every contact lifted; none: nothing is written until the user asks.
    std::optional<Bytes> writtenAtIdleBoundary;
  };
  const std::vector<Case> cases{
      {"an untried mode", [](WizardModeCheck&) {}, Kind::awaitingMultiTouch, std::nullopt},
      {"the layer's own trial of the first mode proved nothing",
       [](WizardModeCheck& w) {
         ASSERT_NO_FATAL_FAILURE(w.offerProfileMode());
         DeviceConnectionTestAccess::submitAutomaticMode(w.layer(), *w.record(), true);
         DeviceConnectionTestAccess::finishInconclusiveMode(w.layer(), *w.record());
         // The layer put the mode back and let the capture go; it is captured again.
         ASSERT_EQ(w.record()->lastReleaseReason, CaptureReleaseReason::modeTrialInconclusive);
         ASSERT_NO_FATAL_FAILURE(w.reconnect());
         w.record()->captureLease = TouchCaptureLease::capturedAt(w.r.c.sim.clock->uptime());
         w.record()->captureLease->verified = true;
       },
       Kind::confirmSingle, Bytes{0x03, 0x02, 0x00}},
      {"the layer's own trial left the first mode in force",
       [](WizardModeCheck& w) {
         ASSERT_NO_FATAL_FAILURE(w.offerProfileMode());
         DeviceConnectionTestAccess::submitAutomaticMode(w.layer(), *w.record(), true);
         DeviceConnectionTestAccess::clearAutomaticModeTrial(w.layer(), *w.record());
         w.settle();
       },
       Kind::confirmSingle, Bytes{0x03, 0x02, 0x00}},
      {"nothing to try",
       [](WizardModeCheck& w) {
         w.device->setFeatureAnswer(WizardModeCheck::kModeReport, {.bytes = {0x03, 0x02, 0x00}});
         ASSERT_NO_FATAL_FAILURE(w.reconnect());
       },
       Kind::resultUnconfirmed, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardModeCheck w;
    ASSERT_NO_FATAL_FAILURE(c.arrange(w));
    ASSERT_NO_FATAL_FAILURE(w.runToCurrentModeCheck());
    const auto writes = w.writes().size();

    w.manager().setupCheck().reportWizardCurrentMultitouchNoResponse();
    EXPECT_FALSE(w.manager().setupCheck().wizardRecheckingInputRoute().get());
    EXPECT_EQ(w.step(), c.next);
    if (!c.writtenAtIdleBoundary) {
      EXPECT_EQ(w.writes().size(), writes);
      EXPECT_EQ(w.manager().setupCheck().wizardCanStartModeCheck(), c.next == Kind::awaitingMultiTouch);
      continue;
    }
    // The first mode is back in its original state; the other waits for a lift under its own epoch.
    EXPECT_EQ(w.writes().back().bytes, WizardModeCheck::kMouseMode);
    const auto restored = w.writes().size();
    w.wait(0.2);  // input within 0.1 s of a restore's write is dropped
    w.report({{.contactId = 1, .x = 500, .y = 500}});
    EXPECT_EQ(w.step(), Kind::confirmSingle);
    w.report({{.tip = false, .contactId = 1, .x = 500, .y = 500}});
    EXPECT_EQ(w.step(), Kind::awaitingMultiTouch);
    EXPECT_EQ(w.writes().back().bytes, *c.writtenAtIdleBoundary);
    EXPECT_EQ(w.writes().size(), restored + 1);
  }
}

}  // namespace
}  // namespace orvelo
