#include "diagnostics/DiagnosticJson.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

namespace orvelo::diagnosticJson {
namespace {

// The path of the first non-finite number in `value`, relative to `value`; depth-first in key
// order, so the answer does not depend on how the document was built.
std::optional<JsonError> firstNonFiniteNumber(const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) {
        return JsonError{"", "a number that is not finite has no JSON form"};
      }
      return std::nullopt;
    case json::Json::value_t::object:
      for (const auto& [key, member] : value.items()) {
        if (auto error = firstNonFiniteNumber(member)) return error->inKey(key);
      }
      return std::nullopt;
    case json::Json::value_t::array:
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto error = firstNonFiniteNumber(value[i])) return error->atIndex(i);
      }
      return std::nullopt;
    case json::Json::value_t::null:
    case json::Json::value_t::string:
    case json::Json::value_t::boolean:
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned:
    case json::Json::value_t::binary:
    case json::Json::value_t::discarded:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

json::Json sorted(const json::OrderedJson& value) { return json::Json(value); }

Expected<std::vector<std::uint8_t>, JsonError> render(const json::Json& document, Solidus solidus) {
  if (auto error = firstNonFiniteNumber(document)) return std::unexpected(std::move(*error));
  auto bytes = json::dumpBytes(document, json::JsonStyle::pretty);
  if (solidus == Solidus::plain) return bytes;
  // Outside strings JSON text has no "/", and no byte of a multi-byte UTF-8 sequence is one, so
  // every "/" in the text is a solidus inside a string.
  std::vector<std::uint8_t> escaped;
  escaped.reserve(bytes.size() + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '/')));
  for (const auto byte : bytes) {
    if (byte == '/') escaped.push_back('\\');
    escaped.push_back(byte);
  }
  return escaped;
}

}  // namespace orvelo::diagnosticJson
