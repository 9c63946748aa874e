#pragma once
// How the diagnostic texts (the support report, the diagnostic record's block) print a value,
// and a line list to print into. Support staff compare these texts across reports and tools, so
// a kind of value prints the same way everywhere: booleans "true"/"false", integers in decimal,
// UUIDs in upper case, enumerations by their text, status codes as eight hexadecimal digits of
// their bit pattern, report-ID lists in brackets.
//
// Header-only and cheap: the renderers include it, nothing else should.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Url.h"
#include "foundation/Uuid.h"

namespace orvelo::diagnosticText {

inline std::string value(bool flag) { return flag ? "true" : "false"; }

template <class T>
  requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>)
std::string value(T number) {
  return std::to_string(number);
}

inline std::string value(const Uuid& id) { return id.toString(); }
inline std::string value(const Url& url) { return url.text(); }
inline std::string value(std::string_view text) { return std::string(text); }
inline std::string value(const std::string& text) { return text; }
inline std::string value(const char* text) { return text; }

template <TextEnum E>
std::string value(E item) {
  return std::string(toString(item));
}

// The value, or `placeholder` when it is absent ("unknown", "unavailable", ...).
template <class T>
std::string valueOr(const std::optional<T>& item, std::string_view placeholder) {
  return item ? value(*item) : std::string(placeholder);
}

// Upper-case hexadecimal digits of `bits`, at least `minimumDigits` of them (zero-padded).
inline std::string upperHexDigits(std::uint64_t bits, int minimumDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string reversed;
  do {
    reversed.push_back(kDigits[bits % 16]);
    bits /= 16;
  } while (bits != 0);
  while (static_cast<int>(reversed.size()) < minimumDigits) reversed.push_back('0');
  return std::string(reversed.rbegin(), reversed.rend());
}

// A 32-bit system status code as "0x" and the eight digits of its unsigned bit pattern (a
// negative code shows its two's complement, never a sign); "not attempted" when the call that
// would have produced it was never made.
inline std::string statusCode(std::optional<std::int32_t> code) {
  if (!code) return "not attempted";
  return "0x" + upperHexDigits(static_cast<std::uint32_t>(*code), 8);
}

// "%04X" as the report prints a 16-bit identifier (a USB ID, a usage, an EDID code): at least
// four upper-case digits of the value's unsigned 32-bit pattern, as that conversion takes it.
template <std::integral T>
std::string hex4(T number) {
  return upperHexDigits(static_cast<std::uint32_t>(number), 4);
}

// The items' texts joined by `separator`; `text` turns one item into its text.
template <class Range, class Text>
std::string joined(const Range& items, std::string_view separator, Text&& text) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += separator;
    first = false;
    out += text(item);
  }
  return out;
}

// "[1, 2]", "[]" for none.
template <class Range>
std::string reportIDList(const Range& ids) {
  // Appended rather than `"[" + joined(...)`: g++ 12 takes that insert at the front of a
  // temporary string for an overlapping copy (a false -Wrestrict, GCC bug 105651).
  std::string out = "[";
  out += joined(ids, ", ", [](const auto& id) { return value(id); });
  out += ']';
  return out;
}

// The report's lines in order. `add` concatenates its pieces, each printed by `value`; literal
// pieces are copied as they stand. `text` joins the lines with line feeds and ends with one.
class ReportLines {
 public:
  template <class... Pieces>
  void add(const Pieces&... pieces) {
    std::string line;
    (line.append(value(pieces)), ...);
    lines_.push_back(std::move(line));
  }

  std::string text() const {
    std::string out;
    for (const auto& line : lines_) {
      out += line;
      out += '\n';
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace orvelo::diagnosticText
