/*
 * Checks that CompatibilityCatalog::fromData accepts a catalog only when it passes a size cap,
 * JSON decoding and a set of reference and range rules. Size and rule failures come back as
 * CatalogError::invalidCatalog. Shape errors come from the decoder as JsonError with the path of
 * the bad field. One bad entry refuses the whole document. Each mutation edits a fresh copy of the
 * valid full document, so every case differs from it only in the named way. loadBuiltIn and the
 * shipped bundled catalog are checked last.
 */
#include "knowledge/CompatibilityCatalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "support/CatalogFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using namespace catalogfx;

// A named edit applied to a valid document; SCOPED_TRACE shows the name when a case fails.
struct Mutation {
  const char* name;
  std::function<void(Json&)> apply;
};

// The first controller, on which most of the controller rules are exercised.
Json& panel(Json& doc) { return doc["controllers"][0]; }

Expected<CompatibilityCatalog, CompatibilityCatalog::LoadError> load(const Json& doc) {
  return CompatibilityCatalog::fromData(bytesOf(doc));
}

// LoadError is a variant of CatalogError and JsonError; this accepts only the rule-level refusal,
// not a decoding error.
bool isInvalidCatalog(const Expected<CompatibilityCatalog, CompatibilityCatalog::LoadError>& result) {
  return !result && std::holds_alternative<CatalogError>(result.error()) &&
         std::get<CatalogError>(result.error()) == CatalogError::invalidCatalog;
}

bool isDecodingError(const Expected<CompatibilityCatalog, CompatibilityCatalog::LoadError>& result) {
  return !result && std::holds_alternative<JsonError>(result.error());
}

TEST(CompatibilityCatalogTest, EmptyDocumentIsValidAndAnswersNothing) {
  // A document with revision 4 and nothing else is valid: it has no display model catalog, and
  // hint and shadow-plan queries for an arbitrary controller return nothing.
  const auto catalog = load(emptyDocument(4));
  ASSERT_TRUE(catalog.has_value()) << describe(catalog.error());
  EXPECT_EQ(catalog->revision(), 4);
  EXPECT_FALSE(catalog->displayModelCatalog().has_value());
  EXPECT_TRUE(catalog->hasRequiredParsers());
  EXPECT_TRUE(catalog->hints(0x1234, 0x5678, kHashA).empty());
  EXPECT_TRUE(catalog->shadowPlans({0x1234, 0x5678, kHashA, 0}, CompatibilityCatalog::installedParsers(),
                                   std::nullopt, true)
                  .empty());
}

TEST(CompatibilityCatalogTest, FullDocumentIsValidWithItsDisplayModels) {
  // The full fixture passes every rule and carries one display model record; the mutation tests
  // below start from it.
  const auto catalog = load(fullDocument(3));
  ASSERT_TRUE(catalog.has_value()) << describe(catalog.error());
  EXPECT_EQ(catalog->revision(), 3);
  ASSERT_TRUE(catalog->displayModelCatalog().has_value());
  EXPECT_EQ(catalog->displayModelCatalog()->records().size(), 1u);
}

TEST(CompatibilityCatalogTest, SizeIsCheckedBeforeDecoding) {
  const std::string text = fullDocument().dump();
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // Padding with spaces reaches exactly kMaxDocumentBytes, which is accepted; one byte more is
  // refused.
  bytes.resize(CompatibilityCatalog::kMaxDocumentBytes, ' ');  // trailing white space is still JSON
  EXPECT_TRUE(CompatibilityCatalog::fromData(bytes).has_value());
  bytes.push_back(' ');
  EXPECT_TRUE(isInvalidCatalog(CompatibilityCatalog::fromData(bytes)));
  // Over the cap, even bytes that are not JSON are refused as a catalog, not by the decoder.
  EXPECT_TRUE(isInvalidCatalog(CompatibilityCatalog::fromData(std::vector<std::uint8_t>(0x40001, 'x'))));
}

TEST(CompatibilityCatalogTest, RuleViolationsRefuseTheWholeCatalog) {
  // Each case breaks one rule. The schema version must not be 2, and revisions must be positive.
  // Identifiers refuse upper case, underscores, spaces and dots, and may not be empty. Ids may not
  // repeat, and plan ids must be unique even across controllers. Source URLs must start with
  // lower-case https. Where an identifier is renamed, its references are renamed too, so the
  // spelling alone is what fails.
  const std::vector<Mutation> mutations = {
      {"schema version 2", [](Json& d) { d["schemaVersion"] = 2; }},
      {"revision 0", [](Json& d) { d["revision"] = 0; }},
      {"negative revision", [](Json& d) { d["revision"] = -3; }},
      {"upper-case identifier", [](Json& d) { d["sources"][1]["id"] = "src-Lab"; d["evidence"][2]["sourceID"] = "src-Lab"; }},
      {"underscore in identifier", [](Json& d) { d["models"][0]["id"] = "mdl_panel"; d["associations"][0]["displayID"] = "mdl_panel"; }},
      {"space in identifier", [](Json& d) { d["sources"][2]["id"] = "src unused"; }},
      {"dot in identifier", [](Json& d) { d["sources"][2]["id"] = "src.unused"; }},
      {"empty identifier", [](Json& d) { d["sources"][2]["id"] = ""; }},
      {"duplicate evidence id", [](Json& d) { d["evidence"].push_back(evidence("ev-assoc", "src-maker", "modelAssociation", "manufacturerDeclared")); }},
      {"plan id reused by another controller",
       [](Json& d) { d["controllers"].push_back(controller("ctl-other", 1, 2, {"ev-review-a"}, {plan("plan-a", "ev-review-a")})); }},
      {"http source", [](Json& d) { d["sources"][1]["url"] = "http://example.com/"; }},
      {"capitalised https source", [](Json& d) { d["sources"][1]["url"] = "HTTPS://example.com/"; }},
      {"source url without scheme", [](Json& d) { d["sources"][1]["url"] = "example/datasheet"; }},
      {"evidence of an unknown source", [](Json& d) { d["evidence"][0]["sourceID"] = "src-nowhere"; }},
      {"reported evidence without sample", [](Json& d) { d["evidence"][2].erase("sampleID"); }},
      {"reported evidence with empty sample", [](Json& d) { d["evidence"][2]["sampleID"] = ""; }},
      {"historical evidence without sample", [](Json& d) { d["evidence"][2]["grade"] = "historicalSupport"; d["evidence"][2].erase("sampleID"); }},
      {"declaration of 0 points", [](Json& d) { d["models"][0]["declarations"][0]["touchPoints"] = 0; }},
      {"declaration of 257 points", [](Json& d) { d["models"][0]["declarations"][0]["touchPoints"] = 257; }},
      {"declaration backed by reported grade",
       [](Json& d) { d["evidence"][1]["grade"] = "externalReported"; d["evidence"][1]["sampleID"] = "s"; }},
      {"declaration backed by another scope", [](Json& d) { d["models"][0]["declarations"][0]["evidenceID"] = "ev-assoc"; }},
      {"controller evidence repeated", [](Json& d) { panel(d)["evidenceIDs"].push_back("ev-report"); }},
      {"controller evidence unknown", [](Json& d) { panel(d)["evidenceIDs"].push_back("ev-nowhere"); }},
      {"review hash upper case", [](Json& d) { panel(d)["descriptorReviews"][1]["descriptorHash"] = std::string(64, 'B'); }},
      {"review hash of 63", [](Json& d) { panel(d)["descriptorReviews"][1]["descriptorHash"] = std::string(63, 'b'); }},
      {"review hash of 65", [](Json& d) { panel(d)["descriptorReviews"][1]["descriptorHash"] = std::string(65, 'b'); }},
      {"review without evidence", [](Json& d) { panel(d)["descriptorReviews"][1]["evidenceIDs"] = Json::array(); }},
      {"review evidence not listed by its controller",
       [](Json& d) { panel(d)["descriptorReviews"][1]["evidenceIDs"] = {"ev-review-b", "ev-points"}; }},
      {"review evidence of another scope", [](Json& d) { panel(d)["descriptorReviews"][1]["evidenceIDs"] = {"ev-report"}; }},
      {"plan hash upper case", [](Json& d) { panel(d)["shadowPlans"][0]["descriptorHash"] = std::string(64, 'A'); }},
      {"plan evidence not listed by its controller",
       [](Json& d) {
         // The new evidence is itself well formed, so the only fault is that the controller does
         // not list it.
         d["evidence"].push_back(evidence("ev-review-c", "src-lab", "descriptorReview", "reviewedProtocol"));
         panel(d)["shadowPlans"][0]["evidenceID"] = "ev-review-c";
       }},
      {"plan revision 0", [](Json& d) { panel(d)["shadowPlans"][0]["revision"] = 0; }},
      {"plan minimum parser version 0", [](Json& d) { panel(d)["shadowPlans"][0]["minimumParserVersion"] = 0; }},
      {"plan with empty parser", [](Json& d) { panel(d)["shadowPlans"][0]["parserID"] = ""; }},
      {"plan interface 256", [](Json& d) { panel(d)["shadowPlans"][0]["interfaceNumber"] = 256; }},
      {"plan interface -1", [](Json& d) { panel(d)["shadowPlans"][0]["interfaceNumber"] = -1; }},
      {"association to a controller id, not a model", [](Json& d) { d["associations"][0]["displayID"] = "ctl-panel"; }},
      {"association to an unknown controller", [](Json& d) { d["associations"][0]["controllerID"] = "ctl-nowhere"; }},
      {"association without evidence", [](Json& d) { d["associations"][0]["evidenceIDs"] = Json::array(); }},
      {"association evidence of another scope", [](Json& d) { d["associations"][0]["evidenceIDs"] = {"ev-points"}; }},
      {"same model and controller twice",
       [](Json& d) {
         // Fresh evidence of the right scope is added, so the refusal comes from the same model
         // and controller pair appearing twice, not from reused evidence.
         d["evidence"].push_back(evidence("ev-assoc-2", "src-lab", "modelAssociation", "reviewedProtocol"));
         d["associations"].push_back(association("mdl-panel", "ctl-panel", {"ev-assoc-2"}));
       }},
      {"display model the strict list refuses", [](Json& d) { d["displayModels"][0]["source"] = "http://example.com/x"; }},
  };
  // Also refused: reported or historical evidence without a non-empty sample, 0 or 257 touch
  // points, review hashes that are upper case or not 64 characters, a plan revision or minimum
  // parser version of 0, an empty parser id, interface -1 or 256, evidence that is unknown,
  // repeated, of the wrong scope or not listed by its controller, and associations that do not
  // point from a model to a known controller.
  for (const auto& mutation : mutations) {
    SCOPED_TRACE(mutation.name);
    Json doc = fullDocument();
    mutation.apply(doc);
    EXPECT_TRUE(isInvalidCatalog(load(doc)));
  }
}

TEST(CompatibilityCatalogTest, BoundaryValuesAndFreeTextPass) {
  // These edges pass: a one-digit identifier, any https host and path, reviewed evidence without a
  // sample, 1 and 256 touch points, interface 255, a parser that is not installed, a controller
  // with no evidence or plans, unknown keys, nulls in optional fields, and empty free text or
  // display model lists.
  const std::vector<Mutation> mutations = {
      {"single-digit identifier", [](Json& d) { d["sources"][2]["id"] = "7"; }},
      {"https source with any host and path", [](Json& d) { d["sources"][1]["url"] = "https://x/y/z?q#f"; }},
      {"reviewed evidence without sample", [](Json& d) { d["evidence"][3].erase("sampleID"); }},
      {"declaration of 1 point", [](Json& d) { d["models"][0]["declarations"][0]["touchPoints"] = 1; }},
      {"declaration of 256 points", [](Json& d) { d["models"][0]["declarations"][0]["touchPoints"] = 256; }},
      {"plan interface 255", [](Json& d) { panel(d)["shadowPlans"][0]["interfaceNumber"] = 255; }},
      {"plan for a parser nobody installed", [](Json& d) { panel(d)["shadowPlans"][0]["parserID"] = "future-parser"; }},
      {"bare controller", [](Json& d) { d["controllers"].push_back(controller("ctl-bare", 0, 0xFFFF)); }},
      {"empty free text", [](Json& d) { d["models"][0]["brand"] = ""; panel(d)["label"] = ""; }},
      {"unknown keys everywhere",
       [](Json& d) {
         d["extra"] = 1;
         panel(d)["extra"] = {1, 2};
         panel(d)["shadowPlans"][0]["extra"] = "x";
         d["evidence"][0]["extra"] = nullptr;
       }},
      {"null optionals", [](Json& d) { d["sources"][1]["url"] = nullptr; panel(d)["descriptorReviews"] = nullptr; }},
      {"empty display model list", [](Json& d) { d["displayModels"] = Json::array(); }},
  };
  for (const auto& mutation : mutations) {
    SCOPED_TRACE(mutation.name);
    Json doc = fullDocument();
    mutation.apply(doc);
    const auto catalog = load(doc);
    EXPECT_TRUE(catalog.has_value()) << describe(catalog.error());
  }
}

TEST(CompatibilityCatalogTest, StructureErrorsComeFromTheDecoderWithTheirPath) {
  struct Case {
    Mutation mutation;
    const char* path;
  };
  // Out-of-range report and vendor IDs fail while decoding, unlike interface 256 above, which
  // decodes and then breaks a catalog rule. A missing key is reported at the key's own path.
  const std::vector<Case> cases = {
      {{"report ID 256", [](Json& d) { panel(d)["shadowPlans"][0]["reportID"] = 256; }}, "controllers[0].shadowPlans[0].reportID"},
      {{"vendor ID 65536", [](Json& d) { panel(d)["vendorID"] = 65536; }}, "controllers[0].vendorID"},
      {{"missing sources", [](Json& d) { d.erase("sources"); }}, "sources"},
      {{"null revision", [](Json& d) { d["revision"] = nullptr; }}, "revision"},
      {{"revision as text", [](Json& d) { d["revision"] = "3"; }}, "revision"},
      {{"unknown scope", [](Json& d) { d["evidence"][0]["scope"] = "rumour"; }}, "evidence[0].scope"},
      {{"url that is no URL", [](Json& d) { d["sources"][0]["url"] = "https://exa mple.com"; }}, "sources[0].url"},
      {{"display model without source", [](Json& d) { d["displayModels"][0].erase("source"); }}, "displayModels[0].source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mutation.name);
    Json doc = fullDocument();
    c.mutation.apply(doc);
    const auto result = load(doc);
    ASSERT_TRUE(isDecodingError(result));
    EXPECT_EQ(std::get<JsonError>(result.error()).path, c.path);
  }
  // A truncated object is a decoding error, not a catalog error.
  const std::string notJson = "{\"schemaVersion\": 1,";
  EXPECT_TRUE(isDecodingError(CompatibilityCatalog::fromData(std::vector<std::uint8_t>(notJson.begin(), notJson.end()))));
}

TEST(CompatibilityCatalogTest, BuiltInCatalogLoadsFromItsFolderOrIsAbsent) {
  testing::TemporaryFolder folder;
  // With no catalog.json in the folder, the result is empty rather than an error.
  EXPECT_FALSE(CompatibilityCatalog::loadBuiltIn(folder.path()).has_value());  // no file

  const auto write = [&](const std::string& text) {
    // Each write reopens and truncates the file, so it replaces the previous document.
    std::ofstream(folder / "catalog.json", std::ios::binary) << text;
  };
  write(fullDocument(9).dump());
  const auto loaded = CompatibilityCatalog::loadBuiltIn(folder.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->revision(), 9);

  // A revision-0 document breaks a catalog rule, so the built-in load gives nothing rather than
  // the earlier revision 9.
  write(emptyDocument(0).dump());
  EXPECT_FALSE(CompatibilityCatalog::loadBuiltIn(folder.path()).has_value());
}

TEST(CompatibilityCatalogTest, ShippedCatalogIsValidAndLoadedOnce) {
  const auto& first = CompatibilityCatalog::bundled();
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(first->revision(), 1);
  EXPECT_TRUE(first->hasRequiredParsers());
  // bundled hands back the same object on every call, so callers may keep the reference.
  EXPECT_EQ(&first, &CompatibilityCatalog::bundled());
}

}  // namespace
}  // namespace orvelo
