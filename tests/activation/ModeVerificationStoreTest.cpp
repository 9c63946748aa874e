/*
 * Tests loading, saving and key derivation of the verification store, and its reconnect proof.
 * Loading accepts only a regular file of at most 65536 bytes that decodes completely. Anything
 * else switches persistence off, sets a load problem and leaves the file as it was. A missing file
 * starts fresh with a salt of its own, which the first save writes. Saves produce compact JSON
 * with sorted keys and leave neighbouring files alone; a failed save changes neither file nor
 * memory. Keys depend on scope, plan and salt. observe persists a verified key only after a real
 * reconnect proves it again, within time limits the cases probe at their edges.
 */
#include "activation/ModeVerificationStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "activation/VerificationStoreFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/UnreadableFile.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using Status = Store::Status;

// Joins count quoted digests of prefix0, prefix1, … with commas, ready to be spliced into a JSON
// array.
std::string digestList(const std::string& prefix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? ",\"" : "\"") + digest(prefix + std::to_string(i)) + "\"";
  return out;
}

// A valid file padded with trailing white space to exactly `size` bytes.
std::string paddedFile(std::size_t size) {
  // resize only appends spaces, which JSON allows after a value, so size must be at least the
  // text's length or the text would be cut.
  std::string text = R"({"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[")" + digest("v") + R"("],"version":1})";
  text.resize(size, ' ');
  return text;
}

// Every operation that writes, tried once with plausible arguments.
void trySaving(Store& store) {
  // recordFailure needs keys, which an unusable store does not give, so it is tried only when
  // there are some.
  if (const auto keys = keysOf(store, {plan()}); !keys.empty()) store.recordFailure(failedAttempt(), keys[0], scope());
  store.recommend(Store::PreferenceKey{digest("a"), std::nullopt});
  store.forgetFramingPreferences(store.framingPreferences(fingerprint(), kFirmware, kInterface));
  const Store::Key key{digest("k")};
  // The presence callback reports every parent as gone.
  store.observe(key, {Uuid::random(), 1, 0}, 1, [](std::uint64_t) { return false; });
  store.markRemoved({Uuid::random(), 1, 0}, 2);
}

TEST(ModeVerificationStore, LoadingAcceptsOnlyWholeValidFilesAndNeverTouchesOthers) {
  const std::string valid = digest("v");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool persists;
  };
  // The size limit of 65536 bytes is inclusive, and each list may hold at most 256 entries. The
  // version must be 1, and verified and salt must be present. Digests are rejected when upper-case
  // or one character short. Failure entries need a known layer and a well-formed digest.
  const Case cases[] = {
      {"no file", std::nullopt, true},
      {"65536 bytes", paddedFile(65536), true},
      {"65537 bytes", paddedFile(65537), false},
      {"empty", "", false},
      {"malformed", R"({"version":1,"salt":)", false},
      {"not an object", "[]", false},
      {"missing verified", R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A"})", false},
      {"missing salt", R"({"version":1,"verified":[]})", false},
      {"version 2", R"({"version":2,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[]})", false},
      {"upper-case digest",
       R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[")" + std::string(64, 'A') + R"("]})",
       false},
      {"63-digit digest",
       R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[")" + valid.substr(1) + R"("]})", false},
      {"256 preferred",
       R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[],"preferred":[)" + digestList("p", 256) + "]}",
       true},
      {"257 preferred",
       R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[],"preferred":[)" + digestList("p", 257) + "]}",
       false},
      {"257 verified",
       R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[)" + digestList("v", 257) + "]}", false},
      {"unknown layer",
       R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[],"failures":[{"digest":")" + valid +
           R"(","layer":"userCancelled"}]})",
       false},
      {"malformed failure digest",
       R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":[],"failures":[{"digest":"00","layer":"submissionFailed"}]})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const auto path = folder / "verified_touch_modes.json";
    // A case without content writes no file at all.
    if (c.content) writeText(path, *c.content);

    Store store(folder.path(), kBuild);
    EXPECT_EQ(store.canPersist(), c.persists);
    EXPECT_EQ(store.loadProblem().has_value(), !c.persists);
    // Tries every write, so the file can be checked afterwards against what each case allows.
    trySaving(store);
    if (c.persists) {
      EXPECT_TRUE(std::filesystem::exists(path)) << "the first save writes the file";
      // A store reloaded from the folder must hold exactly what this store holds.
      EXPECT_EQ(Store(folder.path(), kBuild).file(), store.file()) << "what was saved reads back";
    } else {
      // The bytes must still be the ones the case wrote, so no save touched them.
      EXPECT_EQ(readBytes(path), Bytes(c.content->begin(), c.content->end())) << "an unusable file is never touched";
      // An unusable store gives no keys and reports its history as unavailable.
      EXPECT_TRUE(keysOf(store, {plan()}).empty());
      EXPECT_EQ(store.preferenceAvailability(fingerprint(), kFirmware, kInterface),
                ModePreferenceEvidence::Status::historyUnavailable);
    }
  }
}

// The four outcomes of reading the file, told apart: an unreadable file is left as it is like an
// invalid one (a newer build's file must survive), and the reason for the log and the support
// report says which it was, without the path.
TEST(ModeVerificationStore, EachReadOutcomeLeavesTheFileAsItMust) {
  enum class Found { missing, unreadable, invalid, valid };
  struct Case {
    const char* name;
    Found found;
    StoredFileState state;
    const char* problem;  // in loadProblem(); nothing: persistence stays on
  };
  // A valid file of 200 bytes; its first 40 bytes make the invalid one.
  const std::string valid = paddedFile(200);
  const Case cases[] = {
      {"missing", Found::missing, StoredFileState::missing, nullptr},
      {"unreadable", Found::unreadable, StoredFileState::unreadable, "could not be read (could not open: Permission denied)"},
      {"invalid", Found::invalid, StoredFileState::invalid, "is not valid"},
      {"valid", Found::valid, StoredFileState::loaded, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const auto path = folder / "verified_touch_modes.json";
    const std::string original = c.found == Found::invalid ? valid.substr(0, 40) : valid;
    if (c.found != Found::missing) writeText(path, original);
    std::optional<UnreadableFile> unreadable;
    if (c.found == Found::unreadable) {
      // If denying the file to this process does not take effect, the case is skipped rather than
      // passing without testing anything.
      unreadable.emplace(folder.path(), path);
      if (!unreadable->effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    }
    Store store(folder.path(), kBuild);
    EXPECT_EQ(store.fileState(), c.state);
    trySaving(store);
    // Access is restored before the file is read back for comparison.
    if (unreadable) unreadable->end();

    EXPECT_EQ(store.canPersist(), c.problem == nullptr);
    if (c.problem) {
      ASSERT_TRUE(store.loadProblem());
      EXPECT_NE(store.loadProblem()->find(c.problem), std::string::npos) << *store.loadProblem();
      // The problem text must not contain the folder's path.
      EXPECT_EQ(store.loadProblem()->find(folder.path().string()), std::string::npos) << "names no path";
      EXPECT_EQ(readBytes(path), Bytes(original.begin(), original.end())) << "left exactly as it was";
    } else {
      EXPECT_EQ(Store(folder.path(), kBuild).file(), store.file()) << "saved, and read back";
    }
  }
}

TEST(ModeVerificationStore, AFileThatIsNoRegularFileSwitchesPersistenceOff) {
  TemporaryFolder folder;
  // A directory in place of the file: persistence goes off, the problem names the file, and the
  // directory stays.
  std::filesystem::create_directory(folder / "verified_touch_modes.json");
  Store store(folder.path(), kBuild);
  EXPECT_FALSE(store.canPersist());
  ASSERT_TRUE(store.loadProblem());
  EXPECT_NE(store.loadProblem()->find("verified_touch_modes.json"), std::string::npos);
  EXPECT_FALSE(store.recommend(Store::PreferenceKey{digest("a"), std::nullopt}));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "verified_touch_modes.json"));
}

TEST(ModeVerificationStore, LoadProblemNamesWhatWasWrong) {
  TemporaryFolder folder;
  writeText(folder / "verified_touch_modes.json",
            R"({"version":1,"salt":"3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A","verified":["00"]})");
  const Store store(folder.path(), kBuild);
  ASSERT_TRUE(store.loadProblem());
  // The problem text points at the faulty entry by list name and index.
  EXPECT_NE(store.loadProblem()->find("verified[0]"), std::string::npos) << *store.loadProblem();
}

TEST(ModeVerificationStore, AValidFileAmongCorruptNeighboursLoadsAndKeepsEveryEntryAcrossASave) {
  TemporaryFolder folder;
  // Neighbours left by other stores and by an interrupted save of this one.
  writeText(folder / "known_devices.json", "{\"devices\": [");
  writeText(folder / "known_devices.json.unreadable-0D9E8F7A-6B5C-4D3E-8F1A-2B3C4D5E6F70", "\xff\xfe");
  std::filesystem::create_directory(folder / "mode-write-journal");
  writeText(folder / "mode-write-journal" / "4660.json", "not json");
  writeText(folder / ".verified_touch_modes.json.tmp-Ab12Cd", "{\"version\":1,");
  // Snapshots every regular file under the folder, the journal subfolder included, before the
  // store runs.
  const std::vector<std::pair<std::filesystem::path, Bytes>> neighbours = [&] {
    std::vector<std::pair<std::filesystem::path, Bytes>> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
      if (entry.is_regular_file()) out.emplace_back(entry.path(), readBytes(entry.path()));
    }
    return out;
  }();

  auto stored = storedFile({digest("v1"), digest("v2")}, std::vector<std::string>{digest("p1")});
  stored.failures = std::vector<Store::FailureEntry>{{digest("f1"), Store::FailureLayer::submissionFailed}};
  // The store's own file holds all three lists.
  writeBytes(folder / "verified_touch_modes.json", stored.encode());

  Store store(folder.path(), kBuild);
  ASSERT_TRUE(store.canPersist()) << store.loadProblem().value_or("");
  EXPECT_EQ(store.file(), stored);

  ASSERT_TRUE(store.recommend(Store::PreferenceKey{digest("p2"), std::nullopt}));
  auto expected = stored;
  expected.preferred->push_back(digest("p2"));
  // The save adds p2 at the end of preferred and keeps every verified and failure entry.
  EXPECT_EQ(Store(folder.path(), kBuild).file(), expected);
  // Every neighbour must be byte for byte as it was before the save.
  for (const auto& [path, bytes] : neighbours) EXPECT_EQ(readBytes(path), bytes) << path;
}

TEST(ModeVerificationStore, AFailedSaveChangesNeitherFileNorMemory) {
  TemporaryFolder folder;
  const auto stored = storedFile({digest("v1")}, std::vector<std::string>{digest("p1")});
  const auto path = folder / "verified_touch_modes.json";
  writeBytes(path, stored.encode());
  const auto before = readBytes(path);
  Store store(folder.path(), kBuild);
  ASSERT_TRUE(store.canPersist());
  const auto framing = store.framingPreferences(fingerprint(), kFirmware, kInterface);
  // A successful save before the folder is locked, so the file on disk already differs from the
  // seeded bytes.
  ASSERT_TRUE(store.recommend(framing[0].key));
  const auto keys = keysOf(store, {plan()});
  const auto saved = store.file();
  const auto savedBytes = readBytes(path);

  ::chmod(folder.path().c_str(), 0555);
  {
    UnprivilegedFileAccess unprivileged;
    const auto probe = folder / "probe";
    // Probes whether a file can still be created; if the process can still write there, the test
    // is skipped.
    if (const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600); !unprivileged.effective() || fd >= 0) {
      if (fd >= 0) ::close(fd);
      GTEST_SKIP() << "this process may write into a folder of mode 0555";
    }
    // Every write fails. recordFailure answers false rather than nothing, because it did try to
    // save.
    EXPECT_FALSE(store.recommend(Store::PreferenceKey{digest("p2"), std::nullopt}));
    EXPECT_FALSE(store.forgetFramingPreferences(framing));
    EXPECT_EQ(store.recordFailure(failedAttempt(), keys[0], scope()), false);
  }
  // Memory matches the state before the failed writes, so p2 is not preferred and no failure is
  // recorded.
  EXPECT_EQ(store.file(), saved);
  EXPECT_EQ(readBytes(path), savedBytes);
  // Shows that the earlier recommend reached the disk, so the unchanged bytes are those of that
  // save.
  EXPECT_NE(savedBytes, before);
  EXPECT_TRUE(store.canPersist()) << "a failed save does not switch persistence off";
  EXPECT_EQ(store.preferredKey(std::vector{Store::PreferenceKey{digest("p2"), std::nullopt}, framing[0].key}),
            framing[0].key);
  EXPECT_EQ(store.automaticRetryFailure(keys[0].preference), std::nullopt);
}

TEST(ModeVerificationStore, FreshStoresDrawTheirOwnSaltSoTheirDigestsDiffer) {
  TemporaryFolder first;
  TemporaryFolder second;
  Store a(first.path(), kBuild);
  Store b(second.path(), kBuild);
  EXPECT_NE(a.file().salt, b.file().salt);
  const auto keysA = keysOf(a, {plan()});
  ASSERT_EQ(keysA.size(), 1u);
  // With different salts, the same plan and scope give different digests in the two stores.
  EXPECT_NE(keysA[0].preference.digest, keysOf(b, {plan()})[0].preference.digest);

  // The first save writes the salt the keys were made with, so they stay valid after a relaunch.
  ASSERT_TRUE(a.recommend(keysA[0].preference));
  const Store relaunched(first.path(), kBuild);
  EXPECT_EQ(relaunched.file().salt, a.file().salt);
  // Keys computed after the relaunch equal the earlier ones because they use the saved salt.
  EXPECT_EQ(keysOf(relaunched, {plan()}), keysA);
  EXPECT_EQ(relaunched.preferredKey(std::vector{keysA[0].preference}), keysA[0].preference);
}

TEST(ModeVerificationStore, SavesCompactSortedJsonWithoutEmptyOptionalLists) {
  TemporaryFolder folder;
  writeBytes(folder / "verified_touch_modes.json", storedFile().encode());
  Store store(folder.path(), kBuild);
  const std::string salt = "3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A";
  const auto text = [&] {
    const auto bytes = readBytes(folder / "verified_touch_modes.json");
    return std::string(bytes.begin(), bytes.end());
  };
  // The encoding has no spaces, sorts keys alphabetically and leaves out preferred and failures
  // when they have no entries.
  EXPECT_EQ(text(), R"({"salt":")" + salt + R"(","verified":[],"version":1})");
  ASSERT_TRUE(store.recommend({digest("p"), std::nullopt}));
  // After a save, preferred is added and sorts before salt.
  EXPECT_EQ(text(), R"({"preferred":[")" + digest("p") + R"("],"salt":")" + salt + R"(","verified":[],"version":1})");
}

TEST(ModeVerificationStore, KeysStayStableWithinAScopeAndChangeWithIt) {
  TemporaryFolder folder;
  const Store store(folder.path(), kBuild);
  const auto reference = store.candidateKeys(std::vector{plan()}, fingerprint(), kFirmware, kInterface, std::nullopt,
                                             std::nullopt);
  ASSERT_EQ(reference.size(), 1u);
  const auto& digestOfReference = reference[0].preference.digest;
  EXPECT_TRUE(Store::isDigest(digestOfReference));

  DeviceProfileV2 profile;
  profile.id = "panel";
  profile.name = "Panel";
  profile.matchers = {DeviceProfileV2::Matcher{"1234", "5678"}};
  auto otherModel = fingerprint();
  // Differs from the default fingerprint only in its contact slot count.
  otherModel.model.contactSlotCount = 5;

  struct Case {
    const char* name;
    std::function<std::vector<Store::CandidateKeys>()> keys;
    bool same;
  };
  // Only the candidate's source leaves the digest unchanged; firmware, interface, profile, unit,
  // model and written mode each change it.
  const Case cases[] = {
      {"same plan and scope again",
       [&] { return store.candidateKeys(std::vector{plan()}, fingerprint(), kFirmware, kInterface, std::nullopt, std::nullopt); },
       true},
      {"other candidate source",
       [&] {
         return store.candidateKeys(std::vector{plan(2, ActivationCandidate::Source::learned)}, fingerprint(), kFirmware,
                                    kInterface, std::nullopt, std::nullopt);
       },
       true},
      {"other firmware",
       [&] { return store.candidateKeys(std::vector{plan()}, fingerprint(), kFirmware + 1, kInterface, std::nullopt, std::nullopt); },
       false},
      {"other interface",
       [&] { return store.candidateKeys(std::vector{plan()}, fingerprint(), kFirmware, 0, std::nullopt, std::nullopt); },
       false},
      {"with a profile",
       [&] { return store.candidateKeys(std::vector{plan()}, fingerprint(), kFirmware, kInterface, profile, std::nullopt); },
       false},
      {"other unit", [&] { return keysOf(store, {plan()}, fingerprint(InstanceKeyTier::serialNumber, "SN-0043")); }, false},
      {"other model", [&] { return keysOf(store, {plan()}, otherModel); }, false},
      {"other written mode", [&] { return keysOf(store, {plan(3)}); }, false},
  };
  for (const auto& c : cases) {
    const auto keys = c.keys();
    ASSERT_EQ(keys.size(), 1u) << c.name;
    EXPECT_EQ(keys[0].preference.digest == digestOfReference, c.same) << c.name;
    // The verification key reuses the preference digest.
    EXPECT_EQ(keys[0].verification, Store::Key{keys[0].preference.digest}) << c.name;
  }
}

TEST(ModeVerificationStore, TheIdentityTierDecidesWhichKeysAPlanGets) {
  TemporaryFolder folder;
  const Store store(folder.path(), kBuild);
  const auto serialUnit = identity(InstanceKeyTier::serialNumber, "SN-7");
  auto noHash = fingerprint();
  noHash.model.descriptorHash.reset();
  auto upperHash = fingerprint();
  upperHash.model.descriptorHash = std::string(64, 'A');
  auto otherModelVendor = fingerprint();
  otherModelVendor.model.vendorID = kVendor + 1;

  struct Case {
    const char* name;
    TouchscreenFingerprint print;
    std::optional<InstanceKey> unit;
    bool entries;
    bool verification;
    std::optional<InstanceKey> failureUnit;
  };
  // Device-instance and serial-number scopes get both keys, with no failure unit. A port scope
  // gets only a preference key. Its failure unit is set only when the given unit is identified by
  // serial number and is of the same product. Model-only scopes, and models with a missing or
  // upper-case descriptor hash or another vendor, get no keys.
  const Case cases[] = {
      {"device instance", fingerprint(InstanceKeyTier::physicalDeviceUniqueID, "0x1a2b3c"), serialUnit, true, true, std::nullopt},
      {"serial number", fingerprint(InstanceKeyTier::serialNumber), serialUnit, true, true, std::nullopt},
      {"port with its serial unit", fingerprint(InstanceKeyTier::locationTransport, "0x14100000:USB"), serialUnit, true, false,
       serialUnit},
      {"port with another product's unit", fingerprint(InstanceKeyTier::locationTransport, "0x14100000:USB"),
       identity(InstanceKeyTier::serialNumber, "SN-7", kProduct + 1), true, false, std::nullopt},
      {"port with a unit by unique ID", fingerprint(InstanceKeyTier::locationTransport, "0x14100000:USB"),
       identity(InstanceKeyTier::physicalDeviceUniqueID, "0x1a"), true, false, std::nullopt},
      {"port without a unit", fingerprint(InstanceKeyTier::locationTransport, "0x14100000:USB"), std::nullopt, true, false,
       std::nullopt},
      {"model only", fingerprint(InstanceKeyTier::modelOnly), serialUnit, false, false, std::nullopt},
      {"no descriptor hash", noHash, std::nullopt, false, false, std::nullopt},
      {"upper-case descriptor hash", upperHash, std::nullopt, false, false, std::nullopt},
      {"model of another vendor", otherModelVendor, std::nullopt, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two plans, so the cases can check that each gets its own digest and that keys come back in
    // input order.
    const auto keys = keysOf(store, {plan(2), plan(3)}, c.print, c.unit);
    if (!c.entries) {
      EXPECT_TRUE(keys.empty());
      continue;
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].plan, plan(2));
    EXPECT_EQ(keys[1].plan, plan(3));
    EXPECT_NE(keys[0].preference.digest, keys[1].preference.digest);
    EXPECT_EQ(keys[0].verification.has_value(), c.verification);
    EXPECT_EQ(keys[0].preference.failureUnit, c.failureUnit);
  }

  // Missing firmware, interface or fingerprint gives no keys.
  EXPECT_TRUE(store.candidateKeys(std::vector{plan()}, fingerprint(), std::nullopt, kInterface, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(store.candidateKeys(std::vector{plan()}, fingerprint(), kFirmware, std::nullopt, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(store.candidateKeys(std::vector{plan()}, std::nullopt, kFirmware, kInterface, std::nullopt, std::nullopt).empty());
}

TEST(ModeVerificationStore, APlanWhoseScopeCannotBeEncodedGetsNoKey) {
  TemporaryFolder folder;
  const Store store(folder.path(), kBuild);
  DeviceProfileV2 profile;
  profile.id = "panel";
  profile.name = "Panel \xff";  // a user profile is any file; its text need not be UTF-8
  // Profile text that is not UTF-8 cannot be encoded into the scope, so no key is made.
  EXPECT_TRUE(store.candidateKeys(std::vector{plan()}, fingerprint(), kFirmware, kInterface, profile, std::nullopt).empty());
}

// The reconnect proof. A key is seen on attachment A (USB parent 10), A is removed at t = 100,
// and B (another attachment) is discovered some time later and verified again.
struct ReconnectCase {
  const char* name;
  double gap = 2.0;            // B's discovery after A's removal, seconds
  double sinceFirst = 300.0;   // B's observation after A's, seconds
  std::uint64_t parentB = 20;  // B's USB parent
  // Whether the presence callback reports A's parent as still present.
  bool parentAPresent = false;
  // Whether A is marked removed before B is observed.
  bool removed = true;
  // Whether B reuses A's id.
  bool sameAttachment = false;
  // What observing B must return; notPersisted unless the case says otherwise.
  Status expected = Status::notPersisted;
};

TEST(ModeVerificationStore, PersistsAKeyOnlyWhenItIsProvenAgainAfterARealReconnect) {
  // B's discovery must come at least 2 s after A's removal, and B's observation at most 1800 s
  // after A's. So gaps of 2 and 1800 pass, while 1.5 and 1800.5 fail. B must also hang off another
  // USB parent, and A's parent must be gone. A must have been removed, and B must be another
  // attachment.
  const ReconnectCase cases[] = {
      {.name = "2 s after removal", .expected = Status::persistedAfterReconnect},
      {.name = "1.5 s after removal", .gap = 1.5},
      {.name = "1800 s after the first proof", .sinceFirst = 1800, .expected = Status::persistedAfterReconnect},
      {.name = "1800.5 s after the first proof", .sinceFirst = 1800.5},
      {.name = "same USB parent", .parentB = 10},
      {.name = "earlier parent still present", .parentAPresent = true},
      {.name = "earlier attachment never removed", .removed = false},
      {.name = "same attachment again", .sameAttachment = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    Store store(folder.path(), kBuild);
    const Store::Key key{digest("plan")};
    // A hangs off parent 10 and is discovered at 50.
    const Store::Attachment a{Uuid::random(), 10, 50};
    const double firstSeen = 60;
    const double removedAt = 100;
    // B is discovered gap seconds after the removal at 100, so at 102 with the defaults.
    const Store::Attachment b{c.sameAttachment ? a.id : Uuid::random(), c.parentB, removedAt + c.gap};
    std::vector<std::uint64_t> asked;
    // Records every parent the store asks about and answers with the case's presence flag.
    const auto presence = [&](std::uint64_t parent) {
      asked.push_back(parent);
      return c.parentAPresent;
    };

    ASSERT_EQ(store.observe(key, a, firstSeen, presence), Status::notPersisted);
    if (c.removed) store.markRemoved(a, removedAt);
    // B is observed sinceFirst seconds after A's observation at 60, but never before its own
    // discovery: with the defaults, max(360, 102) = 360.
    EXPECT_EQ(store.observe(key, b, std::max(firstSeen + c.sinceFirst, b.discoveredAt), presence), c.expected);
    const bool persisted = c.expected == Status::persistedAfterReconnect;
    EXPECT_EQ(store.file().verified, persisted ? std::vector{key.digest} : std::vector<std::string>{});
    EXPECT_EQ(Store(folder.path(), kBuild).file().verified, store.file().verified);
    if (persisted) {
      // A persisted proof must have asked about A's parent 10 exactly once and about no other
      // parent.
      EXPECT_EQ(asked, std::vector<std::uint64_t>{10});
    }
  }
}

TEST(ModeVerificationStore, ReconnectTimelineReplacesFailedProofsAndThenReportsAlreadyPersisted) {
  TemporaryFolder folder;
  Store store(folder.path(), kBuild);
  const Store::Key key{digest("plan")};
  const auto gone = [](std::uint64_t) { return false; };
  const Store::Attachment a{Uuid::random(), 10, 0};
  const Store::Attachment b{Uuid::random(), 20, 101.5};  // too soon after A's removal
  const Store::Attachment c{Uuid::random(), 30, 150};
  const Store::Attachment d{Uuid::random(), 20, 302};

  struct Step {
    const char* name;
    std::function<Status()> run;
    Status expected;
  };
  // Wraps markRemoved as a step; it returns notPersisted only so that the step fits the table.
  const auto removal = [&](const Store::Attachment& attachment, double time) {
    return [&store, attachment, time] {
      store.markRemoved(attachment, time);
      return Status::notPersisted;
    };
  };
  // C is observed at 205 and removed at 300. D is discovered at 302, 2 s after that removal, on
  // parent 20 rather than C's 30. D is observed at 310, 105 s after C's observation, which is
  // within 1800 s, so the key persists.
  const Step steps[] = {
      {"A verified", [&] { return store.observe(key, a, 10, gone); }, Status::notPersisted},
      {"A removed", removal(a, 100), Status::notPersisted},
      {"B verified 1.5 s after A's removal: B replaces A", [&] { return store.observe(key, b, 110, gone); },
       Status::notPersisted},
      {"C verified while B is still attached: C replaces B", [&] { return store.observe(key, c, 205, gone); },
       Status::notPersisted},
      {"C removed", removal(c, 300), Status::notPersisted},
      // Inconsistent times change nothing: C's observation stays the one to prove against.
      {"not finite", [&] { return store.observe(key, d, std::nan(""), gone); }, Status::notPersisted},
      {"before D's discovery", [&] { return store.observe(key, d, 301, gone); }, Status::notPersisted},
      {"negative discovery", [&] { return store.observe(key, {d.id, 20, -1}, 310, gone); }, Status::notPersisted},
      {"D verified 2 s after C's removal", [&] { return store.observe(key, d, 310, gone); },
       Status::persistedAfterReconnect},
      {"verified once more", [&] { return store.observe(key, c, 400, gone); }, Status::alreadyPersisted},
  };
  for (const auto& step : steps) EXPECT_EQ(step.run(), step.expected) << step.name;
  // The digest appears once even after the extra observation reported alreadyPersisted.
  EXPECT_EQ(store.file().verified, std::vector{key.digest});
}

TEST(ModeVerificationStore, PendingProofsAndVerifiedListsAreBounded) {
  TemporaryFolder folder;
  std::vector<std::string> verified;
  for (int i = 0; i < 256; ++i) verified.push_back(digest("old" + std::to_string(i)));
  // The verified list starts full, at 256 entries.
  writeBytes(folder / "verified_touch_modes.json", storedFile(verified).encode());
  Store store(folder.path(), kBuild);
  ASSERT_TRUE(store.canPersist());

  const auto gone = [](std::uint64_t) { return false; };
  const Store::Attachment a{Uuid::random(), 10, 0};
  const auto keyNumber = [](int i) { return Store::Key{digest("key" + std::to_string(i))}; };
  // 257 distinct keys are observed on A at times 1 to 257, one more than the pending proofs kept.
  for (int i = 0; i < 257; ++i) ASSERT_EQ(store.observe(keyNumber(i), a, 1 + i, gone), Status::notPersisted);
  store.markRemoved(a, 1000);
  const Store::Attachment b{Uuid::random(), 20, 1002};

  // The 257th observation pushed out the earliest one; the second is still pending.
  EXPECT_EQ(store.observe(keyNumber(1), b, 1003, gone), Status::persistedAfterReconnect);
  // key0 was dropped, so B's observation of it starts a new proof instead of persisting.
  EXPECT_EQ(store.observe(keyNumber(0), b, 1004, gone), Status::notPersisted);

  // 256 digests were verified before: the oldest fell off.
  ASSERT_EQ(store.file().verified.size(), 256u);
  EXPECT_EQ(store.file().verified.front(), digest("old1"));
  // The newly verified digest joins at the end.
  EXPECT_EQ(store.file().verified.back(), keyNumber(1).digest);
}

TEST(ModeVerificationStore, DiscardedProofsStartOver) {
  TemporaryFolder folder;
  Store store(folder.path(), kBuild);
  const auto gone = [](std::uint64_t) { return false; };
  const Store::Key key{digest("plan")};
  const Store::Attachment a{Uuid::random(), 10, 0};
  const Store::Attachment b{Uuid::random(), 20, 1000};

  ASSERT_EQ(store.observe(key, a, 10, gone), Status::notPersisted);
  store.markRemoved(a, 20);
  // Forgets A's observation, so B, a valid reconnect otherwise, has nothing to prove against.
  store.discardPending();
  EXPECT_EQ(store.observe(key, b, 1001, gone), Status::notPersisted);
  EXPECT_TRUE(store.file().verified.empty());
}

}  // namespace
}  // namespace orvelo
