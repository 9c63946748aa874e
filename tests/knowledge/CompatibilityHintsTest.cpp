#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knowledge/CompatibilityCatalog.h"
#include "support/CatalogFixtures.h"

namespace orvelo {
namespace {

using namespace catalogfx;

CompatibilityCatalog catalogOf(const Json& doc) {
  auto catalog = CompatibilityCatalog::fromData(bytesOf(doc));
  if (!catalog) throw std::runtime_error(describe(catalog.error()));
  return std::move(*catalog);
}

std::vector<std::string> evidenceIDs(const CompatibilityHint& hint) {
  std::vector<std::string> out;
  for (const auto& item : hint.evidence) out.push_back(item.id);
  return out;
}

std::vector<std::string> sourceIDs(const CompatibilityHint& hint) {
  std::vector<std::string> out;
  for (const auto& item : hint.sources) out.push_back(item.id);
  return out;
}

using IDs = std::vector<std::string>;

TEST(CompatibilityHintsTest, HintCarriesDisplaysAndExactlyTheBackingEvidence) {
  const auto catalog = catalogOf(fullDocument(3));
  const auto hints = catalog.hints(0x1234, 0x5678, kHashA);
  ASSERT_EQ(hints.size(), 1u);
  const auto& hint = hints[0];
  EXPECT_EQ(hint.catalogRevision, 3);
  EXPECT_EQ(hint.controller, "Label ctl-panel");
  ASSERT_EQ(hint.possibleDisplays.size(), 1u);
  EXPECT_EQ(hint.possibleDisplays[0].brand, "Brand mdl-panel");
  EXPECT_EQ(hint.possibleDisplays[0].model, "Model mdl-panel");
  EXPECT_EQ(hint.possibleDisplays[0].associationEvidence, IDs{"ev-assoc"});
  ASSERT_EQ(hint.possibleDisplays[0].declarations.size(), 1u);
  EXPECT_EQ(hint.possibleDisplays[0].declarations[0].touchPoints, 10);
  // Catalog order, each once; only the review of the caller's descriptor; a source backing two
  // kept items is listed once and an unreferenced source not at all.
  EXPECT_EQ(evidenceIDs(hint), (IDs{"ev-assoc", "ev-points", "ev-report", "ev-review-a"}));
  EXPECT_EQ(sourceIDs(hint), (IDs{"src-maker", "src-lab"}));
}

TEST(CompatibilityHintsTest, DescriptorReviewEvidenceFollowsTheCallersDescriptor) {
  Json doc = fullDocument();
  // A plan whose descriptor no review covers.
  doc["evidence"].push_back(evidence("ev-review-c", "src-lab", "descriptorReview", "reviewedProtocol"));
  doc["controllers"][0]["evidenceIDs"].push_back("ev-review-c");
  doc["controllers"][0]["shadowPlans"].push_back(plan("plan-c", "ev-review-c", 2, kHashC));
  const auto catalog = catalogOf(doc);

  struct Case {
    const char* name;
    std::optional<std::string> hash;
    IDs expected;
  };
  std::string upperB(64, 'B');
  std::string upperC = kHashC;
  for (char& c : upperC) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases = {
      {"no descriptor hash", std::nullopt, {"ev-assoc", "ev-points", "ev-report"}},
      {"second review, upper case", upperB, {"ev-assoc", "ev-points", "ev-report", "ev-review-b"}},
      {"only a plan matches", upperC, {"ev-assoc", "ev-points", "ev-report", "ev-review-c"}},
      {"malformed hash", std::string("zz"), {"ev-assoc", "ev-points", "ev-report"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hints = catalog.hints(0x1234, 0x5678, c.hash);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(evidenceIDs(hints[0]), c.expected);
  }
}

TEST(CompatibilityHintsTest, OneHintPerMatchingControllerInCatalogOrder) {
  Json doc = fullDocument();
  doc["sources"].push_back(source("src-other"));
  doc["evidence"].push_back(evidence("ev-other", "src-other", "reportedBehavior", "reviewedProtocol"));
  doc["controllers"].push_back(controller("ctl-twin", 0x1234, 0x5678, {"ev-other", "ev-review-a"}));
  doc["controllers"].push_back(controller("ctl-elsewhere", 0x1234, 0x0001, {"ev-report"}));
  const auto catalog = catalogOf(doc);

  const auto hints = catalog.hints(0x1234, 0x5678, std::nullopt);
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0].controller, "Label ctl-panel");
  EXPECT_EQ(hints[1].controller, "Label ctl-twin");
  // Without associations: no displays, and only the controller's own evidence (its review item
  // needs a matching descriptor, which this one has not).
  EXPECT_TRUE(hints[1].possibleDisplays.empty());
  EXPECT_EQ(evidenceIDs(hints[1]), IDs{"ev-other"});
  EXPECT_EQ(sourceIDs(hints[1]), IDs{"src-other"});

  EXPECT_TRUE(catalog.hints(0x1234, 0x9999, kHashA).empty());
  EXPECT_TRUE(catalog.hints(0x1234 + 0x10000, 0x5678, kHashA).empty());
  EXPECT_TRUE(catalog.hints(-1, 0x5678, kHashA).empty());
}

TEST(CompatibilityHintsTest, TwoModelsGiveTwoDisplaysInAssociationOrder) {
  Json doc = fullDocument();
  doc["models"].insert(doc["models"].begin(), model("mdl-second"));
  doc["associations"].push_back(association("mdl-second", "ctl-panel", {"ev-assoc"}));
  const auto hints = catalogOf(doc).hints(0x1234, 0x5678, std::nullopt);
  ASSERT_EQ(hints.size(), 1u);
  ASSERT_EQ(hints[0].possibleDisplays.size(), 2u);
  EXPECT_EQ(hints[0].possibleDisplays[0].model, "Model mdl-panel");
  EXPECT_EQ(hints[0].possibleDisplays[1].model, "Model mdl-second");
  EXPECT_TRUE(hints[0].possibleDisplays[1].declarations.empty());
}

TEST(CompatibilityHintsTest, EncodesEveryKeyAndLeavesAbsentOptionalsOut) {
  const auto hints = catalogOf(fullDocument(3)).hints(0x1234, 0x5678, kHashA);
  ASSERT_EQ(hints.size(), 1u);
  const nlohmann::json encoded = hints[0];
  EXPECT_EQ(encoded["catalogRevision"], 3);
  EXPECT_EQ(encoded["controller"], "Label ctl-panel");
  EXPECT_EQ(encoded["possibleDisplays"][0],
            (Json{{"brand", "Brand mdl-panel"},
                  {"model", "Model mdl-panel"},
                  {"associationEvidence", {"ev-assoc"}},
                  {"declarations", {{{"touchPoints", 10}, {"evidenceID", "ev-points"}}}}}));
  EXPECT_EQ(encoded["evidence"][2], evidence("ev-report", "src-lab", "reportedBehavior", "externalReported", "sample-7"));
  EXPECT_EQ(encoded["sources"][0], source("src-maker", "https://example.com/datasheet"));
  EXPECT_EQ(encoded["sources"][1], source("src-lab"));
  EXPECT_FALSE(encoded["evidence"][0].contains("sampleID"));

  const nlohmann::json bare = CompatibilityHint{};
  EXPECT_EQ(bare, (Json{{"catalogRevision", 0},
                        {"controller", ""},
                        {"possibleDisplays", Json::array()},
                        {"evidence", Json::array()},
                        {"sources", Json::array()}}));
}

}  // namespace
}  // namespace orvelo
