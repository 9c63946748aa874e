#pragma once
// Standard Base64 (RFC 4648 section 4: alphabet A-Z a-z 0-9 + /, "=" padding). Decoding is
// strict: only the one canonical encoding of some byte string is accepted, so a signed value or a
// configured key has exactly one text form and nothing is silently skipped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

enum class Base64Problem {
  // The length is not a multiple of four (padding missing or text cut short).
  badLength,
  // A character outside the alphabet, whitespace and line breaks included.
  badCharacter,
  // "=" before the end, or more than two of them.
  misplacedPadding,
  // The last group carries bits beyond the encoded bytes that are not zero.
  nonZeroTrailingBits,
};

template <>
struct EnumText<Base64Problem> {
  static constexpr std::array<std::pair<Base64Problem, std::string_view>, 4> entries{{
      {Base64Problem::badLength, "badLength"},
      {Base64Problem::badCharacter, "badCharacter"},
      {Base64Problem::misplacedPadding, "misplacedPadding"},
      {Base64Problem::nonZeroTrailingBits, "nonZeroTrailingBits"},
  }};
};

struct Base64Error {
  Base64Problem problem;
  // Index of the offending character in the text; the text's length for badLength.
  std::size_t offset;

  friend bool operator==(const Base64Error&, const Base64Error&) = default;
};

std::string base64Encode(std::span<const std::uint8_t> bytes);

Expected<std::vector<std::uint8_t>, Base64Error> base64Decode(std::string_view text);

}  // namespace orvelo
