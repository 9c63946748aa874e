/*
 * Tests base64Encode and base64Decode on the standard alphabet with padding. Known vectors and all
 * 256 byte values must round-trip. Decoding is strict: any text that is not the exact canonical
 * encoding fails with a Base64Problem and the offset where the fault was found.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelo {
namespace {

// Copies the characters of text into bytes, so string literals can serve as expected byte vectors.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, Rfc4648VectorsRoundTrip) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
    const auto decoded = base64Decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytesOf(plain));
  }
}

TEST(Base64, EveryByteValueAndTheLastTwoLettersRoundTrip) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // Lengths 254, 255 and 256 leave 2, 0 and 1 bytes after the last full group of three. The tail
  // is therefore encoded with one '=', with none, and with two '=' in turn.
  for (std::size_t length : {254u, 255u, 256u}) {
    const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    const auto decoded = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
  }
  // The bytes 0xFB 0xFF yield the letters '+' and '/', which no vector above reaches.
  EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RejectsEveryNonCanonicalTextNamingTheProblem) {
  struct Case {
    std::string_view text;
    Base64Problem problem;
    std::size_t offset;
  };
  // The offset is where the fault lies: the text length for a bad length, the first '=' for
  // misplaced padding, and the last letter before the padding for stray trailing bits.
  const Case cases[] = {
      {"Zg", Base64Problem::badLength, 2},            // padding missing
      {"Zg=", Base64Problem::badLength, 3},           // padding cut short
      {"Zm9vY", Base64Problem::badLength, 5},
      {"Zm9v\n", Base64Problem::badCharacter, 4},     // line break
      {" Zm9v", Base64Problem::badCharacter, 0},      // leading whitespace
      {"Zm 9v", Base64Problem::badCharacter, 2},
      {"Zm9-", Base64Problem::badCharacter, 3},       // URL-safe alphabet
      {"Zm9_", Base64Problem::badCharacter, 3},
      {"Zm9v\xC3\xA9=", Base64Problem::badCharacter, 4},
      {std::string_view("Zm\0v", 4), Base64Problem::badCharacter, 2},
      {"Zg==Zg==", Base64Problem::misplacedPadding, 2},  // padding inside
      {"Z=g=", Base64Problem::misplacedPadding, 1},
      {"Z===", Base64Problem::misplacedPadding, 1},      // three pads
      {"====", Base64Problem::misplacedPadding, 0},
      {"Zh==", Base64Problem::nonZeroTrailingBits, 1},   // "f" with a stray low bit
      {"Zm9=", Base64Problem::nonZeroTrailingBits, 2},   // "fo" with a stray low bit
  };
  for (const auto& c : cases) {
    const auto decoded = base64Decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(toString(decoded.error().problem), toString(c.problem)) << c.text;
    EXPECT_EQ(decoded.error().offset, c.offset) << c.text;
  }
}

}  // namespace
}  // namespace orvelo
