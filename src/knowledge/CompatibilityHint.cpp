/*
 * Encodes hint records and their nested sources, evidence items, declarations and displays to
 * JSON, and decodes the three record types that also appear in the catalog document. The encoders
 * build each object in one go and then add the optional fields only when they are present, so an
 * absent value leaves its key out rather than writing null. The decoders read fields through an
 * ObjectReader chain and hand the record to finish(), which returns either the filled record or
 * the reader's error.
 */
#include "knowledge/CompatibilityHint.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

void to_json(nlohmann::json& json, const CompatibilityHint::Source& source) {
  json = nlohmann::json{
      {"id", source.id},
      {"reference", source.reference},
      {"reviewedOn", source.reviewedOn},
      {"reuse", source.reuse},
  };
  // Added after the initializer because this key is written only when the URL is present.
  json::putOptional(json, "url", source.url);
}

void to_json(nlohmann::json& json, const CompatibilityHint::Evidence& evidence) {
  json = nlohmann::json{
      {"id", evidence.id},
      {"sourceID", evidence.sourceID},
      {"scope", evidence.scope},
      {"grade", evidence.grade},
      {"finding", evidence.finding},
      {"limitation", evidence.limitation},
  };
  // Both optional keys are left out when absent, while the six required ones are always written.
  json::putOptional(json, "platform", evidence.platform);
  json::putOptional(json, "sampleID", evidence.sampleID);
}

void to_json(nlohmann::json& json, const CompatibilityHint::Declaration& declaration) {
  json = nlohmann::json{
      {"touchPoints", declaration.touchPoints},
      {"evidenceID", declaration.evidenceID},
  };
  json::putOptional(json, "variant", declaration.variant);
}

// The nested vectors encode through the element overloads above, in their stored order, and an
// empty vector is written as an empty array.
void to_json(nlohmann::json& json, const CompatibilityHint::Display& display) {
  json = nlohmann::json{
      {"brand", display.brand},
      {"model", display.model},
      {"associationEvidence", display.associationEvidence},
      {"declarations", display.declarations},
  };
}

void to_json(nlohmann::json& json, const CompatibilityHint& hint) {
  json = nlohmann::json{
      {"catalogRevision", hint.catalogRevision},
      {"controller", hint.controller},
      {"possibleDisplays", hint.possibleDisplays},
      {"evidence", hint.evidence},
      {"sources", hint.sources},
  };
}

Expected<CompatibilityHint::Source, JsonError> json::JsonDecoder<CompatibilityHint::Source>::decode(
    const Json& value) {
  CompatibilityHint::Source source;
  ObjectReader in(value);
  // The order of these calls is not the order of keys in the document; finish() returns the filled
  // record or the error the reader recorded.
  in.required("id", source.id)
      .required("reference", source.reference)
      .optional("url", source.url)
      .required("reviewedOn", source.reviewedOn)
      .required("reuse", source.reuse);
  return in.finish(std::move(source));
}

Expected<CompatibilityHint::Evidence, JsonError> json::JsonDecoder<CompatibilityHint::Evidence>::decode(
    const Json& value) {
  CompatibilityHint::Evidence evidence;
  ObjectReader in(value);
  // Only types and enumeration texts are checked here; whether sourceID names a known source and
  // whether a reported grade carries a sampleID is left to the catalog.
  in.required("id", evidence.id)
      .required("sourceID", evidence.sourceID)
      .required("scope", evidence.scope)
      .required("grade", evidence.grade)
      .optional("platform", evidence.platform)
      .optional("sampleID", evidence.sampleID)
      .required("finding", evidence.finding)
      .required("limitation", evidence.limitation);
  return in.finish(std::move(evidence));
}

Expected<CompatibilityHint::Declaration, JsonError> json::JsonDecoder<CompatibilityHint::Declaration>::decode(
    const Json& value) {
  CompatibilityHint::Declaration declaration;
  ObjectReader in(value);
  // touchPoints is read as a plain integer, and its 1...256 range is not checked here.
  in.optional("variant", declaration.variant)
      .required("touchPoints", declaration.touchPoints)
      .required("evidenceID", declaration.evidenceID);
  return in.finish(std::move(declaration));
}

}  // namespace orvelo
