#include "routing/DisplayTargetSelection.h"

#include <nlohmann/json.hpp>

namespace orvelo {

void to_json(nlohmann::json& json, const DisplayTargetSelection& selection) {
  json = nlohmann::json::object();
  if (selection.identity) json["identity"] = *selection.identity;
  json["compatibilityIndex"] = selection.compatibilityIndex;
}

std::optional<std::int64_t> DisplayTargetResolution::index() const {
  return std::visit(
      [](const auto& c) -> std::optional<std::int64_t> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, None>) {
          return std::nullopt;
        } else {
          return c.index;
        }
      },
      value_);
}

}  // namespace orvelo
