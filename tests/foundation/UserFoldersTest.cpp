#include "foundation/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"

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

// Root keeping another user's HOME would leave root's files in that user's folders: refused,
// whether the driver's folder exists already or would be created inside that user's folder.
TEST(UserFolders, RootIsRefusedOnlyInAnotherUsersFolders) {
  TemporaryFolder root;
  const fs::path theirs = root / "home";
  fs::create_directories(theirs / ".config" / "com.orvelo.driver");
  for (const auto& folder : {theirs, theirs / ".config", theirs / ".config" / "com.orvelo.driver"}) {
    giveToAnotherUser(folder);
  }
  const fs::path rootsOwn = "/";  // whoever runs the test, root owns it

  struct Case {
    const char* name;
    uid_t uid;
    std::vector<fs::path> folders;
    bool refused;
  };
  const uid_t someUser = ::geteuid() == 0 ? 1000 : ::geteuid();
  const Case cases[] = {
      {"root in its own folders", 0, {rootsOwn / "nonexistent-orvelo-test" / "com.orvelo.driver"}, false},
      {"root in an existing folder of another user", 0, {theirs / ".config" / "com.orvelo.driver"}, true},
      {"root where it would create the folder", 0, {theirs / ".local" / "share" / "com.orvelo.driver"}, true},
      {"root, the second folder being another user's", 0, {rootsOwn / "nonexistent-orvelo-test", theirs / ".config"}, true},
      {"another user is never refused", someUser, {theirs / ".config" / "com.orvelo.driver"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = userfolders::refusalForRoot(c.uid, c.folders);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_TRUE(refusal->starts_with("orvelo-driver: refusing to run as root")) << *refusal;
      EXPECT_NE(refusal->find(theirs.string()), std::string::npos) << *refusal;
    }
  }
  EXPECT_FALSE(fs::exists(theirs / ".local")) << "the check creates nothing";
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
  const auto own = userfolders::unwritableEntries(user, folders);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].path, config / "instance.lock");
  EXPECT_FALSE(own[0].notOwned);
  EXPECT_TRUE(userfolders::unwritableEntries(0, folders).empty()) << "root writes everything";

  // Another user sees none of it as theirs: the folder and the five entries in it, not the link.
  const uid_t other = user == 65533 ? 65532 : 65533;
  const auto foreign = userfolders::unwritableEntries(other, folders);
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
  const auto entries = userfolders::unwritableEntries(other, std::vector<fs::path>{config});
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
