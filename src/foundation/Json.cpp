/*
 * Wraps the JSON library so that parsing, dumping and decoding give back JsonError values instead
 * of throwing. Parsing first scans the text's bracket depth and then hands it to the library,
 * catching its exceptions. Errors are made at the innermost failing value with an empty path; as
 * decoding unwinds, callers prefix keys and indices through inKey and atIndex. The message
 * builders (typeMismatch, outOfRange, unknownEnumText) share one way of describing the value that
 * was found.
 */
#include "foundation/Json.h"

#include <cfloat>

#include "foundation/JsonCoding.h"

namespace orvelo {

// Identifiers are stored in their text form in both plain and ordered documents.
void to_json(json::Json& target, const Uuid& id) { target = id.toString(); }
void to_json(json::OrderedJson& target, const Uuid& id) { target = id.toString(); }

namespace json {
namespace {

// Texts of rejected values are quoted in messages only up to this length.
constexpr std::size_t kQuotedTextLimit = 40;

std::string quotedText(std::string_view text) {
  // A long string is described only by its size, so one huge value cannot swell an error message.
  if (text.size() > kQuotedTextLimit) return "a string of " + std::to_string(text.size()) + " bytes";
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

std::string describe(const Json& value) {
  // Numbers and Booleans appear as their JSON text, and strings appear quoted. Arrays, objects and
  // null appear by kind, as in "expected a string, found an object".
  if (value.is_number() || value.is_boolean()) return value.dump();
  if (value.is_string()) return quotedText(value.get_ref<const std::string&>());
  return std::string(kindName(value));
}

// The deepest nesting of arrays and objects in `text`. Exact for valid JSON; for invalid text
// the parser reports its own error anyway.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  // Brackets inside strings must not count, and a backslash escapes the next character. Without
  // that, in "a\"[" the quote would end the string and '[' would be counted. With limit 2,
  // "[[[1]]]" returns true at its third '['.
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

std::string parseMessage(const std::exception& error) {
  // Drop the library's "[json.exception.parse_error.101] " tag; the rest says what and where.
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

template <class BasicJson>
Expected<BasicJson, JsonError> parseText(std::string_view text) {
  // Over-deep text is refused before the library parser ever sees it. Such an error has an empty
  // path and a message naming the limit.
  if (nestsDeeperThan(text, kMaxJsonDepth)) {
    return std::unexpected(JsonError{"", "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"});
  }
  try {
    return BasicJson::parse(text.begin(), text.end());
  } catch (const std::exception& error) {
    return std::unexpected(JsonError{"", parseMessage(error)});
  }
}

template <class BasicJson>
std::string dumpText(const BasicJson& value, JsonStyle style) {
  const int indent = [&] {
    switch (style) {
      case JsonStyle::compact:
        return -1;
      case JsonStyle::pretty:
        return 2;
    }
    return -1;
  }();
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string joinPath(std::string_view head, const std::string& rest) {
  std::string out(head);
  if (!rest.empty()) {
    // The outer key comes first. A key "a" before the path "b" gives "a.b", and before "[2].b" it
    // gives "a[2].b", with no dot ahead of the bracket.
    if (rest.front() != '[') out += '.';
    out += rest;
  }
  return out;
}

}  // namespace

// An error with no path, such as a parse error, shows only its message.
std::string JsonError::text() const { return path.empty() ? message : path + ": " + message; }

JsonError JsonError::inKey(std::string_view key) const { return JsonError{joinPath(key, path), message}; }

JsonError JsonError::atIndex(std::size_t index) const {
  // Appended rather than `"[" + std::to_string(index)`: g++ 12 takes that insert at the front of
  // a temporary string for an overlapping copy (a false -Wrestrict, GCC bug 105651).
  std::string segment = "[";
  segment += std::to_string(index);
  segment += ']';
  // Index 3 before the path "x" gives "[3].x".
  return JsonError{joinPath(segment, path), message};
}

Expected<Json, JsonError> parse(std::string_view text) { return parseText<Json>(text); }

Expected<Json, JsonError> parse(std::span<const std::uint8_t> bytes) {
  return parseText<Json>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Expected<OrderedJson, JsonError> parseOrdered(std::string_view text) { return parseText<OrderedJson>(text); }

std::string dump(const Json& value, JsonStyle style) { return dumpText(value, style); }
std::string dump(const OrderedJson& value, JsonStyle style) { return dumpText(value, style); }

std::vector<std::uint8_t> dumpBytes(const Json& value, JsonStyle style) {
  const std::string text = dumpText(value, style);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> dumpBytes(const OrderedJson& value, JsonStyle style) {
  const std::string text = dumpText(value, style);
  return {text.begin(), text.end()};
}

std::string_view kindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a Boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      return "nothing";
  }
  // Reached only for a type value that matches no listed case.
  return "an unknown value";
}

JsonError typeMismatch(std::string_view expected, const Json& found) {
  std::string message = "expected ";
  message += expected;
  message += ", found ";
  message += describe(found);
  return JsonError{"", std::move(message)};
}

JsonError outOfRange(std::string_view expected, const Json& found) {
  return JsonError{"", describe(found) + " is out of range for " + std::string(expected)};
}

std::string integerKindName(bool isSigned, int bits) {
  // For example, (false, 16) gives "an unsigned 16-bit integer".
  return std::string(isSigned ? "a signed " : "an unsigned ") + std::to_string(bits) + "-bit integer";
}

// For example, text "blue" with accepted red and green gives "\"blue\" is not one of red, green".
JsonError unknownEnumText(std::string_view text, std::span<const std::string_view> accepted) {
  std::string message = quotedText(text) + " is not one of ";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) message += ", ";
    message += accepted[i];
  }
  return JsonError{"", std::move(message)};
}

Expected<bool, JsonError> JsonDecoder<bool>::decode(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(typeMismatch("a Boolean", value));
  return value.get<bool>();
}

Expected<std::string, JsonError> JsonDecoder<std::string>::decode(const Json& value) {
  if (!value.is_string()) return std::unexpected(typeMismatch("a string", value));
  return value.get<std::string>();
}

Expected<double, JsonError> JsonDecoder<double>::decode(const Json& value) {
  if (!value.is_number()) return std::unexpected(typeMismatch("a number", value));
  const double number = value.get<double>();
  // A finite double is required. A non-finite number is reported as out of range, not as a type
  // mismatch.
  if (!std::isfinite(number)) return std::unexpected(outOfRange("a double", value));
  return number;
}

Expected<float, JsonError> JsonDecoder<float>::decode(const Json& value) {
  if (!value.is_number()) return std::unexpected(typeMismatch("a number", value));
  const double number = value.get<double>();
  // The range is checked on the double before narrowing, so 1e39 is refused rather than turning
  // into infinity. Smaller values are rounded to the nearest float.
  if (!std::isfinite(number) || std::fabs(number) > FLT_MAX) return std::unexpected(outOfRange("a float", value));
  return static_cast<float>(number);
}

Expected<Uuid, JsonError> JsonDecoder<Uuid>::decode(const Json& value) {
  // Both a non-string and a string that does not parse give the same "a UUID string" mismatch.
  if (value.is_string()) {
    if (auto id = Uuid::parse(value.get_ref<const std::string&>())) return *id;
  }
  return std::unexpected(typeMismatch("a UUID string", value));
}

namespace detail {

Expected<const Json*, JsonError> member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::unexpected(typeMismatch("an object", object));
  const auto found = object.find(key);
  // A missing key gives a null pointer, not an error, so callers can treat the member as optional.
  // Only a value that is not an object fails.
  if (found == object.end()) return nullptr;
  return &*found;
}

}  // namespace detail
}  // namespace json
}  // namespace orvelo
