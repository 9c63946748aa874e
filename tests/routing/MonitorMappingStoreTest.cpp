// The mapping store over a temporary folder: revisions, tombstones, rollbacks, the file it
// writes, and failing closed on every kind of bad file.
#include "routing/MonitorMappingStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "foundation/Iso8601.h"
#include "foundation/JsonCoding.h"
#include "support/DisplayFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/UnreadableFile.h"

namespace orvelo {
namespace {

using Kind = StoreError::Kind;
using Tier = InstanceKeyTier;
using Validation = MonitorMappingStore::LoadValidationError;
namespace fs = std::filesystem;

// A failed result, as results compare to it.
std::unexpected<StoreError> failure(StoreError error) { return std::unexpected(std::move(error)); }

// The largest revision a key can hold; the store refuses to move past it rather than wrap to 0.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Every key is at the serial-number tier with vendor 0x1234 and product 0x10, so keys differ only
// in component and match the mapping built with the same component.
InstanceKey keyOf(std::string component) { return {Tier::serialNumber, 0x1234, 0x10, std::move(component)}; }

// Builds a mapping that validates for keyOf(component). The display argument picks the identity,
// so mapping("SN1", 2) is a different value for the same key. Provenance is manual because none is
// refused as invalid.
StoredMonitorMapping mapping(const std::string& component = "SN1", unsigned display = 1) {
  return StoredMonitorMapping{keyOf(component),
                              TouchscreenModel(0x1234, 0x10, 4095, 4095, 10),
                              testing::displayIdentity(display),
                              SelectionProvenance::manual,
                              *parseIso8601("2024-05-01T10:20:30Z"),
                              90,
                              std::nullopt};
}

// Reads raw bytes, so tests can check that a file was left byte for byte as it was.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plants a file before a store is opened over the folder.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The JSON text of one entry, from a mapping with edits applied to its JSON.
std::string entryText(const json::Json& key, std::optional<json::Json> mappingJson, const json::Json& revision) {
  // The revision is JSON rather than an integer, so cases can write −1, kMax or a double past 64
  // bits. An empty mappingJson writes a tombstone entry with no mapping member.
  json::Json entry{{"key", key}, {"revision", revision}};
  if (mappingJson) entry["mapping"] = *mappingJson;
  return json::dump(entry);
}

json::Json keyJson(const InstanceKey& key) { return json::Json(key); }
json::Json mappingJson(const StoredMonitorMapping& m = mapping()) { return json::Json(m); }

// Each test gets its own temporary folder. Every call to open builds a fresh store over it, which
// is how these tests stand for a later process reading what an earlier one wrote.
class MonitorMappingStoreTest : public ::testing::Test {
 protected:
  // The writer can be replaced so a test can make writes fail; the default is the store's atomic
  // writer.
  std::shared_ptr<MonitorMappingStore> open(MonitorMappingStore::Writer writer = MonitorMappingStore::atomicWriter()) {
    return MonitorMappingStore::create(folder.path(), std::move(writer));
  }
  fs::path file() const { return folder / "monitor_mappings.json"; }

  testing::TemporaryFolder folder;
};

// Revisions are per key: an unknown key reads as an empty record at revision 0, and each
// successful write returns the next revision. conditionalReplace needs the caller's expected
// revision, and a stale one fails with revisionMismatch(expected, actual), here (0, 1). upsert
// skips the check.
TEST_F(MonitorMappingStoreTest, EveryWriteComparesAndMovesTheRevisionOnByOne) {
  auto store = open();
  EXPECT_EQ(store->lastLoadError(), std::nullopt);
  EXPECT_EQ(store->read(keyOf("SN1")), StoredRecord{});
  EXPECT_FALSE(fs::exists(file()));  // nothing written yet

  EXPECT_EQ(store->conditionalReplace(keyOf("SN1"), 0, mapping()), 1u);
  EXPECT_EQ(store->conditionalReplace(keyOf("SN1"), 0, mapping("SN1", 2)),
            failure(StoreError::revisionMismatch(0, 1)));
  EXPECT_EQ(store->conditionalReplace(keyOf("SN1"), 1, mapping("SN1", 2)), 2u);
  EXPECT_EQ(store->upsert(mapping("SN2")), 1u);
  EXPECT_EQ(store->upsert(mapping("SN2", 3)), 2u);
  EXPECT_EQ(store->read(keyOf("SN1")), (StoredRecord{mapping("SN1", 2), 2}));

  // The file: whole, pretty-printed, keys sorted, dates as text; private to the user.
  const std::string text = readText(file());
  // Entries sit two spaces deep with members four deep, and members are sorted, so key precedes
  // mapping, which precedes revision.
  EXPECT_NE(text.find("\n  {\n    \"key\": {"), std::string::npos) << text;
  EXPECT_LT(text.find("\"key\""), text.find("\"mapping\""));
  EXPECT_LT(text.find("\"mapping\""), text.find("\"revision\""));
  EXPECT_NE(text.find("\"lastConfirmed\": \"2024-05-01T10:20:30Z\""), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The next process reads back what this one wrote.
  auto reopened = open();
  EXPECT_EQ(reopened->lastLoadError(), std::nullopt);
  EXPECT_EQ(reopened->read(keyOf("SN1")), (StoredRecord{mapping("SN1", 2), 2}));
  EXPECT_EQ(reopened->read(keyOf("SN2")), (StoredRecord{mapping("SN2", 3), 2}));
}

// With no folder given, the store lives under XDG_DATA_HOME in com.orvelo.driver. That folder
// already exists with owner-only 0700 permissions before any write.
TEST_F(MonitorMappingStoreTest, TheDefaultFolderIsTheApplicationSupportFolderMadePrivate) {
  testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
  auto store = MonitorMappingStore::create();
  const fs::path expected = folder / "data" / "com.orvelo.driver" / "monitor_mappings.json";
  EXPECT_EQ(store->fileURL(), expected);
  struct stat info {};
  ASSERT_EQ(::stat(expected.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(store->upsert(mapping()), 1u);
  EXPECT_TRUE(fs::exists(expected));
}

// A removal also needs the current revision. Instead of deleting the entry, it keeps the entry
// with no mapping and moves the revision from 2 to 3.
TEST_F(MonitorMappingStoreTest, ARemovalLeavesATombstoneThatKeepsTheRevision) {
  auto store = open();
  ASSERT_EQ(store->upsert(mapping()), 1u);
  ASSERT_EQ(store->upsert(mapping("SN1", 2)), 2u);
  EXPECT_EQ(store->conditionalRemove(keyOf("SN1"), 1), failure(StoreError::revisionMismatch(1, 2)));
  EXPECT_EQ(store->conditionalRemove(keyOf("SN1"), 2), 3u);
  EXPECT_EQ(store->read(keyOf("SN1")), (StoredRecord{std::nullopt, 3}));

  const auto file = json::parse(readText(this->file()));
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->size(), 1u);
  EXPECT_FALSE((*file)[0].contains("mapping"));
  EXPECT_EQ((*file)[0]["revision"], 3);
  EXPECT_EQ((*file)[0]["key"], keyJson(keyOf("SN1")));

  // The tombstone survives a restart, so the key never goes back to revision 0.
  store = open();
  EXPECT_EQ(store->read(keyOf("SN1")), (StoredRecord{std::nullopt, 3}));
  // remove is unconditional and still moves the tombstone's 3 on to 4, so a later conditional
  // replace must name 4.
  EXPECT_EQ(store->remove(keyOf("SN1")), 4u);
  EXPECT_EQ(store->conditionalReplace(keyOf("SN1"), 4, mapping()), 5u);
}

// conditionalRollback undoes a write only if the key is still at the revision that write produced.
// Otherwise it answers false, not an error, and touches neither the file nor the record.
TEST_F(MonitorMappingStoreTest, ARollbackUndoesOnlyWhileNobodyWroteSince) {
  auto store = open();
  ASSERT_EQ(store->upsert(mapping()), 1u);
  ASSERT_EQ(store->upsert(mapping("SN1", 2)), 2u);
  const std::string before = readText(file());

  // Somebody wrote since revision 1: nothing happens.
  EXPECT_EQ(store->conditionalRollback(keyOf("SN1"), 1, mapping()), false);
  EXPECT_EQ(readText(file()), before);
  EXPECT_EQ(store->read(keyOf("SN1")), (StoredRecord{mapping("SN1", 2), 2}));

  // Restoring moves forward, never back to the undone write's revision.
  EXPECT_EQ(store->conditionalRollback(keyOf("SN1"), 2, mapping()), true);
  // Restoring mapping() writes revision 3 rather than going back to 1, so anyone holding revision
  // 2 sees that something changed.
  EXPECT_EQ(store->read(keyOf("SN1")), (StoredRecord{mapping(), 3}));
  EXPECT_EQ(store->conditionalRollback(keyOf("SN1"), 3, std::nullopt), true);
  EXPECT_EQ(store->read(keyOf("SN1")), (StoredRecord{std::nullopt, 4}));
  // Undoing the first write of a key that was never written leaves a tombstone.
  EXPECT_EQ(store->conditionalRollback(keyOf("SN9"), 0, std::nullopt), true);
  EXPECT_EQ(store->read(keyOf("SN9")), (StoredRecord{std::nullopt, 1}));
}

// All refusals come before any write, so the file is never created. Vendor 0, product 0x10000 and
// an empty component at a non-model tier are invalid keys. A model-only key has its own error
// kind. A mapping whose key differs from the one named is a mismatch.
TEST_F(MonitorMappingStoreTest, RefusesKeysAndMappingsThatMayNotBeStored) {
  StoredMonitorMapping invalid = mapping();
  invalid.provenance = SelectionProvenance::none;
  const InstanceKey modelOnly{Tier::modelOnly, 0x1234, 0x10, ""};
  const struct {
    const char* name;
    InstanceKey key;
    std::optional<StoredMonitorMapping> mapping;
    Kind error;
  } cases[] = {
      {"a model-only key", modelOnly, std::nullopt, Kind::modelOnlyKeyRejected},
      {"vendor 0", {Tier::serialNumber, 0, 0x10, "SN1"}, std::nullopt, Kind::invalidKey},
      {"product 0x10000", {Tier::serialNumber, 0x1234, 0x10000, "SN1"}, std::nullopt, Kind::invalidKey},
      {"an empty component", {Tier::locationTransport, 0x1234, 0x10, ""}, std::nullopt, Kind::invalidKey},
      {"an invalid mapping", keyOf("SN1"), invalid, Kind::invalidMapping},
      {"a mapping of another key", keyOf("SN2"), mapping("SN1"), Kind::keyMappingMismatch},
  };
  auto store = open();
  // Cases with a mapping go through conditionalReplace and the rest through conditionalRemove;
  // every case also goes through conditionalRollback.
  for (const auto& c : cases) {
    if (c.mapping) {
      EXPECT_EQ(store->conditionalReplace(c.key, 0, *c.mapping), failure(StoreError::of(c.error))) << c.name;
    } else {
      EXPECT_EQ(store->conditionalRemove(c.key, 0), failure(StoreError::of(c.error))) << c.name;
    }
    EXPECT_EQ(store->conditionalRollback(c.key, 0, c.mapping), failure(StoreError::of(c.error))) << c.name;
  }
  EXPECT_EQ(store->upsert(invalid), failure(StoreError::of(Kind::invalidMapping)));
  EXPECT_EQ(store->remove(modelOnly), failure(StoreError::of(Kind::modelOnlyKeyRejected)));
  EXPECT_FALSE(fs::exists(file()));
}

// The writer receives the encoded bytes and the destination, and its error text comes back
// unchanged as ioFailure. A failed write leaves the record at revision 1, so the retry that names
// 1 still succeeds with 2.
TEST_F(MonitorMappingStoreTest, AFailedWriteChangesNothingAndCanBeRetried) {
  bool failing = false;
  auto store = open([&](std::span<const std::uint8_t> bytes, const fs::path& destination) -> Expected<void, std::string> {
    if (failing) return Unexpected(std::string("No space left on device"));
    return MonitorMappingStore::atomicWriter()(bytes, destination);
  });
  ASSERT_EQ(store->upsert(mapping()), 1u);
  failing = true;
  EXPECT_EQ(store->conditionalReplace(keyOf("SN1"), 1, mapping("SN1", 2)),
            failure(StoreError::ioFailure("No space left on device")));
  EXPECT_EQ(store->conditionalRemove(keyOf("SN1"), 1), failure(StoreError::ioFailure("No space left on device")));
  EXPECT_EQ(store->read(keyOf("SN1")), (StoredRecord{mapping(), 1}));
  failing = false;
  EXPECT_EQ(store->conditionalReplace(keyOf("SN1"), 1, mapping("SN1", 2)), 2u);

  // The default writer reports a folder that is gone.
  auto orphan = MonitorMappingStore::create(folder / "gone");
  fs::remove(folder / "gone");
  // The default writer's message is not fixed, so only the kind and a non-empty description are
  // checked.
  const auto written = orphan->upsert(mapping());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, Kind::ioFailure);
  EXPECT_FALSE(written.error().description.empty());
}

// SN1 is planted one below the maximum and SN2 as a tombstone at it. upsert takes SN1 to exactly
// kMax, written as the full 20-digit decimal that a double could not hold. Every write at kMax
// then fails with revisionExhausted, tombstone or not, and a reopened store still reads kMax.
TEST_F(MonitorMappingStoreTest, RevisionsAreExactToTheLast64BitValueAndNeverWrap) {
  writeText(file(), "[" + entryText(keyJson(keyOf("SN1")), mappingJson(), kMax - 1) + "," +
                        entryText(keyJson(keyOf("SN2")), std::nullopt, kMax) + "]");
  auto store = open();
  ASSERT_EQ(store->lastLoadError(), std::nullopt);
  EXPECT_EQ(store->read(keyOf("SN2")), (StoredRecord{std::nullopt, kMax}));
  EXPECT_EQ(store->upsert(mapping()), kMax);
  EXPECT_NE(readText(file()).find("18446744073709551615"), std::string::npos);

  for (const auto* key : {"SN1", "SN2"}) {
    EXPECT_EQ(store->conditionalReplace(keyOf(key), kMax, mapping(key)), failure(StoreError::of(Kind::revisionExhausted)));
    EXPECT_EQ(store->conditionalRemove(keyOf(key), kMax), failure(StoreError::of(Kind::revisionExhausted)));
    EXPECT_EQ(store->conditionalRollback(keyOf(key), kMax, std::nullopt),
              failure(StoreError::of(Kind::revisionExhausted)));
  }
  EXPECT_EQ(open()->read(keyOf("SN1")), (StoredRecord{mapping(), kMax}));
}

// What a refused file must leave: loadCorrupt everywhere, the file untouched.
void expectFailedClosed(MonitorMappingStore& store, const fs::path& file, const std::string& bytes,
                        const std::string& name) {
  const auto corrupt = failure(StoreError::of(Kind::loadCorrupt));
  EXPECT_EQ(store.read(keyOf("SN1")), corrupt) << name;
  EXPECT_EQ(store.upsert(mapping()), corrupt) << name;
  EXPECT_EQ(store.conditionalReplace(keyOf("SN1"), 0, mapping()), corrupt) << name;
  EXPECT_EQ(store.conditionalRemove(keyOf("SN1"), 0), corrupt) << name;
  EXPECT_EQ(store.remove(keyOf("SN1")), corrupt) << name;
  EXPECT_EQ(store.conditionalRollback(keyOf("SN1"), 0, std::nullopt), corrupt) << name;
  // A model-only key is refused before the load state is looked at.
  StoredMonitorMapping modelOnly = mapping();
  modelOnly.instanceKey = {Tier::modelOnly, 0x1234, 0x10, ""};
  EXPECT_EQ(store.upsert(modelOnly), failure(StoreError::of(Kind::modelOnlyKeyRejected))) << name;
  EXPECT_EQ(readText(file), bytes) << name;
  // The refused file is reported under the path the store was opened on.
  ASSERT_TRUE(store.unreadableFile().has_value()) << name;
  EXPECT_EQ(store.unreadableFile()->path, file) << name;
}

// Entries that parse but break a rule give an EntryValidationFailure with the rule and the
// zero-based entry index. In the duplicate case the tombstone at index 2 repeats index 0's key
// past another key, so a tombstone counts as a use of its key. Revision 0 is refused, while a
// key's first write already gives 1. A model-only key is reported as persisted when its component
// is empty, and as invalid when it has one.
TEST_F(MonitorMappingStoreTest, FailsClosedOnAnEntryThatDoesNotValidate) {
  StoredMonitorMapping other = mapping("SN2");
  json::Json invalid = mappingJson();
  invalid["provenance"] = "none";
  const json::Json good = keyJson(keyOf("SN1"));
  const struct {
    const char* name;
    std::string entries;
    Validation error;
    std::size_t index;
  } cases[] = {
      {"the same key twice",
       entryText(good, mappingJson(), 1) + "," + entryText(keyJson(keyOf("SN0")), std::nullopt, 1) + "," +
           entryText(good, std::nullopt, 2),
       Validation::duplicateKey, 2},
      {"revision 0", entryText(good, mappingJson(), 0), Validation::invalidRevision, 0},
      {"a model-only key", entryText(keyJson({Tier::modelOnly, 0x1234, 0x10, ""}), std::nullopt, 1),
       Validation::modelOnlyPersisted, 0},
      {"a model-only key with a component", entryText(keyJson({Tier::modelOnly, 0x1234, 0x10, "x"}), std::nullopt, 1),
       Validation::invalidKey, 0},
      {"an empty component", entryText(keyJson({Tier::serialNumber, 0x1234, 0x10, ""}), std::nullopt, 1),
       Validation::invalidKey, 0},
      {"vendor 0x10000", entryText(keyJson({Tier::serialNumber, 0x10000, 0x10, "SN1"}), std::nullopt, 1),
       Validation::invalidKey, 0},
      {"a mapping of another key", entryText(good, mappingJson(other), 1), Validation::keyMappingMismatch, 0},
      {"an invalid mapping", entryText(good, invalid, 1), Validation::invalidMapping, 0},
  };
  for (const auto& c : cases) {
    const std::string bytes = "[" + c.entries + "]";
    writeText(file(), bytes);
    auto store = open();
    ASSERT_TRUE(store->lastLoadError().has_value()) << c.name;
    const auto* failure = std::get_if<MonitorMappingStore::EntryValidationFailure>(&*store->lastLoadError());
    ASSERT_NE(failure, nullptr) << c.name;
    EXPECT_EQ(*failure, (MonitorMappingStore::EntryValidationFailure{c.error, c.index})) << c.name;
    expectFailedClosed(*store, file(), bytes, c.name);
  }
}

// Files that do not decode into the expected shape give a JsonError whose path names where
// decoding stopped; the path is empty when the whole document is wrong. The revision-0 entry at
// [0] yields the malformed key at [1], so every entry is decoded before any is validated.
TEST_F(MonitorMappingStoreTest, FailsClosedOnJsonOfAnotherShapeNamingWhere) {
  const struct {
    const char* name;
    std::string bytes;
    const char* path;  // the key path the error names
  } cases[] = {
      {"invalid JSON", "[{\"key\": ", ""},
      {"empty", "", ""},
      {"an object at the top", "{}", ""},
      {"no revision", "[" + json::dump(json::Json{{"key", keyJson(keyOf("SN1"))}}) + "]", "[0].revision"},
      {"a negative revision", "[" + entryText(keyJson(keyOf("SN1")), std::nullopt, -1) + "]", "[0].revision"},
      {"a revision beyond 64 bits", "[" + entryText(keyJson(keyOf("SN1")), std::nullopt, 18446744073709551616.0) + "]",
       "[0].revision"},
      {"a refused entry before a malformed one",
       "[" + entryText(keyJson(keyOf("SN1")), std::nullopt, 0) + ", {\"key\": 1, \"revision\": 1}]", "[1].key"},
      {"a bad date", "[" + entryText(keyJson(keyOf("SN1")), [] {
         json::Json m = mappingJson();
         // A space in place of the T separator makes the date fail to parse, and the error names
         // the date's own path.
         m["lastConfirmed"] = "2024-05-01 10:20:30";
         return m;
       }(), 1) + "]",
       "[0].mapping.lastConfirmed"},
  };
  for (const auto& c : cases) {
    writeText(file(), c.bytes);
    auto store = open();
    ASSERT_TRUE(store->lastLoadError().has_value()) << c.name;
    const auto* error = std::get_if<JsonError>(&*store->lastLoadError());
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->path, c.path) << c.name;
    expectFailedClosed(*store, file(), c.bytes, c.name);
  }

  // Unknown members are ignored, and a null mapping is a tombstone.
  writeText(file(), "[{\"key\": " + json::dump(keyJson(keyOf("SN1"))) + ", \"mapping\": null, \"revision\": 4, \"x\": 1}]");
  EXPECT_EQ(open()->read(keyOf("SN1")), (StoredRecord{std::nullopt, 4}));
}

// Padding with spaces keeps the content valid JSON, so the refusal can only come from the size
// check, one byte over kMaxFileBytes.
TEST_F(MonitorMappingStoreTest, FailsClosedOnAFileThatCannotBeReadWithoutBlocking) {
  // One byte over the cap, otherwise a valid document.
  std::string large = "[" + entryText(keyJson(keyOf("SN1")), mappingJson(), 1) + "]";
  large.resize(MonitorMappingStore::kMaxFileBytes + 1, ' ');
  writeText(file(), large);
  auto store = open();
  ASSERT_TRUE(store->lastLoadError().has_value());
  EXPECT_EQ(std::get<files::FileError>(*store->lastLoadError()).kind, files::FileErrorKind::tooLarge);
  expectFailedClosed(*store, file(), large, "4 MiB + 1");

  // A FIFO without a writer would block a plain open for ever.
  fs::remove(file());
  // The FIFO must be refused from its file type as notRegularFile, and it is left in place
  // afterwards.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  store = open();
  ASSERT_TRUE(store->lastLoadError().has_value());
  EXPECT_EQ(std::get<files::FileError>(*store->lastLoadError()).kind, files::FileErrorKind::notRegularFile);
  EXPECT_EQ(store->read(keyOf("SN1")), failure(StoreError::of(Kind::loadCorrupt)));
  EXPECT_TRUE(fs::is_fifo(file()));
}

// Each outcome of reading the pairings at load, and what is on disk after this run tried to pair
// a touchscreen and to set the file aside: a refused file fails closed either way, but only one
// read and found invalid may be set aside; one that could not be read stays exactly where it is.
TEST_F(MonitorMappingStoreTest, EachReadOutcomeLeavesTheFileAsItMust) {
  // Found is how this run plants the file; state is what fileState must then report.
  enum class Found { missing, unreadable, invalid, valid };
  struct Case {
    const char* name;
    Found found;
    StoredFileState state;
    bool usable;      // reads and writes work this run
    bool setsAside;   // an explicit set-aside moves the file
  };
  const std::string valid = "[" + entryText(keyJson(keyOf("SN1")), mappingJson(), 1) + "]";
  const Case cases[] = {
      {"missing", Found::missing, StoredFileState::missing, true, false},
      {"unreadable", Found::unreadable, StoredFileState::unreadable, false, false},
      {"invalid", Found::invalid, StoredFileState::invalid, false, true},
      {"valid", Found::valid, StoredFileState::loaded, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryFolder root;
    const auto path = root / MonitorMappingStore::kFileName;
    // The invalid file is the valid document without its closing bracket, so it can be read but
    // fails to parse.
    const std::string original = c.found == Found::invalid ? valid.substr(0, valid.size() - 1) : valid;
    if (c.found != Found::missing) writeText(path, original);
    std::optional<testing::UnreadableFile> unreadable;
    if (c.found == Found::unreadable) {
      unreadable.emplace(root.path(), path);
      // UnreadableFile takes away this process's access to the file; when it reports no effect,
      // the unreadable case cannot be set up and the test is skipped.
      if (!unreadable->effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    }
    auto store = MonitorMappingStore::create(root.path());
    EXPECT_EQ(store->fileState(), c.state);
    EXPECT_EQ(store->upsert(mapping("SN2")).has_value(), c.usable);
    EXPECT_EQ(store->read(keyOf("SN1")).has_value(), c.usable);
    const auto aside = store->setAsideUnreadableFile();
    EXPECT_EQ(aside.has_value(), c.setsAside);
    // Access is restored before the disk is checked, so the file can be read back below.
    if (unreadable) unreadable->end();

    // A usable run must have put SN2 on disk at revision 1. A set-aside file must have moved with
    // its bytes intact, leaving nothing at the old path. An unreadable file stays put, and its
    // problem text carries the system's reason but no folder path.
    if (c.usable) {
      EXPECT_EQ(MonitorMappingStore::create(root.path())->read(keyOf("SN2")), (StoredRecord{mapping("SN2"), 1}));
    } else if (c.setsAside) {
      EXPECT_EQ(readText(*aside), original);
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_EQ(readText(path), original) << "left exactly as it was";
      ASSERT_TRUE(store->unreadableFile().has_value());
      EXPECT_EQ(store->unreadableFile()->state, StoredFileState::unreadable);
      EXPECT_NE(store->unreadableFile()->problem.find("Permission denied"), std::string::npos);
      EXPECT_EQ(store->unreadableFile()->problem.find(root.path().string()), std::string::npos) << "names no path";
    }
  }
}

// Setting aside renames the refused file within its folder to the file name plus .unreadable- and
// a UUID, keeping its bytes. The store then drops its load error and acts as a fresh empty store.
// Reads answer revision 0, and the first write gives 1, which a new store reads back.
TEST_F(MonitorMappingStoreTest, SettingARefusedFileAsideKeepsItsBytesAndStartsEmpty) {
  const std::string bytes = "[{\"key\": 1}]";
  writeText(file(), bytes);
  auto store = open();
  ASSERT_TRUE(store->unreadableFile().has_value());
  EXPECT_NE(store->unreadableFile()->problem.find("[0].key"), std::string::npos) << store->unreadableFile()->problem;

  const auto aside = store->setAsideUnreadableFile();
  ASSERT_TRUE(aside.has_value()) << aside.error();
  EXPECT_EQ(aside->parent_path(), folder.path());
  const std::string name = aside->filename().string();
  EXPECT_EQ(name.rfind("monitor_mappings.json.unreadable-", 0), 0u);
  EXPECT_TRUE(Uuid::parse(name.substr(std::string("monitor_mappings.json.unreadable-").size())).has_value());
  EXPECT_EQ(readText(*aside), bytes);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(store->lastLoadError(), std::nullopt);
  EXPECT_EQ(store->unreadableFile(), std::nullopt);
  EXPECT_EQ(store->read(keyOf("SN1")), StoredRecord{});
  EXPECT_EQ(store->upsert(mapping()), 1u);
  EXPECT_EQ(open()->read(keyOf("SN1")), (StoredRecord{mapping(), 1}));

  // A healthy store has nothing to set aside.
  EXPECT_FALSE(store->setAsideUnreadableFile().has_value());
}

// Callers keep what they read while the count stands still: it moves whenever an answer may
// change, from a refused file's error to an empty store as well as with a write.
TEST_F(MonitorMappingStoreTest, TheChangeCountMovesWithEveryChangeOfWhatReadsAnswer) {
  writeText(file(), "[{\"key\": 1}]");
  auto store = open();
  ASSERT_TRUE(store->unreadableFile().has_value());
  const auto refused = store->changeCount();
  ASSERT_TRUE(refused.has_value());
  ASSERT_TRUE(store->setAsideUnreadableFile().has_value());
  const auto empty = store->changeCount();
  EXPECT_NE(empty, refused);
  ASSERT_EQ(store->upsert(mapping()), 1u);
  EXPECT_NE(store->changeCount(), empty);
}

// Pairings the user keeps elsewhere and links into the folder are read and written there; the
// link stays.
TEST_F(MonitorMappingStoreTest, AFileThatIsALinkStaysOneAndItsTargetIsWritten) {
  testing::TemporaryFolder elsewhere;
  const fs::path target = elsewhere / MonitorMappingStore::kFileName;
  writeText(target, "[" + entryText(keyJson(keyOf("SN1")), mappingJson(), 1) + "]");
  fs::create_symlink(target, file());
  auto store = open();
  ASSERT_EQ(store->upsert(mapping("SN2")), 1u);
  EXPECT_TRUE(fs::is_symlink(file()));
  // The target itself, read without the link.
  const auto reopened = MonitorMappingStore::create(elsewhere.path());
  EXPECT_EQ(reopened->read(keyOf("SN1")), (StoredRecord{mapping("SN1"), 1}));
  EXPECT_EQ(reopened->read(keyOf("SN2")), (StoredRecord{mapping("SN2"), 1}));
}

// Setting aside renames the link itself. What lands at the aside path is still a symlink, and the
// target's bytes are untouched.
TEST_F(MonitorMappingStoreTest, SettingALinkAsideMovesTheLinkNotItsTarget) {
  const fs::path target = folder / "elsewhere.json";
  writeText(target, "not json");
  fs::create_symlink(target, file());
  auto store = open();
  ASSERT_TRUE(store->lastLoadError().has_value());
  const auto aside = store->setAsideUnreadableFile();
  ASSERT_TRUE(aside.has_value()) << aside.error();
  EXPECT_TRUE(fs::is_symlink(*aside));
  EXPECT_EQ(readText(target), "not json");
}

// The refused file is deleted before setting aside, so the rename fails. The store must then stay
// refused with loadCorrupt and must not recreate the file.
TEST_F(MonitorMappingStoreTest, AFailedSetAsideStaysClosed) {
  writeText(file(), "[");
  auto store = open();
  fs::remove(file());  // gone behind the store's back: the rename fails
  EXPECT_FALSE(store->setAsideUnreadableFile().has_value());
  EXPECT_EQ(store->read(keyOf("SN1")), failure(StoreError::of(Kind::loadCorrupt)));
  EXPECT_EQ(store->upsert(mapping()), failure(StoreError::of(Kind::loadCorrupt)));
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace orvelo
