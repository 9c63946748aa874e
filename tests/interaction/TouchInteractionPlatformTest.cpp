/*
 * Checks how the platform turns the raw system build bytes into text, and that it reads them only
 * once. The raw bytes must be ASCII letters and digits followed by a single final zero, 2 to 256
 * bytes in all; anything else yields an empty string. A simulated system info source counts its
 * reads, so the test can show that concurrent callers share one read and later changes to the
 * source are not seen.
 */
#include "interaction/TouchInteractionPlatform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/SimSystemInfo.h"

namespace orvelo {
namespace {

// Copies the characters with no terminator.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
// Appends the single zero byte that parseSystemBuild requires at the end.
std::vector<std::uint8_t> zeroTerminated(const std::string& text) {
  auto bytes = bytesOf(text);
  bytes.push_back(0);
  return bytes;
}

// Each case covers one border: the character set, a zero inside the text, the final zero, or the
// total size.
TEST(TouchInteractionPlatform, BuildIsPlainAsciiLettersAndDigitsOrEmpty) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> raw;
    std::string expected;
  } cases[] = {
      {"system build", zeroTerminated("26A428"), "26A428"},
      {"lower-case letters", zeroTerminated("24b5055e"), "24b5055e"},
      {"dot", zeroTerminated("26.1"), ""},
      {"space", zeroTerminated("26A 428"), ""},
      {"kernel release", zeroTerminated("6.1.0-18-amd64"), ""},
      {"non-ASCII letter", zeroTerminated("26\xC3\x84" "428"), ""},
      {"bad UTF-8", zeroTerminated("26\xC3" "428"), ""},
      {"zero inside", bytesOf(std::string("26A\0" "428\0", 8)), ""},
      {"no final zero", bytesOf("26A428"), ""},
      {"size 1 (zero only)", {0}, ""},
      {"size 2", zeroTerminated("7"), "7"},
      {"size 256", zeroTerminated(std::string(255, 'A')), std::string(255, 'A')},
      {"size 257", zeroTerminated(std::string(256, 'A')), ""},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TouchInteractionPlatform::parseSystemBuild(c.raw), c.expected) << c.name;
}

// Four threads read at once; every one must see the build, and the source must be read only once.
TEST(TouchInteractionPlatform, ReadsThePortOnceWhateverTheThread) {
  auto info = std::make_shared<SimSystemInfo>();
  info->setSystemBuildText("26A428");
  const TouchInteractionPlatform platform(info);
  std::vector<std::thread> readers;
  std::vector<std::string> seen(4);
  for (std::size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = platform.systemBuild(); });
  for (auto& reader : readers) reader.join();
  for (const auto& build : seen) EXPECT_EQ(build, "26A428");
  // Changing the source after the first read must not change the cached value.
  info->setSystemBuildText("26A429");
  EXPECT_EQ(platform.systemBuild(), "26A428");
  EXPECT_EQ(info->systemBuildReads(), 1);

  auto unreadable = std::make_shared<SimSystemInfo>();
  // When the build cannot be read at all, systemBuild gives an empty string rather than failing.
  unreadable->setSystemBuild(std::nullopt);
  EXPECT_EQ(TouchInteractionPlatform(unreadable).systemBuild(), "");
}

}  // namespace
}  // namespace orvelo
