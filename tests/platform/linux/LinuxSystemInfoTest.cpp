/*
 * Tests LinuxSystemInfo against a temporary folder used as its filesystem root, so each file it
 * reads can be written, rewritten or left missing between calls on one object. The build is the
 * kernel release with one trailing line feed dropped and a zero byte added. The model prefers the
 * DMI product name over the device-tree model. The version text tries etc/os-release, then
 * usr/lib/os-release, then the kernel release. parseOsRelease is checked on its own, and a last
 * test reads the real machine.
 */
#include "platform/linux/LinuxSystemInfo.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "interaction/TouchInteractionPlatform.h"
#include "platform/linux/SysfsFixture.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

// The raw readers return bytes ending in one zero, like a C string; this builds that expected
// form.
std::vector<std::uint8_t> zeroTerminated(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// systemValueText turns the raw bytes into text, so an expectation need not spell out the trailing
// zero.
std::optional<std::string> modelText(const LinuxSystemInfo& info) {
  const auto raw = info.machineModel();
  return raw ? systemValueText(*raw) : std::nullopt;
}

TEST(LinuxSystemInfo, KernelReleaseWithoutItsLineFeedAndWithAZero) {
  testing::TemporaryFolder root;
  const auto file = root / "proc/sys/kernel/osrelease";

  testing::writeFile(file, "6.1.0-18-amd64\n");
  // info is built once and reused: each call rereads the files, as the rewrites below show.
  const LinuxSystemInfo info(root.path());
  EXPECT_EQ(info.systemBuild(), zeroTerminated("6.1.0-18-amd64"));
  // A kernel release is no build the approvals name: it parses to nothing.
  EXPECT_EQ(TouchInteractionPlatform::parseSystemBuild(*info.systemBuild()), "");

  testing::writeFile(file, "26A428");  // no line feed: nothing dropped
  EXPECT_EQ(info.systemBuild(), zeroTerminated("26A428"));

  // One byte over kMaxReleaseBytes fails the whole read instead of returning a cut value.
  testing::writeFile(file, std::string(LinuxSystemInfo::kMaxReleaseBytes + 1, 'A'));
  EXPECT_EQ(info.systemBuild(), std::nullopt);
  EXPECT_EQ(LinuxSystemInfo(root / "missing").systemBuild(), std::nullopt);
}

TEST(LinuxSystemInfo, TheModelComesFromTheFirmwareElseTheDeviceTree) {
  testing::TemporaryFolder root;
  const LinuxSystemInfo info(root.path());
  EXPECT_EQ(info.machineModel(), std::nullopt);  // neither

  // A board without DMI: the device tree's model carries its own zero.
  testing::writeBytes(root / "proc/device-tree/model", zeroTerminated("Raspberry Pi 4 Model B Rev 1.4"));
  EXPECT_EQ(info.machineModel(), zeroTerminated("Raspberry Pi 4 Model B Rev 1.4"));

  // Firmware that names the product wins; an empty name says nothing.
  testing::writeFile(root / "sys/class/dmi/id/product_name", "\n");
  EXPECT_EQ(modelText(info), "Raspberry Pi 4 Model B Rev 1.4");
  testing::writeFile(root / "sys/class/dmi/id/product_name", "ThinkPad T14 Gen 3\n");
  EXPECT_EQ(info.machineModel(), zeroTerminated("ThinkPad T14 Gen 3"));

  // Too long to be a name: unreadable, so the device tree answers.
  testing::writeFile(root / "sys/class/dmi/id/product_name", std::string(LinuxSystemInfo::kMaxModelBytes + 1, 'M'));
  EXPECT_EQ(modelText(info), "Raspberry Pi 4 Model B Rev 1.4");
}

TEST(LinuxSystemInfo, TheVersionTextFallsFromEtcToUsrLibToTheKernelRelease) {
  testing::TemporaryFolder root;
  const LinuxSystemInfo info(root.path());
  // With no files at all the text is just Linux; the kernel release is appended once it can be
  // read.
  EXPECT_EQ(info.systemVersionText(), "Linux");
  testing::writeFile(root / "proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
  EXPECT_EQ(info.systemVersionText(), "Linux 6.1.0-18-amd64");

  testing::writeFile(root / "usr/lib/os-release", "NAME=Fedora\nPRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n");
  EXPECT_EQ(info.systemVersionText(), "Fedora Linux 40 (Workstation Edition)");
  // An administrator's file without the key does not hide the distribution's.
  testing::writeFile(root / "etc/os-release", "ID=debian\n");
  EXPECT_EQ(info.systemVersionText(), "Fedora Linux 40 (Workstation Edition)");
  testing::writeFile(root / "etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  EXPECT_EQ(info.systemVersionText(), "Debian GNU/Linux 12 (bookworm)");
}

TEST(LinuxSystemInfo, OsReleaseValuesAreUnquotedOrRefusedWhole) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  // Escapes follow the cases: a backslash before a quote, dollar or backslash is dropped, while a
  // backslash before n stays as two characters. A tab or invalid UTF-8 refuses the value, while
  // valid UTF-8 passes through unchanged.
  const std::vector<Case> cases = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'", "Arch Linux"},
      {"PRETTY_NAME=Alpine", "Alpine"},
      {"# PRETTY_NAME=\"Commented\"\nPRETTY_NAME=\"Real\"\r\n", "Real"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" for \\$5 \\\\ \\n\"", "Say \"hi\" for $5 \\ \\n"},
      {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"", "Second"},  // the last assignment counts
      {"NAME=\"Only a name\"\n", std::nullopt},
      {"PRETTY_NAME=\"\"", std::nullopt},
      {"PRETTY_NAME=\"Unclosed", std::nullopt},
      {"PRETTY_NAME=\"Closed\" trailing", std::nullopt},
      {"PRETTY_NAME=two words", std::nullopt},
      {"PRETTY_NAME=\"Fine\"\nPRETTY_NAME=\"Broken", std::nullopt},  // a later bad one is not skipped
      {"PRETTY_NAME=\"Tab\there\"", std::nullopt},
      {"PRETTY_NAME=\"Bad \xC3\x28 byte\"", std::nullopt},
      {"PRETTY_NAME=\"Caf\xC3\xA9 OS\"", "Caf\xC3\xA9 OS"},
  };
  for (const auto& c : cases) {
    // The trace names the input text, so a failing case can be found.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LinuxSystemInfo::parseOsRelease(c.text), c.expected);
  }
}

TEST(LinuxSystemInfo, ReadsThisMachine) {
  const LinuxSystemInfo info;
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // architecture must equal the machine field that uname reports.
  EXPECT_EQ(info.architecture(), names.machine);
  EXPECT_FALSE(info.systemVersionText().empty());
  const auto raw = info.systemBuild();
  // Skipped rather than failed when the kernel release file cannot be read on this machine.
  if (!raw) GTEST_SKIP() << "/proc/sys/kernel/osrelease is not readable here";
  ASSERT_FALSE(raw->empty());
  // The real build keeps the same form as the fixture reads: text followed by one zero byte.
  EXPECT_EQ(raw->back(), 0);
}

}  // namespace
}  // namespace orvelo
