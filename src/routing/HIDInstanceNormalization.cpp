/*
 * Turns one device property value into a stable identifying text, or nothing when the value
 * carries no identity. normalized picks the string, number or byte rule from the variant's held
 * type. The string rule then asks isPlaceholder whether the cleaned text is a dummy value.
 */
#include "routing/HIDInstanceNormalization.h"

#include <algorithm>
#include <cstdio>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "routing/UnicodeText.h"

namespace orvelo {

std::optional<std::string> HIDInstanceNormalization::normalized(const HIDPropertyValue& value) {
  // The rule is chosen at compile time from the held alternative; the last branch takes the byte
  // vector, the only type left.
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return normalizedString(v);
        } else if constexpr (std::is_same_v<V, std::uint64_t>) {
          return normalizedNumber(v);
        } else {
          return normalizedData(v);
        }
      },
      value);
}

std::optional<std::string> HIDInstanceNormalization::normalizedString(std::string_view text) {
  // Composition runs before collapsing, and the placeholder test sees the collapsed text, so "
  // None " becomes "None" and is refused.
  const std::string joined = unicode_text::collapsedWhiteSpace(unicode_text::composed(text));
  if (joined.empty() || isPlaceholder(joined)) return std::nullopt;
  return joined;
}

std::optional<std::string> HIDInstanceNormalization::normalizedNumber(std::uint64_t value) {
  // Only values that fit 32 bits get text; 0x1A2B gives "00001a2b".
  if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
  // Eight digits plus the terminating NUL.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return std::string(text);
}

std::optional<std::string> HIDInstanceNormalization::normalizedData(const std::vector<std::uint8_t>& bytes) {
  // all_of is true for an empty vector, so empty data is refused too; {0x0A, 0xFF} gives "0aff".
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

bool HIDInstanceNormalization::isPlaceholder(std::string_view text) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; })) return true;
  // Full Unicode lower-casing, so only texts whose lower-case form is exactly "none" count.
  icu::UnicodeString lower =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  lower.toLower(icu::Locale::getRoot());
  std::string folded;
  lower.toUTF8String(folded);
  return folded == "none";
}

}  // namespace orvelo
