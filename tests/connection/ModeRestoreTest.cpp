/*
 * Exercises how a touchscreen connection puts the controller's original Device Mode report back
 * after a write, through the test-access hooks restoreMode and finishInconclusiveMode. Most tests
 * start from a fixture whose write was already submitted and confirmed. Each test sets how the
 * simulated controller answers or accepts writes, runs the restore, and then checks several
 * things: the returned confirmation, the restore outcome stored on the attachment record, the
 * count and bytes of feature writes, the last activation-log line, and whether the on-disk journal
 * record survives. A restore that is not confirmed keeps the journal record and marks the
 * attachment for observation-only recovery. The closing tests cover a layer destroyed while a
 * write is applied and the diagnostics logged when a mode trial ends inconclusively.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "connection/ModeWriteFixture.h"

namespace orvelo {
namespace {

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::ModeHistoryHarness;
using testsupport::ReadyWrite;
using Access = DeviceConnectionTestAccess;
using R = FeatureModePlan::RestoreOutcome;
using Recovery = ModeWriteJournal::Recovery;

// A touchscreen whose Device Mode write went out and was confirmed.
struct Written : ReadyWrite {
  // Every Written starts with the submitted write already in the device's feature-write list, so
  // tests subtract this count instead of assuming zero.
  Written() { EXPECT_TRUE(write().isSubmitted()); }
  std::size_t writes() const { return device->featureWrites().size(); }
};

// With no write submitted, restoreMode still returns true and ends a running automatic trial, but
// it records no restore outcome and sends nothing to the controller.
TEST(ModeRestore, WithNothingWrittenOnlyTheAutomaticTrialEnds) {
  ReadyWrite w;
  AdaptationTrial trial;
  (void)trial.begin(Uuid::random(), 0);
  // The trial is attached to the record so that the test can see restoreMode clear it.
  w.record().automaticModeTrial = trial;
  EXPECT_TRUE(Access::restoreMode(w.layer(), w.record()));
  EXPECT_FALSE(w.record().automaticModeTrial);
  EXPECT_FALSE(w.record().modeRestoreOutcome);
  EXPECT_TRUE(w.device->featureWrites().empty());
}

// Each row sets how the controller answers before the restore, together with the expected outcome,
// the number of restore writes and the final log line.
TEST(ModeRestore, TheControllersCurrentReportDecidesWhatIsWrittenAndWhetherTheRecordGoes) {
  struct Case {
    std::string name;
    std::function<void(Written&)> controller;  // how the controller answers before the restore
    R outcome;
    std::size_t restoreWrites;
    std::string line;
  };
  // "a third value" is neither the written nor the original report, so restoring over it is
  // refused without a write. "restore write ignored" sends the original, but the controller keeps
  // answering with the written report, so the outcome is unconfirmed.
  const std::vector<Case> cases{
      {"still the written report", [](Written&) {}, R::restored, 1, "Original Device Mode restored and read back"},
      {"already original",
       [](Written& w) { w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = ModeHistoryHarness::kOriginal}); },
       R::alreadyOriginal, 0, "Original Device Mode already present"},
      {"a third value", [](Written& w) { w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = {0x03, 0x01, 0x00}}); },
       R::unsafeCurrentReport, 0, "Skipped Device Mode restore because the current report is unavailable or changed"},
      {"unreadable", [](Written& w) { w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.status = HidStatus::error}); },
       R::unsafeCurrentReport, 0, "Skipped Device Mode restore because the current report is unavailable or changed"},
      {"restore write ignored",
       [](Written& w) { w.device->setFeatureWriteBehaviour(ModeHistoryHarness::kModeReport, HidStatus::success, false); }, R::unconfirmed, 1,
       "Original Device Mode restore could not be confirmed"},
      {"restore write fails yet applies",
       [](Written& w) { w.device->setFeatureWriteBehaviour(ModeHistoryHarness::kModeReport, HidStatus::timeout, true); }, R::restored, 1,
       "Original Device Mode restored and read back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Written w;
    c.controller(w);
    // The count is taken after the controller is arranged, so only writes made by the restore
    // itself are compared with restoreWrites.
    const std::size_t before = w.writes();
    // The expected return value and the journal's fate both come from the row's outcome: a
    // confirmed original removes the record and clears the recovery mark, while an unconfirmed one
    // keeps the record and leaves the attachment observation-only.
    const bool confirmed = originalConfirmed(c.outcome);
    EXPECT_EQ(Access::restoreMode(w.layer(), w.record()), confirmed);
    EXPECT_EQ(w.record().modeRestoreOutcome, c.outcome);
    EXPECT_EQ(w.writes() - before, c.restoreWrites);
    // The last write is checked for the original report bytes only when the restore actually
    // wrote.
    if (c.restoreWrites) {
      EXPECT_EQ(w.device->featureWrites().back().bytes, ModeHistoryHarness::kOriginal);
    }
    EXPECT_EQ(w.log().back(), c.line);
    EXPECT_EQ(fs::exists(w.journalRecord()), !confirmed);
    EXPECT_EQ(w.record().interruptedModeRecovery, confirmed ? std::nullopt : std::optional(Recovery::observationOnly));
    // Whatever the outcome, the applied plan and the journal lease are released, and the
    // sequence's last record carries the restore outcome.
    EXPECT_FALSE(w.record().appliedModePlan);
    EXPECT_FALSE(w.record().modeWriteLease);
    EXPECT_EQ(w.record().modeSequence->records().back().restoration, c.outcome);
  }
}

// The timeout from the restore write is logged with its description, yet restoreMode returns true
// because the controller afterwards reads back the original.
TEST(ModeRestore, ATransportErrorIsLoggedButTheReadBackDecides) {
  Written w;
  w.device->setFeatureWriteBehaviour(ModeHistoryHarness::kModeReport, HidStatus::timeout, true);
  EXPECT_TRUE(Access::restoreMode(w.layer(), w.record()));
  EXPECT_TRUE(contains(w.log(), "Device Mode restore transport: " + DeviceConnection::ioReturnDescription(HidStatus::timeout)));
}

TEST(ModeRestore, ARecordThatCannotBeRemovedLeavesTheAttachmentObservationOnly) {
  Written w;
  // The lease is held; put something in the record's place that a plain removal cannot take.
  fs::remove(w.journalRecord());
  // A non-empty directory at the record's path cannot be deleted by a plain file removal, so
  // clearing the journal fails even though the restore itself succeeds.
  fs::create_directories(w.journalRecord() / "occupied");
  EXPECT_TRUE(Access::restoreMode(w.layer(), w.record()));
  EXPECT_EQ(w.record().modeRestoreOutcome, R::restored);
  EXPECT_EQ(w.record().interruptedModeRecovery, Recovery::observationOnly);
  // The failed clearing is kept in the sequence record, and the attachment stays observation-only
  // because the record path is still occupied.
  EXPECT_EQ(w.record().modeSequence->records().back().journalCleared, false);
}

TEST(ModeRestore, WithoutAConnectionNothingIsConfirmedAndTheRecordStays) {
  Written w;
  // With the connection removed there is no transport to write or read through, so the restore
  // sends nothing and cannot confirm the original.
  Access::removeConnection(w.layer(), w.key());
  const std::size_t before = w.writes();
  EXPECT_FALSE(Access::restoreMode(w.layer(), w.record()));
  EXPECT_EQ(w.record().modeRestoreOutcome, R::unconfirmed);
  EXPECT_EQ(w.writes(), before);
  EXPECT_TRUE(fs::exists(w.journalRecord()));
  EXPECT_EQ(w.record().interruptedModeRecovery, Recovery::observationOnly);
}

// Destroying the layer while a write is applied must still restore the controller and delete the
// journal record, and no capture-state change may reach the delegate.
TEST(ModeRestore, ALayerThatGoesAwayPutsTheOriginalBackWithoutTellingAnybody) {
  Written w;
  // Device, journal path and the delegate's change count are taken first, because the fixture's
  // accessors go through the layer, which is about to be destroyed.
  const auto changes = w.delegate->captureStateChanges;
  const auto device = w.device;
  const auto record = w.journalRecord();
  // The observation is released before the layer pointer, so the layer's destruction is the last
  // step.
  w.observation.reset();
  w.h.layerPtr.reset();
  EXPECT_EQ(device->featureWrites().back().bytes, ModeHistoryHarness::kOriginal);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(w.delegate->captureStateChanges, changes);
}

// Each row chooses whether input before the write was usable and what input arrives after the
// baseline. It then checks the log line explaining the inconclusive end, the trial counts when the
// row gives them, and whether the capture was released and why.
TEST(ModeRestore, AnInconclusiveTrialExplainsItsInputAndKeepsTheCaptureOnlyWhenItWorkedBefore) {
  struct Case {
    std::string name;
    bool baselineUsable;
    std::function<void(Written&)> during;  // what happened between the baseline and the end
    std::string line;
    std::string counts;
    std::optional<CaptureReleaseReason> released;
  };
  // The baseline is a snapshot of the observation's counters at this moment; the counts in the log
  // are differences from it.
  const auto withBaseline = [](Written& w) { w.record().automaticModeInputBaseline = w.observation->snapshot(std::nullopt); };
  const std::vector<Case> cases{
      {"nothing arrived", true, withBaseline, "No input was observed during the mode trial",
       "Trial input counts: 0 report callbacks, 0 element callbacks, 0 parsed frames, 0 maximum contacts, 0 rejected "
       "timestamps",
       std::nullopt},
      {"only stale input", true,
       [&](Written& w) {
         // A timestamp of 0 lies before the current epoch's boundary, so admit rejects it and only
         // the rejected-timestamp count rises, to 1.
         withBaseline(w);
         (void)w.observation->inputEpoch().admit(0);
       },
       "Only input outside the current timing boundary was observed during the mode trial",
       "Trial input counts: 0 report callbacks, 0 element callbacks, 0 parsed frames, 0 maximum contacts, 1 rejected "
       "timestamps",
       std::nullopt},
      {"reports without proof", true,
       [&](Written& w) {
         // Two report callbacks and one element callback arrive after the baseline, but with no
         // parsed frames no independent contacts are shown.
         withBaseline(w);
         w.observation->observeReport(1, 12);
         w.observation->observeReport(1, 12);
         w.observation->noteValueCallback();
       },
       "Input was observed but independent contacts were not verified",
       "Trial input counts: 2 report callbacks, 1 element callbacks, 0 parsed frames, 0 maximum contacts, 0 rejected "
       "timestamps",
       std::nullopt},
      // A baseline above the counters of its own epoch counts nothing rather than wrapping.
      {"counters below the baseline", true,
       [&](Written& w) {
         withBaseline(w);
         // The baseline is raised to 5 frames and 3 callbacks of report 1. One later report cannot
         // lift report 1's counter to 3, so the difference is clamped to 0 instead of wrapping to
         // a huge unsigned value.
         w.record().automaticModeInputBaseline->frames = 5;
         w.record().automaticModeInputBaseline->reports[1] = 3;
         w.observation->observeReport(1, 12);
       },
       "No input was observed during the mode trial",
       "Trial input counts: 0 report callbacks, 0 element callbacks, 0 parsed frames, 0 maximum contacts, 0 rejected "
       "timestamps",
       std::nullopt},
      {"no baseline of this epoch", true, [](Written&) {},
       "Mode observation ended without both independent touch and matching readback", "", std::nullopt},
      {"no usable input before the write", false, withBaseline, "No input was observed during the mode trial", "",
       CaptureReleaseReason::modeTrialInconclusive},
      {"restore not confirmed", true,
       [&](Written& w) {
         withBaseline(w);
         // Changing the controller's answer to a third value makes the restore unsafe, which ends
         // the capture as an unconfirmed write.
         w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = {0x03, 0x01, 0x00}});
       },
       "No input was observed during the mode trial", "", CaptureReleaseReason::modeWriteUnconfirmed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Written w;
    // With baselineInputUsable false, input before the write proved nothing, so an inconclusive
    // trial also releases the capture.
    w.record().baselineInputUsable = c.baselineUsable;
    c.during(w);
    Access::finishInconclusiveMode(w.layer(), w.record());
    // A capture that ended took its activation log into the released diagnostic record.
    const auto log = c.released ? w.record().lastReleasedDiagnostic.value().activationLog : w.log();
    EXPECT_TRUE(contains(log, c.line));
    // Rows with an empty counts string leave the counts line unchecked.
    if (!c.counts.empty()) {
      EXPECT_TRUE(contains(log, c.counts));
    }
    // lastReleaseReason stays empty while the capture is kept, so the nullopt rows also prove that
    // no release happened.
    EXPECT_EQ(w.record().lastReleaseReason, c.released);
  }
}

}  // namespace
}  // namespace orvelo
