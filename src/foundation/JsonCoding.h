#pragma once
// Strict typed decoding and small encoding helpers over nlohmann/json. Include this only from
// .cpp files: it pulls in the whole library. Headers use foundation/Json.h.
//
// Decoding rules, the same for every stored or downloaded document:
//   - a required key that is missing or null is an error naming the key;
//   - an optional key that is missing or null is absent;
//   - keys nobody asks for are ignored;
//   - a value of the wrong JSON type is an error naming the expected type and what was found;
//   - integers must hold a whole value within the target type's range (7.0 is read as 7,
//     7.5 and 300-for-a-byte are errors); Booleans are never read as numbers or back;
//   - enumeration texts (types with EnumText) must match a case exactly;
//   - UUIDs are read in either case and written upper-case.
// Errors carry the key path from the document root ("devices[3].vendorID").
//
// A record type becomes decodable by specialising JsonDecoder:
//
//   template <> struct json::JsonDecoder<Report> {
//     static Expected<Report, JsonError> decode(const json::Json& value) {
//       Report report;
//       json::ObjectReader in(value);
//       in.required("id", report.id).optional("notes", report.notes);
//       return in.finish(std::move(report));
//     }
//   };
//
// after which vectors, maps and optionals of it decode too, with paths through them.

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

// Enumerations with a text table encode as their text (the library's default would write the
// underlying integer). There is deliberately no reading counterpart: reading goes through
// JsonDecoder, which rejects unknown texts.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <orvelo::TextEnum E>
struct adl_serializer<E, void> {
  template <class BasicJson>
  static void to_json(BasicJson& target, E value) {
    target = std::string(orvelo::toString(value));
  }
};
NLOHMANN_JSON_NAMESPACE_END

namespace orvelo {
// UUIDs encode as their upper-case 36-character text.
void to_json(json::Json& target, const Uuid& id);
void to_json(json::OrderedJson& target, const Uuid& id);
}  // namespace orvelo

namespace orvelo::json {

// "a string", "an array", "null", ... for messages.
std::string_view kindName(const Json& value);
// "expected <expected>, found <what value holds>"; short values are quoted in the message.
JsonError typeMismatch(std::string_view expected, const Json& found);
JsonError outOfRange(std::string_view expected, const Json& found);
// "an unsigned 8-bit integer", "a signed 64-bit integer".
std::string integerKindName(bool isSigned, int bits);
JsonError unknownEnumText(std::string_view text, std::span<const std::string_view> accepted);

template <class T>
struct JsonDecoder;

template <class T>
concept JsonDecodable = requires(const Json& value) {
  { JsonDecoder<T>::decode(value) } -> std::same_as<Expected<T, JsonError>>;
};

template <JsonDecodable T>
Expected<T, JsonError> decode(const Json& value) {
  return JsonDecoder<T>::decode(value);
}

// Parses a whole document and decodes it as T.
template <JsonDecodable T>
Expected<T, JsonError> decodeDocument(std::span<const std::uint8_t> bytes) {
  auto parsed = parse(bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return JsonDecoder<T>::decode(*parsed);
}

template <>
struct JsonDecoder<Json> {
  static Expected<Json, JsonError> decode(const Json& value) { return value; }
};
template <>
struct JsonDecoder<bool> {
  static Expected<bool, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<std::string> {
  static Expected<std::string, JsonError> decode(const Json& value);
};
// Any number that is finite in a double.
template <>
struct JsonDecoder<double> {
  static Expected<double, JsonError> decode(const Json& value);
};
// Any number within the range of a float (rounded to the nearest float).
template <>
struct JsonDecoder<float> {
  static Expected<float, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<Uuid> {
  static Expected<Uuid, JsonError> decode(const Json& value);
};

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct JsonDecoder<T> {
  static Expected<T, JsonError> decode(const Json& value) {
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (std::in_range<T>(number)) return static_cast<T>(number);
    } else if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if (std::in_range<T>(number)) return static_cast<T>(number);
    } else if (value.is_number_float()) {
      // A whole value written with a fraction or exponent ("7.0", "1e2") is still an integer.
      const double number = value.get<double>();
      const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);  // max + 1, exact
      const double lowest = std::is_signed_v<T> ? -limit : 0.0;
      if (std::isfinite(number) && std::trunc(number) == number && number >= lowest && number < limit) {
        return static_cast<T>(number);
      }
      if (!std::isfinite(number) || std::trunc(number) != number) {
        return std::unexpected(typeMismatch(name(), value));
      }
    } else {
      return std::unexpected(typeMismatch(name(), value));
    }
    return std::unexpected(outOfRange(name(), value));
  }

  static std::string name() { return integerKindName(std::is_signed_v<T>, std::numeric_limits<T>::digits + std::is_signed_v<T>); }
};

template <TextEnum E>
struct JsonDecoder<E> {
  static Expected<E, JsonError> decode(const Json& value) {
    if (!value.is_string()) return std::unexpected(typeMismatch("a string", value));
    const auto& text = value.get_ref<const std::string&>();
    if (auto found = enumFromString<E>(text)) return *found;
    std::array<std::string_view, EnumText<E>::entries.size()> accepted{};
    for (std::size_t i = 0; i < accepted.size(); ++i) accepted[i] = EnumText<E>::entries[i].second;
    return std::unexpected(unknownEnumText(text, accepted));
  }
};

template <JsonDecodable T>
struct JsonDecoder<std::vector<T>> {
  static Expected<std::vector<T>, JsonError> decode(const Json& value) {
    if (!value.is_array()) return std::unexpected(typeMismatch("an array", value));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto element = JsonDecoder<T>::decode(value[i]);
      if (!element) return std::unexpected(element.error().atIndex(i));
      out.push_back(std::move(*element));
    }
    return out;
  }
};

// An element that may be null (not a key that may be missing: use optional() for that).
template <JsonDecodable T>
struct JsonDecoder<std::optional<T>> {
  static Expected<std::optional<T>, JsonError> decode(const Json& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = JsonDecoder<T>::decode(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

// A dictionary keyed by text: a JSON object.
template <JsonDecodable V>
struct JsonDecoder<std::map<std::string, V>> {
  static Expected<std::map<std::string, V>, JsonError> decode(const Json& value) {
    if (!value.is_object()) return std::unexpected(typeMismatch("an object", value));
    std::map<std::string, V> out;
    for (const auto& [key, item] : value.items()) {
      auto decoded = JsonDecoder<V>::decode(item);
      if (!decoded) return std::unexpected(decoded.error().inKey(key));
      out.emplace(key, std::move(*decoded));
    }
    return out;
  }
};

// A dictionary keyed by signed 64-bit integers: a JSON object whose keys are decimal texts.
template <JsonDecodable V>
struct JsonDecoder<std::map<std::int64_t, V>> {
  static Expected<std::map<std::int64_t, V>, JsonError> decode(const Json& value) {
    if (!value.is_object()) return std::unexpected(typeMismatch("an object", value));
    std::map<std::int64_t, V> out;
    for (const auto& [key, item] : value.items()) {
      std::int64_t number = 0;
      const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
      if (key.empty() || error != std::errc() || end != key.data() + key.size()) {
        return std::unexpected(JsonError{key, "key is not a signed 64-bit integer"});
      }
      auto decoded = JsonDecoder<V>::decode(item);
      if (!decoded) return std::unexpected(decoded.error().inKey(key));
      out.insert_or_assign(number, std::move(*decoded));
    }
    return out;
  }
};

// A dictionary keyed by any other type: an array alternating key and value,
// [key0, value0, key1, value1, ...]. A key given twice keeps its last value.
template <JsonDecodable K, JsonDecodable V>
Expected<std::map<K, V>, JsonError> decodeKeyValueArray(const Json& value) {
  if (!value.is_array()) return std::unexpected(typeMismatch("an array of alternating keys and values", value));
  if (value.size() % 2 != 0) {
    return std::unexpected(JsonError{"", "an array of alternating keys and values has an odd number of elements"});
  }
  std::map<K, V> out;
  for (std::size_t i = 0; i < value.size(); i += 2) {
    auto key = JsonDecoder<K>::decode(value[i]);
    if (!key) return std::unexpected(key.error().atIndex(i));
    auto item = JsonDecoder<V>::decode(value[i + 1]);
    if (!item) return std::unexpected(item.error().atIndex(i + 1));
    out.insert_or_assign(std::move(*key), std::move(*item));
  }
  return out;
}

namespace detail {
// The member of `object` under `key`, nullptr when missing; an error when `object` is no object.
Expected<const Json*, JsonError> member(const Json& object, std::string_view key);
}  // namespace detail

// The value under `key`, decoded with `decodeValue` (a callable taking const Json& and
// returning Expected<T, JsonError>). Missing or null: an error naming the key.
template <class T, class Decode>
Expected<T, JsonError> required(const Json& object, std::string_view key, Decode&& decodeValue) {
  auto found = detail::member(object, key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return std::unexpected(JsonError{std::string(key), "required key is missing"});
  if ((*found)->is_null()) return std::unexpected(JsonError{std::string(key), "required key is null"});
  Expected<T, JsonError> decoded = decodeValue(**found);
  if (!decoded) return std::unexpected(decoded.error().inKey(key));
  return decoded;
}

template <JsonDecodable T>
Expected<T, JsonError> required(const Json& object, std::string_view key) {
  return required<T>(object, key, &JsonDecoder<T>::decode);
}

// The value under `key`; missing or null reads as absent, anything else must decode.
template <class T, class Decode>
Expected<std::optional<T>, JsonError> optional(const Json& object, std::string_view key, Decode&& decodeValue) {
  auto found = detail::member(object, key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
  Expected<T, JsonError> decoded = decodeValue(**found);
  if (!decoded) return std::unexpected(decoded.error().inKey(key));
  return std::optional<T>(std::move(*decoded));
}

template <JsonDecodable T>
Expected<std::optional<T>, JsonError> optional(const Json& object, std::string_view key) {
  return optional<T>(object, key, &JsonDecoder<T>::decode);
}

// Reads the fields of one object into a record, keeping the first error; once an error is
// recorded the remaining reads do nothing. Not thread-safe; lives for one decode.
class ObjectReader {
 public:
  explicit ObjectReader(const Json& value) : object_(value) {
    if (!value.is_object()) error_ = typeMismatch("an object", value);
  }

  template <JsonDecodable T>
  ObjectReader& required(std::string_view key, T& out) {
    return required(key, out, &JsonDecoder<T>::decode);
  }
  template <class T, class Decode>
  ObjectReader& required(std::string_view key, T& out, Decode&& decodeValue) {
    if (error_) return *this;
    auto decoded = json::required<T>(object_, key, std::forward<Decode>(decodeValue));
    if (decoded) {
      out = std::move(*decoded);
    } else {
      error_ = std::move(decoded.error());
    }
    return *this;
  }

  template <JsonDecodable T>
  ObjectReader& optional(std::string_view key, std::optional<T>& out) {
    return optional(key, out, &JsonDecoder<T>::decode);
  }
  template <class T, class Decode>
  ObjectReader& optional(std::string_view key, std::optional<T>& out, Decode&& decodeValue) {
    if (error_) return *this;
    auto decoded = json::optional<T>(object_, key, std::forward<Decode>(decodeValue));
    if (decoded) {
      out = std::move(*decoded);
    } else {
      error_ = std::move(decoded.error());
    }
    return *this;
  }

  // Records a failure the caller found (a rule beyond types); the first failure wins.
  void fail(JsonError error) {
    if (!error_) error_ = std::move(error);
  }

  bool ok() const { return !error_; }
  const std::optional<JsonError>& error() const { return error_; }
  const Json& object() const { return object_; }

  // The record when every read succeeded, else the first error.
  template <class T>
  Expected<T, JsonError> finish(T value) const {
    if (error_) return std::unexpected(*error_);
    return value;
  }

 private:
  const Json& object_;
  std::optional<JsonError> error_;
};

// Encoding helpers; work for Json and OrderedJson alike.

// Sets `key` only when `value` holds one: absent optionals are left out, never written as null.
template <class BasicJson, class T>
void putOptional(BasicJson& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = *value;
}

// [key0, value0, key1, value1, ...] in the map's order.
template <class BasicJson = Json, class K, class V>
BasicJson keyValueArray(const std::map<K, V>& entries) {
  BasicJson out = BasicJson::array();
  for (const auto& [key, item] : entries) {
    out.push_back(BasicJson(key));
    out.push_back(BasicJson(item));
  }
  return out;
}

// A dictionary keyed by signed 64-bit integers as an object with decimal keys (the library's
// default would write an array of pairs).
template <class BasicJson = Json, class V>
BasicJson int64KeyedObject(const std::map<std::int64_t, V>& entries) {
  BasicJson out = BasicJson::object();
  for (const auto& [key, item] : entries) out[std::to_string(key)] = item;
  return out;
}

}  // namespace orvelo::json
