#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "routing/NonTouchEvidenceMemo.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using NonTouchEvidence = DisplayModelCatalog::NonTouchEvidence;
using testing::modelKey;

// One memo asked question after question while the catalog it reads changes in every way a
// caller can change it: each answer must be the catalog's own at that moment.
TEST(NonTouchEvidenceMemoTest, NeverAnswersFromAnEarlierCatalogOrQuestion) {
  // "Acme Office 27" (ZZZ0019) is the fixture's one non-touch model under a key of its own.
  std::optional<DisplayModelCatalog> catalog = testing::displayModelFixture();
  std::optional<DisplayModelKey> key = modelKey("ZZZ0019");
  std::string name = "Display";
  const auto touchscreenOffice = [] {
    DisplayModelCatalog edited = testing::displayModelFixture();
    edited.mutableRecords().at(modelKey("ZZZ0019")).front().touchscreen = true;
    return edited;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::optional<NonTouchEvidence> answer;
  };
  const Step steps[] = {
      {"first question", [] {}, NonTouchEvidence::edidModel},
      {"the record edited in place to a touchscreen",
       [&] { catalog->mutableRecords().at(modelKey("ZZZ0019")).front().touchscreen = true; }, std::nullopt},
      {"the fixture copied over it", [&] { *catalog = testing::sharedDisplayModelFixture(); },
       NonTouchEvidence::edidModel},
      {"an edited catalog moved over it", [&] { *catalog = touchscreenOffice(); }, std::nullopt},
      {"the fixture copied over it again", [&] { *catalog = testing::sharedDisplayModelFixture(); },
       NonTouchEvidence::edidModel},
      {"its records moved out", [&] { DisplayModelCatalog taken = std::move(*catalog); }, std::nullopt},
      {"a new catalog in its place", [&] {
         catalog.reset();
         catalog.emplace(testing::sharedDisplayModelFixture());
       },
       NonTouchEvidence::edidModel},
      {"a touchscreen's key, the same name", [&] { key = modelKey("ZZZ0014"); }, std::nullopt},
      {"no key, the non-touch model's name",
       [&] {
         key.reset();
         name = "Acme Office 27";
       },
       NonTouchEvidence::displayName},
      {"no key, a touchscreen's name", [&] { name = "Acme Zeta 15"; }, std::nullopt},
  };
  NonTouchEvidenceMemo memo;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    ASSERT_EQ(catalog->nonTouchEvidence(key, name), step.answer) << "the fixture changed";
    EXPECT_EQ(memo.evidence(*catalog, key, name), step.answer);
    EXPECT_EQ(memo.evidence(*catalog, key, name), step.answer) << "asked again";
  }
  // The generation takes no part in what a catalog holds.
  EXPECT_EQ(*catalog, testing::sharedDisplayModelFixture());
}

}  // namespace
}  // namespace orvelo
