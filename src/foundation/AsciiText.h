#pragma once
// Hexadecimal text of identifiers as device knowledge shows and stores them: upper-case digits,
// no prefix, no leading zeros (0x0859 is "859", 0 is "0"). A negative value keeps its sign
// ("-1A"); USB identifiers never are, but stored files may say anything.

#include <cstdint>
#include <string>

namespace orvelo {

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

}  // namespace orvelo
