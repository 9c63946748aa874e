/*
 * Tests KeyValueStore, a store of property-list values under string keys with typed readers, kept
 * in memory or backed by a binary plist file. A file-backed store applies each change in memory at
 * once and puts the write on a serial queue that these tests run by hand; flush writes at once.
 * Before writing, the store merges what another writer left in the file. A file it cannot decode
 * is moved aside under a stamped name, and a file it cannot read stops it from persisting for the
 * rest of the run. The tests also check load reports, how often failures are logged, and file and
 * folder permissions.
 */
#include "foundation/KeyValueStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <limits>

#include "foundation/Logger.h"
#include "foundation/SerialQueue.h"
#include "support/PlistPrinting.h"
#include "support/TemporaryFolder.h"
#include "support/UnreadableFile.h"

namespace orvelo {

// These let gtest print the enums by name when an expectation fails.
void PrintTo(KeyValueStore::LoadState state, std::ostream* out) { *out << toString(state); }
void PrintTo(KeyValueStoreError::Kind kind, std::ostream* out) { *out << toString(kind); }

namespace {

using orvelo::testing::TemporaryFolder;
using namespace std::chrono_literals;

// Integer reads clamp to this value when a real or a numeric string is above the int64 range, such
// as 1e20.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();

// Writes the bytes exactly as given, replacing any existing content; the tests use it to act as
// another writer.
void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

// Marks the test failed and returns an empty value when the file does not decode as a property
// list.
PlistValue decodeFile(const std::filesystem::path& path) {
  const std::string bytes = readBytes(path);
  auto decoded = decodePropertyList(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(decoded) << path;
  return decoded ? *decoded : PlistValue();
}

TEST(KeyValueStore, TypedReadsConvertAsTheUserDefaultsDo) {
  struct Case {
    const char* name;
    std::optional<PlistValue> stored;  // nothing: the key is absent
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
  };
  const PlistDate date{std::chrono::system_clock::time_point(1'700'000'000s)};
  // Each case gives a stored value and what each typed reader must return for it. Reals read as
  // integers toward zero (-2.7 gives -2), and read as true when nonzero (0.087 is true). Strings
  // read as integers from their leading number: "  -7 apples" gives -7, "1e3" gives 1 as an
  // integer but 1000 as a double, and a string above the range clamps to kMaxInt. A string reads
  // as true when it is YES, yes or true, or when its integer is nonzero, so "0.5" is false. Data,
  // dates, arrays and dictionaries read as false, zero and no string.
  const Case cases[] = {
      {"absent", std::nullopt, false, 0, 0.0, std::nullopt},
      {"true", true, true, 1, 1.0, "1"},
      {"false", false, false, 0, 0.0, "0"},
      {"integer 12", 12, true, 12, 12.0, "12"},
      {"integer 0", 0, false, 0, 0.0, "0"},
      {"integer -3", -3, true, -3, -3.0, "-3"},
      {"real 1.5", 1.5, true, 1, 1.5, "1.5"},
      {"real -2.7", -2.7, true, -2, -2.7, "-2.7"},
      {"real 0", 0.0, false, 0, 0.0, "0"},
      {"real 0.087", 0.087, true, 0, 0.087, "0.087"},
      {"real 1/3", 1.0 / 3.0, true, 0, 1.0 / 3.0, "0.3333333333333333"},
      {"real 1e20", 1e20, true, kMaxInt, 1e20, "1e+20"},
      {"string 12", "12", true, 12, 12.0, "12"},
      {"string 1.5", "1.5", true, 1, 1.5, "1.5"},
      {"string with spaces and sign", "  -7 apples", true, -7, -7.0, "  -7 apples"},
      {"string 1e3", "1e3", true, 1, 1000.0, "1e3"},
      {"string 0.5", "0.5", false, 0, 0.5, "0.5"},
      {"string 007", "007", true, 7, 7.0, "007"},
      {"string 0", "0", false, 0, 0.0, "0"},
      {"string YES", "YES", true, 0, 0.0, "YES"},
      {"string yes", "yes", true, 0, 0.0, "yes"},
      {"string true", "true", true, 0, 0.0, "true"},
      {"string NO", "NO", false, 0, 0.0, "NO"},
      {"string false", "false", false, 0, 0.0, "false"},
      {"string abc", "abc", false, 0, 0.0, "abc"},
      {"empty string", "", false, 0, 0.0, ""},
      {"string overflowing", "99999999999999999999", true, kMaxInt, 1e20, "99999999999999999999"},
      {"data", PlistData{1, 2}, false, 0, 0.0, std::nullopt},
      {"date", date, false, 0, 0.0, std::nullopt},
      {"array", PlistArray{1}, false, 0, 0.0, std::nullopt},
      {"dictionary", PlistDictionary{{"a", 1}}, false, 0, 0.0, std::nullopt},
  };
  // A fresh store for each case, so no value carries over from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyValueStore store = KeyValueStore::inMemory();
    if (c.stored) {
      ASSERT_TRUE(store.set("key", *c.stored));
    }
    EXPECT_EQ(store.contains("key"), c.stored.has_value());
    EXPECT_EQ(store.boolForKey("key"), c.asBool);
    EXPECT_EQ(store.integerForKey("key"), c.asInteger);
    EXPECT_DOUBLE_EQ(store.doubleForKey("key"), c.asDouble);
    EXPECT_EQ(store.stringForKey("key"), c.asString);
  }
}

TEST(KeyValueStore, NonFiniteRealsConvertWithoutUndefinedBehaviour) {
  // NaN gives 0 and -inf gives the int64 minimum; inf is written as "inf", and "1e999" overflows
  // to infinity.
  EXPECT_EQ(KeyValueStore::integerValue(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(KeyValueStore::integerValue(-std::numeric_limits<double>::infinity()),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(KeyValueStore::stringValue(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_TRUE(std::isinf(KeyValueStore::doubleValue("1e999")));
}

TEST(KeyValueStore, ContainerAndDataReadsTakeOnlyTheirOwnKind) {
  KeyValueStore store = KeyValueStore::inMemory();
  const PlistArray corner{0.0, 32767.0, 12.5, 40.0};
  const PlistDictionary record{{"version", 1}};
  ASSERT_TRUE(store.set("corner", corner));
  ASSERT_TRUE(store.set("record", record));
  ASSERT_TRUE(store.set("blob", PlistData{0xDE, 0xAD}));
  ASSERT_TRUE(store.set("text", "not data"));

  EXPECT_EQ(store.arrayForKey("corner"), corner);
  EXPECT_EQ(store.dictionaryForKey("record"), record);
  EXPECT_EQ(store.dataForKey("blob"), (PlistData{0xDE, 0xAD}));
  // Each container reader returns a value only for its own kind; a string is never returned as
  // data, and an absent key gives nothing.
  for (const char* key : {"corner", "record", "blob", "text", "absent"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.arrayForKey(key).has_value(), std::string_view(key) == "corner");
    EXPECT_EQ(store.dictionaryForKey(key).has_value(), std::string_view(key) == "record");
    EXPECT_EQ(store.dataForKey(key).has_value(), std::string_view(key) == "blob");
  }
  EXPECT_EQ(store.object("blob"), PlistValue(PlistData{0xDE, 0xAD}));
  EXPECT_FALSE(store.object("absent"));
}

TEST(KeyValueStore, SecondHandleSeesWritesAndRemovals) {
  KeyValueStore store = KeyValueStore::inMemory();
  // A copy shares its backing with the original, while a second inMemory() store does not.
  KeyValueStore anotherWriter = store;
  ASSERT_TRUE(store.sharesBackingWith(anotherWriter));
  EXPECT_FALSE(store.sharesBackingWith(KeyValueStore::inMemory()));

  ASSERT_TRUE(store.set("enableTap", true));
  EXPECT_TRUE(anotherWriter.boolForKey("enableTap"));
  // Storing 0 over true keeps the key present but makes it read as false.
  ASSERT_TRUE(anotherWriter.set("enableTap", 0));
  EXPECT_FALSE(store.boolForKey("enableTap"));
  EXPECT_TRUE(store.contains("enableTap"));

  ASSERT_TRUE(anotherWriter.remove("enableTap"));
  EXPECT_FALSE(store.contains("enableTap"));
  // Removing a key that was never stored still succeeds.
  EXPECT_TRUE(store.remove("never stored"));
  EXPECT_EQ(store.loadReport().state, KeyValueStore::LoadState::inMemory);
}

TEST(KeyValueStore, RefusesValuesThatCouldNotBeEncodedAndKeepsTheOldOne) {
  CaptureLogSink logs;
  KeyValueStore store = KeyValueStore::inMemory();
  ASSERT_TRUE(store.set("name", "good"));
  // The value "\xff\xfe" is not valid UTF-8, so it is refused with invalidValue and the old value
  // stays. A key made of a lone lead byte is refused as well, and the refusal is logged under the
  // KeyValueStore category.
  auto refused = store.set("name", "\xff\xfe");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, KeyValueStoreError::Kind::invalidValue);
  EXPECT_EQ(store.stringForKey("name"), "good");
  EXPECT_FALSE(store.set("\xc3", 1));
  EXPECT_TRUE(logs.contains("Refused to store", "KeyValueStore"));
}

// The file backend with its writes held on a queue the test runs.
KeyValueStore openHeld(const std::filesystem::path& path, const std::shared_ptr<ManualSerialQueue>& writer) {
  // openHeld passes the system clock and a ManualSerialQueue, so no write happens until the test
  // runs the queue.
  return KeyValueStore::openFile(path, *SystemClock::shared(), writer);
}

// Encodes a dictionary as a binary plist, giving empty bytes and a failed test if encoding fails.
std::vector<std::uint8_t> plistBytes(const PlistDictionary& values) {
  auto encoded = encodePropertyList(PlistValue(values), PlistFormat::binary);
  EXPECT_TRUE(encoded);
  return encoded ? *encoded : std::vector<std::uint8_t>{};
}

TEST(KeyValueStore, FileBackendWritesBehindAtomicallyAndPrivately) {
  TemporaryFolder folder;
  const auto path = folder / "config" / "com.orvelo.driver" / "defaults.plist";
  auto writer = std::make_shared<ManualSerialQueue>();
  {
    // With no file at the path yet, the report is noFile.
    KeyValueStore store = openHeld(path, writer);
    EXPECT_EQ(store.loadReport().state, KeyValueStore::LoadState::noFile);

    ASSERT_TRUE(store.set("fourSwipeThreshold", 25.0));
    ASSERT_TRUE(store.set("threeFingerMode", "swipe"));
    ASSERT_TRUE(store.set("calTL", PlistArray{}));
    // Visible at once, written later, and the three changes share one write.
    EXPECT_DOUBLE_EQ(store.doubleForKey("fourSwipeThreshold"), 25.0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(writer->pendingCount(), 1u);
    writer->runAll();
    EXPECT_EQ(decodeFile(path), PlistValue(store.dictionaryRepresentation()));
    // A binary plist starts with the bplist00 magic.
    EXPECT_EQ(readBytes(path).substr(0, 8), "bplist00");

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file is readable only by its owner (0600), and its folder only by its owner (0700).
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_TRUE(store.remove("threeFingerMode"));
    ASSERT_TRUE(store.flush());  // written now, without the queue
    EXPECT_EQ(decodeFile(path).member("threeFingerMode"), nullptr);
    writer->runAll();  // the queued write finds nothing left to do

    ASSERT_TRUE(store.set("touchRotation", 90));
  }
  // The last handle going away wrote the pending change; this opens afresh, as a later launch.
  EXPECT_EQ(writer->pendingCount(), 1u);
  // Running the queue does that last write; the store reopened afterwards reads the merged result
  // as a later launch would.
  writer->runAll();
  KeyValueStore reopened = openHeld(path, writer);
  EXPECT_EQ(reopened.loadReport().state, KeyValueStore::LoadState::loaded);
  EXPECT_DOUBLE_EQ(reopened.doubleForKey("fourSwipeThreshold"), 25.0);
  EXPECT_EQ(reopened.arrayForKey("calTL"), PlistArray{});
  EXPECT_FALSE(reopened.contains("threeFingerMode"));
  EXPECT_EQ(reopened.integerForKey("touchRotation"), 90);
}

// Another process's file is merged into ours on write. A key we changed keeps our value, a key we
// did not touch takes the file's value, a key they added is kept, and a key we removed stays
// removed. enableTap keeps our false, naturalScroll takes their false, touchRotation stays gone,
// and their data key is kept.
TEST(KeyValueStore, WriteMergesWhatAnotherProcessStoredMeanwhile) {
  TemporaryFolder folder;
  const auto path = folder / "defaults.plist";
  const auto other = plistBytes({{"enableTap", true}, {"naturalScroll", true}, {"touchRotation", 180}});
  writeBytes(path, std::string(other.begin(), other.end()));
  auto writer = std::make_shared<ManualSerialQueue>();
  KeyValueStore store = openHeld(path, writer);
  ASSERT_TRUE(store.set("enableTap", false));
  ASSERT_TRUE(store.flush());

  // Another instance rewrites the file: it changes one of our keys, one of its own and adds one.
  const auto theirs = plistBytes({{"enableTap", true},
                                  {"naturalScroll", false},
                                  {"touchRotation", 180},
                                  {"touchInteractionPreference", PlistData{1, 2, 3}}});
  writeBytes(path, std::string(theirs.begin(), theirs.end()));

  ASSERT_TRUE(store.set("palmFreezeDuration", 0.75));
  ASSERT_TRUE(store.remove("touchRotation"));
  ASSERT_TRUE(store.flush());
  const PlistValue expected(PlistDictionary{{"enableTap", false},        // ours won
                                            {"naturalScroll", false},    // theirs kept
                                            {"palmFreezeDuration", 0.75},
                                            {"touchInteractionPreference", PlistData{1, 2, 3}}});
  EXPECT_EQ(decodeFile(path), expected);  // touchRotation: our removal won
  // The merge also updates what this store reads in memory, not only the file.
  EXPECT_EQ(PlistValue(store.dictionaryRepresentation()), expected);

  // Unchanged since our own write: no merge brings back what we removed.
  ASSERT_TRUE(store.set("naturalScroll", true));
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(decodeFile(path).member("touchRotation"), nullptr);
  EXPECT_EQ(decodeFile(path).member("naturalScroll") ? *decodeFile(path).member("naturalScroll") : PlistValue(),
            PlistValue(true));
}

// A file another writer left undecodable at write time is moved aside into the same folder, byte
// for byte, and then replaced by our values. The load report records where the copy went.
TEST(KeyValueStore, WriteKeepsAnUnusableFileAnotherWriterLeft) {
  TemporaryFolder folder;
  const auto path = folder / "defaults.plist";
  auto writer = std::make_shared<ManualSerialQueue>();
  KeyValueStore store = openHeld(path, writer);
  ASSERT_TRUE(store.set("enableTap", false));
  ASSERT_TRUE(store.flush());

  // Another writer (a hand edit, a newer build) leaves bytes this build cannot read.
  const std::string theirs = "not a property list";
  writeBytes(path, theirs);
  ASSERT_TRUE(store.set("touchRotation", 90));
  ASSERT_TRUE(store.flush());

  const auto report = store.loadReport();
  ASSERT_TRUE(report.movedAsidePath.has_value());
  EXPECT_EQ(report.movedAsidePath->parent_path(), path.parent_path());
  EXPECT_EQ(readBytes(*report.movedAsidePath), theirs);  // kept byte for byte
  EXPECT_EQ(decodeFile(path), PlistValue(PlistDictionary{{"enableTap", false}, {"touchRotation", 90}}));
}

TEST(KeyValueStore, HandlesOnOneFileShareTheirValues) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "link");
  KeyValueStore first = KeyValueStore::openFile(folder / "real" / "defaults.plist");
  // The second path reaches the same file through a symlinked folder and a ".." step, so the
  // handles share their values. A different file in the same folder gets its own backing.
  KeyValueStore second = KeyValueStore::openFile(folder / "link" / ".." / "link" / "defaults.plist");
  ASSERT_TRUE(first.sharesBackingWith(second));
  ASSERT_TRUE(first.set("touchRotation", 90));
  EXPECT_EQ(second.integerForKey("touchRotation"), 90);
  EXPECT_FALSE(first.sharesBackingWith(KeyValueStore::openFile(folder / "real" / "other.plist")));
}

// Setting the value the store already holds queues no write. Even flush does not bring back the
// file removed behind its back, since the store compares with its own state rather than with the
// disk; a real change writes again.
TEST(KeyValueStore, UnchangedWriteBackDoesNotTouchTheFile) {
  TemporaryFolder folder;
  const auto path = folder / "defaults.plist";
  auto writer = std::make_shared<ManualSerialQueue>();
  KeyValueStore store = openHeld(path, writer);
  ASSERT_TRUE(store.set("enableTap", true));
  writer->runAll();
  std::filesystem::remove(path);
  ASSERT_TRUE(store.set("enableTap", true));
  EXPECT_EQ(writer->pendingCount(), 0u);
  ASSERT_TRUE(store.flush());
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(store.set("enableTap", false));
  writer->runAll();
  EXPECT_TRUE(std::filesystem::exists(path));
}

// setValues either applies every entry as one change with one queued write, or applies none of
// them.
TEST(KeyValueStore, SetValuesStoresEveryEntryInOneChangeOrNone) {
  TemporaryFolder folder;
  const auto path = folder / "defaults.plist";
  auto writer = std::make_shared<ManualSerialQueue>();
  KeyValueStore store = openHeld(path, writer);
  ASSERT_TRUE(store.set("calTL", PlistArray{}));
  writer->runAll();

  // One entry the file could not hold refuses them all.
  auto refused = store.setValues({{"calTL", PlistArray{PlistValue(1.0)}}, {"calTR", "\xff\xfe"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, KeyValueStoreError::Kind::invalidValue);
  EXPECT_EQ(store.arrayForKey("calTL"), PlistArray{});
  EXPECT_FALSE(store.contains("calTR"));
  EXPECT_EQ(writer->pendingCount(), 0u);

  ASSERT_TRUE(store.setValues({{"calTL", PlistArray{PlistValue(1.0)}},
                               {"calTR", PlistArray{PlistValue(2.0)}},
                               {"touchRotation", 90},
                               {"touchRotation", 180}}));  // a key named twice keeps its last value
  EXPECT_EQ(store.integerForKey("touchRotation"), 180);
  EXPECT_EQ(writer->pendingCount(), 1u);
  writer->runAll();
  EXPECT_EQ(decodeFile(path), PlistValue(store.dictionaryRepresentation()));
  EXPECT_EQ(decodeFile(path).member("calTR")->kind(), PlistValue::Kind::array);

  // Nothing new: no write.
  ASSERT_TRUE(store.setValues({{"calTL", PlistArray{PlistValue(1.0)}}, {"touchRotation", 180}}));
  EXPECT_EQ(writer->pendingCount(), 0u);
}

TEST(KeyValueStore, UnusableFileIsMovedAsideAndKept) {
  struct Case {
    const char* name;
    std::string content;
  };
  // Each of these is unusable at open: text that is not a plist, an empty file, a binary plist cut
  // short, a plist whose top level is an array, and a file one byte over kMaxFileBytes.
  const Case cases[] = {
      {"garbage", "this is not a property list"},
      {"empty file", ""},
      {"truncated binary", "bplist00\xd1\x01\x02"},
      {"top level not a dictionary", R"(<plist version="1.0"><array><true/></array></plist>)"},
      {"over the size cap", std::string(KeyValueStore::kMaxFileBytes + 1, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const auto path = folder / "defaults.plist";
    writeBytes(path, c.content);
    CaptureLogSink logs;
    // 2027-01-15 08:00:00 UTC.
    FakeClock clock(0, Clock::WallTime(1'800'000'000s));

    auto writer = std::make_shared<ManualSerialQueue>();
    KeyValueStore store = KeyValueStore::openFile(path, clock, writer);
    const auto report = store.loadReport();
    EXPECT_EQ(report.state, KeyValueStore::LoadState::movedAside);
    ASSERT_TRUE(report.movedAsidePath);
    // The copy is named after the file, then .corrupt-, then a UTC stamp taken from the clock's
    // wall time, then a further suffix after a dash.
    EXPECT_TRUE(report.movedAsidePath->filename().string().starts_with("defaults.plist.corrupt-20270115T080000Z-"))
        << *report.movedAsidePath;
    EXPECT_EQ(report.movedAsidePath->parent_path(), path.parent_path());
    EXPECT_EQ(readBytes(*report.movedAsidePath), c.content);
    EXPECT_FALSE(report.detail.empty());
    EXPECT_TRUE(logs.contains("moved it to", "KeyValueStore"));
    EXPECT_TRUE(store.dictionaryRepresentation().empty());

    ASSERT_TRUE(store.set("enableTap", false));
    writer->runAll();
    // The next write creates a fresh file holding only this run's values and leaves the copy
    // untouched.
    EXPECT_EQ(decodeFile(path), PlistValue(PlistDictionary{{"enableTap", false}}));
    EXPECT_EQ(readBytes(*report.movedAsidePath), c.content);
  }
}

TEST(KeyValueStore, FileThatCannotBeReadIsNeverOverwritten) {
  TemporaryFolder folder;
  const auto path = folder / "defaults.plist";
  // A folder stands in the file's place, and writeBytes puts a file inside it.
  std::filesystem::create_directory(path);  // reading a folder fails whoever runs the test
  writeBytes(path / "inside", "keep me");
  CaptureLogSink logs;

  KeyValueStore store = KeyValueStore::openFile(path);
  // The store cannot read the path, so it reports notPersisting. A set then fails with that kind,
  // yet its value still takes effect in memory, and the folder's content is left as it was.
  EXPECT_EQ(store.loadReport().state, KeyValueStore::LoadState::notPersisting);
  EXPECT_TRUE(logs.contains("keeping settings in memory", "KeyValueStore"));

  auto written = store.set("naturalScroll", false);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, KeyValueStoreError::Kind::notPersisting);
  EXPECT_TRUE(store.contains("naturalScroll"));
  EXPECT_TRUE(logs.contains("Not persisted", "KeyValueStore"));
  EXPECT_EQ(readBytes(path / "inside"), "keep me");
}

// Each outcome of reading the defaults file at start, and what is on disk once this run has
// written a setting: only a file that was read and found invalid goes aside, byte for byte; one
// that cannot be read now is left exactly as it is while the settings run from memory.
TEST(KeyValueStore, EachReadOutcomeLeavesTheFileAsItMust) {
  using State = KeyValueStore::LoadState;
  // Found describes what is on disk at open. Each case gives the load state it must produce and
  // whether this run's setting reaches the file.
  enum class Found { missing, unreadable, invalid, valid };
  struct Case {
    const char* name;
    Found found;
    State state;
    bool persisted;  // the setting written this run is in the file afterwards
  };
  const auto valid = plistBytes({{"enableTap", false}});
  const std::string stored(valid.begin(), valid.end());
  const Case cases[] = {
      {"missing", Found::missing, State::noFile, true},
      {"unreadable", Found::unreadable, State::notPersisting, false},
      {"invalid", Found::invalid, State::movedAside, true},
      {"valid", Found::valid, State::loaded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const auto path = folder / "config" / "defaults.plist";
    std::filesystem::create_directory(path.parent_path());
    // The invalid case writes text that starts with the binary plist magic but is cut short.
    const std::string original = c.found == Found::invalid ? "bplist00 cut short" : stored;
    if (c.found != Found::missing) writeBytes(path, original);
    std::optional<testing::UnreadableFile> unreadable;
    if (c.found == Found::unreadable) {
      unreadable.emplace(folder.path(), path);
      // When this process cannot lose access to the file, the case is skipped rather than failed.
      if (!unreadable->effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    }
    CaptureLogSink logs;
    std::optional<std::filesystem::path> aside;
    {
      auto writer = std::make_shared<ManualSerialQueue>();
      KeyValueStore store = openHeld(path, writer);
      const auto report = store.loadReport();
      EXPECT_EQ(report.state, c.state);
      aside = report.movedAsidePath;
      const auto written = store.set("touchRotation", 90);
      EXPECT_EQ(written.has_value(), c.persisted);
      const auto flushed = store.flush();
      if (c.persisted) {
        EXPECT_TRUE(flushed) << flushed.error().message;
      }
      EXPECT_EQ(store.integerForKey("touchRotation"), 90) << "in effect for this run in every case";
      if (!c.persisted) {
        // The detail gives the system's reason but names no path.
        EXPECT_NE(report.detail.find("Permission denied"), std::string::npos) << report.detail;
        EXPECT_EQ(report.detail.find(folder.path().string()), std::string::npos) << "the reason names no path";
        EXPECT_TRUE(logs.contains("keeping settings in memory for this run", "KeyValueStore"));
      }
    }
    // Access is given back before the checks below read the file.
    if (unreadable) unreadable->end();

    // Only a file that was read and found invalid leaves a copy. The count of folder entries (2
    // with the copy, 1 otherwise) shows that no other file is left in the folder.
    EXPECT_EQ(aside.has_value(), c.found == Found::invalid);
    if (aside) {
      EXPECT_EQ(readBytes(*aside), original);
    }
    if (c.persisted) {
      EXPECT_EQ(decodeFile(path).member("touchRotation") ? *decodeFile(path).member("touchRotation") : PlistValue(),
                PlistValue(90));
    } else {
      EXPECT_EQ(readBytes(path), original) << "an unreadable file is never written over";
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, c.found == Found::invalid ? 2u : 1u) << "no stray files";
  }
}

// Another writer (a second login of the same user, a hand edit) leaves a file this process may
// not read: what it holds may be everything the user set, so the next write leaves it alone and
// the settings of this run stay in memory.
TEST(KeyValueStore, AFileAnotherWriterMadeUnreadableIsNotWrittenOver) {
  // The file becomes unreadable after the store has written it once. The next flush then fails
  // with notPersisting and leaves the other writer's bytes alone, and the store stays in
  // notPersisting for the rest of the run.
  TemporaryFolder folder;
  const auto path = folder / "config" / "defaults.plist";
  auto writer = std::make_shared<ManualSerialQueue>();
  KeyValueStore store = openHeld(path, writer);
  ASSERT_TRUE(store.set("enableTap", false));
  ASSERT_TRUE(store.flush());

  const auto theirs = plistBytes({{"enableTap", true}, {"naturalScroll", false}});
  writeBytes(path, std::string(theirs.begin(), theirs.end()));
  CaptureLogSink logs;
  {
    testing::UnreadableFile unreadable(folder.path(), path);
    if (!unreadable.effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    ASSERT_TRUE(store.set("touchRotation", 90));
    const auto flushed = store.flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().kind, KeyValueStoreError::Kind::notPersisting);
  }
  EXPECT_EQ(readBytes(path), std::string(theirs.begin(), theirs.end()));
  EXPECT_EQ(store.loadReport().state, KeyValueStore::LoadState::notPersisting);
  EXPECT_EQ(store.integerForKey("touchRotation"), 90);
  EXPECT_TRUE(logs.contains("keeping settings in memory for this run", "KeyValueStore"));

  // Later changes stay in memory too, readable file or not.
  ASSERT_FALSE(store.set("naturalScroll", true));
  EXPECT_EQ(readBytes(path), std::string(theirs.begin(), theirs.end()));
}

// A plain file stands where the config folder was, so no write can succeed. The set still succeeds
// at once, because only the write behind it fails. flush reports writeFailed, and the new value is
// in effect anyway.
TEST(KeyValueStore, FailedWriteIsReportedByFlushLoggedOncePerRunAndRetried) {
  TemporaryFolder folder;
  const auto configFolder = folder / "config";
  const auto path = configFolder / "defaults.plist";
  auto writer = std::make_shared<ManualSerialQueue>();
  KeyValueStore store = openHeld(path, writer);
  ASSERT_TRUE(store.set("enableTap", true));
  ASSERT_TRUE(store.flush());

  // A plain file where the folder was: no write can succeed, even for a privileged user.
  std::filesystem::remove_all(configFolder);
  writeBytes(configFolder, "in the way");
  CaptureLogSink logs;
  ASSERT_TRUE(store.set("enableTap", false));  // the write behind has not happened yet
  auto failed = store.flush();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, KeyValueStoreError::Kind::writeFailed);
  EXPECT_FALSE(store.boolForKey("enableTap"));  // in effect even though not persisted

  // A slider dragged over a read-only folder: every step fails, the log does not grow with it.
  for (int step = 0; step < 20; ++step) {
    ASSERT_TRUE(store.set("palmDistanceThreshold", 300.0 + step));
    writer->runAll();
  }
  EXPECT_FALSE(store.flush());
  // The default log shows why (a full disk must be visible there) and keeps the path private.
  bool sawReason = false;
  for (const auto& record : logs.records()) {
    if (record.message.find("Could not write the defaults file") == std::string::npos) continue;
    EXPECT_EQ(record.message.find(folder.path().string()), std::string::npos) << record.message;
    EXPECT_NE(record.message.find("<private>"), std::string::npos) << record.message;
    sawReason = sawReason || record.message.find("exists and is not a folder") != std::string::npos;
  }
  EXPECT_TRUE(sawReason);
  EXPECT_EQ(failed.error().message.find(folder.path().string()), std::string::npos) << failed.error().message;
  const auto failureLines = [&] {
    const auto records = logs.records();
    return std::count_if(records.begin(), records.end(), [](const auto& record) {
      return record.message.find("Could not write the defaults file") != std::string::npos;
    });
  };
  // Twenty failed writes and a failed flush leave two such lines in total; the count does not grow
  // with each failure.
  EXPECT_EQ(failureLines(), 2);

  // With the blocking file gone, the write can succeed again.
  std::filesystem::remove(configFolder);
  // Writing back the same value is not skipped while the file is behind.
  ASSERT_TRUE(store.set("enableTap", false));
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(decodeFile(path).member("enableTap") ? *decodeFile(path).member("enableTap") : PlistValue(), PlistValue(false));

  // A success ends the run: the next failure is logged again.
  std::filesystem::remove_all(configFolder);
  writeBytes(configFolder, "in the way");
  ASSERT_TRUE(store.set("enableTap", true));
  EXPECT_FALSE(store.flush());
  // After that success a new failure adds one more line, making three.
  EXPECT_EQ(failureLines(), 3);
}

TEST(KeyValueStore, StandardPathFollowsTheConfigFolder) {
  TemporaryFolder folder;
  // The config folder is taken from XDG_CONFIG_HOME, set for the scope of this test, so the path
  // is that folder / com.orvelo.driver / defaults.plist.
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().string());
  EXPECT_EQ(KeyValueStore::standardPath(), folder / "com.orvelo.driver" / "defaults.plist");
}

}  // namespace
}  // namespace orvelo
