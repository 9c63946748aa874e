#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "routing/DisplayModelCatalog.h"
#include "routing/UnicodeText.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using Record = DisplayModelCatalog::Record;
using NonTouchEvidence = DisplayModelCatalog::NonTouchEvidence;
using testing::modelKey;

// The index-th record of an EDID ID in the fixture, in file order.
const Record& recordOf(const char* edidID, std::size_t index = 0) { return testing::sharedDisplayModelFixture().records().at(modelKey(edidID)).at(index); }

std::optional<DisplayModelKey> key(const char* edidID) {
  if (edidID == nullptr) return std::nullopt;
  return modelKey(edidID);
}

// Unlisted product code of the fixture's first manufacturer.
constexpr const char* kUnlisted = "ZZZ00FF";

TEST(DisplayModelMatchingTest, NameRulesFoldCaseFullyAndLeaveSpacingToTheCaller) {
  struct Row {
    const char* a;
    const char* b;
    bool sameName;
    bool sameNumber;
  };
  const std::vector<Row> rows = {
      {"Acme Ten", "ACME ten", true, true},
      {"Straße 24", "STRASSE 24", true, true},
      {"\u212A10", "k10", true, false},  // the Kelvin sign folds to "k" but is its own capital
      {"\u00C9cran", "\u00E9CRAN", true, true},
      {"Acme-Ten", "Acme Ten", false, false},
      {"Acme  Ten", "Acme Ten", false, false},  // the rules compare labels the caller normalised
      {"", "", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " | " + row.b);
    EXPECT_EQ(unicode_text::sameName(row.a, row.b), row.sameName);
    EXPECT_EQ(unicode_text::sameNumber(row.a, row.b), row.sameNumber);
  }
}

TEST(DisplayModelMatchingTest, NormalizedLabelsCollapseEveryUnicodeWhiteSpace) {
  struct Row {
    const char* text;
    const char* label;
  };
  const std::vector<Row> rows = {
      {" \t Acme \v\f Ten\r\n", "Acme Ten"},
      {"\u00A0Acme\u2028\u3000Ten\u0085", "Acme Ten"},
      {"Acme\x1FTen", "Acme\x1FTen"},  // a control that is not white space stays
      {" \n ", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(unicode_text::collapsedWhiteSpace(row.text), row.label);
  }
}

TEST(DisplayModelMatchingTest, RecordNamesMatchUpToCaseAndSpacingButNotPunctuation) {
  const Record& alpha = recordOf("ZZZ0010");
  EXPECT_TRUE(alpha.matches("acme", "  ALPHA   24 "));
  EXPECT_TRUE(alpha.matches("Acme\u00A0", "Alpha\t\n24"));
  EXPECT_FALSE(alpha.matches("Acme", "Alpha-24"));
  EXPECT_FALSE(alpha.matches("Acme Alpha", "24"));
}

TEST(DisplayModelMatchingTest, KeyStandsForARecordOnlyWhenItsRecordsAgree) {
  struct Row {
    const char* edidID;
    std::optional<std::string> matchedSource;
    bool unconfirmed;
    std::optional<std::string> confirmedNumber;
  };
  const std::vector<Row> rows = {
      {"ZZZ0010", std::nullopt, false, std::nullopt},                 // two models share the key
      {"ZZZ0011", std::nullopt, false, std::nullopt},                 // touch and non-touch records
      {"ZZZ0012", "https://example.com/delta", false, std::nullopt},  // the claim wins over none
      {"ZZZ0013", std::nullopt, true, std::nullopt},                  // two maker's numbers
      {"ZZZ0016", "https://example.com/eta", true, std::nullopt},     // flagged unconfirmed
      {"ZZZ0017", "https://example.com/iota", false, "IO24-A"},
      {"ZZZ0023", "https://example.com/kappa", false, std::nullopt},  // touch evidence needs HTTPS
      {kUnlisted, std::nullopt, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edidID);
    const auto matched = testing::sharedDisplayModelFixture().match(modelKey(row.edidID));
    EXPECT_EQ(matched ? std::optional<std::string>(matched->source.text()) : std::nullopt, row.matchedSource);
    EXPECT_EQ(testing::sharedDisplayModelFixture().variantIdentityUnconfirmed(modelKey(row.edidID)), row.unconfirmed);
    EXPECT_EQ(testing::sharedDisplayModelFixture().confirmedManufacturerNumber(modelKey(row.edidID)), row.confirmedNumber);
  }
}

TEST(DisplayModelMatchingTest, PresentationNameFallsBackToTheSystemNameUnlessTheModelIsCertain) {
  struct Row {
    const char* edidID;
    const char* systemName;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {nullptr, "Generic Monitor", "Generic Monitor"},
      {kUnlisted, "Generic Monitor", "Generic Monitor"},
      {"ZZZ0021", "Generic Monitor", "Acme Ten"},
      {"ZZZ0010", "Generic Monitor", "Generic Monitor"},  // key shared by two models
      {"ZZZ0013", "Generic Monitor", "Generic Monitor"},  // variants cannot be told apart by key
      {"ZZZ0016", "Generic Monitor", "Generic Monitor"},
      // The system already shows the maker's number, in any case, alone or after the brand.
      {"ZZZ0017", "io24-a", "io24-a"},
      {"ZZZ0017", " ACME  io24-A ", " ACME  io24-A "},
      {"ZZZ0017", "IO24", "Acme Iota 24"},
      {"ZZZ0017", "Iota 24", "Acme Iota 24"},
      // A maker's number that is the model name says nothing more than the model.
      {"ZZZ0018", "KP-1", "Acme KP-1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.edidID ? row.edidID : "no key") + " " + row.systemName);
    EXPECT_EQ(testing::sharedDisplayModelFixture().presentationName(key(row.edidID), row.systemName), row.expected);
  }
}

TEST(DisplayModelMatchingTest, NameTellsApartModelsSharingAKey) {
  struct Row {
    const char* edidID;
    const char* name;
    std::optional<std::string> model;
  };
  const std::vector<Row> rows = {
      {"ZZZ0010", "Acme Beta 27", "Beta 27"},
      {"ZZZ0010", "  acme   BETA 27 ", "Beta 27"},
      {"ZZZ0010", "beta 27", "Beta 27"},  // under a listed key a bare model name counts
      {"ZZZ0010", "Acme Beta-27", std::nullopt},
      {"ZZZ0010", "Acme Gamma 22", std::nullopt},  // another key's model
      {"ZZZ0010", " \t\n", std::nullopt},
      {"ZZZ0021", "Acme Ten", std::nullopt},  // the key alone decides
      {kUnlisted, "Acme Ten", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.edidID) + " " + row.name);
    const auto named = testing::sharedDisplayModelFixture().namedModelForDeclarations(modelKey(row.edidID), row.name);
    EXPECT_EQ(named ? std::optional<std::string>(named->model) : std::nullopt, row.model);
  }
}

TEST(DisplayModelMatchingTest, VariantCatalogHoldsOnlyTheVariantTheNamePicks) {
  const auto epsilon = modelKey("ZZZ0013");
  const auto touch = testing::sharedDisplayModelFixture().catalogForNamedVariant(epsilon, "Acme EP32-T");
  ASSERT_TRUE(touch.has_value());
  ASSERT_EQ(touch->records().size(), 1u);
  EXPECT_EQ(touch->records().at(epsilon), (std::vector<Record>{recordOf("ZZZ0013", 0)}));
  const auto nonTouch = testing::sharedDisplayModelFixture().catalogForNamedVariant(epsilon, "ep32-n");
  ASSERT_TRUE(nonTouch.has_value());
  EXPECT_EQ(nonTouch->records().at(epsilon), (std::vector<Record>{recordOf("ZZZ0013", 1)}));

  EXPECT_FALSE(testing::sharedDisplayModelFixture().catalogForNamedVariant(epsilon, "Acme Epsilon 32"));  // the model name spans both
  EXPECT_FALSE(testing::sharedDisplayModelFixture().catalogForNamedVariant(modelKey("ZZZ0017"), "IO24-A"));  // one number: no variants
  EXPECT_FALSE(testing::sharedDisplayModelFixture().catalogForNamedVariant(std::nullopt, "Acme EP32-T"));
}

TEST(DisplayModelMatchingTest, NumberedVariantsNeedTouchEvidenceEach) {
  const Record& touch = recordOf("ZZZ0013", 0);
  const Record& nonTouch = recordOf("ZZZ0013", 1);
  const Record& unnumbered = recordOf("ZZZ0013", 2);
  EXPECT_TRUE(DisplayModelCatalog::hasTouchEvidenceForNumberedVariants(std::vector<Record>{}));
  EXPECT_TRUE(DisplayModelCatalog::hasTouchEvidenceForNumberedVariants(std::vector<Record>{nonTouch, unnumbered}));
  EXPECT_TRUE(DisplayModelCatalog::hasTouchEvidenceForNumberedVariants(std::vector<Record>{touch, unnumbered}));
  EXPECT_FALSE(DisplayModelCatalog::hasTouchEvidenceForNumberedVariants(std::vector<Record>{touch, nonTouch}));
}

TEST(DisplayModelMatchingTest, NamedTouchscreenModelMustFitWhatTheTouchscreenShowed) {
  struct Row {
    const char* edidID;
    const char* name;
    std::optional<std::int64_t> observed;
    const Record* expected;
    bool matchedManufacturerNumber;
  };
  const Record& ten = recordOf("ZZZ0021");
  const Record& epsilonTouch = recordOf("ZZZ0013", 0);
  const std::vector<Row> rows = {
      {nullptr, "Acme Ten", 10, &ten, false},
      {nullptr, " acme  TEN", std::nullopt, &ten, false},
      {nullptr, "Acme Five", 10, nullptr, false},  // documents 5, showed 10
      {nullptr, "Acme Five", 5, &recordOf("ZZZ0020"), false},
      {nullptr, "Acme Open", 10, &recordOf("ZZZ0022"), false},  // documents no count
      {nullptr, "Acme Eta 27", 10, &recordOf("ZZZ0016"), false},  // documents 5 but unconfirmed
      // One model under two EDID IDs: each must have a record that fits.
      {nullptr, "Acme Zeta 15", 10, nullptr, false},
      {nullptr, "Acme Zeta 15", 5, &recordOf("ZZZ0014"), false},
      // A bare maker's number counts under an unlisted key of the record's manufacturer only.
      {kUnlisted, "ep32-t", 20, &epsilonTouch, true},
      {kUnlisted, "EP32-T", 21, nullptr, false},
      {nullptr, "EP32-T", std::nullopt, nullptr, false},
      {"YYY00FF", "RH24", 10, &recordOf("YYY0001"), true},
      {kUnlisted, "RH24", 10, nullptr, false},
      // Under the listed key the number picks the touch variant; the model name spans a
      // non-touch one.
      {"ZZZ0013", "Acme EP32-T", 10, &epsilonTouch, false},
      {"ZZZ0013", "Acme Epsilon 32", std::nullopt, nullptr, false},
      {"ZZZ0011", "Acme Gamma 22", std::nullopt, nullptr, false},
      {"ZZZ0021", "Acme Ten", 10, nullptr, false},  // the key alone decides; callers use match()
      {nullptr, "  ", std::nullopt, nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.edidID ? row.edidID : "no key") + " " + row.name + " observed " +
                 (row.observed ? std::to_string(*row.observed) : "none"));
    const auto named = testing::sharedDisplayModelFixture().namedTouchscreenModel(key(row.edidID), row.name, row.observed);
    ASSERT_EQ(named.has_value(), row.expected != nullptr);
    if (!named) continue;
    EXPECT_EQ(named->record, *row.expected);
    EXPECT_EQ(named->matchedManufacturerNumber, row.matchedManufacturerNumber);
  }
}

TEST(DisplayModelMatchingTest, NonTouchEvidenceNamesItsReasonOrClaimsNothing) {
  struct Row {
    const char* edidID;
    const char* name;
    std::optional<NonTouchEvidence> expected;
  };
  const std::vector<Row> rows = {
      {"ZZZ0012", "Generic Monitor", NonTouchEvidence::edidModel},  // beside a record without claim
      {"ZZZ0019", "Generic Monitor", NonTouchEvidence::edidModel},
      {nullptr, "acme office 27", NonTouchEvidence::displayName},
      {"ZZZ0013", "Acme EP32-N", NonTouchEvidence::displayName},
      {"ZZZ0013", "Acme EP32-T", std::nullopt},
      {"ZZZ0013", "Acme Epsilon 32", std::nullopt},
      {"ZZZ0011", "Acme Gamma 22", std::nullopt},
      {"ZZZ0010", "Acme Alpha 24", std::nullopt},     // no claim either way
      {"ZZZ0021", "Acme Office 27", std::nullopt},    // the key documents a touchscreen
      {kUnlisted, "EP32-N", std::nullopt},            // no bare numbers for a key the catalog lacks
      // By name under an unlisted key the family keeps the record without a number, which makes
      // no claim; only the listed key's variant catalog sets it aside.
      {kUnlisted, "Acme EP32-N", std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.edidID ? row.edidID : "no key") + " " + row.name);
    EXPECT_EQ(testing::sharedDisplayModelFixture().nonTouchEvidence(key(row.edidID), row.name), row.expected);
  }
}

// A catalog works out its records' labels once; a record placed by hand has none and is
// normalised on each lookup. Oddly spaced names must get the same answers either way.
TEST(DisplayModelMatchingTest, LabelsWorkedOutOnceAnswerLikeLabelsWorkedOutPerLookup) {
  std::vector<Record> entries(2);
  entries[0].edidID = "ZZZ0030";
  entries[0].brand = "\u00A0Acme ";
  entries[0].model = " Omega\t 24";
  entries[0].touchscreen = false;
  entries[1] = entries[0];
  entries[1].model = "Omega  27";
  for (auto& r : entries) r.source = *Url::parse("https://example.com/omega");
  const auto worked = DisplayModelCatalog::fromEntries(entries, false);
  ASSERT_TRUE(worked.has_value());
  DisplayModelCatalog byHand;
  byHand.mutableRecords()[modelKey("ZZZ0030")] = entries;
  for (const DisplayModelCatalog* catalog : {&*worked, static_cast<const DisplayModelCatalog*>(&byHand)}) {
    SCOPED_TRACE(catalog == &byHand ? "by hand" : "from entries");
    const auto named = catalog->namedModelForDeclarations(modelKey("ZZZ0030"), "acme OMEGA 24");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->model, " Omega\t 24");
    EXPECT_EQ(catalog->nonTouchEvidence(modelKey("ZZZ0031"), "Acme Omega 27"), NonTouchEvidence::displayName);
    EXPECT_EQ(catalog->nonTouchEvidence(std::nullopt, "Acme Omega 2"), std::nullopt);
    EXPECT_FALSE(catalog->match(modelKey("ZZZ0030")));  // two models under one key
  }
}

// Names compared in place as ASCII must really be ASCII: a label whose non-ASCII letter sits past
// its first few bytes still folds before it is compared.
TEST(DisplayModelMatchingTest, NonAsciiLettersAnywhereInANameFoldBeforeComparing) {
  std::vector<Record> entries(1);
  entries[0].edidID = "ZZZ0040";
  entries[0].brand = "Acme";
  entries[0].model = "Grand \u00C9cran 24";
  entries[0].touchscreen = false;
  entries[0].source = *Url::parse("https://example.com/ecran");
  const auto catalog = DisplayModelCatalog::fromEntries(entries, false);
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->nonTouchEvidence(std::nullopt, "ACME GRAND \u00E9CRAN 24"), NonTouchEvidence::displayName);
  EXPECT_EQ(catalog->nonTouchEvidence(std::nullopt, "Acme Grand Ecran 24"), std::nullopt);
}

}  // namespace
}  // namespace orvelo
