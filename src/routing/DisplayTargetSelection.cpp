/*
 * Converts a display selection to and from JSON and reads the index out of any resolution case.
 */
#include "routing/DisplayTargetSelection.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

void to_json(nlohmann::json& json, const DisplayTargetSelection& selection) {
  json = nlohmann::json::object();
  // An absent identity leaves the key out rather than writing null.
  if (selection.identity) json["identity"] = *selection.identity;
  json["compatibilityIndex"] = selection.compatibilityIndex;
}

Expected<DisplayTargetSelection, JsonError> json::JsonDecoder<DisplayTargetSelection>::decode(const Json& value) {
  DisplayTargetSelection selection;
  ObjectReader in(value);
  // Identity may be missing, compatibilityIndex must be present; finish gives the outcome of both
  // reads.
  in.optional("identity", selection.identity).required("compatibilityIndex", selection.compatibilityIndex);
  return in.finish(std::move(selection));
}

std::optional<std::int64_t> DisplayTargetResolution::index() const {
  return std::visit(
      [](const auto& c) -> std::optional<std::int64_t> {
        // None is the only case without an index.
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, None>) {
          return std::nullopt;
        } else {
          return c.index;
        }
      },
      value_);
}

}  // namespace orvelo
