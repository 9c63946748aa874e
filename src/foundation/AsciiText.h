#pragma once
// ASCII character classes and hexadecimal text, independent of the process locale: what stored
// files, identifiers, URLs and protocol headers are made of. Unicode-aware text handling is
// elsewhere; these only ever look at the 7-bit range.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvelo::ascii {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAlpha(char c) { return isUpper(c) || isLower(c); }
constexpr bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The white space of the C locale: space, tab, line feed, carriage return, form feed, vertical tab.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toLower(c);
  return out;
}

// The value of one hexadecimal digit of either case, or -1.
constexpr int hexDigitValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal text of identifiers as device knowledge shows and stores them: upper-case digits,
// no prefix, no leading zeros (0x0859 is "859", 0 is "0"). A negative value keeps its sign
// ("-1A"); USB identifiers never are, but stored files may say anything.
inline std::string upperHex(std::int64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Magnitude in unsigned arithmetic so the most negative value has one too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string reversed;
  do {
    reversed.push_back(kDigits[magnitude % 16]);
    magnitude /= 16;
  } while (magnitude != 0);
  if (value < 0) reversed.push_back('-');
  return std::string(reversed.rbegin(), reversed.rend());
}

// Bytes as two upper-case digits each, joined by single blanks ({0x02, 0x0A} is "02 0A"); empty
// for no bytes. The form payloads and feature reports take in profiles, logs and diagnostics.
inline std::string hexByteText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const auto byte : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

// A 32-bit status code as "0x%08X" of its bit pattern ("0xE00002E2" for a negative code), the
// form diagnostics print open and write results in.
inline std::string statusCodeText(std::int32_t status) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto bits = static_cast<std::uint32_t>(status);
  std::string out = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(bits >> shift) & 0x0F];
  return out;
}

}  // namespace orvelo::ascii
