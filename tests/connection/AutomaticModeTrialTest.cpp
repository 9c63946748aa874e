/*
 * Tests the automatic mode trial of a device connection: an unattended feature-report write of a
 * planned device mode, followed by a watch for proof that contacts move independently. Each Trial
 * builds on the ReadyWrite fixture and drives its layer, record, device, observation and clock
 * through DeviceConnectionTestAccess. submitAutomaticMode writes and stores a trial only when
 * nothing speaks against it. observeAutomaticMode feeds frames, and a matching read-back of the
 * mode report then verifies the mode. An expiry on the main queue ends an unproven trial and
 * either keeps or restores the mode.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "connection/ModeWriteFixture.h"

namespace orvelo {
namespace {

using testsupport::contains;
using testsupport::ModeHistoryHarness;
using testsupport::ReadyWrite;
using Access = DeviceConnectionTestAccess;

// The report ID through which the mode is written and read back; the fake device's write behaviour
// and answers are set per report.
constexpr std::uint8_t kReport = ModeHistoryHarness::kModeReport;

// Two contacts that move one after the other, then a lift: the proof of independent contacts.
const std::vector<TouchFrame> kProof{TouchFrame{{true, 1, 1000, 1000}, {true, 2, 20000, 20000}},
                                     TouchFrame{{true, 1, 2000, 1000}, {true, 2, 20000, 20000}},
                                     TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}},
                                     TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}}, TouchFrame{}};

struct Trial : ReadyWrite {
  // confirmedAllUp defaults to true, so a plain submit claims every contact has lifted.
  void submit(bool confirmedAllUp = true) { Access::submitAutomaticMode(layer(), record(), confirmedAllUp); }
  // Feeds the proof after the settling time; true when a frame completed it.
  bool prove() {
    bool completed = false;
    // Frames start 0.2 s after now, past the settling time, and each one is 0.05 s later than the
    // last.
    double at = h.clock->uptime() + 0.2;
    // The observe call sits on the left of ||, so every proof frame is still fed after one has
    // completed the proof.
    for (const auto& frame : kProof) completed = Access::observeAutomaticMode(layer(), record(), frame, at += 0.05) || completed;
    return completed;
  }
};

TEST(AutomaticModeTrial, IsSkippedWhileAnythingSpeaksAgainstAnUnattendedWrite) {
  struct Case {
    std::string name;
    std::function<void(Trial&)> setUp;
    bool starts;
  };
  // Moves the capture lease deadline to a given number of seconds from now.
  const auto leaseLeft = [](Trial& t, double seconds) {
    t.record().captureLease->deadline = t.h.clock->uptime() + seconds;
  };
  // Replaces the observation with one whose wchSource waits for a lift. Feeding one empty
  // digitizer frame clears only one of its two lift flags, which the ASSERT_NE confirms.
  const auto wch = [](Trial& t, bool bothFlags) {
    auto observation = InputStreamObservation::create(true, 0, true);
    ASSERT_TRUE(observation->wchSource().isWaitingForLift());
    if (!bothFlags) {
      (void)observation->wchSource().digitizer(TouchFrame{});
      ASSERT_NE(observation->wchSource().waitingForDigitizerLift(), observation->wchSource().waitingForMouseLift());
    }
    // The layer and the fixture must point at the same observation, or the trial would read a
    // different one from the one the test checks.
    Access::replaceObservation(t.layer(), t.key(), observation);
    t.observation = observation;
  };
  // With 8.0 s of lease left the trial is skipped and with 8.2 s it starts, unless the lease is
  // already verified. A lost route, the wizard targeting this device, a contact down, both lift
  // flags pending, two contacts already seen, a delegate that keeps the input source, a remembered
  // failure or an earlier write each prevent it.
  const std::vector<Case> cases{
      {"plenty of lease time", [](Trial&) {}, true},
      // The window needs settling plus eight seconds (8.1 s) of lease ahead of it.
      {"8 s of lease left", [&](Trial& t) { leaseLeft(t, 8.0); }, false},
      {"8.2 s of lease left", [&](Trial& t) { leaseLeft(t, 8.2); }, true},
      {"8 s left on a verified lease", [&](Trial& t) {
         leaseLeft(t, 8.0);
         t.record().captureLease->verified = true;
       }, true},
      {"route lost", [](Trial& t) { t.record().captureLease->routeLossDeadline = t.h.clock->uptime() + 20; }, false},
      {"the wizard's target", [](Trial& t) { t.layer().runtime().setWizardTarget(t.key()); }, false},
      {"a contact down", [](Trial& t) { t.record().contactDown = true; }, false},
      {"WCH controller waiting for both lifts", [&](Trial& t) { wch(t, true); }, false},
      {"WCH controller waiting for one lift", [&](Trial& t) { wch(t, false); }, true},
      {"two contacts already seen", [](Trial& t) { t.observation->observeFrame(2, std::nullopt); }, false},
      {"the delegate keeps the input source", [](Trial& t) { t.delegate->allowsSelection = false; }, false},
      {"a failure of this plan is remembered", [](Trial& t) { t.record().modeAutomaticRetryBlocked = true; }, false},
      {"already written once", [](Trial& t) { t.record().recovery.modeWriteAttempted = true; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trial t;
    c.setUp(t);
    t.submit();
    // A trial counts as started only when a write was made, a trial was stored and an expiry was
    // scheduled, all three together.
    EXPECT_EQ(t.device->featureWrites().empty(), !c.starts);
    EXPECT_EQ(t.record().automaticModeTrial.has_value(), c.starts);
    EXPECT_EQ(t.record().automaticModeExpiry != nullptr, c.starts);
  }
}

// A single finger pressed and lifted starts the trial one turn later; without a display route it
// only marks the trial as waiting for one, and a finger down again by then starts nothing.
TEST(AutomaticModeTrial, ASingleTapStartsItOneTurnLaterOrWaitsForADisplay) {
  using Origin = ObservedFrameOrigins::Origin;
  struct Case {
    std::string name;
    std::function<void(Trial&)> beforeTheTurn;
    bool waitingBefore;
    bool starts;
    bool waitsForDisplay;
  };
  const auto press = [](Trial& t) {
    // Contact 1 pressed at (1000, 1000), delivered as if from the element interpreter.
    Access::onTouchFrame(t.layer(), TouchFrame{{true, 1, 1000, 1000}}, t.key(), Origin::elementInterpreter);
  };
  const std::vector<Case> cases{
      {"a single tap", [](Trial&) {}, true, true, false},
      {"the display route is lost",
       [](Trial& t) { t.record().captureLease->routeLossDeadline = t.h.clock->uptime() + 20; }, false, false, true},
      {"a finger down again", press, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trial t;
    // In the single-tap case the flag starts true and ends false once the trial starts. With the
    // route lost it starts false and ends true, because the trial only waits for a display. After
    // a second press nothing starts and the flag stays false.
    t.record().modeTrialWaitingForDisplay = c.waitingBefore;
    press(t);
    Access::onTouchFrame(t.layer(), TouchFrame{{false, 1, 1000, 1000}}, t.key(), Origin::elementInterpreter);
    EXPECT_TRUE(t.device->featureWrites().empty()) << "not within the frame";
    c.beforeTheTurn(t);
    // The trial is started from a queued turn, so nothing is written until the main queue runs.
    t.h.mainQueue->runUntilIdle();
    EXPECT_EQ(t.device->featureWrites().empty(), !c.starts);
    EXPECT_EQ(t.record().automaticModeTrial.has_value(), c.starts);
    EXPECT_EQ(t.record().modeTrialWaitingForDisplay, c.waitsForDisplay);
  }
}

// The write is attempted exactly once. When it fails, no trial, input baseline or expiry is kept,
// and the outcome records a transport failure.
TEST(AutomaticModeTrial, AFailedWriteStoresNoTrial) {
  Trial t;
  t.device->setFeatureWriteBehaviour(kReport, HidStatus::error, false);
  t.submit();
  EXPECT_EQ(t.device->featureWrites().size(), 1u);
  EXPECT_FALSE(t.record().automaticModeTrial);
  EXPECT_FALSE(t.record().automaticModeInputBaseline);
  EXPECT_FALSE(t.record().automaticModeExpiry);
  EXPECT_EQ(t.record().modeWriteOutcome, ModeWriteOutcome::transportFailed);
}

// The proof and a matching read-back clear the trial, keep the applied plan and move the candidate
// sequence to verified.
TEST(AutomaticModeTrial, ProofAndAMatchingReadBackVerifyTheModeForThisConnection) {
  Trial t;
  t.submit();
  ASSERT_TRUE(t.record().automaticModeTrial);
  EXPECT_EQ(t.record().modeSequence->phase(), ModeCandidateSequence::Phase::observing);
  EXPECT_TRUE(t.prove());
  EXPECT_TRUE(t.observation->modeTrialVerified());
  EXPECT_FALSE(t.record().automaticModeTrial);
  EXPECT_TRUE(t.record().appliedModePlan);
  EXPECT_EQ(t.record().modeSequence->phase(), ModeCandidateSequence::Phase::verified);
  EXPECT_TRUE(contains(t.log(), "Device Mode readback and independent touch verified for this connection"));
  // The expiry was cancelled with the trial: the written mode stays.
  t.h.mainQueue->advance(10);
  EXPECT_TRUE(t.record().appliedModePlan);
}

TEST(AutomaticModeTrial, AChangedReadBackAfterTheProofEndsTheTrialAsInconclusiveOneTurnLater) {
  Trial t;
  t.submit();
  // From here the device answers the read-back with bytes that match neither the original report
  // nor the written one.
  t.device->setFeatureAnswer(kReport, {.bytes = {0x03, 0x01, 0x00}});
  EXPECT_FALSE(t.prove());
  EXPECT_FALSE(t.observation->modeTrialVerified());
  ASSERT_TRUE(t.record().automaticModeTrial);
  EXPECT_TRUE(t.record().appliedModePlan);
  // The trial stays stored after a failed proof; it ends only on the queued turn, which drops the
  // plan and leaves the device's current report in place.
  t.h.mainQueue->runUntilIdle();
  EXPECT_FALSE(t.record().automaticModeTrial);
  EXPECT_FALSE(t.record().appliedModePlan);
  // A controller that reports neither the original nor the written report is left alone.
  EXPECT_EQ(t.record().modeRestoreOutcome, FeatureModePlan::RestoreOutcome::unsafeCurrentReport);
  EXPECT_EQ(t.record().lastReleaseReason, CaptureReleaseReason::modeWriteUnconfirmed);
}

TEST(AutomaticModeTrial, FramesOfANewerInputEpochNeverVerify) {
  Trial t;
  t.submit();
  // Moving the input to a newer epoch means the proof frames belong to it and are not counted for
  // the trial, which stays observing.
  Access::resetDeviceInput(t.layer(), t.key());
  EXPECT_FALSE(t.prove());
  EXPECT_FALSE(t.observation->modeTrialVerified());
  ASSERT_TRUE(t.record().automaticModeTrial);
  EXPECT_EQ(t.record().automaticModeTrial->state(), AdaptationTrial::State::observing);
}

TEST(AutomaticModeTrial, AnExpiryWhoseTrialWasReplacedDoesNothing) {
  Trial t;
  t.submit();
  // A newer submission's trial took its place; the old expiry still fires.
  AdaptationTrial newer;
  (void)newer.begin(t.observation->inputEpoch().generation(), t.h.clock->uptime());
  newer.startObserving(t.h.clock->uptime(), 0.1, false, true);
  newer.extendObservation(*newer.token(), t.h.clock->uptime() + 1);
  t.record().automaticModeTrial = newer;
  // Past the first trial's expiry, the replacing trial, the applied plan and the absence of a
  // restore outcome must all be unchanged.
  t.h.mainQueue->advance(8.2);
  EXPECT_EQ(t.record().automaticModeTrial, newer);
  EXPECT_TRUE(t.record().appliedModePlan);
  EXPECT_FALSE(t.record().modeRestoreOutcome);
}

TEST(AutomaticModeTrial, AtExpiryAPlanThatMayWaitForNaturalTouchIsKeptOnlyWhenNoContactWasSeen) {
  struct Case {
    std::string name;
    std::function<void(Trial&)> during;
    bool kept;
  };
  const std::vector<Case> cases{
      {"no contact, matching read-back", [](Trial&) {}, true},
      {"a contact was seen", [](Trial& t) { t.observation->observeFrame(1, std::nullopt); }, false},
      {"the read-back changed",
       [](Trial& t) { t.device->setFeatureAnswer(kReport, {.bytes = ModeHistoryHarness::kOriginal}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trial t;
    // A profile's own candidate may wait for natural touch.
    t.record().modePlan->candidate.source = ActivationCandidate::Source::knownProfile;
    t.submit();
    ASSERT_TRUE(t.record().automaticModeTrial);
    c.during(t);
    t.h.mainQueue->advance(8.2);
    EXPECT_FALSE(t.record().automaticModeTrial);
    // The plan is kept only when no contact was seen and the read-back still matches; otherwise a
    // restore outcome is recorded.
    EXPECT_EQ(t.record().appliedModePlan.has_value(), c.kept);
    // Guards the dereference of captureLease in the kept branch; when the plan is dropped, the
    // lease may be gone.
    ASSERT_TRUE(t.record().captureLease || !c.kept);
    if (c.kept) {
      EXPECT_TRUE(t.record().captureLease->verified);
      EXPECT_FALSE(t.record().leaseExpiry);
      EXPECT_TRUE(contains(t.log(), "Matching scoped mode retained after readback; independent touch still unverified"));
    } else {
      EXPECT_TRUE(t.record().modeRestoreOutcome);
    }
  }
}

}  // namespace
}  // namespace orvelo
