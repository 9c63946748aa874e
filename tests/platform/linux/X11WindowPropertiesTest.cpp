#include "platform/linux/X11WindowProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvelo {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

X11PropertyValue text(const std::vector<std::uint8_t>& bytes, int format = 8) {
  return {format, bytes.size(), bytes};
}

// Format-32 items as Xlib lays them out: one C long each.
std::vector<std::uint8_t> longs(std::vector<long> items) {
  std::vector<std::uint8_t> bytes(items.size() * sizeof(long));
  std::memcpy(bytes.data(), items.data(), bytes.size());
  return bytes;
}

TEST(X11WindowProperties, ReadsWmClassAndRefusesWhatDoesNotFit) {
  struct Case {
    std::string bytes;
    int format;
    std::optional<WmClass> expected;
  };
  const std::vector<Case> cases{
      {std::string("navigator\0Firefox\0", 18), 8, WmClass{"navigator", "Firefox"}},
      {std::string("gimp\0Gimp", 9), 8, WmClass{"gimp", "Gimp"}},  // final NUL left off
      {std::string("\0Term\0", 6), 8, WmClass{"", "Term"}},
      {std::string("only-instance\0", 14), 8, std::nullopt},  // empty class
      {std::string("no-separator"), 8, std::nullopt},
      {std::string(), 8, std::nullopt},
      {std::string("a\0b\0", 4), 16, std::nullopt},  // wrong format
      {std::string("a\0\xC3\x28\0", 5), 8, std::nullopt},  // class is not UTF-8
  };
  for (const auto& c : cases) {
    const auto bytes = bytesOf(c.bytes);
    EXPECT_EQ(parseWmClass(text(bytes, c.format)), c.expected) << c.bytes;
  }
  // A count larger than the buffer is clamped to the buffer.
  const auto bytes = bytesOf(std::string("a\0Bee\0", 6));
  EXPECT_EQ(parseWmClass({8, 1000, bytes}), (WmClass{"a", "Bee"}));
}

TEST(X11WindowProperties, ReadsWindowAndPidItemsOnlyWhenWhole) {
  const auto one = longs({0x1C00007});
  EXPECT_EQ(parseActiveWindow({32, 1, one}), 0x1C00007u);
  const auto zero = longs({0});
  EXPECT_EQ(parseActiveWindow({32, 1, zero}), std::nullopt);  // no active window
  EXPECT_EQ(parseActiveWindow({8, 1, one}), std::nullopt);
  EXPECT_EQ(parseActiveWindow({32, 0, one}), std::nullopt);
  EXPECT_EQ(parseActiveWindow({32, 1, std::span(one).first(4)}), std::nullopt);  // short buffer

  const auto pid = longs({4242});
  EXPECT_EQ(parseWmPid({32, 1, pid}), 4242);
  const auto huge = longs({0x80000000L});
  EXPECT_EQ(parseWmPid({32, 1, huge}), std::nullopt);
  EXPECT_EQ(parseWmPid({32, 1, zero}), std::nullopt);
}

TEST(X11WindowProperties, ReadsUtf8NamesUpToTheFirstNulAndCapsThem) {
  const auto name = bytesOf("Mail \xE2\x80\x94 Inbox");
  EXPECT_EQ(parseNetWmName(text(name)), "Mail \xE2\x80\x94 Inbox");
  const auto withNul = bytesOf(std::string("Doc\0junk", 8));
  EXPECT_EQ(parseNetWmName(text(withNul)), "Doc");
  for (const std::string& bad : {std::string("\xC0\xAF"), std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
                                std::string("abc\xE2\x80"), std::string()}) {
    const auto bytes = bytesOf(bad);
    EXPECT_EQ(parseNetWmName(text(bytes)), std::nullopt);
  }
  // Cut at a character boundary: 1023 ASCII bytes, then a 3-byte character across the cap.
  auto long_ = bytesOf(std::string(kMaxWindowNameBytes - 1, 'a') + "\xE2\x80\x94" + "tail");
  const auto capped = parseNetWmName(text(long_));
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->size(), kMaxWindowNameBytes - 1);
}

}  // namespace
}  // namespace orvelo
