/*
 * Exercises the file helpers on real temporary folders. readFileCapped reads regular files up to a
 * byte cap and reports failures as a FileErrorKind plus a message naming the path.
 * writeFileAtomically replaces content by rename with an exact mode, and resolveLinks finds the
 * file such a write should land on. createDirectories builds folders with an exact mode, the XDG
 * functions pick base folders from the environment or the password entry, and LockFile holds an
 * exclusive lock. Scoped guards undo umask and environment changes so the tests stay independent.
 */
#include "foundation/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/TemporaryFolder.h"

namespace orvelo::files {
namespace {

using orvelo::testing::ScopedEnvironment;
using orvelo::testing::TemporaryFolder;

std::vector<std::uint8_t> fileBytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The stream is a temporary closed at the end of the statement, so the text is on disk before the
// next step reads it.
void writeText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the permission bits plus setuid, setgid and sticky. If stat fails, the check reports the
// path and the zeroed mode is returned.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sorted so comparisons don't depend on directory iteration order.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Restores the process umask after a test sets one.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(Files, ReadCappedAcceptsUpToTheCapAndRefusesOneByteMore) {
  TemporaryFolder folder;
  writeText(folder / "ten", "0123456789");
  writeText(folder / "empty", "");
  struct Case {
    const char* file;
    std::size_t cap;
    std::optional<std::string> expected;  // nothing: tooLarge
  };
  // Caps of 10 and 11 accept the ten-byte file and 9 and 0 refuse it, while an empty file fits a
  // zero cap, so the cap is inclusive.
  for (const Case& c : {Case{"ten", 10, "0123456789"}, Case{"ten", 11, "0123456789"}, Case{"ten", 9, std::nullopt},
                        Case{"ten", 0, std::nullopt}, Case{"empty", 0, ""}}) {
    const auto read = readFileCapped(folder / c.file, c.cap);
    if (c.expected) {
      ASSERT_TRUE(read) << c.file << " cap " << c.cap << ": " << read.error().message;
      EXPECT_EQ(std::string(read->begin(), read->end()), *c.expected);
    } else {
      ASSERT_FALSE(read) << c.file << " cap " << c.cap;
      EXPECT_EQ(read.error().kind, FileErrorKind::tooLarge);
      // The refusal message names the file it was asked to read.
      EXPECT_NE(read.error().message.find(c.file), std::string::npos) << read.error().message;
    }
  }
}

TEST(Files, ReadCappedRefusesSpecialFilesWithoutBlocking) {
  // A FIFO with no writer would block a plain open for ever; /dev/zero never ends. Both, and a
  // folder, are refused before a byte is read, also when reached through a link.
  TemporaryFolder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // /dev/zero is a character device; reaching it through a link must still be refused.
  std::filesystem::create_symlink("/dev/zero", folder / "zero-link");
  std::filesystem::create_directory(folder / "sub");
  for (const char* name : {"fifo", "zero-link", "sub"}) {
    const auto read = readFileCapped(folder / name, 4096);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().kind, FileErrorKind::notRegularFile) << name;
    EXPECT_NE(read.error().message.find(name), std::string::npos) << read.error().message;
  }
}

TEST(Files, ReadCappedFollowsLinksUnlessToldNotTo) {
  TemporaryFolder folder;
  writeText(folder / "target", "content");
  std::filesystem::create_symlink(folder / "target", folder / "link");

  const auto followed = readFileCapped(folder / "link", 100);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(std::string(followed->begin(), followed->end()), "content");

  // With followLinks false the link itself is examined, and it is not a regular file, while a
  // plain file still reads as usual.
  const auto refused = readFileCapped(folder / "link", 100, ReadOptions{.followLinks = false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FileErrorKind::notRegularFile);
  EXPECT_TRUE(readFileCapped(folder / "target", 100, ReadOptions{.followLinks = false}));
  // A missing file stays noSuchFile whether links are followed or not.
  EXPECT_EQ(readFileCapped(folder / "absent", 100, ReadOptions{.followLinks = false}).error().kind,
            FileErrorKind::noSuchFile);
}

TEST(Files, ReadCappedTellsAMissingFileFromOtherFailures) {
  TemporaryFolder folder;
  const auto missing = readFileCapped(folder / "absent.json", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileErrorKind::noSuchFile);
  EXPECT_NE(missing.error().message.find((folder / "absent.json").string()), std::string::npos);
  // The message carries the system's text for ENOENT as well as the path.
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos) << missing.error().message;

  // A file where a folder should be (ENOTDIR) is neither missing nor refused for its type.
  writeText(folder / "plain", "x");
  const auto throughFile = readFileCapped(folder / "plain" / "child", 100);
  ASSERT_FALSE(throughFile);
  EXPECT_EQ(throughFile.error().kind, FileErrorKind::other);
  EXPECT_EQ(toString(throughFile.error().kind), "other");
}

TEST(Files, AtomicWriteReplacesContentWithExactModeAndLeavesNoTemporaryFile) {
  TemporaryFolder folder;
  // A 022 umask would turn 0666 into 0644 if it were applied to the new file.
  const ScopedUmask umask(022);
  const auto target = folder / "settings.plist";
  writeText(target, "old content");
  // A reader holding the old file keeps seeing it whole: the new content arrives by rename,
  // never by rewriting the old file in place.
  const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  ASSERT_TRUE(writeFileAtomically(target, fileBytesOf("new"), 0666));
  EXPECT_EQ(readText(target), "new");
  EXPECT_EQ(modeOf(target), 0666u);  // the umask does not narrow the requested mode
  char buffer[32] = {};
  // 11 is the length of "old content", so the open descriptor still reads the replaced file.
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer), "old content");
  ::close(reader);

  // The mode comes from each call, not from the replaced file: 0666 becomes 0600 here.
  ASSERT_TRUE(writeFileAtomically(target, {}, 0600));
  EXPECT_EQ(readText(target), "");
  EXPECT_EQ(modeOf(target), 0600u);
  // Only the target remains, so no temporary file is left after a successful write.
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.plist"});
}

TEST(Files, FailedAtomicWriteReportsThePathAndRemovesItsTemporaryFile) {
  TemporaryFolder folder;
  // The target is a non-empty folder, so the final rename fails after the data was written.
  std::filesystem::create_directory(folder / "occupied");
  writeText(folder / "occupied" / "inside", "x");
  // No mode argument is given here, so the default applies.
  const auto blocked = writeFileAtomically(folder / "occupied", fileBytesOf("data"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, FileErrorKind::other);
  EXPECT_NE(blocked.error().message.find((folder / "occupied").string()), std::string::npos);
  // The temporary file was removed after the failed rename.
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"occupied"});

  const auto noFolder = writeFileAtomically(folder / "missing" / "file.json", fileBytesOf("data"));
  ASSERT_FALSE(noFolder);
  // A missing parent folder is not created; the call reports noSuchFile.
  EXPECT_EQ(noFolder.error().kind, FileErrorKind::noSuchFile);
}

// A store writes through resolveLinks: the link it finds at its file stays, and the file at the
// end of the links is replaced.
TEST(Files, AWriteThroughLinksReplacesTheirTargetAndKeepsTheLinks) {
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "elsewhere");
  writeText(folder / "elsewhere" / "real.json", "old");
  // A relative target is resolved against the link's own folder, not the working directory.
  std::filesystem::create_symlink("elsewhere/real.json", folder / "hop");  // relative
  std::filesystem::create_symlink(folder / "hop", folder / "file.json");
  std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "folder-link");
  // A dangling link and a link loop both resolve to the link's own path.
  std::filesystem::create_symlink("nowhere.json", folder / "dangling.json");
  std::filesystem::create_symlink("loop-b", folder / "loop-a");
  std::filesystem::create_symlink("loop-a", folder / "loop-b");
  const struct {
    const char* path;
    const char* lands;
  } cases[] = {
      {"file.json", "elsewhere/real.json"},
      {"folder-link/real.json", "elsewhere/real.json"},
      {"folder-link/new.json", "elsewhere/new.json"},
      {"dangling.json", "dangling.json"},  // a file takes the link's place
      {"loop-a", "loop-a"},
      {"elsewhere/../plain.json", "plain.json"},
  };
  const auto base = std::filesystem::canonical(folder.path());  // the temporary folder may lie behind a link
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Expected paths are absolute and canonical, built on the resolved base.
    EXPECT_EQ(resolveLinks(folder / c.path), base / c.lands);
  }

  ASSERT_TRUE(writeFileAtomically(resolveLinks(folder / "file.json"), fileBytesOf("new")));
  // Both links survive the write; only the file at the end of the chain changed.
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "file.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "hop"));
  EXPECT_EQ(readText(folder / "elsewhere" / "real.json"), "new");
}

TEST(Files, CreateDirectoriesMakesMissingFoldersWithTheExactMode) {
  TemporaryFolder folder;
  // A 077 umask would strip the group bits from 0750, so the expected 0750 shows the mode is set
  // exactly.
  const ScopedUmask umask(077);
  const auto nested = folder / "a" / "b" / "c";
  ASSERT_TRUE(createDirectories(nested, 0750));
  for (const auto& path : {folder / "a", folder / "a" / "b", nested}) EXPECT_EQ(modeOf(path), 0750u) << path;

  // Existing folders are accepted and left with their mode.
  ASSERT_TRUE(createDirectories(nested, 0700));
  EXPECT_EQ(modeOf(nested), 0750u);
  // A "." component and a trailing slash are accepted.
  ASSERT_TRUE(createDirectories(folder / "a" / "b" / "." / "d/", 0700));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b" / "d"));

  writeText(folder / "file", "x");
  const auto blocked = createDirectories(folder / "file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, FileErrorKind::other);
  // The message names the file that blocks the path, not the folder that was asked for.
  EXPECT_NE(blocked.error().message.find((folder / "file").string()), std::string::npos);
  // An existing non-folder at the path itself also fails.
  EXPECT_FALSE(createDirectories(folder / "file"));
}

TEST(Files, XdgFoldersUseAbsoluteValuesAndIgnoreRelativeOnes) {
  // HOME is fixed so the fallback folders below are predictable.
  const ScopedEnvironment home("HOME", "/home/tester");
  {
    const ScopedEnvironment config("XDG_CONFIG_HOME", "/custom/config");
    const ScopedEnvironment data("XDG_DATA_HOME", "/custom/data");
    const ScopedEnvironment state("XDG_STATE_HOME", "/custom/state");
    EXPECT_EQ(configHome(), "/custom/config");
    // configDirectory and applicationSupportDirectory add an app folder under the config and data
    // homes, while userProfilesDirectory uses a different folder under the data home.
    EXPECT_EQ(configDirectory(), "/custom/config/com.orvelo.driver");
    EXPECT_EQ(applicationSupportDirectory(), "/custom/data/com.orvelo.driver");
    EXPECT_EQ(userProfilesDirectory(), "/custom/data/OrveloDriver/profiles");
    EXPECT_EQ(stateHome(), "/custom/state");
  }
  // A relative value, an empty value and an unset variable are all ignored in favour of the
  // HOME-based defaults.
  for (const std::optional<std::string>& ignored : {std::optional<std::string>("relative/path"),
                                                    std::optional<std::string>(""), std::optional<std::string>()}) {
    const ScopedEnvironment config("XDG_CONFIG_HOME", ignored);
    const ScopedEnvironment data("XDG_DATA_HOME", ignored);
    const ScopedEnvironment state("XDG_STATE_HOME", ignored);
    EXPECT_EQ(configHome(), "/home/tester/.config");
    EXPECT_EQ(dataHome(), "/home/tester/.local/share");
    EXPECT_EQ(stateHome(), "/home/tester/.local/state");
    EXPECT_EQ(applicationSupportDirectory(), "/home/tester/.local/share/com.orvelo.driver");
  }
}

TEST(Files, HomeFallsBackToThePasswordEntryWhenHomeIsUnset) {
  const passwd* entry = ::getpwuid(::getuid());
  // Skipped when the account has no absolute home in its password entry, since there is nothing to
  // compare against.
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
    GTEST_SKIP() << "this account has no password entry with a home folder";
  }
  const std::filesystem::path expected = std::filesystem::path(entry->pw_dir) / ".config";
  const ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  // Unsetting HOME forces the password-entry fallback.
  const ScopedEnvironment home("HOME", std::nullopt);
  EXPECT_EQ(configHome(), expected);
}

TEST(Files, LockFileIsExclusiveWithinOneProcessUntilReleased) {
  TemporaryFolder folder;
  const auto path = folder / "driver.lock";
  {
    auto first = LockFile::acquire(path);
    ASSERT_TRUE(first) << first.error().message;
    // The lock file is created with mode 0600.
    EXPECT_EQ(modeOf(path), 0600u);

    // A second acquire in the same process fails with locked and names the path.
    const auto second = LockFile::acquire(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, FileErrorKind::locked);
    EXPECT_NE(second.error().message.find(path.string()), std::string::npos);

    // Moving the holder keeps the lock held; the moved-from object releases nothing.
    LockFile moved = std::move(*first);
    first = LockFile::acquire(folder / "other.lock");  // reassigns the moved-from holder
    ASSERT_TRUE(first);
    // The original path is still held through moved.
    EXPECT_FALSE(LockFile::acquire(path));
    EXPECT_EQ(moved.path(), path);
  }
  // Released on destruction; the file stays where it was.
  EXPECT_TRUE(std::filesystem::exists(path));
  // Once the holder's scope ends, the lock is free again.
  EXPECT_TRUE(LockFile::acquire(path));
}

TEST(Files, LockFileRefusesASymbolicLink) {
  TemporaryFolder folder;
  writeText(folder / "target", "precious");
  std::filesystem::create_symlink(folder / "target", folder / "driver.lock");
  // The link is refused, and its target is neither truncated nor written.
  EXPECT_FALSE(LockFile::acquire(folder / "driver.lock"));
  EXPECT_EQ(readText(folder / "target"), "precious");
}

}  // namespace
}  // namespace orvelo::files
