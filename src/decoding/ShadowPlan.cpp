/*
 * Converts a ShadowPlan to and from JSON under its field names. Decoding reads each required key
 * and the optional interfaceNumber through ObjectReader, and finish() yields either the plan or
 * the collected error.
 */
#include "decoding/ShadowPlan.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

void to_json(nlohmann::json& json, const ShadowPlan& plan) {
  json = nlohmann::json{
      {"id", plan.id},
      {"revision", plan.revision},
      {"descriptorHash", plan.descriptorHash},
      {"parserID", plan.parserID},
      {"minimumParserVersion", plan.minimumParserVersion},
      {"reportID", plan.reportID},
      {"evidenceID", plan.evidenceID},
  };
  // Written last because it may be left out.
  json::putOptional(json, "interfaceNumber", plan.interfaceNumber);
}

Expected<ShadowPlan, JsonError> json::JsonDecoder<ShadowPlan>::decode(const Json& value) {
  ShadowPlan plan;
  ObjectReader in(value);
  // interfaceNumber is optional, so a plan decoded without it keeps it absent, matching what
  // to_json writes.
  in.required("id", plan.id)
      .required("revision", plan.revision)
      .required("descriptorHash", plan.descriptorHash)
      .optional("interfaceNumber", plan.interfaceNumber)
      .required("parserID", plan.parserID)
      .required("minimumParserVersion", plan.minimumParserVersion)
      .required("reportID", plan.reportID)
      .required("evidenceID", plan.evidenceID);
  return in.finish(std::move(plan));
}

}  // namespace orvelo
