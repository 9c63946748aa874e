#include "platform/linux/LinuxSystemInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interaction/TouchInteractionPlatform.h"
#include "platform/linux/SysfsFixture.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

std::vector<std::uint8_t> zeroTerminated(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

TEST(LinuxSystemInfo, KernelReleaseWithoutItsLineFeedAndWithAZero) {
  testing::TemporaryFolder folder;
  const auto file = folder / "osrelease";

  testing::writeFile(file, "6.1.0-18-amd64\n");
  const LinuxSystemInfo info(file);
  EXPECT_EQ(info.systemBuild(), zeroTerminated("6.1.0-18-amd64"));
  // A kernel release is no build the approvals name: it parses to nothing.
  EXPECT_EQ(TouchInteractionPlatform::parseSystemBuild(*info.systemBuild()), "");

  testing::writeFile(file, "26A428");  // no line feed: nothing dropped
  EXPECT_EQ(info.systemBuild(), zeroTerminated("26A428"));

  testing::writeFile(file, std::string(LinuxSystemInfo::kMaxReleaseBytes + 1, 'A'));
  EXPECT_EQ(info.systemBuild(), std::nullopt);
  EXPECT_EQ(LinuxSystemInfo(folder / "missing").systemBuild(), std::nullopt);
}

TEST(LinuxSystemInfo, ReadsThisMachinesRelease) {
  const auto raw = LinuxSystemInfo().systemBuild();
  if (!raw) GTEST_SKIP() << "/proc/sys/kernel/osrelease is not readable here";
  ASSERT_FALSE(raw->empty());
  EXPECT_EQ(raw->back(), 0);
}

}  // namespace
}  // namespace orvelo
