#pragma once
// Property lists: the value tree of the user defaults and of the small records stored inside a
// default, and its binary ("bplist00") and XML encodings.
//
// PlistValue is a plain value type (copyable, comparable). Decoding accepts either encoding and
// rejects hostile input whole: sizes, nesting depth and the number of values are limited before
// and while the tree is built, so a bad or crafted file costs bounded time and memory and never
// crashes. Every function here is thread-safe (no shared state).
//
// Integers are signed 64-bit. The binary format can also hold unsigned values above INT64_MAX
// (as 16-byte integers); those are not distinguished by the underlying library and read back as
// their two's-complement int64 (UINT64_MAX reads as -1).

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

class PlistValue;

using PlistData = std::vector<std::uint8_t>;
using PlistArray = std::vector<PlistValue>;
// Dictionaries keep their keys sorted (as every encoder here writes them).
using PlistDictionary = std::map<std::string, PlistValue, std::less<>>;

// A date value, between the years 1933 and 2069 (the encoder's range: signed 32-bit seconds
// around 2001-01-01 UTC). The binary form keeps milliseconds, the XML form whole seconds.
struct PlistDate {
  std::chrono::system_clock::time_point time;
  friend bool operator==(const PlistDate&, const PlistDate&) = default;
};

class PlistValue {
 public:
  enum class Kind { boolean, integer, real, string, data, date, array, dictionary };

  using Storage =
      std::variant<bool, std::int64_t, double, std::string, PlistData, PlistDate, PlistArray, PlistDictionary>;

  // An empty dictionary.
  PlistValue() : storage_(PlistDictionary{}) {}

  PlistValue(bool value) : storage_(value) {}
  // Signed integers of any width and unsigned ones narrower than 64 bits (all fit in int64).
  template <std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)))
  PlistValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
  PlistValue(double value) : storage_(value) {}
  PlistValue(std::string value) : storage_(std::move(value)) {}
  PlistValue(std::string_view value) : storage_(std::string(value)) {}
  PlistValue(const char* value) : storage_(std::string(value)) {}
  PlistValue(PlistData value) : storage_(std::move(value)) {}
  PlistValue(PlistDate value) : storage_(value) {}
  PlistValue(PlistArray value) : storage_(std::move(value)) {}
  PlistValue(PlistDictionary value) : storage_(std::move(value)) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }

  // The stored alternative, or null when the value is of another kind:
  //   if (const auto* n = value.getIf<std::int64_t>()) ...
  template <class T>
  const T* getIf() const {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  T* getIf() {
    return std::get_if<T>(&storage_);
  }

  // The member `key` of a dictionary value; null when absent or when this is not a dictionary.
  const PlistValue* member(std::string_view key) const;

  const Storage& storage() const { return storage_; }

  friend bool operator==(const PlistValue&, const PlistValue&) = default;

 private:
  Storage storage_;
};

enum class PlistFormat { binary, xml };

enum class PlistErrorKind {
  malformed,    // not a property list, or one that breaks the format's rules
  tooLarge,     // more bytes or more values than the limits below
  tooDeep,      // containers nested deeper than kPlistMaxDepth
  unsupported,  // a kind of value this system does not use (UID, set, null) or a date out of range
  invalidText,  // a string or key that is not UTF-8, or holds a NUL character
};

struct PlistError {
  PlistErrorKind kind;
  std::string message;  // says what was wrong and where
};

// Limits applied to both decoding and encoding.
inline constexpr std::size_t kPlistMaxBytes = 16 * 1024 * 1024;
// Values from the top to the deepest leaf, the top counting as 1.
inline constexpr std::size_t kPlistMaxDepth = 256;
// Values in the whole tree (a dictionary entry counts its key and its value). A binary list may
// reference one object from many places; each reference counts, so shared references cannot
// expand a small file into a huge tree.
inline constexpr std::size_t kPlistMaxNodes = 1 << 20;

Expected<std::vector<std::uint8_t>, PlistError> encodePropertyList(const PlistValue& value, PlistFormat format);

// Decodes a binary list (starting "bplist00") or otherwise an XML list.
Expected<PlistValue, PlistError> decodePropertyList(std::span<const std::uint8_t> bytes);

// Whether `value` can be encoded in `format`: every string and key valid UTF-8 without NUL (and,
// for XML, without control characters other than tab, line feed and carriage return), every
// date in range, nesting and size within the limits. Encoding checks the same.
Expected<void, PlistError> validatePropertyList(const PlistValue& value, PlistFormat format = PlistFormat::binary);

template <>
struct EnumText<PlistValue::Kind> {
  static constexpr std::array<std::pair<PlistValue::Kind, std::string_view>, 8> entries{{
      {PlistValue::Kind::boolean, "boolean"},
      {PlistValue::Kind::integer, "integer"},
      {PlistValue::Kind::real, "real"},
      {PlistValue::Kind::string, "string"},
      {PlistValue::Kind::data, "data"},
      {PlistValue::Kind::date, "date"},
      {PlistValue::Kind::array, "array"},
      {PlistValue::Kind::dictionary, "dictionary"},
  }};
};

template <>
struct EnumText<PlistFormat> {
  static constexpr std::array<std::pair<PlistFormat, std::string_view>, 2> entries{{
      {PlistFormat::binary, "binary"},
      {PlistFormat::xml, "xml"},
  }};
};

template <>
struct EnumText<PlistErrorKind> {
  static constexpr std::array<std::pair<PlistErrorKind, std::string_view>, 5> entries{{
      {PlistErrorKind::malformed, "malformed"},
      {PlistErrorKind::tooLarge, "tooLarge"},
      {PlistErrorKind::tooDeep, "tooDeep"},
      {PlistErrorKind::unsupported, "unsupported"},
      {PlistErrorKind::invalidText, "invalidText"},
  }};
};

}  // namespace orvelo
