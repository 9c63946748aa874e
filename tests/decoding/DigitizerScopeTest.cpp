/*
 * Tests DigitizerScope's classification of collection usages and its generic ancestor walks. These
 * run over any node type through callbacks for identity, parent and classification, plus a depth
 * cap. Tree stores the nodes in a vector: a node's index is its identity, a parent of -1 means a
 * root, and only collection nodes are given a classification. Each test builds a small tree and
 * checks which collection decides an element's scope, that walks end on cycles and depth limits,
 * and which finger collections carry input.
 */
#include "decoding/DigitizerScope.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace orvelo {
namespace {

using Classification = DigitizerScope::Classification;

// A tree of HID-like elements: collections with a usage, and input elements.
struct Node {
  int parent = -1;  // index, -1 for none
  bool collection = false;
  std::uint32_t page = 0;
  std::uint32_t usage = 0;
};

struct Tree {
  std::vector<Node> nodes;
  // Nodes are identified by their vector index.
  auto identity() const {
    return [](int index) { return index; };
  }
  auto parent() const {
    // Maps the -1 sentinel to nullopt, which marks a root and ends the walk.
    return [this](int index) -> std::optional<int> {
      const int p = nodes[static_cast<std::size_t>(index)].parent;
      return p < 0 ? std::nullopt : std::optional<int>(p);
    };
  }
  auto classify() const {
    // Input elements return nullopt, so only collections can decide a scope; a collection with an
    // unknown usage also returns nullopt and the walk moves on.
    return [this](int index) -> std::optional<Classification> {
      const auto& n = nodes[static_cast<std::size_t>(index)];
      return n.collection ? DigitizerScope::classifyCollection(n.page, n.usage) : std::nullopt;
    };
  }
  // The default cap of 64 ancestors is far above any tree used here, so only the explicit caps in
  // test 281 limit a walk.
  Classification scopeOf(int index, std::int64_t maxDepth = 64) const {
    return classifyNearestDigitizerScope(index, identity(), parent(), classify(), maxDepth);
  }
};

TEST(DigitizerScope, ClassifiesCollectionUsages) {
  // Page 0x0D usages 0x04 and 0x22 give preferredTouch, 0x05 and 0x20 give nonTouchDigitizer, and
  // usage 0 or another page gives nullopt.
  EXPECT_EQ(DigitizerScope::classifyCollection(0x0D, 0x04), Classification::preferredTouch);
  EXPECT_EQ(DigitizerScope::classifyCollection(0x0D, 0x22), Classification::preferredTouch);
  EXPECT_EQ(DigitizerScope::classifyCollection(0x0D, 0x05), Classification::nonTouchDigitizer);
  EXPECT_EQ(DigitizerScope::classifyCollection(0x0D, 0x20), Classification::nonTouchDigitizer);
  EXPECT_EQ(DigitizerScope::classifyCollection(0x0D, 0x00), std::nullopt);
  EXPECT_EQ(DigitizerScope::classifyCollection(0x01, 0x04), std::nullopt);
  EXPECT_TRUE(DigitizerScope::isPreferredTouch(0x0D, 0x22));
  EXPECT_FALSE(DigitizerScope::isPreferredTouch(0x01, 0x22));
}

TEST(DigitizerScope, NearestDigitizerCollectionDecides) {
  const Tree tree{{
      {-1, true, 0x0D, 0x04},  // 0 Touch Screen application
      {0, true, 0x0D, 0x22},   // 1 Finger
      {1, true, 0x01, 0x01},   // 2 Generic Desktop Pointer inside the finger: says nothing
      {2, false, 0x01, 0x30},  // 3 X
      {0, true, 0x0D, 0x20},   // 4 Stylus inside the touch screen
      {4, false, 0x01, 0x30},  // 5 X of the stylus
      {-1, false, 0x01, 0x30}, // 6 X at top level
      {-1, true, 0x0D, 0x22},  // 7 a Finger start node is never classified itself
  }};
  // From 3 the walk passes the Pointer at 2, which returns nullopt, and stops at Finger 1. The
  // nearest classified collection wins, so 5 gets nonTouchDigitizer from Stylus 4 even though it
  // sits inside the touch screen.
  EXPECT_EQ(tree.scopeOf(3), Classification::preferredTouch);
  EXPECT_EQ(tree.scopeOf(5), Classification::nonTouchDigitizer);
  EXPECT_EQ(tree.scopeOf(6), Classification::none);
  EXPECT_EQ(tree.scopeOf(7), Classification::none);
  // A cap of 2 reaches 2 and then 1; a cap of 1 sees only the Pointer, and a cap of 0 looks at no
  // ancestor at all.
  EXPECT_EQ(tree.scopeOf(3, 2), Classification::preferredTouch);  // pointer, then finger
  EXPECT_EQ(tree.scopeOf(3, 1), Classification::none);
  EXPECT_EQ(tree.scopeOf(3, 0), Classification::none);
}

TEST(DigitizerScope, WalksStopOnCycles) {
  // 0 -> 1 -> 2 -> 1 ...: nothing classifies, the walk must end.
  const Tree cyclic{{{1, false}, {2, true, 0x01, 0x02}, {1, true, 0x09, 0x01}}};
  EXPECT_EQ(cyclic.scopeOf(0, 1'000'000), Classification::none);
  const auto never = [](int) { return false; };
  EXPECT_EQ(nearestMatchingAncestor(0, cyclic.identity(), cyclic.parent(), never, 1'000'000), std::nullopt);
  const auto isTwo = [](int index) { return index == 2; };
  // Ancestors are visited as 1 and then 2, so a cap of 64 finds 2 and a cap of 1 stops after node
  // 1.
  EXPECT_EQ(nearestMatchingAncestor(0, cyclic.identity(), cyclic.parent(), isTwo, 64), std::optional<int>(2));
  EXPECT_EQ(nearestMatchingAncestor(0, cyclic.identity(), cyclic.parent(), isTwo, 1), std::nullopt);
}

TEST(DigitizerScope, FindsFingerCollectionsThatCarryInput) {
  const Tree tree{{
      {-1, true, 0x0D, 0x04},  // 0 Touch Screen
      {0, true, 0x0D, 0x22},   // 1 Finger with input
      {1, false, 0x0D, 0x42},  // 2 its Tip Switch
      {0, true, 0x0D, 0x22},   // 3 Finger without input
      {0, true, 0x0D, 0x22},   // 4 Finger whose input sits one collection deeper
      {4, true, 0x01, 0x01},   // 5
      {5, false, 0x01, 0x30},  // 6
  }};
  // Finger 4 counts through its input 6, which is nested one collection deeper, and Finger 3 is
  // left out because it has no input. The expected order {4, 1} follows the order in which their
  // inputs, 6 and then 2, appear in this list.
  const std::vector<int> nodes{6, 4, 3, 2, 1, 0, 5};
  const auto isFinger = [&](int i) {
    const auto& n = tree.nodes[static_cast<std::size_t>(i)];
    return n.collection && n.page == 0x0D && n.usage == 0x22;
  };
  const auto isInput = [&](int i) { return !tree.nodes[static_cast<std::size_t>(i)].collection; };
  const auto fingers = inputFingerCollections(std::span<const int>(nodes), tree.identity(), tree.parent(), isFinger, isInput);
  EXPECT_EQ(fingers, (std::vector<int>{4, 1}));
}

}  // namespace
}  // namespace orvelo
