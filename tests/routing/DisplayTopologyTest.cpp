/*
 * Checks DisplayTopology, a snapshot of connected displays built through the fixture helpers
 * topology, display and displayIdentity. Desktop (AppKit) frames and event (CGEvent) frames are
 * the same rectangles flipped about primaryHeight, so event-frame answers need a usable primary
 * frame. A stored target choice pairs an optional identity with an index. resolveTarget,
 * targetAppKitFrame, eagerSelectionUpdate and recoveryDisplayIdentities decide such a choice from
 * how many displays carry the identity and on which frames. Display-number groups, the
 * touch-display prompt and the topology token are separate summaries of the same display list.
 */
#include "routing/DisplayTopology.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/DisplayFixtures.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using testing::display;
using testing::displayIdentity;
using testing::topology;
using R = DisplayTargetResolution;

using orvelo::nonfinite::kNaN;
using orvelo::nonfinite::kInf;

// The primary sets primaryHeight to 1080. The right-hand display starts where the primary's width
// ends, and its y of 56 flips to 1080 − (56 + 1024) = 0 in event coordinates.
const Rect kPrimaryFrame(0, 0, 1920, 1080);
const Rect kRightFrame(1920, 56, 1280, 1024);

// A default-constructed topology has no primary, so no query can fall back to one. Every answer is
// null, zero, false, none or empty, and the token holds no identities and a count of 0.
TEST(DisplayTopology, EmptyTopologyAnswersNothing) {
  const DisplayTopology empty;
  const DisplayTargetSelection byIdentity{displayIdentity(1), 0};
  EXPECT_EQ(empty.primary(), nullptr);
  EXPECT_EQ(empty.primaryHeight(), 0);
  EXPECT_FALSE(empty.hasCompleteOutputGeometry());
  EXPECT_EQ(empty.resolveTarget(byIdentity), R::none());
  EXPECT_EQ(empty.resolveTarget({std::nullopt, 0}), R::none());
  EXPECT_FALSE(empty.targetAppKitFrame(0));
  EXPECT_FALSE(empty.targetCGEventFrame(0));
  EXPECT_FALSE(empty.targetAppKitFrame(byIdentity));
  EXPECT_FALSE(empty.usableCGEventFrame(kPrimaryFrame));
  EXPECT_TRUE(empty.displayNumberGroups({1, 2}).empty());
  EXPECT_FALSE(empty.canPromptForUnboundTouchDisplay());
  EXPECT_FALSE(empty.eagerSelectionUpdate(byIdentity));
  EXPECT_TRUE(empty.recoveryDisplayIdentities(byIdentity).empty());
  EXPECT_EQ(empty.topologyToken(), (DisplayTopology::TopologyToken{{}, 0}));
}

// Every expectation fits a flip about the primary height: a rectangle's y becomes 1080 − (y +
// height) and a point's y becomes 1080 − y. For the display below, 1080 − (−1024 + 1024) = 1080.
// For the point, 1080 − 1000 = 80, and converting back gives 1000 again.
TEST(DisplayTopology, ConvertsBetweenDesktopAndEventCoordinates) {
  const Rect below(-1280, -1024, 1280, 1024);  // left of and below the primary display
  const auto t = topology({display(kPrimaryFrame, displayIdentity(1)), display(kRightFrame, displayIdentity(2)),
                           display(below, displayIdentity(3))});
  EXPECT_EQ(t.primaryHeight(), 1080);
  EXPECT_EQ(t.usableCGEventFrame(kRightFrame), Rect(1920, 0, 1280, 1024));
  EXPECT_EQ(t.usableCGEventFrame(below), Rect(-1280, 1080, 1280, 1024));
  EXPECT_EQ(t.usableCGEventFrame(kPrimaryFrame), kPrimaryFrame);
  EXPECT_EQ(t.appKitToCGEvent(Point{2000, 1000}), (Point{2000, 80}));
  EXPECT_EQ(t.cgEventToAppKit(Point{2000, 80}), (Point{2000, 1000}));
  EXPECT_EQ(t.targetCGEventFrame(1), Rect(1920, 0, 1280, 1024));
  EXPECT_EQ(t.targetCGEventFrame(7), kPrimaryFrame);  // an invalid index falls back to the primary display
  // Index −1 takes the same primary fallback as the out-of-range 7, for desktop frames as well as
  // event frames.
  EXPECT_EQ(t.targetAppKitFrame(-1), kPrimaryFrame);
  EXPECT_TRUE(t.hasCompleteOutputGeometry());
}

// isUsableOutputFrame is static and judges a frame alone. A negative size is standardised first,
// so (810, 620, −800, −600) covers the same area as the ordinary case. Zero area and any NaN or
// infinite component are refused.
TEST(DisplayTopology, UsableFrames) {
  const struct {
    const char* name;
    Rect frame;
    bool usable;
  } cases[] = {
      {"ordinary", Rect(10, 20, 800, 600), true},
      {"negative size, standardised", Rect(810, 620, -800, -600), true},
      {"zero width", Rect(0, 0, 0, 600), false},
      {"zero height", Rect(0, 0, 800, 0), false},
      {"NaN width", Rect(0, 0, kNaN, 600), false},
      {"NaN origin", Rect(kNaN, 0, 800, 600), false},
      {"infinite origin", Rect(-kInf, 0, 800, 600), false},
      {"infinite size", Rect(0, 0, kInf, 600), false},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayTopology::isUsableOutputFrame(c.frame), c.usable) << c.name;
}

// With the primary's height NaN there is nothing to flip about, so even the well-formed right
// display gets no event frame.
TEST(DisplayTopology, AnUnusablePrimaryFrameLeavesNoDisplayWithAnEventFrame) {
  const auto t = topology({display(Rect(0, 0, 1920, kNaN), displayIdentity(1)), display(kRightFrame, displayIdentity(2))});
  EXPECT_FALSE(t.usableCGEventFrame(kRightFrame));
  EXPECT_FALSE(t.targetCGEventFrame(1));
  EXPECT_FALSE(t.hasCompleteOutputGeometry());
  EXPECT_EQ(t.targetAppKitFrame(1), kRightFrame);  // the desktop frame itself is still reported

  // A broken non-primary display makes the geometry incomplete, but the primary's own event frame
  // is still produced.
  const auto secondBroken = topology({display(kPrimaryFrame, displayIdentity(1)), display(Rect(), displayIdentity(2))});
  EXPECT_FALSE(secondBroken.hasCompleteOutputGeometry());
  EXPECT_TRUE(secondBroken.usableCGEventFrame(kPrimaryFrame));
}

// Two displays carrying u on the same frame act as one output: u is not ambiguous, and numbers 1
// and 2 share one group. Yet u is left out of uniqueStableIdentities, which here holds only the
// identity carried once. resolveTarget still answers ambiguousIdentity for u.
// recoveryDisplayIdentities adds u only when the current selection names it.
TEST(DisplayTopology, MirroredDisplaysSharingOneIdentityActAsOneOutput) {
  const auto u = displayIdentity(1);
  const auto t = topology({display(kPrimaryFrame, u, 1), display(kPrimaryFrame, u, 2), display(kRightFrame, displayIdentity(2), 3)});
  EXPECT_FALSE(t.hasAmbiguousOutputFrame(u));
  EXPECT_EQ(t.uniqueStableIdentities(), (std::unordered_set<DisplayIdentity>{displayIdentity(2)}));
  EXPECT_EQ(t.displayNumberGroups({1, 2, 3}),
            (std::vector<DisplayTopology::DisplayNumberGroup>{{kPrimaryFrame, {1, 2}}, {kRightFrame, {3}}}));
  EXPECT_EQ(t.resolveTarget({u, 1}), R::ambiguousIdentity(0, 2));
  EXPECT_EQ(t.recoveryDisplayIdentities(std::nullopt), (std::unordered_set<DisplayIdentity>{displayIdentity(2)}));
  EXPECT_EQ(t.recoveryDisplayIdentities(DisplayTargetSelection{u, 0}),
            (std::unordered_set<DisplayIdentity>{u, displayIdentity(2)}));
  EXPECT_EQ(t.recoveryDisplayIdentities(DisplayTargetSelection{displayIdentity(2), 2}),
            (std::unordered_set<DisplayIdentity>{displayIdentity(2)}));
}

// One identity on two different frames gives no single output to follow. The identity is never
// recovered, and targetAppKitFrame ignores the stored index 1 and answers the primary frame.
TEST(DisplayTopology, OneIdentityOnDifferentFramesIsAmbiguousAndNeverRecovered) {
  const auto u = displayIdentity(1);
  const auto t = topology({display(kPrimaryFrame, u), display(kRightFrame, u)});
  EXPECT_TRUE(t.hasAmbiguousOutputFrame(u));
  EXPECT_TRUE(t.uniqueStableIdentities().empty());
  EXPECT_TRUE(t.recoveryDisplayIdentities(DisplayTargetSelection{u, 0}).empty());
  EXPECT_EQ(t.resolveTarget({u, 1}), R::ambiguousIdentity(0, 2));
  EXPECT_EQ(t.targetAppKitFrame(DisplayTargetSelection{u, 1}), kPrimaryFrame);

  // A single carrier, or an identity nobody carries, is never ambiguous; an unusable first
  // carrier frame is.
  EXPECT_FALSE(topology({display(kPrimaryFrame, u)}).hasAmbiguousOutputFrame(u));
  EXPECT_FALSE(t.hasAmbiguousOutputFrame(displayIdentity(9)));
  EXPECT_TRUE(topology({display(kPrimaryFrame, displayIdentity(2)), display(Rect(), u), display(Rect(), u)})
                  .hasAmbiguousOutputFrame(u));
}

// Each case pairs a stored selection with its resolution and the desktop frame chosen for it. A
// connected identity wins over the stored index, so b with index 0 still lands on index 1. An
// index alone is a legacy choice and reports whatever identity that display carries. An absent
// identity, index −1 or an index past the three displays falls back to the primary at index 0.
TEST(DisplayTopology, ResolvesStoredChoices) {
  const auto a = displayIdentity(1), b = displayIdentity(2);
  const auto t = topology({display(kPrimaryFrame, a), display(kRightFrame, b), display(Rect(3200, 0, 800, 600), std::nullopt)});
  const struct {
    const char* name;
    DisplayTargetSelection selection;
    DisplayTargetResolution expected;
    Rect frame;
  } cases[] = {
      {"identity present", {b, 0}, R::matchedIdentity(1), kRightFrame},
      {"identity not connected", {displayIdentity(9), 1}, R::identityAbsentPrimaryFallback(0), kPrimaryFrame},
      {"index only, identified display", {std::nullopt, 1}, R::legacyIndex(1, b), kRightFrame},
      {"index only, display without identity", {std::nullopt, 2}, R::legacyIndex(2, std::nullopt),
       Rect(3200, 0, 800, 600)},
      {"index -1", {std::nullopt, -1}, R::identityAbsentPrimaryFallback(0), kPrimaryFrame},
      {"index beyond the list", {std::nullopt, 3}, R::identityAbsentPrimaryFallback(0), kPrimaryFrame},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.resolveTarget(c.selection), c.expected) << c.name;
    EXPECT_EQ(t.targetAppKitFrame(c.selection), c.frame) << c.name;
  }
}

// eagerSelectionUpdate returns a selection only when the stored one should change, and nullopt
// otherwise. An identity found at another index gets that index. An index-only choice on a display
// with a unique identity gains that identity.
TEST(DisplayTopology, EagerUpdateFollowsIdentifiedDisplaysAndMigratesIndexOnlyChoices) {
  const auto a = displayIdentity(1), b = displayIdentity(2);
  const auto t = topology({display(kPrimaryFrame, a), display(kRightFrame, b), display(Rect(3200, 0, 800, 600), std::nullopt)});
  const struct {
    const char* name;
    DisplayTargetSelection current;
    std::optional<DisplayTargetSelection> expected;
  } cases[] = {
      {"identity moved", {b, 0}, DisplayTargetSelection{b, 1}},
      {"identity in place", {b, 1}, std::nullopt},
      {"index only, unique identity", {std::nullopt, 1}, DisplayTargetSelection{b, 1}},
      {"index only, no identity", {std::nullopt, 2}, std::nullopt},
      {"identity not connected", {displayIdentity(9), 1}, std::nullopt},
      {"index out of range", {std::nullopt, 5}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(t.eagerSelectionUpdate(c.current), c.expected) << c.name;

  // Mirrored identity: ambiguous, no correction; index-only choice pointing at it is not migrated.
  const auto mirrored = topology({display(kPrimaryFrame, a), display(kPrimaryFrame, a)});
  EXPECT_EQ(mirrored.eagerSelectionUpdate({a, 1}), std::nullopt);
  EXPECT_EQ(mirrored.eagerSelectionUpdate({std::nullopt, 1}), std::nullopt);
  // Incomplete geometry: no correction at all.
  const auto incomplete = topology({display(kPrimaryFrame, a), display(Rect(), b)});
  EXPECT_EQ(incomplete.eagerSelectionUpdate({a, 1}), std::nullopt);
}

// Display numbers count from 1 over the display list. So 1 and 3 both name displays on
// kPrimaryFrame and share a group, and 4 is dropped for its NaN frame. Groups follow the order
// their first number is given: {2, 3, 9} puts the right frame first, and 9 matches no display.
TEST(DisplayTopology, DisplayNumberGroups) {
  const auto t = topology({display(kPrimaryFrame, displayIdentity(1)), display(kRightFrame, displayIdentity(2)),
                           display(kPrimaryFrame, std::nullopt), display(Rect(0, 0, kNaN, 10), std::nullopt)});
  EXPECT_EQ(t.displayNumberGroups({1, 2, 3, 4}),
            (std::vector<DisplayTopology::DisplayNumberGroup>{{kPrimaryFrame, {1, 3}}, {kRightFrame, {2}}}));
  EXPECT_EQ(t.displayNumberGroups({2, 3, 9}),
            (std::vector<DisplayTopology::DisplayNumberGroup>{{kRightFrame, {2}}, {kPrimaryFrame, {3}}}));
  const DisplayTopology same = t;
  EXPECT_EQ(t.displayNumberGroups({2}, &same).size(), 0u);  // NaN frame: the snapshot equals nothing
  const auto clean = topology({display(kPrimaryFrame, displayIdentity(1)), display(kRightFrame, displayIdentity(2))});
  const auto older = topology({display(kPrimaryFrame, displayIdentity(1))});
  const auto copy = clean;
  // With a snapshot, groups come back only when it equals this topology: an identical copy yields
  // both groups, while the older one-display snapshot yields none.
  EXPECT_EQ(clean.displayNumberGroups({1, 2}, &copy).size(), 2u);
  EXPECT_TRUE(clean.displayNumberGroups({1, 2}, &older).empty());
}

// A single display allows the prompt only when it is not known to be built in, carries no identity
// and has a non-zero runtime ID. Two displays allow it only when their geometry is complete.
TEST(DisplayTopology, PromptForAnUnboundTouchscreen) {
  const auto withBuiltin = [](std::optional<bool> builtin, std::optional<std::uint32_t> runtimeID,
                              std::optional<DisplayIdentity> identity) {
    return topology({DisplayInfo(kPrimaryFrame, identity, "Only", runtimeID, builtin, 0)});
  };
  const struct {
    const char* name;
    DisplayTopology topology;
    bool expected;
  } cases[] = {
      {"single external without identity", withBuiltin(false, 5, std::nullopt), true},
      {"single, built-in flag unknown", withBuiltin(std::nullopt, 5, std::nullopt), true},
      {"single built-in", withBuiltin(true, 5, std::nullopt), false},
      {"single with identity", withBuiltin(false, 5, displayIdentity(1)), false},
      {"single with runtime ID 0", withBuiltin(false, 0, std::nullopt), false},
      {"single without runtime ID", withBuiltin(false, std::nullopt, std::nullopt), false},
      {"two displays", topology({display(kPrimaryFrame, displayIdentity(1)), display(kRightFrame, displayIdentity(2))}), true},
      {"two displays, incomplete", topology({display(kPrimaryFrame, displayIdentity(1)), display(Rect(), std::nullopt)}),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.topology.canPromptForUnboundTouchDisplay(), c.expected) << c.name;
}

// The token keeps the identities' UUID strings sorted, plus a count that is 1 in both topologies
// here, each having one display without identity. Frames, order and names play no part. A repeated
// identity stays in the list twice, so the repeated topology's token differs from t1's.
TEST(DisplayTopology, TokenIgnoresFramesOrderAndNamesButCountsRepeats) {
  const auto a = displayIdentity(1), b = displayIdentity(2);
  const auto t1 = topology({display(kPrimaryFrame, b, 1, "B"), display(kRightFrame, a, 2, "A"), display(kRightFrame, std::nullopt)});
  const auto t2 = topology({display(Rect(0, 0, 100, 100), std::nullopt), display(kPrimaryFrame, a), display(kRightFrame, b)});
  EXPECT_EQ(t1.topologyToken(), t2.topologyToken());
  EXPECT_EQ(t1.topologyToken(),
            (DisplayTopology::TopologyToken{{a.uuidString(), b.uuidString()}, 1}));
  const auto repeated = topology({display(kPrimaryFrame, a), display(kRightFrame, a), display(kRightFrame, b)});
  EXPECT_EQ(repeated.topologyToken().sortedIdentityUUIDs,
            (std::vector<std::string>{a.uuidString(), a.uuidString(), b.uuidString()}));
  EXPECT_NE(repeated.topologyToken(), t1.topologyToken());
}

}  // namespace
}  // namespace orvelo
