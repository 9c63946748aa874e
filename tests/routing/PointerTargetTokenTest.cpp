/*
 * Tests of how a PointerTargetToken is built from a display topology, a target resolution and the
 * selection behind it, and of the rule that says when pointer routing must reset. Fixture
 * topologies are lists of displays, each with a frame, an optional identity and a runtime ID. Each
 * expected token is one of the variants UniqueIdentity, IdentityAtIndex, LegacyIndex or
 * PrimaryFallback, or empty, and is compared by equality. shouldReset is checked against changes
 * of token and of bounds, including a display that reconnects under a new runtime ID.
 */
#include "routing/PointerTargetToken.h"

#include <gtest/gtest.h>

#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using testing::display;
using testing::displayIdentity;
using testing::topology;
using R = DisplayTargetResolution;
using T = PointerTargetToken;

// The primary sits at the origin and kRight starts at x 1920, directly to its right.
const Rect kPrimary(0, 0, 1920, 1080);
const Rect kRight(1920, 0, 1280, 1024);

// The topology resolves the selection itself, so the token comes from the resolution it would
// really produce; FromEachResolution instead passes resolutions built by hand.
T tokenFor(const DisplayTopology& t, const DisplayTargetSelection& s) { return T(t, t.resolveTarget(s), s); }

TEST(PointerTargetToken, FromEachResolution) {
  const auto a = displayIdentity(1), b = displayIdentity(2), m = displayIdentity(3);
  // Indexes 0 to 4: a (runtime 10), b (5), m twice on the same frame (6 and 7), and an
  // unidentified display (8); m is the shared identity behind the IdentityAtIndex cases, whose
  // fields trace as identity, index, count 2, runtime.
  const auto t = topology({display(kPrimary, a, 10), display(kRight, b, 5), display(Rect(3200, 0, 800, 600), m, 6),
                           display(Rect(3200, 0, 800, 600), m, 7), display(Rect(4000, 0, 800, 600), std::nullopt, 8)});
  const struct {
    const char* name;
    DisplayTargetResolution resolution;
    DisplayTargetSelection selection;
    PointerTargetToken expected;
  } cases[] = {
      {"matched, unique", R::matchedIdentity(1), {b, 1}, T(T::UniqueIdentity{b, 5})},
      // A caller-built resolution whose identity is carried twice still names the index.
      {"matched, carried twice", R::matchedIdentity(3), {m, 3}, T(T::IdentityAtIndex{m, 3, 2, 7})},
      {"matched without identity", R::matchedIdentity(1), {std::nullopt, 1}, T::empty()},
      {"legacy, unique identity", R::legacyIndex(1, b), {std::nullopt, 1}, T(T::UniqueIdentity{b, 5})},
      {"legacy, shared identity", R::legacyIndex(2, m), {std::nullopt, 2}, T(T::IdentityAtIndex{m, 2, 2, 6})},
      {"legacy, no identity", R::legacyIndex(4, std::nullopt), {std::nullopt, 4}, T(T::LegacyIndex{4, 8})},
      {"legacy, index outside", R::legacyIndex(9, std::nullopt), {std::nullopt, 9}, T(T::LegacyIndex{9, std::nullopt})},
      {"fallback", R::identityAbsentPrimaryFallback(0), {displayIdentity(9), 1}, T(T::PrimaryFallback{a, 0, 10})},
      {"ambiguous", R::ambiguousIdentity(2, 2), {m, 0}, T(T::IdentityAtIndex{m, 2, 2, 6})},
      {"ambiguous without identity", R::ambiguousIdentity(2, 2), {std::nullopt, 0}, T::empty()},
      {"none", R::none(), {a, 0}, T::empty()},
  };
  // Building each token straight from the case's resolution also covers resolutions the topology
  // would never produce, such as a match at index 3; matched or ambiguous resolutions give an
  // empty token when the selection carries no identity.
  for (const auto& c : cases) EXPECT_EQ(T(t, c.resolution, c.selection), c.expected) << c.name;

  // In an empty topology, fallback index 0 names no display, so the PrimaryFallback variant is
  // kept with no identity and no runtime ID.
  EXPECT_EQ(T(DisplayTopology(), R::identityAbsentPrimaryFallback(0), {a, 0}),
            T(T::PrimaryFallback{std::nullopt, 0, std::nullopt}));
}

TEST(PointerTargetToken, ResolvedSelectionsGiveTheExpectedTokens) {
  const auto u = displayIdentity(1);
  const auto t = topology({display(kPrimary, u, 3), display(kRight, std::nullopt, 4)});
  // An index-only choice of an identified display names the identity, not the index.
  EXPECT_EQ(tokenFor(t, {std::nullopt, 0}), T(T::UniqueIdentity{u, 3}));
  EXPECT_EQ(tokenFor(t, {std::nullopt, 1}), T(T::LegacyIndex{1, 4}));
  // Identity 2 is on no display, so the resolution falls back to the primary at index 0 even
  // though the selection asked for index 1.
  EXPECT_EQ(tokenFor(t, {displayIdentity(2), 1}), T(T::PrimaryFallback{u, 0, 3}));
  for (const auto& s : {DisplayTargetSelection{u, 0}, DisplayTargetSelection{std::nullopt, 0}}) {
    // With no displays, a selection gives an empty token whether or not it carries an identity.
    EXPECT_EQ(tokenFor(DisplayTopology(), s), T::empty());
  }
}

TEST(PointerTargetToken, ReconnectingUnderANewRuntimeIDForcesAReset) {
  const auto u = displayIdentity(1);
  const DisplayTargetSelection s{u, 1};
  // The same identity u stays at index 1 with unchanged bounds; only the runtime ID moves from 5
  // to 7.
  const auto before = topology({display(kPrimary, displayIdentity(2), 1), display(kRight, u, 5)});
  const auto after = topology({display(kPrimary, displayIdentity(2), 1), display(kRight, u, 7)});
  const T oldToken = tokenFor(before, s), newToken = tokenFor(after, s);
  EXPECT_EQ(oldToken, T(T::UniqueIdentity{u, 5}));
  EXPECT_NE(oldToken, newToken);
  // Equal bounds are passed on both sides, so the reset can come only from the changed token.
  const auto bounds = after.targetCGEventFrame(s);
  EXPECT_TRUE(T::shouldReset(oldToken, newToken, bounds, bounds));
}

TEST(PointerTargetToken, ResetRule) {
  const T a(T::UniqueIdentity{displayIdentity(1), 5});
  const T b(T::UniqueIdentity{displayIdentity(1), std::nullopt});
  // r2 is one unit taller than r1, enough to count as other bounds.
  const std::optional<Rect> none, r1 = Rect(0, 0, 100, 100), r2 = Rect(0, 0, 100, 101);
  const struct {
    const char* name;
    T oldToken, newToken;
    std::optional<Rect> oldBounds, newBounds;
    bool reset;
  } cases[] = {
      {"same token, no bounds", a, a, none, none, false},
      {"same token, bounds appear", a, a, none, r1, true},
      {"same token, bounds vanish", a, a, r1, none, true},
      {"same token, equal bounds", a, a, r1, r1, false},
      {"same token, other bounds", a, a, r1, r2, true},
      {"runtime ID lost", a, b, r1, r1, true},
      {"empty to empty", T::empty(), T::empty(), none, none, false},
  };
  for (const auto& c : cases) {
    // Bounds that appear, vanish or change force a reset even with an unchanged token; b differs
    // from a only by an absent runtime ID.
    EXPECT_EQ(T::shouldReset(c.oldToken, c.newToken, c.oldBounds, c.newBounds), c.reset) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
