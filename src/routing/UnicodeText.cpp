#include "routing/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvelo::unicode_text {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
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
    begin += U16_LENGTH(c);
  }
  while (end > begin) {
    const std::int32_t last = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(last))) break;
    end = last;
  }
  return toUtf8(icu::UnicodeString(u, begin, end - begin));
}

std::string collapsedWhiteSpace(std::string_view text) {
  const icu::UnicodeString u = fromUtf8(text);
  icu::UnicodeString out;
  bool pendingSpace = false;
  for (std::int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      pendingSpace = !out.isEmpty();
      continue;
    }
    if (pendingSpace) out.append(UChar32(' '));
    pendingSpace = false;
    out.append(c);
  }
  return toUtf8(out);
}

}  // namespace orvelo::unicode_text
