/*
 * Converts between bytes and standard Base64 text. Encoding packs each three bytes into a 24-bit
 * group and emits its four 6-bit fields as characters of kAlphabet, padding a short tail with "=".
 * Decoding first scans the whole text for bad characters and misplaced padding, then checks length
 * and padding count, and only then rebuilds groups through kDecode. kDecode is a reverse table
 * built at compile time from the same alphabet, so the two directions cannot disagree. Each
 * failure carries the problem kind and a character offset.
 */
#include "foundation/Base64.h"

namespace orvelo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte value to its alphabet index, or -1 when it is not in the alphabet; "=" also maps
// to -1, so the decoder handles padding before consulting the table.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kDecode = makeDecodeTable();

Unexpected<Base64Error> fail(Base64Problem problem, std::size_t offset) {
  return Unexpected<Base64Error>(Base64Error{problem, offset});
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Four characters per started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // For example, bytes 0x4D 0x61 0x6E form group 0x4D616E, whose 6-bit fields 19, 22, 5 and 46
    // give "TWFu".
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    text.push_back(kAlphabet[group >> 18 & 0x3F]);
    text.push_back(kAlphabet[group >> 12 & 0x3F]);
    text.push_back(kAlphabet[group >> 6 & 0x3F]);
    text.push_back(kAlphabet[group & 0x3F]);
  }
  // Here rest is 0, 1 or 2.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero, so the unused low bits of the last data character are zero, as
    // the decoder demands; one byte gives two characters plus "==", two bytes give three plus "=".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    text.push_back(kAlphabet[group >> 18 & 0x3F]);
    text.push_back(kAlphabet[group >> 12 & 0x3F]);
    text.push_back(rest == 2 ? kAlphabet[group >> 6 & 0x3F] : '=');
    text.push_back('=');
  }
  return text;
}

Expected<std::vector<std::uint8_t>, Base64Error> base64Decode(std::string_view text) {
  // Characters are checked before the length so that stray whitespace is reported as such.
  std::size_t padding = 0;
  // A non-"=" character after any "=" fails at once, so padding is the length of that run and i -
  // padding is its first "=": "QQ=A" fails at offset 2.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++padding;
      continue;
    }
    if (kDecode[static_cast<unsigned char>(c)] < 0) return fail(Base64Problem::badCharacter, i);
    if (padding > 0) return fail(Base64Problem::misplacedPadding, i - padding);
  }
  if (text.size() % 4 != 0) return fail(Base64Problem::badLength, text.size());
  // For example, "A===" has a valid length but three "=", reported at offset 1.
  if (padding > 2) return fail(Base64Problem::misplacedPadding, text.size() - padding);

  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    // The scan above leaves every "=" at the very end, so only the last group can hold padding.
    const bool last = i + 4 == text.size();
    const std::size_t pads = last ? padding : 0;
    std::uint32_t group = 0;
    // Reads only the data characters, then shifts so the group is aligned as if all four sextets
    // were present.
    for (std::size_t k = 0; k < 4 - pads; ++k) {
      group = group << 6 | static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(text[i + k])]);
    }
    group <<= 6 * pads;
    // With one "=" the group holds 2 bytes and 2 unused bits; with two, 1 byte and 4 unused bits.
    const std::uint32_t unusedMask = pads == 0 ? 0 : (pads == 1 ? 0xFF : 0xFFFF);
    // The offset names the last data character, whose low bits are the stray ones: in "QR==", R
    // leaves 0x1000 under the 0xFFFF mask, so it fails at offset 1.
    if ((group & unusedMask) != 0) return fail(Base64Problem::nonZeroTrailingBits, i + 3 - pads);
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pads < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pads < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

}  // namespace orvelo
