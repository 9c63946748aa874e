#include "foundation/SingleInstance.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using orvelo::testing::TemporaryFolder;

// Runs claimSingleInstance in a child process, as a second launch would, and returns its exit
// status (0 when it got the lock).
int claimInAnotherProcess(const std::filesystem::path& configFolder) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::ostringstream messages;
    const auto claimed = claimSingleInstance(messages, configFolder);
    const bool saidSo = messages.str() == std::string(kAlreadyRunningMessage) + "\n";
    // 0: claimed; the refusal's status when it also said why; 99 for anything else.
    ::_exit(claimed ? 0 : (saidSo ? claimed.error() : 99));
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status);
}

TEST(SingleInstance, SecondInstanceIsRefusedWhileTheFirstRuns) {
  TemporaryFolder folder;
  const auto config = folder / "config" / "com.orvelo.driver";
  {
    std::ostringstream messages;
    auto first = claimSingleInstance(messages, config);
    ASSERT_TRUE(first) << messages.str();
    EXPECT_TRUE(messages.str().empty());
    struct stat info {};
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Another launch, in another process and in this one.
    EXPECT_EQ(claimInAnotherProcess(config), kSingleInstanceExitStatus);
    std::ostringstream second;
    const auto again = claimSingleInstance(second, config);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), 1);
    EXPECT_EQ(second.str(), std::string(kAlreadyRunningMessage) + "\n");

    // The refused instances left nothing behind but the lock file the first one made.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(config)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{std::string(kInstanceLockFileName)});
  }
  // Once the first instance has ended, the next launch runs.
  EXPECT_EQ(claimInAnotherProcess(config), 0);
}

TEST(SingleInstance, RefusesToRunWhenTheLockCannotBeTaken) {
  TemporaryFolder folder;
  { std::ofstream(folder / "config") << "a file where the folder belongs"; }
  std::ostringstream messages;
  const auto claimed = claimSingleInstance(messages, folder / "config" / "com.orvelo.driver");
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), kSingleInstanceExitStatus);
  EXPECT_NE(messages.str().find("Cannot start"), std::string::npos) << messages.str();
}

}  // namespace
}  // namespace orvelo
