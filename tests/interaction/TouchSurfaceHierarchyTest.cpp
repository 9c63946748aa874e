/*
 * Checks the upward walk that TouchSurfaceHierarchy::collect makes from a touched element through
 * an accessibility tree. The walk takes callbacks for an element's owner, for its role and parent,
 * for its subrole and for element equality. It records each visited role and subrole, remembers
 * the first cell, row, scroll area and window it meets, and reports why it stopped. A fake tree
 * drives these callbacks in most tests. The last test runs AXTouchSurfaceCollector::readHierarchy
 * over simulated accessibility elements.
 */
#include "interaction/TouchSurfaceHierarchy.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interaction/AXTouchSurfaceCollector.h"
#include "platform/sim/SimAccessibility.h"

namespace orvelo {
namespace {

using Termination = TouchSurfaceHierarchy::Termination;

// A tree of numbered elements: each with an owner, a role, a parent and a subrole.
struct Tree {
  // Owners default to 1, the pid that walk() expects unless told otherwise.
  struct Element {
    std::optional<std::int32_t> owner = 1;
    std::optional<std::string> role;
    std::optional<int> parent;
    std::optional<std::string> subrole = std::nullopt;
  };
  std::map<int, Element> elements;
  // The elements whose subrole was asked for, in order, so a test can check which roles cost a
  // subrole read.
  std::vector<int> subroleReads;
  // Makes every role-and-parent read fail, to check that the error is passed on.
  bool failNodeInfo = false;

  // A chain 0 → 1 → ... with the given roles, the last one without a parent.
  static Tree chain(const std::vector<std::string>& roles) {
    Tree tree;
    for (int i = 0; i < static_cast<int>(roles.size()); ++i) {
      // Element i has parent i + 1; the last element has none.
      tree.elements[i] = Element{1, roles[i], i + 1 < static_cast<int>(roles.size()) ? std::optional(i + 1) : std::nullopt};
    }
    return tree;
  }

  // Walks from element 0 with the tree as its data source; elements are plain ints compared by
  // value. A missing element throws from map::at.
  std::expected<TouchSurfaceHierarchy::Snapshot<int>, std::string> walk(std::int32_t pid = 1) {
    return TouchSurfaceHierarchy::collect(
        0, pid, [&](int e) { return elements.at(e).owner; },
        [&](int e) -> std::expected<TouchSurfaceHierarchy::Node<int>, std::string> {
          if (failNodeInfo) return std::unexpected(std::string("refused"));
          return TouchSurfaceHierarchy::Node<int>{elements.at(e).role, elements.at(e).parent};
        },
        [&](int e) -> std::expected<std::optional<std::string>, std::string> {
          subroleReads.push_back(e);
          return elements.at(e).subrole;
        },
        [](int a, int b) { return a == b; });
  }
};

TEST(TouchSurfaceHierarchy, TheWalkRecordsRolesAndTheAncestorsMet) {
  // Eight elements. The walk stops at the window at index 6, so the application at index 7 is
  // never visited.
  Tree tree = Tree::chain({"AXStaticText", "AXCell", "AXRow", "AXCell", "AXGroup", "AXScrollArea", "AXWindow", "AXApplication"});
  tree.elements[4].subrole = "AXDocumentArticle";
  const auto snapshot = tree.walk().value();
  EXPECT_EQ(snapshot.roles,
            (std::vector<std::string>{"AXStaticText", "AXCell", "AXRow", "AXCell", "AXGroup", "AXScrollArea", "AXWindow"}));
  EXPECT_EQ(snapshot.subroles, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt,
                                                                         std::nullopt, "AXDocumentArticle", std::nullopt,
                                                                         std::nullopt}));
  EXPECT_EQ(tree.subroleReads, std::vector<int>{4});  // only groups and lists
  EXPECT_EQ(snapshot.cell, 1);                       // the first cell
  EXPECT_EQ(snapshot.row, 2);
  EXPECT_EQ(snapshot.scroll, 5);
  EXPECT_EQ(snapshot.window, 6);
  // No application is recorded because the walk stopped at the window first.
  EXPECT_EQ(snapshot.application, std::nullopt);
  EXPECT_EQ(snapshot.termination, Termination::windowReached);
}

TEST(TouchSurfaceHierarchy, EveryWayTheWalkStops) {
  const struct {
    const char* name;
    std::function<void(Tree&)> script;
    std::int32_t pid;
    std::size_t roles;
    Termination termination;
  } cases[] = {
      {"application", [](Tree&) {}, 1, 3, Termination::applicationReached},
      {"cycle back to the touched element", [](Tree& t) { t.elements[2] = {1, "AXGroup", 0}; }, 1, 3, Termination::cycle},
      {"parent of another process", [](Tree& t) { t.elements[2].owner = 2; }, 1, 2, Termination::ownerChanged},
      {"touched element of another process", [](Tree& t) { t.elements[0].owner = 2; }, 1, 0, Termination::ownerChanged},
      {"owner unknown", [](Tree& t) { t.elements[1].owner = std::nullopt; }, 1, 1, Termination::ownerChanged},
      {"expected pid 0", [](Tree&) {}, 0, 0, Termination::ownerChanged},
      {"no role", [](Tree& t) { t.elements[1].role = std::nullopt; }, 1, 1, Termination::roleUnavailable},
      {"no parent", [](Tree& t) { t.elements[1].parent = std::nullopt; }, 1, 2, Termination::parentUnavailable},
  };
  // Each case starts from Button → Group → Application owned by pid 1 and alters one thing. The
  // role count shows where the walk stopped. An element whose owner differs or is unknown is not
  // recorded, while an element with no parent is recorded before the walk ends. The expected pid 0
  // matches no owner here, so nothing is recorded.
  for (const auto& c : cases) {
    Tree tree = Tree::chain({"AXButton", "AXGroup", "AXApplication"});
    c.script(tree);
    const auto snapshot = tree.walk(c.pid);
    ASSERT_TRUE(snapshot.has_value()) << c.name;
    EXPECT_EQ(snapshot->roles.size(), c.roles) << c.name;
    // Roles and subroles always have one entry per recorded element.
    EXPECT_EQ(snapshot->subroles.size(), c.roles) << c.name;
    EXPECT_EQ(snapshot->termination, c.termination) << c.name;
  }
}

TEST(TouchSurfaceHierarchy, AChainLongerThanTheLimitStopsAfterSixteenElements) {
  // Seventeen groups with no window: the walk stops after sixteen, kMaxVisited.
  Tree tree = Tree::chain(std::vector<std::string>(17, "AXGroup"));
  const auto snapshot = tree.walk().value();
  EXPECT_EQ(snapshot.roles.size(), TouchSurfaceHierarchy::kMaxVisited);
  EXPECT_EQ(snapshot.termination, Termination::depthLimit);

  // Sixteen elements ending at a window are walked whole.
  std::vector<std::string> roles(15, "AXGroup");
  roles.push_back("AXWindow");
  EXPECT_EQ(Tree::chain(roles).walk()->termination, Termination::windowReached);
}

TEST(TouchSurfaceHierarchy, AFailedReadIsPassedOn) {
  Tree tree = Tree::chain({"AXButton", "AXApplication"});
  tree.failNodeInfo = true;
  EXPECT_EQ(tree.walk().error(), "refused");
}

TEST(TouchSurfaceHierarchy, ReadHierarchyWalksAccessibilityElements) {
  auto clock = std::make_shared<FakeClock>(10.0);
  auto ax = std::make_shared<SimAccessibility>(clock);
  const AXAccess access(ax, clock);
  // Application 40 owns the window, group, list and leaf, and each is the parent of the next.
  const auto app = ax->addApplication(40);
  const auto window = ax->add(40, app);
  const auto group = ax->add(40, window);
  const auto list = ax->add(40, group);
  const auto leaf = ax->add(40, list);
  ax->setRole(window, "AXWindow");
  ax->setRole(group, "AXGroup");
  ax->set(group, "AXSubrole", true);  // not text: counts as absent
  ax->setRole(list, "AXList", "AXContentList");
  ax->setRole(leaf, "AXStaticText");

  // The walk from the leaf records four roles, stops at the window and returns that window
  // element.
  const auto snapshot = AXTouchSurfaceCollector::readHierarchy(access, ax->element(leaf), 40, 10.075).value();
  EXPECT_EQ(snapshot.roles, (std::vector<std::string>{"AXStaticText", "AXList", "AXGroup", "AXWindow"}));
  EXPECT_EQ(snapshot.subroles,
            (std::vector<std::optional<std::string>>{std::nullopt, "AXContentList", std::nullopt, std::nullopt}));
  ASSERT_TRUE(snapshot.window.has_value());
  EXPECT_TRUE(sameElement(*snapshot.window, ax->element(window)));
  EXPECT_EQ(snapshot.termination, Termination::windowReached);

  // A parent of another process ends the walk there.
  const auto foreign = ax->add(41);
  ax->setRole(foreign, "AXGroup");
  // Re-parenting the list to an element of process 41 makes the walk end after the list.
  ax->set(list, "AXParent", ax->element(foreign));
  const auto cut = AXTouchSurfaceCollector::readHierarchy(access, ax->element(leaf), 40, 10.075).value();
  EXPECT_EQ(cut.roles, (std::vector<std::string>{"AXStaticText", "AXList"}));
  EXPECT_EQ(cut.termination, Termination::ownerChanged);

  // A subrole read that fails loses the walk.
  ax->setError(list, "AXSubrole", AXError::cannotComplete);
  // The accessibility error comes back as a Failure rather than as a partial snapshot.
  EXPECT_EQ(AXTouchSurfaceCollector::readHierarchy(access, ax->element(leaf), 40, 10.075).error(),
            AXTouchSurfaceCollector::Failure::cannotComplete);
}

}  // namespace
}  // namespace orvelo
