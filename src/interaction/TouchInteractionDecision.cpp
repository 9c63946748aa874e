/*
 * Writes a decision as a JSON object with four text fields. Each text comes from its enum's fixed
 * table, so log readers see names rather than numbers.
 */
#include "interaction/TouchInteractionDecision.h"

#include <string>

#include <nlohmann/json.hpp>

namespace orvelo {

void to_json(nlohmann::json& json, const TouchInteractionDecision& decision) {
  json = nlohmann::json{{"recommended", std::string(toString(decision.recommended))},
                        {"effective", std::string(toString(decision.effective))},
                        {"region", std::string(toString(decision.region))},
                        {"reason", std::string(toString(decision.reason))}};
}

}  // namespace orvelo
