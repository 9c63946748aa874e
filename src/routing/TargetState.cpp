/*
 * JSON coding of the shared display choice. Selection and provenance are always written and
 * required; the owner only when present.
 */
#include "routing/TargetState.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

void to_json(nlohmann::json& json, const TargetState& state) {
  json = nlohmann::json{{"selection", state.selection}, {"provenance", state.provenance}};
  json::putOptional(json, "owningInstanceKey", state.owningInstanceKey);
}

Expected<TargetState, JsonError> json::JsonDecoder<TargetState>::decode(const Json& value) {
  // An absent owner stays nullopt.
  TargetState state;
  ObjectReader in(value);
  in.required("selection", state.selection)
      .required("provenance", state.provenance)
      .optional("owningInstanceKey", state.owningInstanceKey);
  return in.finish(std::move(state));
}

}  // namespace orvelo
