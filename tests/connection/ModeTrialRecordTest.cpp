/*
 * Checks how recordModeTrial moves a candidate sequence through its phases for a Device Mode plan
 * that was claimed and written. The sequence waits for submission, turns to observing once a trial
 * of the write's input session reports, and becomes verified when a trial shows independent
 * contacts and the controller reads back exactly the written report. WrittenPlan plans, connects,
 * claims and applies, then starts a new input epoch whose generation serves as the session of
 * every trial. Trials that no longer fit the attempt's scope stop the sequence, and trials of a
 * stale attempt are ignored. The last test covers clearing the automatic trial.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "connection/ModeHistoryHarness.h"

namespace orvelo {
namespace {

using testsupport::ModeHistoryHarness;
using Access = DeviceConnectionTestAccess;
using Phase = ModeCandidateSequence::Phase;

// A touchscreen whose first plan was claimed and written; its connection's input moved on to the
// write's epoch.
struct WrittenPlan {
  ModeHistoryHarness h;
  ModeHistoryHarness::Port port = h.addPort();
  std::shared_ptr<SimHidDevice> device = h.plug({}, port);
  std::shared_ptr<InputStreamObservation> observation;
  ModeCandidateSequence::Attempt attempt;
  Uuid writeEpoch;

  WrittenPlan() {
    h.plan(device);
    observation = h.connect(device);
    attempt = h.claimAndApply(device, observation);
    // A fresh input epoch begins after the write; its generation is the session that a trial must
    // carry to count for this attempt.
    observation->beginInputEpoch(h.clock->hostTicks(), {});
    writeEpoch = observation->inputEpoch().generation();
  }
  DiscoveredTouchscreen& record() { return *h.record(device); }
  ModeCandidateSequence& sequence() { return *record().modeSequence; }
  void recordTrial(const AdaptationTrial& trial) { Access::recordModeTrial(h.layer(), trial, record(), attempt); }
};

AdaptationTrial startedTrial(const Uuid& session) {
  AdaptationTrial trial;
  (void)trial.begin(session, 0);
  trial.startObserving(0, 0, false, true);
  return trial;
}

TEST(ModeTrialRecord, ASubmittedTrialStartsTheObservationAndAVerifiedOneWithMatchingReadbackEndsIt) {
  WrittenPlan w;
  ASSERT_EQ(w.sequence().phase(), Phase::awaitingSubmission);
  // A trial that is begun and observing, but not verified, is enough to move the sequence into
  // observing under the trial's token.
  const auto trial = startedTrial(w.writeEpoch);
  w.recordTrial(trial);
  ASSERT_EQ(w.sequence().phase(), Phase::observing);
  EXPECT_EQ(w.sequence().observationToken(), trial.token());

  // The same trial reporting again while still observing changes nothing, not even when the
  // interface went away meanwhile: it brings no news about the attempt.
  const auto before = w.sequence();
  w.recordTrial(trial);
  EXPECT_EQ(w.sequence(), before);
  w.h.registry->remove(w.port.usbInterface);
  w.recordTrial(trial);
  EXPECT_EQ(w.sequence(), before);
  // The interface is registered again, with interface number 0, so later trials do not see a
  // changed scope.
  w.h.registry->addWithID(w.port.usbInterface, UsbRegistryKind::usbInterface, w.port.usbDevice,
                          {{"bInterfaceNumber", HidProperty{std::int64_t{0}}}});

  // A later trial of the same input session takes the observation over; it proved independent
  // contacts, but the controller reads back one byte off what was written: not verified.
  const auto verified = ModeHistoryHarness::verifiedTrial(w.writeEpoch);
  ASSERT_EQ(verified.state(), AdaptationTrial::State::verifiedForSession);
  w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = {0x03, 0x02, 0x01}});
  w.recordTrial(verified);
  EXPECT_EQ(w.sequence().observationToken(), verified.token());
  EXPECT_EQ(w.sequence().phase(), Phase::observing);

  // Once the readback matches the written report, the same verified trial completes the sequence.
  w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = ModeHistoryHarness::kUpdated});
  w.recordTrial(verified);
  EXPECT_EQ(w.sequence().phase(), Phase::verified);
}

// A trial already verified when first recorded passes through the submitted step and ends verified
// if the readback matches; otherwise it stays observing. In both cases the input it brought is
// recorded.
TEST(ModeTrialRecord, ATrialVerifiedBeforeItsSubmissionIsRecordedSubmittedThenVerified) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> readback;
    Phase expected;
  };
  const std::vector<Case> cases{
      {"reads back the written report", ModeHistoryHarness::kUpdated, Phase::verified},
      {"reads back one byte off", {0x03, 0x02, 0x01}, Phase::observing},
  };
  for (const auto& c : cases) {
    WrittenPlan w;
    // One frame with 2 contacts is observed, which the recorded input must show as its maximum.
    w.observation->observeFrame(2, std::nullopt);
    w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = c.readback});
    const auto trial = ModeHistoryHarness::verifiedTrial(w.writeEpoch);
    w.recordTrial(trial);
    EXPECT_EQ(w.sequence().phase(), c.expected) << c.name;
    EXPECT_EQ(w.sequence().observationToken(), trial.token()) << c.name;
    ASSERT_TRUE(w.sequence().records().back().input.has_value()) << c.name << ": the input is recorded";
    EXPECT_EQ(w.sequence().records().back().input->maximumContacts, 2) << c.name;
  }
}

// A trial whose attempt no longer matches the current scope stops the sequence. One carrying an
// unknown attempt id is ignored and leaves the sequence waiting. In no row does the sequence take
// an observation token.
TEST(ModeTrialRecord, TrialsThatDoNotFitThePhaseAttemptOrScopeAreIgnoredOrStopTheSequence) {
  struct Case {
    std::string name;
    std::function<void(WrittenPlan&)> arrange;
    Phase expected;
  };
  const std::vector<Case> cases{
      {"the USB interface went away: the scope changed",
       [](WrittenPlan& w) { w.h.registry->remove(w.port.usbInterface); }, Phase::stopped},
      {"an attempt of another scope", [](WrittenPlan& w) { w.attempt.scope.firmware = 0x0103; }, Phase::stopped},
      {"a stale attempt", [](WrittenPlan& w) { w.attempt.id = Uuid::random(); }, Phase::awaitingSubmission},
  };
  for (const auto& c : cases) {
    WrittenPlan w;
    c.arrange(w);
    w.recordTrial(startedTrial(w.writeEpoch));
    EXPECT_EQ(w.sequence().phase(), c.expected) << c.name;
    EXPECT_EQ(w.sequence().observationToken(), std::nullopt) << c.name;
  }
}

// Runs once without and once with an automatic trial. In both runs, clearing must cancel the
// pending expiry and drop the baseline and the trial, and it must notify the delegate only when a
// trial existed.
TEST(ModeTrialRecord, EndingTheAutomaticTrialTellsTheDelegateOnlyWhenOneRan) {
  for (const bool running : {false, true}) {
    ModeHistoryHarness h;
    const auto delegate = std::make_shared<testsupport::CaptureStateCountingDelegate>();
    h.layer().setDelegate(delegate);
    const auto device = h.plug();
    auto& record = *h.record(device);
    bool expired = false;
    record.automaticModeExpiry = h.mainQueue->postAfter(1.0, [&] { expired = true; });
    record.automaticModeInputBaseline = InputObservationSnapshot{};
    if (running) record.automaticModeTrial = AdaptationTrial{};
    // The counter is reset after setup, so only a notification from the clear is counted.
    delegate->captureStateChanges = 0;

    Access::clearAutomaticModeTrial(h.layer(), record);
    // Advancing past the 1-second expiry shows that the expiry was cancelled, not merely still
    // pending.
    h.mainQueue->advance(2.0);
    EXPECT_FALSE(expired) << running;
    EXPECT_EQ(record.automaticModeExpiry, nullptr) << running;
    EXPECT_FALSE(record.automaticModeInputBaseline.has_value()) << running;
    EXPECT_FALSE(record.automaticModeTrial.has_value()) << running;
    EXPECT_EQ(delegate->captureStateChanges, running ? 1 : 0) << running;
  }
}

}  // namespace
}  // namespace orvelo
