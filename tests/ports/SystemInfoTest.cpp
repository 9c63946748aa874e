/*
 * Checks systemValueText, which yields the text before the first zero byte of a raw value, and
 * nothing when the value is outside 2 to 256 bytes, has no zero, starts with one, or is not valid
 * UTF-8.
 */
#include "ports/SystemInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

// Copies the string's bytes with no terminator, so each zero byte a case needs is written into the
// text itself.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SystemValueText, TheTextBeforeTheFirstZeroOfAValueOfTwoTo256Bytes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> raw;
    std::optional<std::string> expected;
  };
  // Builds size - 1 letters A followed by one zero, so padded(256) must give 255 letters and
  // padded(257) must give nothing.
  const auto padded = [](std::size_t size) {
    std::vector<std::uint8_t> raw(size, 'A');
    raw.back() = 0;
    return raw;
  };
  // A zero in the middle cuts the text there, so "ab\0cd\0" gives "ab".
  const std::vector<Case> cases = {
      {"model", bytes(std::string("Mac14,2") + '\0'), "Mac14,2"},
      {"only the zero", {0}, std::nullopt},
      {"empty", {}, std::nullopt},
      {"first byte zero", bytes(std::string("\0abc", 4)), std::nullopt},
      {"no zero at all", bytes("abc"), std::nullopt},
      {"zero inside: the text before it", bytes(std::string("ab\0cd\0", 6)), "ab"},
      {"256 bytes", padded(256), std::string(255, 'A')},
      {"257 bytes", padded(257), std::nullopt},
      {"invalid UTF-8", bytes(std::string("\xC3\x28", 2) + '\0'), std::nullopt},
      {"overlong slash", bytes(std::string("\xC0\xAF", 2) + '\0'), std::nullopt},
      {"UTF-8 text", bytes(std::string("Caf\xC3\xA9") + '\0'), "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // All cases share one assertion, so the trace puts the case name into any failure.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(systemValueText(c.raw), c.expected);
  }
}

}  // namespace
}  // namespace orvelo
