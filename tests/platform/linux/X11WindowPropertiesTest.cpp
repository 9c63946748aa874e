/*
 * Tests the decoders that turn raw X11 property values into window facts: class, active window,
 * pid, name, format-32 item lists, the stacking list, opacity and the layer given by a window's
 * type. No server is involved; each X11PropertyValue is built by hand from a format, an item
 * count, a byte buffer and, where it matters, a type atom. Format-32 data is laid out by longs()
 * the way Xlib hands it over, one C long per item. Most checks are case tables run in a loop, and
 * each case is printed when it fails.
 */
#include "platform/linux/X11WindowProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace orvelo {
namespace {

// Builds from the string_view's full length, so NULs inside a std::string built with an explicit
// size are kept.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The item count is the byte count, which is right only for format 8. A different format here is
// only a way to test that the format is refused.
X11PropertyValue text(const std::vector<std::uint8_t>& bytes, int format = 8) {
  return {format, bytes.size(), bytes};
}

// Format-32 items as Xlib lays them out: one C long each.
std::vector<std::uint8_t> longs(std::vector<long> items) {
  // On a 64-bit Linux build a long is 8 bytes, so three items take 24 bytes and not 12.
  std::vector<std::uint8_t> bytes(items.size() * sizeof(long));
  // memcpy is skipped for an empty list because data() may then be null, and passing null to
  // memcpy is undefined even with a size of 0.
  if (!items.empty()) std::memcpy(bytes.data(), items.data(), bytes.size());
  return bytes;
}

TEST(X11WindowProperties, ReadsWmClassAndRefusesWhatDoesNotFit) {
  struct Case {
    std::string bytes;
    int format;
    std::optional<WmClass> expected;
  };
  // WM_CLASS is an instance and then a class, each ended by a NUL. An empty instance is accepted,
  // but an empty class, a missing separator, a format other than 8 or a class that is not valid
  // UTF-8 yields nothing.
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
  // The count claims 1000 items but the buffer holds 6 bytes, so only those 6 bytes are parsed.
  EXPECT_EQ(parseWmClass({8, 1000, bytes}), (WmClass{"a", "Bee"}));
}

TEST(X11WindowProperties, ReadsWindowAndPidItemsOnlyWhenWhole) {
  const auto one = longs({0x1C00007});
  // One whole format-32 item is needed. A value of 0 means that no window is active, not a window
  // numbered 0.
  EXPECT_EQ(parseActiveWindow({32, 1, one}), 0x1C00007u);
  const auto zero = longs({0});
  EXPECT_EQ(parseActiveWindow({32, 1, zero}), std::nullopt);  // no active window
  EXPECT_EQ(parseActiveWindow({8, 1, one}), std::nullopt);
  EXPECT_EQ(parseActiveWindow({32, 0, one}), std::nullopt);
  // Four bytes are less than one long, so the single claimed item is not whole.
  EXPECT_EQ(parseActiveWindow({32, 1, std::span(one).first(4)}), std::nullopt);  // short buffer

  const auto pid = longs({4242});
  EXPECT_EQ(parseWmPid({32, 1, pid}), 4242);
  const auto huge = longs({0x80000000L});
  // 0x80000000 is one past the largest signed 32-bit value, so it cannot be a pid.
  EXPECT_EQ(parseWmPid({32, 1, huge}), std::nullopt);
  EXPECT_EQ(parseWmPid({32, 1, zero}), std::nullopt);
}

TEST(X11WindowProperties, ReadsUtf8NamesUpToTheFirstNulAndCapsThem) {
  const auto name = bytesOf("Mail \xE2\x80\x94 Inbox");
  EXPECT_EQ(parseNetWmName(text(name)), "Mail \xE2\x80\x94 Inbox");
  const auto withNul = bytesOf(std::string("Doc\0junk", 8));
  EXPECT_EQ(parseNetWmName(text(withNul)), "Doc");
  // An overlong form, a surrogate, a code point above the Unicode range, a sequence cut off at the
  // end, and an empty name are each refused.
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


// Type atoms as the server numbers them (Xatom.h); any distinct values would do.
constexpr std::uint32_t kAtom = 4;
constexpr std::uint32_t kCardinal = 6;
constexpr std::uint32_t kWindow = 33;

// The item count is the number of whole longs in the buffer, so 24 bytes give 3 items and 23 bytes
// give 2.
X11PropertyValue items(const std::vector<std::uint8_t>& bytes, std::uint32_t type, int format = 32) {
  return {format, bytes.size() / sizeof(long), bytes, type};
}

TEST(X11WindowProperties, DecodesFormat32ItemsOnlyOfTheRightTypeFormatAndLength) {
  const auto three = longs({0x400001, 0x400002, 0x400003});
  struct Case {
    const char* what;
    X11PropertyValue value;
    std::size_t maxItems;
    std::optional<std::vector<std::uint32_t>> expected;
  };
  // In "format 8" the cap of 64 is above the 24-byte count, so only the format can be the cause of
  // the refusal. In "huge count" both the count and the cap are SIZE_MAX, so a byte size worked
  // out from the count must not overflow into a pass. In "half an item short" the buffer is 23
  // bytes for 3 claimed items.
  const std::vector<Case> cases{
      {"whole", items(three, kWindow), 8, std::vector<std::uint32_t>{0x400001, 0x400002, 0x400003}},
      {"empty", {32, 0, {}, kWindow}, 8, std::vector<std::uint32_t>{}},
      {"another type", items(three, kCardinal), 8, std::nullopt},
      {"absent", {}, 8, std::nullopt},
      {"format 8", {8, three.size(), three, kWindow}, 64, std::nullopt},
      {"format 16", {16, 3, three, kWindow}, 8, std::nullopt},
      {"count beyond the buffer", {32, 4, three, kWindow}, 8, std::nullopt},
      {"huge count", {32, std::numeric_limits<std::size_t>::max(), three, kWindow}, std::numeric_limits<std::size_t>::max(),
       std::nullopt},
      {"half an item short", {32, 3, std::span(three).first(three.size() - 1), kWindow}, 8, std::nullopt},
      {"more than allowed", items(three, kWindow), 2, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeWindowProperty(c.value, kWindow, c.maxItems), c.expected) << c.what;

  // Only the low 32 bits are the wire value, whatever sign extension left in a long.
  const auto signExtended = longs({-1});
  // A long of -1 holds all ones. Keeping its low 32 bits gives 0xFFFFFFFF, not a negative number
  // or a refusal.
  EXPECT_EQ(decodeWindowProperty(items(signExtended, kCardinal), kCardinal, 1), std::vector<std::uint32_t>{0xFFFFFFFFu});
}

TEST(X11WindowProperties, DecodesTheWindowListFacts) {
  // Stacking list: none with a window 0 in it or longer than the cap; an empty one is a desktop
  // without clients.
  const auto stacked = longs({0x200007, 0x600001});
  EXPECT_EQ(decodeStackingList(items(stacked, kWindow), kWindow), (std::vector<std::uint32_t>{0x200007, 0x600001}));
  const auto withZero = longs({0x200007, 0});
  // Window 0 is never a client, so a list that contains it is refused as a whole rather than
  // filtered.
  EXPECT_EQ(decodeStackingList(items(withZero, kWindow), kWindow), std::nullopt);
  // An empty list decodes to an empty vector, which is a different result from nullopt.
  EXPECT_EQ(decodeStackingList({32, 0, {}, kWindow}, kWindow), std::vector<std::uint32_t>{});
  const auto tooMany = longs(std::vector<long>(kMaxStackedWindows + 1, 0x200007));
  // One item over kMaxStackedWindows refuses the whole list. It is not cut down to the cap.
  EXPECT_EQ(decodeStackingList(items(tooMany, kWindow), kWindow), std::nullopt);

  // Owner: exactly one CARDINAL in the signed 32-bit range above 0.
  struct PidCase {
    std::vector<long> items;
    std::uint32_t type;
    std::optional<std::int32_t> expected;
  };
  // 0x7FFFFFFF is the largest pid that is accepted. Zero, anything above that, two items, or the
  // WINDOW type in place of CARDINAL each give nothing.
  for (const auto& c : std::vector<PidCase>{{{4242}, kCardinal, 4242},
                                            {{0x7FFFFFFF}, kCardinal, 0x7FFFFFFF},
                                            {{0x80000000L}, kCardinal, std::nullopt},
                                            {{0}, kCardinal, std::nullopt},
                                            {{4242, 4243}, kCardinal, std::nullopt},
                                            {{4242}, kWindow, std::nullopt}}) {
    const auto bytes = longs(c.items);
    // Printing front() is sound because every case has at least one item.
    EXPECT_EQ(decodeWindowPid(items(bytes, c.type), kCardinal), c.expected) << c.items.front();
  }

  // Opacity: the full CARDINAL range onto 0...1; anything malformed is no opacity.
  const auto clear = longs({0});
  const auto opaque = longs({0xFFFFFFFFL});
  const auto half = longs({0x7FFFFFFF});
  EXPECT_EQ(decodeWindowOpacity(items(clear, kCardinal), kCardinal), 0.0);
  EXPECT_EQ(decodeWindowOpacity(items(opaque, kCardinal), kCardinal), 1.0);
  // 0x7FFFFFFF / 0xFFFFFFFF is about 0.4999999999, within 1e-9 of one half.
  EXPECT_NEAR(*decodeWindowOpacity(items(half, kCardinal), kCardinal), 0.5, 1e-9);
  // The right number with the wrong type (ATOM) still counts as no opacity.
  EXPECT_EQ(decodeWindowOpacity(items(clear, kAtom), kCardinal), std::nullopt);
  EXPECT_EQ(decodeWindowOpacity({}, kCardinal), std::nullopt);
}

TEST(X11WindowProperties, TheFirstKnownWindowTypeGivesTheLayer) {
  constexpr std::uint32_t kDesktop = 300, kMenu = 301, kNormal = 302, kOtherDesktopsOwn = 400;
  // The atoms and levels are arbitrary test values. Only their order in the window's own type list
  // matters.
  const std::vector<X11WindowTypeLevel> known{{kDesktop, -2147483603}, {kMenu, 101}, {kNormal, 0}};
  struct Case {
    std::vector<long> types;
    std::uint32_t type;
    std::int64_t expected;
  };
  // Unknown atoms are skipped, the first known one wins, and any other case falls back to layer 0.
  const std::vector<Case> cases{
      {{kDesktop}, kAtom, -2147483603},
      {{kMenu}, kAtom, 101},
      {{kOtherDesktopsOwn, kMenu}, kAtom, 101},  // an unknown type is passed over
      {{kNormal, kMenu}, kAtom, 0},              // the first known one decides
      {{kOtherDesktopsOwn}, kAtom, 0},
      {{kMenu}, kCardinal, 0},                   // not a list of atoms
      {{}, kAtom, 0},
  };
  for (const auto& c : cases) {
    const auto bytes = longs(c.types);
    EXPECT_EQ(decodeWindowLayer(items(bytes, c.type), kAtom, known), c.expected) << ::testing::PrintToString(c.types);
  }
  const auto bytes = longs({kMenu});
  // With an empty table no type is known, so even a menu gets layer 0.
  EXPECT_EQ(decodeWindowLayer({32, 1, bytes, kAtom}, kAtom, {}), 0);
  // A count beyond the buffer makes the whole list unreadable, so the result is layer 0 and not
  // the menu's level.
  EXPECT_EQ(decodeWindowLayer({32, 1000, bytes, kAtom}, kAtom, known), 0);  // count beyond the buffer
}

}  // namespace
}  // namespace orvelo
