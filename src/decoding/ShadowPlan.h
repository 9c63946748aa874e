#pragma once
// A compatibility-catalog plan that lets a named parser decode one input report ID of a
// controller whose report descriptor was reviewed, beside the production decoder, so the two can
// be compared on live input. The catalog (knowledge/CompatibilityCatalog.h, where it is known as
// CompatibilityCatalog::ShadowPlan) validates and selects plans; the type lives here because the
// descriptor adaptation review orders its parallel decoders by them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

struct ShadowPlan {
  // The only parser the system provides; plans for other parsers are never offered for reuse.
  static constexpr std::string_view kParallelHidInputParser = "parallel-hid-input";

  std::string id;                // unique among all plans of a catalog
  std::int64_t revision = 0;     // at least 1 in a valid catalog
  std::string descriptorHash;    // SHA-256 of the reviewed report descriptor, 64 lower-case hex digits
  std::optional<std::int64_t> interfaceNumber;  // USB interface, 0...255; absent: any interface
  std::string parserID;          // the parser the plan needs, such as "parallel-hid-input"
  std::int64_t minimumParserVersion = 0;  // lowest installed version accepted; at least 1
  std::uint8_t reportID = 0;     // the input report the plan parses
  std::string evidenceID;        // the descriptor-review evidence behind the plan

  friend bool operator==(const ShadowPlan&, const ShadowPlan&) = default;
};

// Keys are the field names; an absent interfaceNumber is left out.
void to_json(nlohmann::json& json, const ShadowPlan& plan);

namespace json {
template <class T>
struct JsonDecoder;
// Types and ranges only (reportID 0...255); the catalog checks the rest.
template <>
struct JsonDecoder<ShadowPlan> {
  static Expected<ShadowPlan, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
