/*
 * Tests how the verification store records failed mode attempts and how those records steer the
 * automatic choice. In the cases, a failure is recorded only when the attempt matches the current
 * scope and plan, ended as a no-response or submission failure, was restored and had its journal
 * cleared. Recording saves the file at once and keeps one entry per key, placed at the end of a
 * list capped at 256. A record counts only under the attempt context that made it. A recorded key
 * is left out of preferredAutomaticKey but still returned by preferredKey, and recommending the
 * key clears its record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "activation/ModeVerificationStore.h"
#include "activation/VerificationStoreFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using Layer = Store::FailureLayer;
using Outcome = ModeSequenceOutcome;
using Restore = FeatureModePlan::RestoreOutcome;

// Each case alters one fact of the fixture's failed attempt and says which layer, if any, must
// then be recorded.
TEST(ModeVerificationFailures, OnlyARestoredAndClearedFailureOfThisAttemptIsRecorded) {
  struct Case {
    const char* name;
    std::function<void(ModeSequenceRecord&)> change;
    std::optional<Layer> recorded;
  };
  // Already original counts as restored. A plan from another candidate source still matches,
  // because the source does not change the key. An unconfirmed or refused restore, a journal not
  // cleared or unknown, another outcome, or another scope or plan records nothing.
  const Case cases[] = {
      {"no response, restored", [](ModeSequenceRecord&) {}, Layer::userReportedNoResponse},
      {"already original", [](ModeSequenceRecord& r) { r.restoration = Restore::alreadyOriginal; }, Layer::userReportedNoResponse},
      {"submission failed", [](ModeSequenceRecord& r) { r.outcome = Outcome::submissionFailed; }, Layer::submissionFailed},
      {"plan tried from another source",
       [](ModeSequenceRecord& r) { r.attempt.plan = plan(2, ActivationCandidate::Source::genericPattern); },
       Layer::userReportedNoResponse},
      {"restore unconfirmed", [](ModeSequenceRecord& r) { r.restoration = Restore::unconfirmed; }, std::nullopt},
      {"report unsafe to restore", [](ModeSequenceRecord& r) { r.restoration = Restore::unsafeCurrentReport; }, std::nullopt},
      {"no restore", [](ModeSequenceRecord& r) { r.restoration.reset(); }, std::nullopt},
      {"journal not cleared", [](ModeSequenceRecord& r) { r.journalCleared = false; }, std::nullopt},
      {"journal state unknown", [](ModeSequenceRecord& r) { r.journalCleared.reset(); }, std::nullopt},
      {"verified", [](ModeSequenceRecord& r) { r.outcome = Outcome::verifiedForSession; }, std::nullopt},
      {"unattributed multi-touch", [](ModeSequenceRecord& r) { r.outcome = Outcome::multiTouchObservedUnattributed; }, std::nullopt},
      {"inconclusive", [](ModeSequenceRecord& r) { r.outcome = Outcome::inconclusive; }, std::nullopt},
      {"no outcome", [](ModeSequenceRecord& r) { r.outcome.reset(); }, std::nullopt},
      {"another attachment", [](ModeSequenceRecord& r) { r.attempt.scope.attachment = Uuid::random(); }, std::nullopt},
      {"another descriptor", [](ModeSequenceRecord& r) { r.attempt.scope.descriptorHash = digest("other"); }, std::nullopt},
      {"interface unknown then", [](ModeSequenceRecord& r) { r.attempt.scope.interfaceNumber.reset(); }, std::nullopt},
      {"other firmware then", [](ModeSequenceRecord& r) { r.attempt.scope.firmware = kFirmware + 1; }, std::nullopt},
      {"another plan", [](ModeSequenceRecord& r) { r.attempt.plan = plan(3); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    Store store(folder.path(), kBuild);
    const auto keys = keysOf(store, {plan()});
    auto record = failedAttempt();
    c.change(record);

    // recordFailure answers true when it saved, false when a save failed, and nothing when it
    // declined to record.
    const auto result = store.recordFailure(record, keys[0], scope());
    EXPECT_EQ(result, c.recorded ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(store.automaticRetryFailure(keys[0].preference), c.recorded);
    // A fresh Store on the same folder reads the file back, so the record must have reached the
    // disk, not just memory.
    EXPECT_EQ(Store(folder.path(), kBuild).automaticRetryFailure(keys[0].preference), c.recorded) << "after a relaunch";
    // A declined record must not create the file at all.
    EXPECT_EQ(std::filesystem::exists(folder / "verified_touch_modes.json"), c.recorded.has_value());
  }
}

TEST(ModeVerificationFailures, RecordingAgainKeepsOneEntryAtTheEndWithTheLaterLayer) {
  TemporaryFolder folder;
  Store store(folder.path(), kBuild);
  const auto keys = keysOf(store, {plan(2), plan(3)});
  ASSERT_EQ(store.recordFailure(failedAttempt(plan(2)), keys[0], scope()), true);
  ASSERT_EQ(store.recordFailure(failedAttempt(plan(3)), keys[1], scope()), true);
  auto again = failedAttempt(plan(2));
  again.outcome = Outcome::submissionFailed;
  // Recording plan(2) again, now as a submission failure, must replace its entry rather than add a
  // second one.
  ASSERT_EQ(store.recordFailure(again, keys[0], scope()), true);

  const auto& failures = *store.file().failures;
  ASSERT_EQ(failures.size(), 2u);
  // The replaced entry moved behind plan(3)'s entry and carries the later layer.
  EXPECT_EQ(failures[1].layer, Layer::submissionFailed);
  EXPECT_EQ(store.automaticRetryFailure(keys[0].preference), Layer::submissionFailed);
  EXPECT_EQ(store.automaticRetryFailure(keys[1].preference), Layer::userReportedNoResponse);
}

TEST(ModeVerificationFailures, TheListKeepsTheNewest256Records) {
  TemporaryFolder folder;
  auto stored = storedFile();
  stored.failures.emplace();
  // Fills the failure list to its cap of 256 before the store loads the file.
  for (int i = 0; i < 256; ++i) stored.failures->push_back({digest("old" + std::to_string(i)), Layer::submissionFailed});
  writeBytes(folder / "verified_touch_modes.json", stored.encode());
  Store store(folder.path(), kBuild);
  const auto keys = keysOf(store, {plan()});
  // One more record takes the list one past the cap.
  ASSERT_EQ(store.recordFailure(failedAttempt(), keys[0], scope()), true);

  const auto failures = *Store(folder.path(), kBuild).file().failures;
  ASSERT_EQ(failures.size(), 256u);
  // The oldest entry, old0, was dropped, so old1 is now first and the new record is last.
  EXPECT_EQ(failures.front().digest, digest("old1"));
  EXPECT_EQ(failures.back().layer, Layer::userReportedNoResponse);
}

TEST(ModeVerificationFailures, RecordsHoldOnlyWithinTheBuildThatMadeThem) {
  TemporaryFolder folder;
  {
    Store store(folder.path(), kBuild);
    const auto keys = keysOf(store, {plan()});
    ASSERT_EQ(store.recordFailure(failedAttempt(), keys[0], scope()), true);
  }
  struct Case {
    const char* name;
    std::optional<Store::AttemptContext> context;
    bool blocked;
  };
  // Changing any one of version, build number or parser revision, or having no context, hides the
  // record; only an equal context after a relaunch still blocks.
  const Case cases[] = {
      {"same build after a relaunch", kBuild, true},
      {"new build number", Store::AttemptContext{"2.4.0", "312", 1}, false},
      {"new version", Store::AttemptContext{"2.4.1", "311", 1}, false},
      {"new parser revision", Store::AttemptContext{"2.4.0", "311", 2}, false},
      {"no context", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each case opens a new store on the same file, so the record itself persists and only its
    // visibility depends on the context.
    const Store store(folder.path(), c.context);
    const auto keys = keysOf(store, {plan()});
    EXPECT_EQ(store.automaticRetryFailure(keys[0].preference).has_value(), c.blocked) << c.name;
  }
}

TEST(ModeVerificationFailures, AnInvalidAttemptContextRecordsNothingAndBlocksNothing) {
  const std::string accent = "\xc3\xa9";  // one character, two UTF-8 bytes
  struct Case {
    const char* name;
    Store::AttemptContext context;
    bool valid;
  };
  // Version and build are limited to 128 bytes, counted in bytes rather than characters. So 126
  // digits plus the two-byte accent make 128 bytes and pass, while 127 digits plus the accent make
  // 129 and fail. An empty version or build is invalid, and so is parser revision 0.
  const Case cases[] = {
      {"ordinary", kBuild, true},
      {"128-byte version", {std::string(126, '1') + accent, "311", 1}, true},
      {"129-byte version", {std::string(127, '1') + accent, "311", 1}, false},
      {"129-byte build", {"2.4.0", std::string(129, '9'), 1}, false},
      {"empty version", {"", "311", 1}, false},
      {"empty build", {"2.4.0", "", 1}, false},
      {"parser revision 0", {"2.4.0", "311", 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.context.isValid(), c.valid);
    TemporaryFolder folder;
    Store store(folder.path(), c.context);
    const auto keys = keysOf(store, {plan()});
    const auto result = store.recordFailure(failedAttempt(), keys[0], scope());
    // An invalid context makes recordFailure decline with nothing rather than false, and
    // automaticRetryFailure then has nothing to report.
    EXPECT_EQ(result, c.valid ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(store.automaticRetryFailure(keys[0].preference).has_value(), c.valid);
  }
}

TEST(ModeVerificationFailures, TheAttemptContextComesFromTheApplicationsVersionAndBuild) {
  using Info = AppInfo::Values;
  // The context is built from the bundle's short version string and bundle version; for 2.4.0 and
  // 311 it equals kBuild.
  EXPECT_EQ(Store::AttemptContext::current(AppInfo(Info{{"CFBundleShortVersionString", "2.4.0"}, {"CFBundleVersion", "311"}})),
            kBuild);
  // Without either of the two values there is no context.
  EXPECT_EQ(Store::AttemptContext::current(AppInfo(Info{{"CFBundleShortVersionString", "2.4.0"}})), std::nullopt);
  EXPECT_EQ(Store::AttemptContext::current(AppInfo(Info{{"CFBundleVersion", "311"}})), std::nullopt);
}

TEST(ModeVerificationFailures, ControllersBehindOnePortFailSeparately) {
  TemporaryFolder folder;
  Store store(folder.path(), kBuild);
  const auto port = fingerprint(InstanceKeyTier::locationTransport, "0x14100000:USB");
  // Two units behind the same port, told apart only by serial number.
  const auto first = keysOf(store, {plan()}, port, identity(InstanceKeyTier::serialNumber, "SN-1"))[0];
  const auto second = keysOf(store, {plan()}, port, identity(InstanceKeyTier::serialNumber, "SN-2"))[0];
  // At port scope both units share one preference digest, so the failed unit can be told apart
  // only by the rest of the key.
  ASSERT_EQ(first.preference.digest, second.preference.digest) << "one preference per port";

  ASSERT_EQ(store.recordFailure(failedAttempt(), first, scope()), true);
  EXPECT_EQ(store.automaticRetryFailure(first.preference), Layer::userReportedNoResponse);
  EXPECT_EQ(store.automaticRetryFailure(second.preference), std::nullopt);
  // With first's only candidate blocked, there is no automatic choice.
  EXPECT_EQ(store.preferredAutomaticKey(std::vector{first.preference}), std::nullopt);

  // A recommendation is shared by the port; the automatic choice still leaves out the failed unit.
  ASSERT_TRUE(store.recommend(second.preference));
  // preferredKey ignores failure records, so the recommendation made for second's key applies to
  // first as well.
  EXPECT_EQ(store.preferredKey(std::vector{first.preference}), first.preference);
  EXPECT_EQ(store.preferredAutomaticKey(std::vector{first.preference}), std::nullopt);
  EXPECT_EQ(store.preferredAutomaticKey(std::vector{second.preference}), second.preference);
}

TEST(ModeVerificationFailures, AProvenRecommendationClearsTheRecordAndTheAutomaticChoiceOffersItAgain) {
  TemporaryFolder folder;
  Store store(folder.path(), kBuild);
  const auto keys = keysOf(store, {plan(2), plan(3)});
  const std::vector candidates{keys[0].preference, keys[1].preference};
  // keys[1] is recommended and then fails, so it stays the preferred key but is left out of the
  // automatic choice. keys[0] is not offered automatically either, as it was neither verified nor
  // recommended.
  ASSERT_TRUE(store.recommend(keys[1].preference));
  ASSERT_EQ(store.recordFailure(failedAttempt(plan(3)), keys[1], scope()), true);
  EXPECT_EQ(store.preferredKey(candidates), keys[1].preference);
  EXPECT_EQ(store.preferredAutomaticKey(candidates), std::nullopt) << "the other plan was never preferred";

  // Every candidate blocked: no automatic choice even though one is recommended.
  ASSERT_EQ(store.recordFailure(failedAttempt(plan(2)), keys[0], scope()), true);
  // Recommending keys[0] clears its record and the next recordFailure writes it again. keys[0] is
  // left as the latest recommendation, yet both candidates are blocked.
  ASSERT_TRUE(store.recommend(keys[0].preference));
  ASSERT_EQ(store.recordFailure(failedAttempt(plan(2)), keys[0], scope()), true);
  EXPECT_EQ(store.preferredKey(candidates), keys[0].preference);
  EXPECT_EQ(store.preferredAutomaticKey(candidates), std::nullopt);

  // Proven again and recommended: the record goes, the list stays, and it is offered again.
  ASSERT_TRUE(store.recommend(keys[1].preference));
  // Recommending keys[1] again removed only its own record; keys[0]'s record stays.
  EXPECT_EQ(store.automaticRetryFailure(keys[1].preference), std::nullopt);
  EXPECT_EQ(store.automaticRetryFailure(keys[0].preference), Layer::userReportedNoResponse);
  EXPECT_EQ(store.preferredAutomaticKey(candidates), keys[1].preference);
  ASSERT_TRUE(store.recommend(keys[0].preference));
  // Clearing the last record through recommend leaves the failures list in the saved file, present
  // and empty.
  const auto reloaded = Store(folder.path(), kBuild).file();
  ASSERT_TRUE(reloaded.failures);
  EXPECT_TRUE(reloaded.failures->empty()) << "an emptied list is kept as an empty list";
}

}  // namespace
}  // namespace orvelo
