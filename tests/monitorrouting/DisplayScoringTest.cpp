/*
 * Tests MonitorAutoDetector::scoreDisplays through the score helper, which always uses the shared
 * display model fixture as the catalog. Each row fixes the scores and reasons that come from the
 * built-in flag, sole-external status, catalog listings, documented displays, observed contact
 * count, the aspect ratio against the fingerprint, and the model-only flag. Candidates are
 * compared as whole vectors in snapshot order, with reasons sorted by their text. Displays that
 * lack usable geometry, or whose listed contact maxima all fall below the observed count, are left
 * out entirely.
 */
#include <gtest/gtest.h>

#include "monitorrouting/MonitorAutoDetector.h"
#include "monitorrouting/MonitorTestSupport.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using R = MonitorMatchReason;
using Display = CompatibilityHint::Display;

// The documented displays of the controller: "Acme Ten" declaring `touchPoints` (as written in
// the compatibility catalog, spacing and case aside).
std::vector<Display> documentedTen(std::int64_t touchPoints = 10, std::optional<std::string> variant = std::nullopt) {
  // A variant of nullopt makes the declaration cover the model as a whole. Rows pass "TEN-B" to
  // show that a declaration for one variant alone does not contradict the association.
  return {Display{"ACME", "  ten ", {"ev-1"}, {{variant, touchPoints, "ev-2"}}}};
}

// Defaults: no observed contact count, not model-only, and no fingerprint, so no aspect-ratio
// evidence is possible unless a fingerprint is given.
std::vector<MonitorCandidate> score(const DisplayTopology& topology, std::span<const Display> documented,
                                    std::optional<std::int64_t> observed = std::nullopt, bool modelOnly = false,
                                    const TouchscreenFingerprint* fingerprint = nullptr) {
  return MonitorAutoDetector::scoreDisplays(topology, fingerprint, modelOnly, documented, &testing::sharedDisplayModelFixture(), observed);
}

// Reasons are stored in alphabetical order of their names whatever order they are given in, and
// toString and enumFromString convert between a reason and its name.
TEST(DisplayScoring, CandidateSortsReasonsByText) {
  const MonitorCandidate c = candidate(1, 0, 0, {R::noEvidence, R::identityLess, R::builtinDeprioritized,
                                                 R::aspectRatioMatch, R::catalogTouchscreenModel});
  EXPECT_EQ(c.reasons, (Reasons{R::aspectRatioMatch, R::builtinDeprioritized, R::catalogTouchscreenModel,
                                R::identityLess, R::noEvidence}));
  EXPECT_EQ(toString(R::modelOnlySessionOnly), "modelOnlySessionOnly");
  EXPECT_EQ(enumFromString<R>("controllerFingerprintChanged"), R::controllerFingerprintChanged);
}

struct ScoringRow {
  const char* name;
  std::vector<DisplayInfo> displays;
  std::vector<Display> documented;
  std::optional<std::int64_t> observed;
  std::vector<MonitorCandidate> expected;
};

TEST(DisplayScoring, EvidenceGivesScoresAndReasons) {
  // Scores traced by these rows: a built-in display is -30 and the sole external is +60. An
  // unknown built-in flag counts as external. A non-touch listing scores 0 and loses the
  // sole-external bonus. A trusted association scores 60 and replaces that bonus rather than
  // adding to it. A documented maximum of 2 against 10 observed contacts removes the association,
  // but 1 observed contact contradicts nothing. A touch listing earns 60 only when no other
  // display matches the documented model.
  const std::vector<ScoringRow> rows{
      {"built in against the sole external",
       {monitor(0, 1, true), monitor(1, 2)},
       {},
       std::nullopt,
       {candidate(1, 0, -30, {R::builtinDeprioritized}), candidate(2, 1, 60, {R::soleExternalDisplay})}},
      {"unknown built-in flag counts as external",
       {monitor(0, 1, true), monitor(1, 2, std::nullopt)},
       {},
       std::nullopt,
       {candidate(1, 0, -30, {R::builtinDeprioritized}), candidate(2, 1, 60, {R::soleExternalDisplay})}},
      {"sole external listed as non-touch gets no bonus",
       {monitor(0, 1, true), monitor(1, 2, false, "ZZZ0019")},
       {},
       std::nullopt,
       {candidate(1, 0, -30, {R::builtinDeprioritized}), candidate(2, 1, 0, {R::catalogNonTouchModel})}},
      {"two externals without evidence",
       {monitor(0, 1), monitor(1, 2)},
       {},
       std::nullopt,
       {candidate(1, 0, 0, {R::noEvidence}), candidate(2, 1, 0, {R::noEvidence})}},
      {"trusted association replaces the sole-external bonus",
       {monitor(0, 1, true), monitor(1, 2, false, "ZZZ0021")},
       documentedTen(),
       std::nullopt,
       {candidate(1, 0, -30, {R::builtinDeprioritized}),
        candidate(2, 1, 60, {R::catalogModelAssociation, R::soleExternalDisplay})}},
      {"declarations below the observed contacts contradict the association",
       {monitor(0, 1, true), monitor(1, 2, false, "ZZZ0021")},
       documentedTen(2),
       10,
       {candidate(1, 0, -30, {R::builtinDeprioritized}), candidate(2, 1, 0, {R::noEvidence})}},
      {"declarations that reach the observed contacts do not",
       {monitor(0, 1, true), monitor(1, 2, false, "ZZZ0021")},
       documentedTen(10),
       10,
       {candidate(1, 0, -30, {R::builtinDeprioritized}),
        candidate(2, 1, 60, {R::catalogModelAssociation, R::soleExternalDisplay})}},
      {"declarations of another variant only do not contradict",
       {monitor(0, 1, true), monitor(1, 2, false, "ZZZ0021")},
       documentedTen(2, "TEN-B"),
       10,
       {candidate(1, 0, -30, {R::builtinDeprioritized}),
        candidate(2, 1, 60, {R::catalogModelAssociation, R::soleExternalDisplay})}},
      {"one observed contact contradicts nothing",
       {monitor(0, 1, true), monitor(1, 2, false, "ZZZ0021")},
       documentedTen(2),
       1,
       {candidate(1, 0, -30, {R::builtinDeprioritized}),
        candidate(2, 1, 60, {R::catalogModelAssociation, R::soleExternalDisplay})}},
      {"a confirmed touch listing among two externals",
       {monitor(0, 1, false, "ZZZ0014"), monitor(1, 2)},
       {},
       std::nullopt,
       {candidate(1, 0, 60, {R::catalogTouchscreenModel}), candidate(2, 1, 0, {R::noEvidence})}},
      {"a touch listing that is not the documented model does not count",
       {monitor(0, 1, false, "ZZZ0014"), monitor(1, 2, false, "ZZZ0021")},
       documentedTen(),
       std::nullopt,
       {candidate(1, 0, 0, {R::noEvidence}), candidate(2, 1, 60, {R::catalogModelAssociation})}},
      {"a display whose sheets all stay below the observed contacts is dropped",
       {monitor(0, 1, false, "ZZZ0020"), monitor(1, 2, false, "ZZZ0021"), monitor(2, 3, false, "ZZZ0022")},
       {},
       8,
       {candidate(2, 1, 60, {R::catalogTouchscreenModel}), candidate(3, 2, 60, {R::catalogTouchscreenModel})}},
      {"built in without identity",
       {monitor(0, std::nullopt, true)},
       {},
       std::nullopt,
       {candidate(std::nullopt, 0, -30, {R::builtinDeprioritized, R::identityLess})}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Equality covers order, scores and reasons, so an extra or reordered candidate fails the row.
    EXPECT_EQ(score(topology(row.displays), row.documented, row.observed), row.expected);
  }
}

TEST(DisplayScoring, ContactRuleKeepsDisplaysWithUnsettledSheets) {
  // "Open" documents no maximum; "Eta 27" cannot tell its variants apart.
  const auto shown = topology({monitor(0, 1, false, "ZZZ0022"), monitor(1, 2, false, "ZZZ0016"),
                               monitor(2, 3, false, "ZZZ0020")});
  // With no observed count, or only one contact, no display is filtered.
  for (const std::optional<std::int64_t> observed : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)}) {
    EXPECT_EQ(score(shown, {}, observed).size(), 3u);
  }
  // At 40 contacts, only the display at index 2 is dropped; the first two stay because their
  // listings settle no maximum.
  const auto candidates = score(shown, {}, 40);
  ASSERT_EQ(candidates.size(), 2u);
  // Survivors keep their snapshot index, so a dropped display does not renumber the ones after it.
  EXPECT_EQ(candidates[0].snapshotIndex, 0);
  EXPECT_EQ(candidates[1].snapshotIndex, 1);
}

// The fingerprint's shape matches 1920 x 1080 and adds 20: a built-in display goes from -30 to
// -10, and a sole external from 60 to 80. Portrait 1080 x 1920 also matches, so orientation is
// ignored, while 1920 x 1200 (1.6) misses and stays at -30.
TEST(DisplayScoring, AspectMatchAddsTwentyWithinTolerance) {
  const auto fingerprint = controller();
  struct Row {
    double width, height;
    bool builtin;
    std::int64_t expected;
  } rows[] = {
      {1920, 1080, true, -10},  // 1.778 against 1.778
      {1080, 1920, true, -10},  // portrait, same shape
      {1920, 1200, true, -30},  // 1.6
      {1920, 1080, false, 80},  // sole external plus aspect
  };
  for (const auto& row : rows) {
    const auto shown = topology({monitor(0, 1, row.builtin, std::nullopt, "Display", row.width, row.height)});
    const auto candidates = score(shown, {}, std::nullopt, false, &fingerprint);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].score, row.expected) << row.width << " x " << row.height;
    // The reason is present exactly when the 20 points were added.
    EXPECT_EQ(candidates[0].has(R::aspectRatioMatch), row.expected == -10 || row.expected == 80);
  }
  // A trusted association with an aspect match: 80, never 60 + 60 + 20.
  const auto associated = topology({monitor(0, 1, true), monitor(1, 2, false, "ZZZ0021", "Display", 1920, 1080)});
  const auto documented = documentedTen();
  EXPECT_EQ(score(associated, documented, std::nullopt, false, &fingerprint)[1],
            candidate(2, 1, 80, {R::aspectRatioMatch, R::catalogModelAssociation, R::soleExternalDisplay}));
}

// Model-only adds modelOnlySessionOnly to every candidate, and it takes the place of noEvidence.
// Scores stay as without it: -30 for the built-in display and 0 for the two externals, which get
// no sole-external bonus. The display without an identity also gets identityLess.
TEST(DisplayScoring, ModelOnlyMarksEveryCandidateInsteadOfNoEvidence) {
  const auto candidates =
      score(topology({monitor(0, 1, true), monitor(1, 2), monitor(2, std::nullopt)}), {}, std::nullopt, true);
  EXPECT_EQ(candidates, (std::vector{candidate(1, 0, -30, {R::builtinDeprioritized, R::modelOnlySessionOnly}),
                                     candidate(2, 1, 0, {R::modelOnlySessionOnly}),
                                     candidate(std::nullopt, 2, 0, {R::identityLess, R::modelOnlySessionOnly})}));
}

TEST(DisplayScoring, IncompleteGeometryOrNoCatalogGiveNoCatalogEvidence) {
  // A zero width makes the geometry unusable, so the display is dropped, and an empty topology
  // yields no candidates.
  EXPECT_TRUE(score(topology({monitor(0, 1, false, std::nullopt, "Display", 0, 1080)}), {}).empty());
  EXPECT_TRUE(score(DisplayTopology(), {}).empty());

  // Without a catalog the non-touch listing and the association are unknown.
  const auto shown = topology({monitor(0, 1, true), monitor(1, 2, false, "ZZZ0019")});
  const auto documented = documentedTen();
  // With a null catalog, neither the non-touch listing nor the documented association can be
  // checked. The external display therefore keeps only the sole-external 60.
  EXPECT_EQ(MonitorAutoDetector::scoreDisplays(shown, nullptr, false, documented, nullptr, std::nullopt)[1],
            candidate(2, 1, 60, {R::soleExternalDisplay}));
}

}  // namespace
}  // namespace orvelo
