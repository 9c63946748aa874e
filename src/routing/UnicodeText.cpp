/*
 * Implements the text helpers with ICU: UTF-8 is converted to ICU's UTF-16 strings, transformed
 * and converted back. Collapsing and the two comparisons first check for pure ASCII and then work
 * byte by byte without ICU; other text goes through ICU case folding or root-locale upper-casing.
 * Normalisation returns the input unchanged when ICU cannot supply its NFC data or fails.
 */
#include "routing/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvelo::unicode_text {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  // The size is cast to int32_t, the length type ICU takes.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// For ASCII both full case folding and full upper-casing are the one-to-one ASCII mappings, so
// comparing character by character gives the ICU answer without a conversion.
template <char (*Map)(char)>
bool asciiEqualUnder(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Map(a[i]) != Map(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return std::string(text);  // ICU data missing: leave as given
  const icu::UnicodeString normalized = nfc->normalize(fromUtf8(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return toUtf8(normalized);
}

std::string trimmed(std::string_view text) {
  const icu::UnicodeString u = fromUtf8(text);
  std::int32_t begin = 0, end = u.length();
  while (begin < end) {
    const UChar32 c = u.char32At(begin);
    if (!u_isUWhiteSpace(c)) break;
    // Advances by one or two UTF-16 units so a supplementary character is never split.
    begin += U16_LENGTH(c);
  }
  while (end > begin) {
    // moveIndex32 steps back over a whole code point, including a surrogate pair.
    const std::int32_t last = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(last))) break;
    end = last;
  }
  // Text that is all white space leaves begin equal to end, giving an empty result.
  return toUtf8(icu::UnicodeString(u, begin, end - begin));
}

std::string collapsedWhiteSpace(std::string_view text) {
  if (isAscii(text)) {
    // Display and model names are nearly always ASCII and are collapsed for every display of
    // every topology read; in ASCII the White_Space characters are exactly TAB...CR and space.
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const char c : text) {
      if ((c >= '\t' && c <= '\r') || c == ' ') {
        // Leading white space leaves pendingSpace false because nothing is written yet, and a
        // trailing run sets it with no later character to emit it. Example: "  a \t b " gives "a
        // b".
        pendingSpace = !out.empty();
        continue;
      }
      if (pendingSpace) out.push_back(' ');
      pendingSpace = false;
      out.push_back(c);
    }
    return out;
  }
  const icu::UnicodeString u = fromUtf8(text);
  icu::UnicodeString out;
  bool pendingSpace = false;
  for (std::int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      // Same rule as the ASCII path, stepping by code point; here a no-break space or ideographic
      // space also counts as white space.
      pendingSpace = !out.isEmpty();
      continue;
    }
    if (pendingSpace) out.append(UChar32(' '));
    pendingSpace = false;
    out.append(c);
  }
  return toUtf8(out);
}

std::string caseFolded(std::string_view text) {
  icu::UnicodeString u = fromUtf8(text);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return toUtf8(u);
}

std::string upperCased(std::string_view text) {
  icu::UnicodeString u = fromUtf8(text);
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

bool sameName(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) return asciiEqualUnder<asciiLower>(a, b);
  // Mixed input, one side ASCII and one not, also takes the ICU path, where "STRASSE" and "Straße"
  // fold equal despite different byte lengths.
  return caseFolded(a) == caseFolded(b);
}

bool sameNumber(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) return asciiEqualUnder<asciiUpper>(a, b);
  return upperCased(a) == upperCased(b);
}

}  // namespace orvelo::unicode_text
