/*
 * Checks how a touchscreen connection ties Device Mode history to a scope: the attachment, the
 * report-descriptor hash, the USB interface number and an exact firmware version. A remembered
 * success or failure is trusted only for the same plan in that scope. Tests plug simulated devices
 * into the mode history harness and let planning and connecting fill the attachment record. They
 * then tamper with single fields of that record or of the plan and query the test-access hooks.
 * PreferredPlan prepares a device whose store already recommends its only candidate, and the last
 * test walks selectModeCandidateKeys through a success, a failure, a keyless plan and a cleared
 * failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "connection/ModeHistoryHarness.h"

namespace orvelo {
namespace {

using testsupport::ModeHistoryHarness;
using Access = DeviceConnectionTestAccess;
using Status = ModePreferenceEvidence::Status;
using Bytes = std::vector<std::uint8_t>;

// The same write as `plan` with another payload: a plan the attachment has no keys for.
FeatureModePlan otherPlan(FeatureModePlan plan) {
  // Only the payload and the updated wire report change; the rest of the plan stays, so the
  // difference lies solely in what is written.
  plan.candidate.payload = {0x03, 0x00};
  plan.updatedWireReport = {0x03, 0x03, 0x00};
  return plan;
}

// Stored activation bytes split into a report ID, the first byte, and a payload, the remaining
// bytes. For example, {0x02, 0x02, 0x00} gives report ID 0x02 with payload {0x02, 0x00}, while a
// lone byte leaves the payload empty and yields no candidate.
TEST(ModeScope, LearnedActivationBytesBecomeACandidateWhenTheyHoldAPayload) {
  struct Case {
    std::string name;
    Bytes stored;
    std::optional<ActivationCandidate> expected;
  };
  const std::vector<Case> cases{
      {"report ID and payload", {0x02, 0x02, 0x00},
       ActivationCandidate{0x02, {0x02, 0x00}, ActivationCandidate::Source::learned}},
      {"a report ID alone", {0x02}, std::nullopt},
  };
  for (const auto& c : cases) {
    ModeHistoryHarness h;
    const auto device = h.plug();
    h.store->record(ModeHistoryHarness::kVendor, ModeHistoryHarness::kProduct, "Touchscreen", 4095, 4095, 10);
    h.store->recordActivation(ModeHistoryHarness::kVendor, ModeHistoryHarness::kProduct, c.stored);
    // The main queue is drained so that anything the store posted is handled before the layer is
    // asked.
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(Access::legacyLearnedCandidate(h.layer(), *device), c.expected) << c.name;
  }
}

// An unusable firmware value drops only the firmware from the scope. -1 and 2^33 do not fit an
// unsigned 32-bit version, whereas 258.0 is whole and equals 0x0102. Without a report descriptor
// there is no scope at all.
TEST(ModeScope, TheScopeNamesAttachmentDescriptorInterfaceAndAnExactFirmware) {
  struct Case {
    std::string name;
    ModeHistoryHarness::Unit unit;
    bool hasScope;
    std::optional<std::uint32_t> firmware;
  };
  const std::vector<Case> cases{
      {"every fact", {}, true, 0x0102u},
      {"firmware -1", {.version = HidProperty{std::int64_t{-1}}}, true, std::nullopt},
      {"firmware 2^33", {.version = HidProperty{std::int64_t{1} << 33}}, true, std::nullopt},
      {"firmware as a whole floating-point number", {.version = HidProperty{258.0}}, true, 0x0102u},
      {"no report descriptor", {.descriptor = false}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ModeHistoryHarness h;
    // The port is created with interface number 4, which the scope must report.
    const auto device = h.plug(c.unit, h.addPort(4));
    const auto& record = *h.record(device);
    const auto scope = Access::modeSequenceScope(h.layer(), record);
    ASSERT_EQ(scope.has_value(), c.hasScope) << c.name;
    // Rows without a scope have nothing further to compare.
    if (!scope) continue;
    EXPECT_EQ(scope->attachment, record.attachmentID) << c.name;
    EXPECT_EQ(scope->descriptorHash, h.descriptorHash) << c.name;
    EXPECT_EQ(scope->interfaceNumber, 4) << c.name;
    EXPECT_EQ(scope->firmware, c.firmware) << c.name;
  }
}

// An attachment whose plan the store prefers: connecting remembered the plan and the scope.
struct PreferredPlan {
  ModeHistoryHarness h;
  std::shared_ptr<SimHidDevice> device = h.plug();
  FeatureModePlan plan;

  // The first plan produces the single candidate key set. Recommending its preference key before
  // planning again makes the second plan prioritized, and that selected plan is the one kept.
  PreferredPlan() {
    const auto first = h.plan(device);
    const auto& keys = h.record(device)->modeCandidateKeys;
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_TRUE(h.layer().modeVerification().recommend(keys.front().preference));
    const auto second = h.plan(device);
    EXPECT_TRUE(second.prioritized);
    plan = *second.selectedPlan;
  }
  DiscoveredTouchscreen& record() { return *h.record(device); }
};

// Each row alters one fact and asks whether a prior success still counts for p.plan. Changing only
// the candidate's source keeps the same write, so that success still counts.
TEST(ModeScope, ASuccessCountsOnlyForTheSamePlanInTheSameScopeOfAUniqueIdentity) {
  struct Case {
    std::string name;
    std::function<void(PreferredPlan&)> change;
    bool expected;
  };
  const std::vector<Case> cases{
      {"as remembered", [](PreferredPlan&) {}, true},
      {"another plan", [](PreferredPlan& p) { p.plan = otherPlan(p.plan); }, false},
      {"the same write from another source",
       [](PreferredPlan& p) { p.plan.candidate.source = ActivationCandidate::Source::learned; }, true},
      {"firmware updated since (0x0102 remembered as 0x0103)",
       [](PreferredPlan& p) { p.record().priorSuccessfulModeScope->firmware = 0x0103; }, false},
      {"remembered for another attachment",
       [](PreferredPlan& p) { p.record().priorSuccessfulModeScope->attachment = Uuid::random(); }, false},
      {"another USB interface",
       [](PreferredPlan& p) { p.record().priorSuccessfulModeScope->interfaceNumber = 1; }, false},
      {"no preference key", [](PreferredPlan& p) { p.record().modePreferenceKey.reset(); }, false},
      {"the preference key of another failure unit",
       [](PreferredPlan& p) {
         // The failure unit is replaced by a different serial-number instance key, so the key no
         // longer matches this attachment.
         p.record().modePreferenceKey->failureUnit = InstanceKey{InstanceKeyTier::serialNumber, 0x1234, 0x5678, "OTHER"};
       },
       false},
      {"a second controller with the same identity", [](PreferredPlan& p) { p.h.plug(); }, false},
  };
  for (const auto& c : cases) {
    PreferredPlan p;
    c.change(p);
    EXPECT_EQ(Access::hasPriorScopedCandidateSuccess(p.h.layer(), p.record(), p.plan), c.expected) << c.name;
  }
}

// A prior success needs a written attempt whose scope is the current one and whose plan is the
// applied plan.
TEST(ModeScope, TheWrittenPlanSucceededBeforeOnlyWhenItsAttemptBelongsToTheCurrentScope) {
  PreferredPlan p;
  EXPECT_FALSE(Access::hasPriorScopedModeSuccess(p.h.layer(), p.record())) << "nothing written";
  const auto observation = p.h.connect(p.device);
  p.h.claimAndApply(p.device, observation);
  EXPECT_TRUE(Access::hasPriorScopedModeSuccess(p.h.layer(), p.record()));

  // Changing only the attempt's firmware moves the attempt out of the current scope.
  p.record().modeSequenceAttempt->scope.firmware = 0x0103;
  EXPECT_FALSE(Access::hasPriorScopedModeSuccess(p.h.layer(), p.record())) << "attempt of another scope";
  // The firmware is put back first, so the next check fails only because another plan is applied.
  p.record().modeSequenceAttempt->scope.firmware = 0x0102;
  p.record().appliedModePlan = otherPlan(p.plan);
  EXPECT_FALSE(Access::hasPriorScopedModeSuccess(p.h.layer(), p.record())) << "another plan applied";
}

TEST(ModeScope, SelectingTheNextPlansKeysReportsWhatHistorySaysOfIt) {
  PreferredPlan p;
  p.h.connect(p.device);
  auto& record = p.record();
  // The keys are copied before selection, so later checks compare against them as connecting
  // computed them.
  const auto keys = record.modeCandidateKeys.front();

  // Selecting the remembered plan loads its keys, keeps the prior success and reports the plan as
  // prioritized for trial.
  Access::selectModeCandidateKeys(p.h.layer(), record, p.plan);
  EXPECT_EQ(record.modePreferenceKey, keys.preference);
  EXPECT_EQ(record.modeVerificationKey, keys.verification);
  EXPECT_TRUE(record.priorSuccessfulModePlan.has_value());
  EXPECT_FALSE(record.modeAutomaticRetryBlocked);
  EXPECT_EQ(p.h.diagnostic(p.device).modePreference, ModePreferenceEvidence(Status::prioritizedForTrial, record.modePreferenceIdentity));

  // A failure of this plan in this build defers its automatic retry.
  const auto scope = Access::modeSequenceScope(p.h.layer(), record).value();
  ModeSequenceRecord failed;
  // The failure record is for the same plan in the current scope, closed with the original already
  // in place and the journal cleared.
  failed.attempt = {Uuid::random(), scope, Uuid::random(), 0, p.plan};
  failed.outcome = ModeSequenceOutcome::userReportedNoResponse;
  failed.restoration = FeatureModePlan::RestoreOutcome::alreadyOriginal;
  failed.journalCleared = true;
  // Recording the failure against the plan's keys must succeed for the block below to follow from
  // it.
  ASSERT_EQ(p.h.layer().modeVerification().recordFailure(failed, keys, scope), true);
  // Reselecting the same plan now finds the failure and blocks the plan's automatic retry.
  Access::selectModeCandidateKeys(p.h.layer(), record, p.plan);
  EXPECT_TRUE(record.modeAutomaticRetryBlocked);
  EXPECT_EQ(p.h.diagnostic(p.device).modePreference->status, Status::automaticRetryDeferred);

  // A plan without keys: keys and the other plan's success go, the block lifts, nothing reported.
  Access::selectModeCandidateKeys(p.h.layer(), record, otherPlan(p.plan));
  EXPECT_EQ(record.modePreferenceKey, std::nullopt);
  EXPECT_EQ(record.modeVerificationKey, std::nullopt);
  EXPECT_EQ(record.priorSuccessfulModePlan, std::nullopt);
  EXPECT_EQ(record.priorSuccessfulModeScope, std::nullopt);
  EXPECT_FALSE(record.modeAutomaticRetryBlocked);
  EXPECT_EQ(p.h.diagnostic(p.device).modePreference->status, Status::automaticRetryDeferred) << "unchanged";

  // Without a remembered success the plan is merely eligible.
  Access::selectModeCandidateKeys(p.h.layer(), record, p.plan);
  EXPECT_EQ(record.modePreferenceKey, keys.preference);
  EXPECT_TRUE(record.modeAutomaticRetryBlocked);
  EXPECT_EQ(p.h.diagnostic(p.device).modePreference->status, Status::automaticRetryDeferred);
  ASSERT_TRUE(p.h.layer().modeVerification().recommend(keys.preference));  // clears the failure
  // Reselecting after the recommendation is what updates the diagnostic; until then it kept the
  // deferred status.
  Access::selectModeCandidateKeys(p.h.layer(), record, p.plan);
  EXPECT_EQ(p.h.diagnostic(p.device).modePreference->status, Status::eligibleForScope);
}

}  // namespace
}  // namespace orvelo
