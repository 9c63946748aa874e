/*
 * Tests LearnedDeviceStore, which keeps a list of controllers known by vendor and product ID in
 * known_devices.json inside its storage folder. record and recordActivation post their changes to
 * the main queue. Changes are applied and saved only when the queue runs, so queries, subscribers
 * and the file see applied changes only. The fixture gives each store a shared ManualMainQueue and
 * a FakeClock whose wall time stamps firstSeen. Opening cases cover parsing, symlinks and UTC
 * offsets. They also cover a missing file, an invalid one that is moved aside before the first
 * save, and one that cannot be read, which suspends saving.
 */
#include "knowledge/LearnedDeviceStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "support/TemporaryFolder.h"
#include "support/UnreadableFile.h"

namespace orvelo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Files in `folder` whose name starts with the store's file name plus ".unreadable-".
std::vector<fs::path> keptAside(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Matches on the prefix only; the set-aside suffix differs on each move.
    if (entry.path().filename().string().starts_with("known_devices.json.unreadable-")) out.push_back(entry.path());
  }
  return out;
}

// One entry as stored on disk, with IDs in decimal: vendorID 3823 and productID 1 give the id
// "EEF:1".
const char* const kStoredEntry = R"({
  "activationBytes": [68, 2, 0],
  "contactSlotCount": 10,
  "firstSeen": "2027-01-15T08:00:00Z",
  "maxX": 4095,
  "maxY": 4095,
  "name": "Panel",
  "notes": "",
  "productID": 1,
  "vendorID": 3823
})";

class LearnedDeviceStoreTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder;
  // The wall time has a 250 ms fraction that the written firstSeen does not keep, since dates are
  // written to whole seconds in UTC.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(
      1000.0, Clock::WallTime{std::chrono::seconds{1'800'000'000} + std::chrono::milliseconds{250}});
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);

  fs::path file() const { return folder / "known_devices.json"; }
  std::shared_ptr<LearnedDeviceStore> open() const { return LearnedDeviceStore::open(folder.path(), queue, clock); }
};

TEST(LearnedDevice, IdentityIsUpperCaseHexWithoutLeadingZeros) {
  struct Case {
    std::int64_t vendorID;
    std::int64_t productID;
    std::string expected;
  };
  // id() writes uppercase hex without leading zeros, joined by a colon; zero is written as "0".
  for (const auto& c : std::vector<Case>{{0x0EEF, 0x0001, "EEF:1"}, {0, 0, "0:0"}, {0x27C0, 0x0859, "27C0:859"}}) {
    LearnedDevice device;
    device.vendorID = c.vendorID;
    device.productID = c.productID;
    EXPECT_EQ(device.id(), c.expected);
  }
}

TEST_F(LearnedDeviceStoreTest, RecordingHopsToTheMainQueueAndWritesTheSortedPrettyFile) {
  const auto store = open();
  EXPECT_EQ(store->storageDirectory(), folder.path());
  store->record(0x27C0, 0x0859, "Panel", 16383, 9599, 10);
  // record only posts the change, so until the queue runs there is neither a device nor a file.
  EXPECT_TRUE(store->devices().empty()) << "not applied in the calling turn";
  EXPECT_FALSE(fs::exists(file()));

  queue->runUntilIdle();
  ASSERT_EQ(store->devices().size(), 1u);
  const auto& device = store->devices().front();
  EXPECT_EQ(device.name, "Panel");
  EXPECT_EQ(device.contactSlotCount, 10);
  EXPECT_EQ(device.notes, "");
  EXPECT_EQ(device.activationBytes, std::nullopt);
  // The file is a pretty-printed array with two-space indent, sorted keys, decimal IDs and no
  // trailing newline. 0x27C0 is written as 10176 and 0x0859 as 2137. An absent activation is left
  // out and notes defaults to the empty string.
  EXPECT_EQ(readText(file()),
            "[\n"
            "  {\n"
            "    \"contactSlotCount\": 10,\n"
            "    \"firstSeen\": \"2027-01-15T08:00:00Z\",\n"
            "    \"maxX\": 16383,\n"
            "    \"maxY\": 9599,\n"
            "    \"name\": \"Panel\",\n"
            "    \"notes\": \"\",\n"
            "    \"productID\": 2137,\n"
            "    \"vendorID\": 10176\n"
            "  }\n"
            "]");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // what the user connected is the user's alone
}

TEST_F(LearnedDeviceStoreTest, CreatesItsFolderPrivate) {
  const auto store = LearnedDeviceStore::open(folder / "share" / "com.orvelo.driver", queue, clock);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "share" / "com.orvelo.driver").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LearnedDeviceStoreTest, TheFirstRecordOfAControllerStaysAndIsWrittenOnce) {
  const auto store = open();
  std::vector<std::size_t> published;
  // The subscription must stay alive for the callback to keep firing; it counts each publication.
  auto subscription = store->subscribeDevices([&](const auto& devices) { published.push_back(devices.size()); });
  store->record(0x0EEF, 0x0001, "First", 4095, 4095, 2);
  queue->runUntilIdle();
  const auto firstSeen = store->devices().front().firstSeen;
  fs::remove(file());  // a second write would bring it back

  // Moving the clock an hour ahead would give any replaced firstSeen a different value.
  clock->advance(3600);
  store->record(0x0EEF, 0x0001, "Second", 100, 100, 5);
  queue->runUntilIdle();
  ASSERT_EQ(store->devices().size(), 1u);
  EXPECT_EQ(store->devices().front().name, "First");
  EXPECT_EQ(store->devices().front().firstSeen, firstSeen);
  EXPECT_FALSE(fs::exists(file()));
  // The ignored second record neither rewrites the file nor notifies subscribers.
  EXPECT_EQ(published, (std::vector<std::size_t>{1}));
}

TEST_F(LearnedDeviceStoreTest, ActivationBytesGoOnlyOnKnownControllersAndTheLatestWins) {
  const auto store = open();
  // The controller has not been recorded, so the activation is dropped and nothing is written.
  store->recordActivation(0x27C0, 0x0859, {0x44, 0x02, 0x00});
  queue->runUntilIdle();
  EXPECT_TRUE(store->devices().empty());
  EXPECT_FALSE(fs::exists(file())) << "an unknown controller writes nothing";

  store->record(0x27C0, 0x0859, "Panel", 1, 1, 1);
  // Both activations are queued behind the record in call order, so the device exists when they
  // apply and the later bytes replace the earlier ones.
  store->recordActivation(0x27C0, 0x0859, {0x44, 0x02, 0x00});
  store->recordActivation(0x27C0, 0x0859, {0x44, 0x03, 0x00});
  EXPECT_EQ(store->activationFor(0x27C0, 0x0859), std::nullopt) << "queries see only applied changes";
  queue->runUntilIdle();
  EXPECT_EQ(store->activationFor(0x27C0, 0x0859), (Bytes{0x44, 0x03, 0x00}));

  // An empty activation is kept as an empty array, which differs from having no activation.
  store->recordActivation(0x27C0, 0x0859, {});
  queue->runUntilIdle();
  EXPECT_EQ(store->activationFor(0x27C0, 0x0859), Bytes{}) << "empty is stored, not absent";
  EXPECT_NE(readText(file()).find("\"activationBytes\": []"), std::string::npos);

  // The reopened store reads back exactly what was written.
  const auto reopened = open();
  EXPECT_EQ(reopened->devices(), store->devices());
}

TEST_F(LearnedDeviceStoreTest, ActivationsOfTheVendorsOtherProducts) {
  const auto store = open();
  store->record(0x27C0, 0x0001, "A", 1, 1, 1);
  store->record(0x27C0, 0x0002, "B (no bytes)", 1, 1, 1);
  store->record(0x27C0, 0x0003, "C", 1, 1, 1);
  store->record(0x1111, 0x0004, "Other vendor", 1, 1, 1);
  store->record(0x27C0, 0x0005, "E (same bytes as A)", 1, 1, 1);
  store->recordActivation(0x27C0, 0x0001, {0x02, 0x02});
  store->recordActivation(0x27C0, 0x0003, {0x03, 0x02});
  store->recordActivation(0x1111, 0x0004, {0x04, 0x02});
  store->recordActivation(0x27C0, 0x0005, {0x02, 0x02});
  queue->runUntilIdle();

  // Returns the stored bytes of this vendor's other products, in recording order. The asked
  // product, products without bytes and other vendors are excluded, and duplicates are kept. An
  // unrecorded product such as 0x0009 gets all three.
  EXPECT_EQ(store->activationsForVID(0x27C0, 0x0003), (std::vector<Bytes>{{0x02, 0x02}, {0x02, 0x02}}));
  EXPECT_EQ(store->activationsForVID(0x27C0, 0x0009), (std::vector<Bytes>{{0x02, 0x02}, {0x03, 0x02}, {0x02, 0x02}}));
  EXPECT_EQ(store->activationFor(0x27C0, 0x0002), std::nullopt);
  EXPECT_EQ(store->activationFor(0x27C0, 0x0009), std::nullopt);
}

TEST_F(LearnedDeviceStoreTest, WorkQueuedForADestroyedStoreDoesNothing) {
  auto store = open();
  store->record(0x27C0, 0x0859, "Panel", 1, 1, 1);
  store.reset();
  // The posted work finds its store gone and does nothing: no crash and no file.
  EXPECT_NO_FATAL_FAILURE(queue->runUntilIdle());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LearnedDeviceStoreTest, LoadsAStoredListAndTreatsAMissingActivationAsAbsent) {
  std::string withoutBytes = kStoredEntry;
  withoutBytes.erase(withoutBytes.find("\"activationBytes\""), std::string("\"activationBytes\": [68, 2, 0],").size());
  // Three entries: the full one, one without activationBytes, and one whose substr(1) drops the
  // opening brace so an unknown "comment" key can be put first. The unknown key does not make the
  // file unreadable.
  writeText(file(), "[" + std::string(kStoredEntry) + ", " + withoutBytes + ", {\"comment\": 1, " +
                        std::string(kStoredEntry).substr(1) + "]");
  const auto store = open();
  EXPECT_FALSE(store->unreadableFile());
  ASSERT_EQ(store->devices().size(), 3u);
  EXPECT_EQ(store->devices()[0].id(), "EEF:1");
  EXPECT_EQ(store->devices()[0].activationBytes, (Bytes{68, 2, 0}));
  EXPECT_EQ(store->devices()[1].activationBytes, std::nullopt);
  // firstSeen is read as a UTC instant at 08:00.
  EXPECT_EQ(store->devices()[0].firstSeen, std::chrono::sys_days{std::chrono::year{2027} / 1 / 15} + std::chrono::hours{8});
}

// A list the user keeps elsewhere and links into the folder is read and saved there; the link stays.
TEST_F(LearnedDeviceStoreTest, AFileThatIsALinkStaysOneAndItsTargetIsSaved) {
  testing::TemporaryFolder elsewhere;
  writeText(elsewhere / "devices.json", "[" + std::string(kStoredEntry) + "]");
  // The store's file name is a symlink to a file in another folder.
  fs::create_symlink(elsewhere / "devices.json", file());
  const auto store = open();
  ASSERT_EQ(store->devices().size(), 1u);

  store->record(0x27C0, 0x0859, "Panel", 16383, 9599, 10);
  queue->runUntilIdle();
  // The save writes through the link to its target instead of replacing the link with a plain
  // file.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_NE(readText(elsewhere / "devices.json").find("\"vendorID\": 10176"), std::string::npos);
  EXPECT_EQ(open()->devices().size(), 2u);
}

TEST_F(LearnedDeviceStoreTest, ReadsDatesWithANumericOffsetAndWritesThemInUtc) {
  std::string withOffset = kStoredEntry;
  // 09:00 at +01:00 is the same instant as 08:00 UTC, so the decoded value equals the plain
  // entry's.
  withOffset.replace(withOffset.find("08:00:00Z"), 9, "09:00:00+01:00");
  writeText(file(), "[" + withOffset + "]");
  const auto store = open();
  EXPECT_FALSE(store->unreadableFile());
  ASSERT_EQ(store->devices().size(), 1u);
  EXPECT_EQ(store->devices()[0].firstSeen, std::chrono::sys_days{std::chrono::year{2027} / 1 / 15} + std::chrono::hours{8});

  store->record(0x1234, 0x0001, "New", 1, 1, 1);
  queue->runUntilIdle();
  // The loaded device is written back in UTC with a Z suffix, not with its original offset.
  EXPECT_NE(readText(file()).find("\"firstSeen\": \"2027-01-15T08:00:00Z\""), std::string::npos) << readText(file());
}

// The stored list must never be lost to one bad entry: an unreadable file is kept under a unique
// name before the first save writes the list in memory.
TEST_F(LearnedDeviceStoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
  std::string withoutNotes = kStoredEntry;
  withoutNotes.erase(withoutNotes.find("\"notes\""), std::string("\"notes\": \"\",").size());
  std::string fractional = kStoredEntry;
  fractional.replace(fractional.find("08:00:00Z"), 9, "08:00:00.5Z");
  struct Case {
    const char* what;
    std::string content;
    std::string problem;
  };
  // Each case makes the whole file unreadable: an entry missing the required notes, a date with
  // fractional seconds, truncated JSON, or a single object where a list is expected. The problem
  // text names the entry index and key where the code reports one.
  const std::vector<Case> cases{
      {"entry without notes", "[" + std::string(kStoredEntry) + ", " + withoutNotes + "]", "[1].notes"},
      {"date with a fraction", "[" + fractional + "]", "[0].firstSeen"},
      {"not JSON", "[{\"vendorID\": ", ""},
      {"an object instead of a list", kStoredEntry, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases share the fixture folder, so files kept aside by the previous case are removed first.
    for (const auto& old : keptAside(folder.path())) fs::remove(old);
    writeText(file(), c.content);

    const auto store = open();
    EXPECT_TRUE(store->devices().empty());
    ASSERT_TRUE(store->unreadableFile());
    EXPECT_NE(store->unreadableFile()->problem.find(c.problem), std::string::npos) << store->unreadableFile()->problem;
    EXPECT_EQ(readText(file()), c.content) << "opening leaves the file alone";
    EXPECT_TRUE(keptAside(folder.path()).empty());

    // Two records applied in one run must move the file only once, before the first of the saves.
    store->record(0x1234, 0x0001, "New", 1, 1, 1);
    store->record(0x1234, 0x0002, "Newer", 1, 1, 1);
    queue->runUntilIdle();
    const auto kept = keptAside(folder.path());
    ASSERT_EQ(kept.size(), 1u) << "moved once, before the first save only";
    EXPECT_EQ(readText(kept.front()), c.content);
    EXPECT_EQ(store->unreadableFile()->keptAt, kept.front());
    EXPECT_FALSE(store->unreadableFile()->savingSuspended);
    // The saved list holds only this run's two devices; nothing from the kept-aside file is merged
    // back.
    ASSERT_EQ(open()->devices().size(), 2u) << "the new list is saved in place";
  }
}

// Each outcome of reading the file at opening, and what is on disk once a new controller has
// been recorded: a file that cannot be read now may hold every learned device and its activation
// bytes, so it is neither moved nor written over, and this run's devices live in memory; only a
// file read and found invalid is kept aside for the new list.
TEST_F(LearnedDeviceStoreTest, EachReadOutcomeLeavesTheFileAsItMust) {
  enum class Found { missing, unreadable, invalid, valid };
  struct Case {
    const char* name;
    Found found;
    StoredFileState state;
    std::size_t devicesAfter;  // in memory, once the new controller is recorded
    bool saved;                // the file holds the list in memory afterwards
  };
  const std::string valid = "[" + std::string(kStoredEntry) + "]";
  const Case cases[] = {
      {"missing", Found::missing, StoredFileState::missing, 1, true},
      {"unreadable", Found::unreadable, StoredFileState::unreadable, 1, false},
      {"invalid", Found::invalid, StoredFileState::invalid, 1, true},
      {"valid", Found::valid, StoredFileState::loaded, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryFolder root;
    const auto path = root / "known_devices.json";
    // Half of a valid list is truncated JSON, which is read but found invalid.
    const std::string original = c.found == Found::invalid ? valid.substr(0, valid.size() / 2) : valid;
    if (c.found != Found::missing) writeText(path, original);
    std::optional<testing::UnreadableFile> unreadable;
    if (c.found == Found::unreadable) {
      unreadable.emplace(root.path(), path);
      // When the process's privileges still let it read the file, the unreadable case cannot be
      // produced and the test is skipped.
      if (!unreadable->effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    }
    const auto store = LearnedDeviceStore::open(root.path(), queue, clock);
    EXPECT_EQ(store->fileState(), c.state);
    store->record(0x1234, 0x0001, "New", 1, 1, 1);
    queue->runUntilIdle();
    EXPECT_EQ(store->devices().size(), c.devicesAfter);
    // Access is restored before reopening or reading the file below.
    if (unreadable) unreadable->end();

    const auto kept = keptAside(root.path());
    if (c.found == Found::invalid) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(readText(kept.front()), original);
    } else {
      EXPECT_TRUE(kept.empty());
    }
    if (c.saved) {
      EXPECT_EQ(LearnedDeviceStore::open(root.path(), queue, clock)->devices(), store->devices());
    } else {
      EXPECT_EQ(readText(path), original) << "left exactly as it was";
      ASSERT_TRUE(store->unreadableFile());
      EXPECT_TRUE(store->unreadableFile()->savingSuspended);
      // The problem carries the system's error text but not the folder path.
      EXPECT_NE(store->unreadableFile()->problem.find("Permission denied"), std::string::npos);
      EXPECT_EQ(store->unreadableFile()->problem.find(root.path().string()), std::string::npos) << "names no path";
    }
  }
}

TEST_F(LearnedDeviceStoreTest, SavingStopsWhenTheUnreadableFileCannotBeMovedAside) {
  // A folder so deep that the file's own path fits the system's path limit but its set-aside
  // name does not: the move fails even for a privileged user.
  constexpr std::size_t kFolderLength = 4050;  // + "/known_devices.json" < 4096 <= + ".unreadable-<UUID>"
  fs::path deep = folder.path();
  // Appends components of up to 200 characters until the folder length reaches just under
  // kFolderLength. The + 2 and - 1 leave room for the separators.
  while (deep.string().size() + 2 < kFolderLength) {
    deep /= std::string(std::min<std::size_t>(200, kFolderLength - deep.string().size() - 1), 'd');
  }
  fs::create_directories(deep);
  const auto deepFile = deep / "known_devices.json";
  ASSERT_LT(deepFile.string().size(), 4096u);
  // 36 is the length of a UUID in text form, so the set-aside name reaches the 4096 limit while
  // the file's own path stays under it.
  ASSERT_GE(deepFile.string().size() + std::string(".unreadable-").size() + 36, 4096u);
  writeText(deepFile, "not json");

  const auto store = LearnedDeviceStore::open(deep, queue, clock);
  ASSERT_TRUE(store->unreadableFile());
  store->record(0x1234, 0x0001, "New", 1, 1, 1);
  queue->runUntilIdle();
  // When the move fails, saving stops, nothing is recorded as kept aside, and the unreadable file
  // stays as it was.
  EXPECT_TRUE(store->unreadableFile()->savingSuspended);
  EXPECT_EQ(store->unreadableFile()->keptAt, std::nullopt);
  EXPECT_EQ(readText(deepFile), "not json");
  EXPECT_EQ(store->devices().size(), 1u) << "the list in memory keeps working";
}

}  // namespace
}  // namespace orvelo
