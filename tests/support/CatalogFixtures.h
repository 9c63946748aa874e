/*
 * Builds small compatibility-catalog records as JSON with filled-in defaults, so a test sets only
 * the fields it is about, plus whole empty and full documents. Records refer to each other only by
 * id strings. fullDocument keeps those references consistent: every evidenceID named by a
 * declaration, plan, review, controller or association is in its evidence list, and every evidence
 * sourceID is in its sources. Tests change the returned Json and turn it into input bytes with
 * bytesOf.
 */
#pragma once
// Builders for compatibility-catalog documents in tests: small synthetic records with valid
// defaults, so each test states only what it is about. Everything returns nlohmann::json to be
// mutated and serialised by the test.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvelo::catalogfx {

using Json = nlohmann::json;

// Descriptor digests that name no real descriptor.
inline const std::string kHashA(64, 'a');
// Each is 64 characters long and the three differ from one another, so tests can tell reviews and
// plans apart by hash.
inline const std::string kHashB(64, 'b');
inline const std::string kHashC = std::string(60, 'c') + "0123";

// The url key is present only when one is given, so a test can cover sources with and without it.
inline Json source(const std::string& id, std::optional<std::string> url = std::nullopt) {
  Json out{{"id", id}, {"reference", "Reference " + id}, {"reviewedOn", "2026-01-15"}, {"reuse", "cite only"}};
  if (url) out["url"] = *url;
  return out;
}

// sampleID is written only when given, like the url of source().
inline Json evidence(const std::string& id, const std::string& sourceID, const std::string& scope,
                     const std::string& grade, std::optional<std::string> sampleID = std::nullopt) {
  Json out{{"id", id},           {"sourceID", sourceID},       {"scope", scope},
           {"grade", grade},     {"finding", "Finding " + id}, {"limitation", "Limitation " + id}};
  if (sampleID) out["sampleID"] = *sampleID;
  return out;
}

inline Json declaration(std::int64_t touchPoints, const std::string& evidenceID) {
  return Json{{"touchPoints", touchPoints}, {"evidenceID", evidenceID}};
}

// declarations is always present, as an empty array when none is passed.
inline Json model(const std::string& id, std::vector<Json> declarations = {}) {
  return Json{{"id", id}, {"brand", "Brand " + id}, {"model", "Model " + id}, {"declarations", declarations}};
}

// Only id and evidenceID must be given; report 1, kHashA and the default parser id are filled in,
// and revision and minimumParserVersion are fixed at 1.
inline Json plan(const std::string& id, const std::string& evidenceID, int reportID = 1,
                 const std::string& hash = kHashA, const std::string& parserID = "parallel-hid-input") {
  return Json{{"id", id},
              {"revision", 1},
              {"descriptorHash", hash},
              {"parserID", parserID},
              {"minimumParserVersion", 1},
              {"reportID", reportID},
              {"evidenceID", evidenceID}};
}

inline Json review(const std::string& hash, std::vector<std::string> evidenceIDs) {
  return Json{{"descriptorHash", hash}, {"evidenceIDs", evidenceIDs}};
}

// Writes no descriptorReviews key; a test adds one itself, as fullDocument does.
inline Json controller(const std::string& id, int vendorID, int productID, std::vector<std::string> evidenceIDs = {},
                       std::vector<Json> plans = {}) {
  return Json{{"id", id},
              {"label", "Label " + id},
              {"vendorID", vendorID},
              {"productID", productID},
              {"evidenceIDs", evidenceIDs},
              {"shadowPlans", plans}};
}

inline Json association(const std::string& displayID, const std::string& controllerID,
                        std::vector<std::string> evidenceIDs) {
  return Json{{"displayID", displayID}, {"controllerID", controllerID}, {"evidenceIDs", evidenceIDs}};
}

// The source field is built from edidID, so each display model gets a distinct value.
inline Json displayModel(const std::string& edidID, const std::string& brand = "Brand", const std::string& model = "Model") {
  return Json{{"edidID", edidID}, {"brand", brand}, {"model", model}, {"source", "https://example.com/" + edidID}};
}

// schemaVersion 1, the given revision, all five arrays empty, no displayModels.
inline Json emptyDocument(std::int64_t revision = 1) {
  return Json{{"schemaVersion", 1},          {"revision", revision},     {"sources", Json::array()},
              {"evidence", Json::array()},   {"models", Json::array()},  {"controllers", Json::array()},
              {"associations", Json::array()}};
}

// A document that uses every kind of record once or more: one controller ("ctl-panel",
// 0x1234/0x5678) in one display model with two descriptor reviews and a plan, associated with
// model "mdl-panel"; and one display-model record.
inline Json fullDocument(std::int64_t revision = 3) {
  Json doc = emptyDocument(revision);
  // src-unused is named by no evidence, so the full document also holds an unreferenced source.
  doc["sources"] = {source("src-maker", "https://example.com/datasheet"), source("src-lab"), source("src-unused")};
  doc["evidence"] = {
      evidence("ev-assoc", "src-maker", "modelAssociation", "manufacturerDeclared"),
      evidence("ev-points", "src-maker", "declaredCapability", "manufacturerDeclared"),
      evidence("ev-report", "src-lab", "reportedBehavior", "externalReported", "sample-7"),
      evidence("ev-review-a", "src-lab", "descriptorReview", "reviewedProtocol"),
      evidence("ev-review-b", "src-lab", "descriptorReview", "reviewedProtocol"),
  };
  doc["models"] = {model("mdl-panel", {declaration(10, "ev-points")})};
  // The plan's evidence ev-review-a and hash kHashA are the same as review A's below, tying plan,
  // review and evidence together.
  Json panel = controller("ctl-panel", 0x1234, 0x5678, {"ev-report", "ev-review-a", "ev-review-b"},
                          {plan("plan-a", "ev-review-a", 1, kHashA)});
  panel["descriptorReviews"] = {review(kHashA, {"ev-review-a"}), review(kHashB, {"ev-review-b"})};
  doc["controllers"] = {panel};
  doc["associations"] = {association("mdl-panel", "ctl-panel", {"ev-assoc"})};
  doc["displayModels"] = {displayModel("ZZZ0001")};
  return doc;
}

// dump() with no indent gives compact text, whose characters are copied one for one into bytes.
inline std::vector<std::uint8_t> bytesOf(const Json& document) {
  const std::string text = document.dump();
  return {text.begin(), text.end()};
}

}  // namespace orvelo::catalogfx
