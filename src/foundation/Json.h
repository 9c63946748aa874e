#pragma once
// JSON text in and out, with errors as values. This header stays light (only the forward
// declarations of nlohmann/json); the typed decoding helpers that need the full library live in
// foundation/JsonCoding.h, which only .cpp files include.
//
// Parsing never throws: malformed text, invalid UTF-8 and nesting deeper than kMaxJsonDepth
// come back as a JsonError. Dumping never throws either: a string holding invalid UTF-8 is
// written with U+FFFD in place of the bad bytes.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace orvelo::json {

using Json = nlohmann::json;                // objects keep their keys sorted
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order

// What went wrong and where: `path` is the key path from the document root, such as
// "controllers[2].vendorID" (empty for the document itself).
struct JsonError {
  std::string path;
  std::string message;

  // "controllers[2].vendorID: expected an unsigned 16-bit integer, found 70000".
  std::string text() const;

  // This error as seen from the enclosing object or array.
  JsonError inKey(std::string_view key) const;
  JsonError atIndex(std::size_t index) const;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// Deeper documents are refused: every real document is far shallower, and copying or printing
// a value recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 512;

Expected<Json, JsonError> parse(std::string_view text);
Expected<Json, JsonError> parse(std::span<const std::uint8_t> bytes);
// Keeps the order of keys as written in the text.
Expected<OrderedJson, JsonError> parseOrdered(std::string_view text);

enum class JsonStyle {
  compact,  // no whitespace
  pretty,   // two-space indent, one key or element per line
};

std::string dump(const Json& value, JsonStyle style = JsonStyle::compact);
std::string dump(const OrderedJson& value, JsonStyle style = JsonStyle::compact);
std::vector<std::uint8_t> dumpBytes(const Json& value, JsonStyle style = JsonStyle::compact);
std::vector<std::uint8_t> dumpBytes(const OrderedJson& value, JsonStyle style = JsonStyle::compact);

}  // namespace orvelo::json

namespace orvelo {
using json::JsonError;
}  // namespace orvelo
