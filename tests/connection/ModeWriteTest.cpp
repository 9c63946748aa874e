/*
 * Checks the Device Mode write of a captured touchscreen through rawTransportWrite. It covers the
 * order in which refusals are decided, the journal record that must be on disk while the
 * controller holds the written report, the immediate restore when read-back does not confirm the
 * write, and the input boundary set after a write. Each test builds a ReadyWrite, on which every
 * check passes, then breaks or arranges what it needs on the simulated device or the attachment
 * record. After writing, it inspects the send result, the outcome on the record, the device's
 * feature writes, the journal file and the activation log. A restore that is not confirmed keeps
 * the journal, holds output and ends the capture on a later queue turn.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "connection/ModeWriteFixture.h"

namespace orvelo {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeHistoryHarness;
using testsupport::ReadyWrite;
using testsupport::contains;
using Access = DeviceConnectionTestAccess;
using Bytes = std::vector<std::uint8_t>;
using O = ModeWriteOutcome;
using R = FeatureModePlan::RestoreOutcome;

// Each row names a refusal, the outcome it records and the status code the send fails with. The
// loop breaks one row and every row after it, so a row passes only if its check runs before all
// later ones.
TEST(ModeWrite, EachRefusalWinsOverEveryLaterOneAndLeavesTheControllerAndTheJournalUntouched) {
  struct Case {
    std::string name;
    O reason;
    HidStatus status;
    std::function<void(ReadyWrite&)> breakIt;
  };
  // Held while a case runs: a second holder of the record's lease makes the reservation fail.
  std::optional<ModeWriteJournal::Lease> blocker;
  const std::vector<Case> cases{
      {"capture not allowed", O::captureUnavailable, HidStatus::noDevice,
       [](ReadyWrite& w) { Access::setCaptureAllowed(w.layer(), false); }},
      {"diagnostics mode", O::captureUnavailable, HidStatus::noDevice,
       [](ReadyWrite& w) {
         DeviceConnection::Runtime::State state;
         state.mode = ConnectionMode::diagnostics;
         state.diagnostic = DiagnosticSnapshot{};
         w.layer().runtime().admit(w.key(), std::move(state));
         w.layer().runtime().activate(w.key(), {});
       }},
      {"no connection", O::captureUnavailable, HidStatus::noDevice,
       [](ReadyWrite& w) { Access::removeConnection(w.layer(), w.key()); }},
      {"no attachment record", O::captureUnavailable, HidStatus::noDevice,
       [](ReadyWrite& w) { Access::removeAttachment(w.layer(), w.key()); }},
      {"no plan", O::candidateMismatch, HidStatus::unsupported, [](ReadyWrite& w) { w.record().modePlan.reset(); }},
      {"not the plan's candidate", O::candidateMismatch, HidStatus::unsupported,
       [](ReadyWrite& w) { w.report.back() ^= 0x01; }},
      {"no lease", O::captureUnavailable, HidStatus::notReady, [](ReadyWrite& w) { w.record().captureLease.reset(); }},
      {"lease ran out", O::captureUnavailable, HidStatus::notReady,
       [](ReadyWrite& w) { w.record().captureLease->deadline = w.h.clock->uptime(); }},
      {"contact down", O::releasePending, HidStatus::busy, [](ReadyWrite& w) { w.record().contactDown = true; }},
      {"waiting for a lift", O::releasePending, HidStatus::busy,
       [](ReadyWrite& w) { w.observation->reopenedElementGate().waitingForLift = true; }},
      {"route-loss grace", O::inputNotReady, HidStatus::notReady,
       [](ReadyWrite& w) { w.record().captureLease->routeLossDeadline = w.h.clock->uptime() + 5; }},
      {"already written, no prepared continuation", O::serialContinuationUnavailable, HidStatus::unsupported,
       [](ReadyWrite& w) { w.record().recovery.modeWriteAttempted = true; }},
      {"controller changed", O::baselineChanged, HidStatus::notReady,
       [](ReadyWrite& w) { w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = {0x03, 0x01, 0x00}}); }},
      {"sequence stopped", O::sequenceNotReady, HidStatus::unsupported,
       [](ReadyWrite& w) { w.record().modeSequence->invalidate(); }},
      {"journal held elsewhere", O::journalUnavailable, HidStatus::notReady,
       [&blocker](ReadyWrite& w) {
         // The journal's directory is created so the blocking lease can be taken on the record
         // path before the write tries to reserve it.
         fs::create_directories(w.journalRecord().parent_path());
         blocker = ModeWriteJournal::Lease::acquire(w.journalRecord());
         ASSERT_TRUE(blocker);
       }},
  };
  // The reverse loop always reaches the last row, so the journal is blocked in every iteration.
  // Faults are applied from last to first, so removals such as the connection or the attachment
  // come after later rows that still need the record.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ReadyWrite w;
    // This case's fault and every later one: the earlier check must decide.
    for (std::size_t j = cases.size(); j-- > i;) cases[j].breakIt(w);
    const auto result = w.write();
    EXPECT_EQ(result, ActivationSendResult::failed(statusCode(cases[i].status)));
    // For the no-attachment row and every earlier row the record has been removed, so its outcome
    // is checked only if it still exists.
    if (const auto record = w.h.record(w.device)) {
      EXPECT_EQ(record->modeWriteOutcome, cases[i].reason);
    }
    // Every refusal comes before any feature write and before any journal file is created.
    EXPECT_TRUE(w.device->featureWrites().empty());
    EXPECT_FALSE(fs::exists(w.journalRecord()));
    EXPECT_EQ(w.log().back(), "Device Mode write not sent: " + std::string(toString(cases[i].reason)));
    // Releases the lease taken by the last row, so the next iteration can take it again.
    blocker.reset();
  }
}

// The observer notes at each feature write whether the journal record exists. Both the mode write
// and the restoring write must see it, so the record has to be written before the controller is
// touched and deleted only after the original reads back.
TEST(ModeWrite, TheRecordIsOnDiskWhenTheControllerGetsTheWriteAndGoesOnlyOnceTheOriginalIsReadBack) {
  ReadyWrite w;
  std::vector<bool> recordPresentAtWrite;
  w.device->setFeatureWriteObserver(
      [&](const SimHidDevice::FeatureWrite&) { recordPresentAtWrite.push_back(fs::exists(w.journalRecord())); });

  EXPECT_EQ(w.write(), ActivationSendResult::submitted());
  EXPECT_EQ(w.record().modeWriteOutcome, O::readbackConfirmed);
  ASSERT_TRUE(w.record().appliedModePlan);
  EXPECT_TRUE(w.record().modeWriteLease);
  // A successful write leaves the plan applied, the journal lease held, the write marked as
  // attempted and an attempt open in the sequence.
  EXPECT_TRUE(w.record().recovery.modeWriteAttempted);
  EXPECT_TRUE(w.record().modeSequenceAttempt);
  EXPECT_TRUE(fs::exists(w.journalRecord()));
  EXPECT_TRUE(contains(w.log(), "Mode report read back as submitted"));

  EXPECT_TRUE(Access::restoreMode(w.layer(), w.record()));
  // Exactly two feature writes happened, the write and the restore, and each one found the record
  // on disk.
  EXPECT_EQ(recordPresentAtWrite, (std::vector<bool>{true, true}));
  EXPECT_EQ(w.device->featureWrites().back().bytes, ModeHistoryHarness::kOriginal);
  EXPECT_EQ(w.record().modeRestoreOutcome, R::restored);
  EXPECT_FALSE(fs::exists(w.journalRecord()));
  EXPECT_FALSE(w.record().modeWriteLease);
  EXPECT_FALSE(w.record().appliedModePlan);
  EXPECT_FALSE(w.record().interruptedModeRecovery);
}

// Rows vary the write's transport status, whether the simulated firmware applies it and whether
// the report stays readable. Only a confirmed read-back leaves the written plan in place; every
// other row restores at once.
TEST(ModeWrite, AWriteThatIsNotConfirmedIsRestoredAtOnce) {
  struct Case {
    std::string name;
    HidStatus writeStatus;
    bool applies;
    bool readableAfterWrite;
    O outcome;
    ActivationSendResult result;
    std::optional<R> restore;  // none: nothing to restore, the write stands
  };
  // This status code is shared by the rows whose transport failed, which return it instead of
  // notReady.
  const auto error = statusCode(HidStatus::error);
  const std::vector<Case> cases{
      {"confirmed", HidStatus::success, true, true, O::readbackConfirmed, ActivationSendResult::submitted(),
       std::nullopt},
      {"ignored by the firmware", HidStatus::success, false, true, O::readbackUnconfirmed,
       ActivationSendResult::failed(statusCode(HidStatus::notReady)), R::alreadyOriginal},
      {"failed yet applied", HidStatus::error, true, true, O::transportFailedWithMatchingReadback,
       ActivationSendResult::failed(error), R::restored},
      {"failed", HidStatus::error, false, true, O::transportFailed, ActivationSendResult::failed(error),
       R::alreadyOriginal},
      {"failed, no read-back", HidStatus::error, false, false, O::transportFailed,
       ActivationSendResult::failed(error), R::unsafeCurrentReport},
      {"succeeded, no read-back", HidStatus::success, false, false, O::readbackUnconfirmed,
       ActivationSendResult::failed(statusCode(HidStatus::notReady)), R::unsafeCurrentReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyWrite w;
    w.device->setFeatureWriteBehaviour(ModeHistoryHarness::kModeReport, c.writeStatus, c.applies);
    if (!c.readableAfterWrite) {
      // After the write lands, the controller starts failing reads, so neither the read-back nor
      // the restore can see the current report and the restore ends as unsafeCurrentReport.
      w.device->setFeatureWriteObserver([&](const SimHidDevice::FeatureWrite&) {
        w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.status = HidStatus::error});
      });
    }
    EXPECT_EQ(w.write(), c.result);
    EXPECT_EQ(w.record().modeWriteOutcome, c.outcome);
    // A failed transport with a matching read-back still logs the report as submitted, because the
    // log line follows the read-back and not the transport status.
    const bool matched = c.outcome == O::readbackConfirmed || c.outcome == O::transportFailedWithMatchingReadback;
    EXPECT_TRUE(contains(w.log(), matched ? "Mode report read back as submitted"
                                          : "Mode report change could not be confirmed by readback"));
    EXPECT_EQ(w.record().modeRestoreOutcome, c.restore);
    if (!c.restore) {
      EXPECT_TRUE(w.record().appliedModePlan);
      continue;
    }
    EXPECT_FALSE(w.record().appliedModePlan);
    const bool confirmed = originalConfirmed(*c.restore);
    // A restore that is confirmed clears the record; one that is not keeps it, holds output and
    // ends the capture on the next turn.
    EXPECT_EQ(fs::exists(w.journalRecord()), !confirmed);
    EXPECT_EQ(w.record().modeTrialOutput.releasePending, !confirmed);
    if (!confirmed) {
      EXPECT_EQ(w.record().interruptedModeRecovery, ModeWriteJournal::Recovery::observationOnly);
    }
    // The lease is copied before the queue runs; finding it unchanged afterwards shows that the
    // capture was not ended.
    const auto lease = w.record().captureLease;
    w.h.mainQueue->runUntilIdle();
    if (confirmed) {
      EXPECT_EQ(w.record().captureLease, lease);
    } else {
      EXPECT_EQ(w.record().lastReleaseReason, CaptureReleaseReason::modeWriteUnconfirmed);
    }
  }
}

// After an unconfirmed restore, ending the capture is deferred to the queue. Replacing the
// observation before the queue runs makes that deferred end skip the connection, so no release
// reason is set and the connection stays.
TEST(ModeWrite, TheDeferredCaptureEndSparesAConnectionWhoseInputWasReplaced) {
  ReadyWrite w;
  w.device->setFeatureWriteBehaviour(ModeHistoryHarness::kModeReport, HidStatus::error, false);
  w.device->setFeatureWriteObserver(
      [&](const SimHidDevice::FeatureWrite&) { w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.status = HidStatus::error}); });
  EXPECT_FALSE(w.write().isSubmitted());
  ASSERT_TRUE(w.record().modeTrialOutput.releasePending);
  Access::replaceObservation(w.layer(), w.key(), InputStreamObservation::create(false, 0, false));
  w.h.mainQueue->runUntilIdle();
  EXPECT_FALSE(w.record().lastReleaseReason);
  EXPECT_TRUE(Access::isConnected(w.layer(), w.key()));
}

// A record file already present for this vendor and product, even one holding only an empty JSON
// object, makes the journal reservation fail and blocks the write.
TEST(ModeWrite, ASurvivingRecordOfTheModelRefusesTheWriteAndMarksTheAttachmentObservationOnly) {
  ReadyWrite w;
  fs::create_directories(w.journalRecord().parent_path());
  std::ofstream(w.journalRecord()) << "{}";
  const int changesBefore = w.delegate->captureStateChanges;
  EXPECT_EQ(w.write(), ActivationSendResult::failed(statusCode(HidStatus::notReady)));
  EXPECT_EQ(w.record().modeWriteOutcome, O::journalUnavailable);
  EXPECT_EQ(w.record().interruptedModeRecovery, ModeWriteJournal::Recovery::observationOnly);
  // At least one capture-state change reaches the delegate when the attachment turns
  // observation-only.
  EXPECT_GT(w.delegate->captureStateChanges, changesBefore);
  EXPECT_TRUE(w.device->featureWrites().empty());
  EXPECT_TRUE(contains(w.log(), "Device Mode write skipped because the recovery journal could not be reserved"));
  // The claimed attempt is closed as a failed submission whose original is still in place.
  EXPECT_EQ(w.record().modeSequence->records().back().outcome, ModeSequenceOutcome::submissionFailed);
}

// After one write and its restore, the sequence and attempt are cleared so that only the
// serial-continuation check can refuse. Another write is then refused, and the device still holds
// just those 2 feature writes.
TEST(ModeWrite, ASecondWriteIsAdmittedOnlyAsTheWizardsPreparedSerialStep) {
  ReadyWrite w;
  ASSERT_TRUE(w.write().isSubmitted());
  ASSERT_TRUE(Access::restoreMode(w.layer(), w.record()));
  w.record().modeSequence.reset();
  w.record().modeSequenceAttempt.reset();

  EXPECT_EQ(w.write(), ActivationSendResult::failed(statusCode(HidStatus::unsupported)));
  EXPECT_EQ(w.record().modeWriteOutcome, O::serialContinuationUnavailable);
  EXPECT_EQ(w.device->featureWrites().size(), 2u);

  // A prepared flag on the wizard's target is not enough: the wizard's continuation must be ready
  // in this very input epoch (the wizard's mode tests write one that is).
  w.layer().runtime().setWizardTarget(w.key());
  w.record().preparedSerialMode = true;
  // This confirms the precondition that the setup check has no ready epoch, so the refusal below
  // rests on that and not on the flags.
  EXPECT_EQ(w.layer().setupCheck().wizardReadySerialModeEpoch(), std::nullopt);
  EXPECT_EQ(w.write(), ActivationSendResult::failed(statusCode(HidStatus::unsupported)));
  EXPECT_EQ(w.record().modeWriteOutcome, O::serialContinuationUnavailable);
  EXPECT_EQ(w.device->featureWrites().size(), 2u);
}

// At one tick per nanosecond, 100 ms is 100,000,000 ticks. The boundary is inclusive: a timestamp
// 99,000,000 ticks after the write is refused, and one 100,000,000 ticks after it is admitted.
TEST(ModeWrite, InputCountsFromOneHundredMillisecondsAfterTheWrite) {
  ReadyWrite w;
  const std::uint64_t writtenAt = w.h.clock->hostTicks();
  ASSERT_TRUE(w.write().isSubmitted());
  auto& gate = w.observation->inputEpoch();
  EXPECT_FALSE(gate.admit(writtenAt + 99'000'000));
  EXPECT_TRUE(gate.admit(writtenAt + 100'000'000));
}

TEST(ModeWrite, ThePostWriteBoundaryIsOneHundredMillisecondsInHostTicksAndSaturates) {
  struct Case {
    std::string name;
    HostTimebase timebase;
    double uptime;
    std::function<std::uint64_t(std::uint64_t now)> expected;
  };
  // Expected whenever now plus the boundary would exceed the 64-bit tick range.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The expected values follow ticks = nanoseconds × second / first timebase field. {125, 3} gives
  // 100,000,000 × 3 / 125 = 2,400,000 ticks, a zero first field leaves the boundary at now, and an
  // uptime of 2.0e10 puts now so high that the sum saturates at the maximum.
  const std::vector<Case> cases{
      {"nanosecond ticks", {1, 1}, 1000.0, [](std::uint64_t now) { return now + 100'000'000; }},
      {"24 MHz ticks", {125, 3}, 1000.0, [](std::uint64_t now) { return now + 2'400'000; }},
      {"unreadable timebase", {0, 1}, 1000.0, [](std::uint64_t now) { return now; }},
      {"at the end of the tick range", {1, 1}, 2.0e10, [](std::uint64_t) { return kMax; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModeHistoryHarness h;
    h.clock->setUptime(c.uptime);
    h.clock->setTimebase(c.timebase);
    // The expected boundary is computed from the clock's own tick reading, so each row states only
    // the offset rule.
    EXPECT_EQ(Access::postWriteInputBoundary(h.layer()), c.expected(h.clock->hostTicks()));
  }
}

}  // namespace
}  // namespace orvelo
