/*
 * Checks which touch data sheets the shared display model fixture documents for an optional EDID
 * model key and a display name, and what maximum touch count those sheets settle. Each table row
 * looks up sheets with documentedSpecifications and then passes that same result to
 * DisplayModelCatalog::documentedMaximum, so each maximum is derived from the sheets just
 * returned. A second test checks that touchSpecifications with its flag set marks every returned
 * sheet unconfirmed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "routing/DisplayModelCatalog.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using TouchSpecification = DisplayModelCatalog::TouchSpecification;
using testing::modelKey;

// Builds an expected sheet with arguments in field order; both flags default to false, so most
// rows give only the address and the counts.
TouchSpecification sheet(const char* url, std::vector<std::int64_t> counts, bool unconfirmed = false,
                         bool unspecified = false) {
  // The parse result is dereferenced unchecked, so every address given here must parse.
  return TouchSpecification{*Url::parse(url), std::move(counts), unconfirmed, unspecified};
}

TEST(DisplayModelDataSheets, DocumentedSheetsAndTheMaximumTheySettle) {
  struct Row {
    const char* why;
    const char* edidID;  // none: the display reported no model key
    const char* name;
    std::vector<TouchSpecification> sheets;
    // Empty where the sheets settle no single maximum: one sheet listing 10 and 20 gives none,
    // while two sheets each listing 10 give 10.
    std::optional<std::int64_t> maximum;
  };
  const std::vector<Row> rows = {
      {"no counts: unspecified", "ZZZ0022", "Generic", {sheet("https://example.com/open/touch", {}, false, true)},
       std::nullopt},
      {"one sheet documenting 10 and 20", "ZZZ0030", "Generic", {sheet("https://example.com/lambda/touch", {10, 20})},
       std::nullopt},
      {"two sheets of 10, sorted by address",
       "ZZZ0031",
       "Generic",
       {sheet("https://example.com/mu/a", {10}), sheet("https://example.com/mu/b", {10})},
       10},
      {"0 and 300 dropped", "ZZZ0032", "Generic", {sheet("https://example.com/nu/touch", {8})}, 8},
      {"only an out-of-range count: unspecified", "ZZZ0033", "Generic",
       {sheet("https://example.com/xi/touch", {}, false, true)}, std::nullopt},
      {"an http sheet is no evidence", "ZZZ0034", "Generic", {}, std::nullopt},
      {"the http record beside an https one adds nothing", "ZZZ0023", "Generic",
       {sheet("https://example.com/kappa/touch", {10})}, 10},
      {"unconfirmed variant", "ZZZ0016", "Generic", {sheet("https://example.com/eta/touch", {5}, true)}, std::nullopt},
      {"the name narrows the key to its touch variant", "ZZZ0013", "Acme EP32-T",
       {sheet("https://example.com/epsilon/touch", {20})}, 20},
      {"the model name spans a non-touch variant", "ZZZ0013", "Acme Epsilon 32", {}, std::nullopt},
      {"records disagreeing on touch leave it to the name", "ZZZ0011", "Acme Gamma 22", {}, std::nullopt},
      {"a shared key whose named model documents no touch", "ZZZ0010", "Acme Alpha 24", {}, std::nullopt},
      {"no key: by name", nullptr, "acme  TEN", {sheet("https://example.com/ten/touch", {10})}, 10},
      {"unlisted key: by name within its maker", "ZZZ00FF", "Acme Ten", {sheet("https://example.com/ten/touch", {10})},
       10},
      {"unlisted key, name under two EDID identities", "ZZZ00FF", "Acme Zeta 15", {}, std::nullopt},
      {"no key, two EDID identities documenting 10 and 5", nullptr, "Acme Zeta 15", {}, std::nullopt},
      {"no key, blank name", nullptr, " ", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // A null edidID becomes an absent key, so the lookup can only go by name.
    const std::optional<DisplayModelKey> key = row.edidID ? std::optional(modelKey(row.edidID)) : std::nullopt;
    const auto sheets = testing::sharedDisplayModelFixture().documentedSpecifications(key, row.name);
    // Vector equality also compares order, so expected sheets are listed in the catalog's order,
    // as with ZZZ0031's two sheets, a before b.
    EXPECT_EQ(sheets, row.sheets);
    // The maximum is computed from the sheets actually returned, so a wrong lookup can fail both
    // checks.
    EXPECT_EQ(DisplayModelCatalog::documentedMaximum(sheets), row.maximum);
  }
}

TEST(DisplayModelDataSheets, FamilyFlagMarksEverySheetUnconfirmed) {
  // The same two ZZZ0031 sheets as in the first test, now each with unconfirmed set.
  EXPECT_EQ(testing::sharedDisplayModelFixture().touchSpecifications(modelKey("ZZZ0031"), true),
            (std::vector{sheet("https://example.com/mu/a", {10}, true), sheet("https://example.com/mu/b", {10}, true)}));
  // ZZZ0011's records disagree on touch, so with the flag off the key yields no sheets.
  EXPECT_TRUE(testing::sharedDisplayModelFixture().touchSpecifications(modelKey("ZZZ0011"), false).empty());  // no record stands for the key
  // An empty sheet list settles no maximum.
  EXPECT_FALSE(DisplayModelCatalog::documentedMaximum(std::vector<TouchSpecification>{}).has_value());
}

}  // namespace
}  // namespace orvelo
