#include "foundation/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"
#include "support/UnprivilegedFileAccess.h"

namespace orvelo {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// A user other than root who owns `path` afterwards: nobody when the test runs as root (which
// may give files away), else the test's own user.
uid_t giveToAnotherUser(const fs::path& path) {
  if (::geteuid() != 0) return ::geteuid();
  constexpr uid_t kNobody = 65534;
  EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
  return kNobody;
}

// The account name of `uid` as the system gives it, else its number.
std::string accountName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry && entry->pw_name && entry->pw_name[0] != '\0' ? entry->pw_name : std::to_string(uid);
}

// Root keeping another user's HOME would leave root's files in that user's folders: refused,
// whether the driver's folder exists already or would be created inside that user's folder, and
// also where that user's folders are root's already (a root run before left them so).
TEST(UserFolders, RootIsRefusedOnlyInAnotherUsersFolders) {
  TemporaryFolder root;
  const fs::path theirs = root / "home";
  fs::create_directories(theirs / ".config" / "com.orvelo.driver");
  for (const auto& folder : {theirs, theirs / ".config", theirs / ".config" / "com.orvelo.driver"}) {
    giveToAnotherUser(folder);
  }
  // A home of another user whose ~/.config and ~/.local/share are the test's (root's, when run as
  // root).
  const fs::path leftByRoot = root / "left";
  fs::create_directories(leftByRoot / ".config");
  fs::create_directories(leftByRoot / ".local" / "share");
  giveToAnotherUser(leftByRoot);
  const fs::path rootsOwn = "/";  // whoever runs the test, root owns it

  struct Case {
    const char* name;
    uid_t uid;
    fs::path home;
    std::vector<fs::path> folders;
    std::optional<fs::path> named;  // refused, naming this folder
  };
  const uid_t someUser = ::geteuid() == 0 ? 1000 : ::geteuid();
  const Case cases[] = {
      {"root in its own folders", 0, rootsOwn, {rootsOwn / "nonexistent-orvelo-test" / "com.orvelo.driver"}, {}},
      {"root in an existing folder of another user", 0, rootsOwn, {theirs / ".config" / "com.orvelo.driver"},
       theirs / ".config" / "com.orvelo.driver"},
      {"root where it would create the folder", 0, rootsOwn, {theirs / ".local" / "share" / "com.orvelo.driver"},
       theirs / ".local" / "share" / "com.orvelo.driver"},
      {"root, the second folder being another user's", 0, rootsOwn,
       {rootsOwn / "nonexistent-orvelo-test", theirs / ".config"}, theirs / ".config"},
      {"root with another user's home, its folders root's already", 0, leftByRoot,
       {leftByRoot / ".config" / "com.orvelo.driver", leftByRoot / ".local" / "share" / "com.orvelo.driver"},
       leftByRoot},
      {"another user is never refused", someUser, theirs, {theirs / ".config" / "com.orvelo.driver"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = userfolders::refusalForRoot(c.uid, c.home, c.folders);
    EXPECT_EQ(refusal.has_value(), c.named.has_value());
    if (refusal && c.named) {
      EXPECT_TRUE(refusal->starts_with("orvelo-driver: refusing to run as root")) << *refusal;
      EXPECT_NE(refusal->find("(" + c.named->string() + ")"), std::string::npos) << *refusal;
    }
  }
  EXPECT_FALSE(fs::exists(theirs / ".local")) << "the check creates nothing";
}

// The start check itself, as root with HOME pointing at another user's home.
TEST(UserFolders, TheStartCheckRefusesRootInAnotherUsersHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root, to be root in another user's home";
  TemporaryFolder root;
  const fs::path home = root / "home";
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".local" / "share");
  giveToAnotherUser(home);
  testing::ScopedEnvironment homeVariable("HOME", home.string());
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
  std::ostringstream errors;
  EXPECT_EQ(userfolders::checkAtStart(errors), userfolders::kRefusedExitStatus);
  EXPECT_NE(errors.str().find("refusing to run as root in the folders of"), std::string::npos) << errors.str();
  EXPECT_FALSE(fs::exists(home / ".config" / "com.orvelo.driver")) << "refused before anything is made";
}

// A driver folder not made yet is named by the folder of the home it would be made in, when the
// user cannot write that one (a root run made it root's); never the home itself, nor a folder
// outside it.
TEST(UserFolders, AFolderNotMadeYetIsNamedByTheFolderItWouldBeMadeIn) {
  TemporaryFolder root;
  const fs::path home = root / "home";
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".local");
  std::ofstream(home / "a-file") << "";
  const std::vector<fs::path> folders{home / ".config" / "com.orvelo.driver",
                                      home / ".local" / "share" / "com.orvelo.driver",
                                      home / "absent" / "com.orvelo.driver",
                                      home / "a-file" / "com.orvelo.driver",  // no folder to give back
                                      root / "outside" / "com.orvelo.driver"};
  // Whoever runs the test owns the fixture; this user owns none of it.
  const uid_t user = ::geteuid() == 65533 ? 65532 : 65533;
  const auto entries = userfolders::unwritableEntries(user, home, folders);
  std::vector<fs::path> named;
  for (const auto& entry : entries) {
    named.push_back(entry.path);
    EXPECT_EQ(entry.folder, entry.path);
    EXPECT_TRUE(entry.notOwned);
  }
  EXPECT_EQ(named, (std::vector<fs::path>{home / ".config", home / ".local"}));
  const std::string message = userfolders::unwritableMessage(user, entries);
  const std::string quoted = "'" + (home / ".config").string() + "'";
  EXPECT_NE(message.find("orvelo-driver: to fix it, run: sudo chown -R '" + accountName(user) + "': " + quoted +
                         " && chmod -R u+rwX " + quoted + "\n"),
            std::string::npos)
      << message;

  // Once they are the user's, there is nothing to say.
  const uid_t owner = giveToAnotherUser(home / ".config");
  giveToAnotherUser(home / ".local");
  EXPECT_TRUE(userfolders::unwritableEntries(owner, home, folders).empty());
}

// As a root run leaves them: ~/.config made root's and private (0700), the driver's folder inside
// it. The user cannot even see that folder; the one that hides it is named.
TEST(UserFolders, AFolderTheUserCannotSeeIsNamedByTheOneThatHidesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root, to leave root's private folders in a home";
  TemporaryFolder root;
  const fs::path home = root / "home";
  fs::create_directories(home / ".config" / "com.orvelo.driver");
  ::chmod(root.path().c_str(), 0755);
  const uid_t user = giveToAnotherUser(home);
  ::chmod((home / ".config").c_str(), 0700);
  std::vector<userfolders::Unwritable> entries;
  {
    testing::UnprivilegedFileAccess asTheUser;
    if (!asTheUser.effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    entries = userfolders::unwritableEntries(user, home, std::vector<fs::path>{home / ".config" / "com.orvelo.driver"});
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, home / ".config");
  EXPECT_EQ(entries[0].owner, 0u);
}

// What the user cannot write in the driver's folders is named, with the command that gives it
// back; a link is neither followed nor named, and a file name cannot drive the terminal.
TEST(UserFolders, NamesWhatTheUserCannotWriteWithTheCommandThatFixesIt) {
  TemporaryFolder root;
  const fs::path config = root / "com.orvelo.driver";
  fs::create_directories(config / "mode-write-journal");
  std::ofstream(config / "defaults.plist") << "x";
  std::ofstream(config / "instance.lock") << "";
  std::ofstream(config / "mode-write-journal" / "4660-22136.json") << "{}";
  std::ofstream(config / "evil\x1b[2J") << "";
  fs::create_symlink("/etc/passwd", config / "link");
  ::chmod((config / "instance.lock").c_str(), 0400);
  const std::vector<fs::path> folders{config, root / "absent"};
  // The folders' user: the test's own, or nobody when the test runs as root.
  uid_t user = ::geteuid();
  if (user == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(config)) {
      if (!entry.is_symlink()) giveToAnotherUser(entry.path());
    }
    user = giveToAnotherUser(config);
  }

  // Their own user: only the read-only lock file, which a store opens for writing.
  const auto own = userfolders::unwritableEntries(user, root.path(), folders);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].path, config / "instance.lock");
  EXPECT_FALSE(own[0].notOwned);
  EXPECT_TRUE(userfolders::unwritableEntries(0, root.path(), folders).empty()) << "root writes everything";

  // Another user sees none of it as theirs: the folder and the five entries in it, not the link.
  const uid_t other = user == 65533 ? 65532 : 65533;
  const auto foreign = userfolders::unwritableEntries(other, root.path(), folders);
  EXPECT_EQ(foreign.size(), 6u);
  for (const auto& entry : foreign) {
    EXPECT_NE(entry.path, config / "link");
    EXPECT_TRUE(entry.notOwned);
    EXPECT_EQ(entry.folder, config);
  }

  const std::string message = userfolders::unwritableMessage(other, foreign);
  EXPECT_NE(message.find("orvelo-driver: cannot write " + (config / "defaults.plist").string()), std::string::npos)
      << message;
  EXPECT_NE(message.find("evil\\x1B[2J"), std::string::npos) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
  EXPECT_NE(message.find("to fix it, run: sudo chown -R "), std::string::npos) << message;
  EXPECT_NE(message.find(": '" + config.string() + "' && chmod -R u+rwX '" + config.string() + "'\n"),
            std::string::npos)
      << message;
  EXPECT_TRUE(userfolders::unwritableMessage(other, {}).empty());
}

TEST(UserFolders, ALongListIsCutAndAQuoteInTheFolderStaysOneShellWord) {
  TemporaryFolder root;
  const fs::path config = root / "it's here";
  fs::create_directories(config);
  for (int i = 0; i < 14; ++i) std::ofstream(config / ("file" + std::to_string(i))) << "";
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  const auto entries = userfolders::unwritableEntries(other, root.path(), std::vector<fs::path>{config});
  ASSERT_EQ(entries.size(), 15u);
  const std::string message = userfolders::unwritableMessage(other, entries);
  std::size_t named = 0;
  for (std::size_t at = message.find("cannot write "); at != std::string::npos; at = message.find("cannot write ", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, userfolders::kMaxEntriesNamed);
  EXPECT_NE(message.find("orvelo-driver: and 5 more\n"), std::string::npos) << message;
  const std::string quoted = "'" + root.path().string() + "/it'\\''s here'";
  EXPECT_NE(message.find(": " + quoted + " && chmod -R u+rwX " + quoted), std::string::npos) << message;
}

}  // namespace
}  // namespace orvelo
