/*
 * Checks the table of approved interaction surfaces and how it is matched. The shipped rules hold
 * verified rows for region and profile, plus selection menu rows, and are scoped to the running
 * system build. Only an exact build string keeps them; any other build, an empty one, or one
 * differing only in letter case empties every list. A match needs the exact application
 * identifier, version, region and profile. An evaluation row without a profile covers every
 * profile of its region, while a verified row without a profile never matches.
 */
#include "interaction/TouchInteractionRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "interaction/ShippedInteractionSurfaces.h"
#include "support/InteractionRequestFixtures.h"

namespace orvelo {
namespace {

using G = TouchInteractionRegion;
using P = TouchInteractionSurfaceProfile;
using Source = TouchInteractionRules::Source;

// Uses the approved touch's scope and replaces only the application identifier and version.
TouchInteractionScope scopeOf(const std::string& applicationID, const std::string& version) {
  testing::ApprovedTouch touch;
  touch.applicationID = applicationID;
  touch.applicationVersion = version;
  return touch.scope();
}

TEST(TouchInteractionRules, ShippedRowsMatchOnlyTheirExactSurface) {
  // Keeps the shipped rows, because the build matches theirs exactly.
  const auto rules = TouchInteractionRules::shipped().scoped("26A428");
  const auto preview = scopeOf("com.apple.Preview", "11.0+1147");
  const auto finder = scopeOf("com.apple.finder", "27.0+1865");
  // The expected match for the verified row at the given index, tagged as verified.
  const auto row = [&](std::size_t index) { return TouchInteractionRules::Match{rules.verified.at(index), Source::verified}; };

  const struct {
    const char* name;
    TouchInteractionScope scope;
    G region;
    std::optional<P> profile;
    std::optional<TouchInteractionRules::Match> expected;
  } cases[] = {
      {"document body", preview, G::scrollableContent, P::previewPDFBody, row(0)},
      {"generic scroll area", preview, G::scrollableContent, P::genericScrollArea, std::nullopt},
      {"no profile observed", preview, G::scrollableContent, std::nullopt, std::nullopt},
      {"other version", scopeOf("com.apple.Preview", "11.0+1148"), G::scrollableContent, P::previewPDFBody, std::nullopt},
      {"identifier in other case", scopeOf("com.apple.preview", "11.0+1147"), G::scrollableContent, P::previewPDFBody,
       std::nullopt},
      {"desktop icon", finder, G::fileBrowserObject, P::finderDesktop, row(3)},
      {"desktop background", finder, G::fileBrowserBackground, P::finderDesktop, std::nullopt},
      {"list row", finder, G::fileBrowserObject, P::finderListView, row(2)},
  };
  // Index 1, the Finder icon view row, is not used here; the desktop and list rows match at
  // indexes 3 and 2.
  for (const auto& c : cases) EXPECT_EQ(rules.match(c.scope, c.region, c.profile), c.expected) << c.name;

  // The Preview body has a verified selection menu row; the Finder icon view has none.
  EXPECT_EQ(rules.selectionMenuMatch(preview, P::previewPDFBody),
            (TouchInteractionRules::Match{rules.verifiedSelectionMenus.at(0), Source::verified}));
  EXPECT_EQ(rules.selectionMenuMatch(finder, P::finderIconView), std::nullopt);

  // Only the application is looked at.
  EXPECT_TRUE(rules.mayMatch("com.apple.Preview"));
  // The identifier is compared with exact case: "com.apple.Finder" does not match.
  EXPECT_TRUE(rules.mayMatch("com.apple.finder"));
  EXPECT_FALSE(rules.mayMatch("com.apple.Finder"));
  EXPECT_FALSE(rules.mayMatch("com.apple.TextEdit"));
}

// The shipped table holds four verified rows and one selection menu row, all for build 26A428.
TEST(TouchInteractionRules, ScopingKeepsOnlyTheRunningBuild) {
  const auto shipped = TouchInteractionRules::shipped();
  ASSERT_EQ(shipped.verified.size(), 4u);
  ASSERT_EQ(shipped.verifiedSelectionMenus.size(), 1u);
  EXPECT_EQ(shipped.verified.at(1), (TouchInteractionApproval{"com.apple.finder", "27.0+1865", "26A428",
                                                              G::fileBrowserObject, 1, P::finderIconView}));
  // An empty, a different and a lower-case build each empty all four lists and make mayMatch
  // false.
  for (const std::string build : {"", "26A429", "26a428"}) {
    const auto scoped = shipped.scoped(build);
    EXPECT_TRUE(scoped.verified.empty() && scoped.evaluation.empty() && scoped.verifiedSelectionMenus.empty() &&
                scoped.evaluationSelectionMenus.empty())
        << build;
    EXPECT_FALSE(scoped.mayMatch("com.apple.Preview")) << build;
  }
  // Scoping to the exact build keeps the verified rows unchanged.
  EXPECT_EQ(shipped.scoped("26A428").verified, shipped.verified);

  // The classifier's pinned surfaces are the approvals' own.
  const auto pinned = pinnedApplicationSurface(P::finderListView);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->applicationVersion, "27.0+1865");
  EXPECT_FALSE(pinnedApplicationSurface(P::genericScrollArea));
}

// The rules' four lists are, in order: verified, evaluation, verified selection menus and
// evaluation selection menus.
TEST(TouchInteractionRules, EvaluationRowWithoutProfileCoversEverySurfaceOfItsRegion) {
  const auto scope = scopeOf("com.example.reader", "2.0+20");
  const TouchInteractionApproval loose{"com.example.reader", "2.0+20", "26A428", G::scrollableContent, 1, std::nullopt};
  const TouchInteractionApproval exact{"com.example.reader", "2.0+20", "26A428", G::scrollableContent, 1,
                                       P::genericScrollArea};
  // The loose row sits only in the evaluation lists, so every match found is tagged evaluation.
  const TouchInteractionRules rules{{}, {loose}, {}, {loose}};

  // With no profile, a generic profile or a different one, the loose row matches all three.
  for (const std::optional<P> profile : {std::optional<P>(), std::optional<P>(P::genericScrollArea),
                                         std::optional<P>(P::previewPDFBody)}) {
    EXPECT_EQ(rules.match(scope, G::scrollableContent, profile), (TouchInteractionRules::Match{loose, Source::evaluation}));
    EXPECT_EQ(rules.selectionMenuMatch(scope, profile), (TouchInteractionRules::Match{loose, Source::evaluation}));
  }
  // The loose row covers only its own region.
  EXPECT_EQ(rules.match(scope, G::fileBrowserObject, std::nullopt), std::nullopt);
  EXPECT_TRUE(rules.mayMatch("com.example.reader"));

  // An exact evaluation row is preferred and keeps its profile; a verified row without a
  // profile never counts.
  const TouchInteractionRules both{{loose}, {loose, exact}, {}, {}};
  // The exact row wins although the loose row comes before it in the list.
  EXPECT_EQ(both.match(scope, G::scrollableContent, P::genericScrollArea), (TouchInteractionRules::Match{exact, Source::evaluation}));
  const TouchInteractionRules verifiedOnly{{loose}, {}, {}, {}};
  // The verified loose row neither matches nor makes mayMatch true for its application.
  EXPECT_EQ(verifiedOnly.match(scope, G::scrollableContent, std::nullopt), std::nullopt);
  EXPECT_FALSE(verifiedOnly.mayMatch("com.example.reader"));
}

}  // namespace
}  // namespace orvelo
