/*
 * Tests how accessibility role chains are classified into touch regions and surface profiles, and
 * how a file object is found by climbing parents. Every chain is listed from the leaf to the root,
 * and subroles line up with it position by position. The classification table first asks
 * classifyRegion for a region, then asks AXTouchSurfaceCollector::profile for that region. The
 * file-object tests build a small tree and pass its readers as callbacks to
 * TouchSurfaceFileObject::collect. The scopes differ from one another in one field at a time, so
 * the cases show which rows depend on an exact application, version and build.
 */
#include "interaction/TouchSurfaceRegionRules.h"

#include <gtest/gtest.h>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/TouchSurfaceFileObject.h"
#include "interaction/TouchSurfaceFinderProfile.h"

namespace orvelo {
namespace {

using R = TouchInteractionRegion;
using P = TouchInteractionSurfaceProfile;
using Subroles = std::vector<std::optional<std::string>>;

// The build has a default, so kFinder, kPreview and kOther share one build and only the OtherBuild
// scopes change it.
TouchInteractionScope scopeOf(std::string id, std::string version, std::string build = "26A428") {
  TouchInteractionScope scope;
  scope.applicationID = std::move(id);
  scope.applicationVersion = std::move(version);
  scope.systemBuild = std::move(build);
  return scope;
}

// The two variants each change a single field of kFinder, so every Finder-only expectation that
// fails under them shows that version and build must both match.
const TouchInteractionScope kFinder = scopeOf("com.apple.finder", "27.0+1865");
const TouchInteractionScope kFinderOtherVersion = scopeOf("com.apple.finder", "27.0+1866");
const TouchInteractionScope kFinderOtherBuild = scopeOf("com.apple.finder", "27.0+1865", "26A429");
// The Preview build variant checks that the document-body profile needs the exact build, just as
// the Finder rows do.
const TouchInteractionScope kPreview = scopeOf("com.apple.Preview", "11.0+1147");
const TouchInteractionScope kPreviewOtherBuild = scopeOf("com.apple.Preview", "11.0+1147", "26B1");
// kOther is an application with no rows of its own, so its cases exercise only the generic rules.
const TouchInteractionScope kOther = scopeOf("org.example.editor", "1.0+1");

// Both tails run from the leaf side up to the window, because chains are stored leaf first.
const std::vector<std::string> kWindowTail{"AXScrollArea", "AXSplitGroup", "AXSplitGroup", "AXWindow"};
const std::vector<std::string> kDocumentTail{"AXGroup", "AXScrollArea", "AXSplitGroup", "AXWindow"};

// Takes the leaf-side roles by value and appends the window tail, so inWindow({"AXOutline"}) has 5
// roles; that is why subrolesFor(5, ...) goes with inWindow({"AXList"}).
std::vector<std::string> inWindow(std::vector<std::string> before) {
  before.insert(before.end(), kWindowTail.begin(), kWindowTail.end());
  return before;
}

// Subroles for a chain: absent everywhere but the given positions.
Subroles subrolesFor(std::size_t count, std::map<std::size_t, std::string> at = {}) {
  // Positions count from the leaf and must be below count; for example, subrolesFor(7, {{1,
  // "AXSectionList"}}) marks the parent of the leaf and leaves six entries absent.
  Subroles subroles(count);
  for (auto& [position, subrole] : at) subroles[position] = subrole;
  return subroles;
}

// Only the last role decides the root, so a chain cut short of a window or application counts as
// other and cannot be classified.
TouchSurfaceWalkRoot rootOf(const std::vector<std::string>& roles) {
  if (roles.empty()) return TouchSurfaceWalkRoot::other;
  if (roles.back() == "AXWindow") return TouchSurfaceWalkRoot::window;
  if (roles.back() == "AXApplication") return TouchSurfaceWalkRoot::application;
  return TouchSurfaceWalkRoot::other;
}

// The region rules and the surface profile of each chain, as the collector asks for them: the
// region from the rules, then the profile for that region with the first subrole as the leaf's.
TEST(TouchSurfaceClassification, ChainsGiveTheirRegionAndProfile) {
  // Seven roles with a static-text leaf; the page cases place their container subrole at position
  // 3, the AXGroup just below the scroll area.
  const std::vector<std::string> page{"AXStaticText", "AXGroup", "AXPage", "AXGroup", "AXScrollArea",
                                      "AXSplitGroup", "AXWindow"};
  const std::vector<std::string> listLabel = inWindow({"AXTextField", "AXCell", "AXRow", "AXOutline"});
  const std::vector<std::string> iconGroup = inWindow({"AXGroup", "AXList", "AXList"});
  // scope may be null, as in "page body without a scope". An absent region means the chain is
  // unclassified, and the profile is checked only when a region exists.
  const struct {
    const char* name;
    const TouchInteractionScope* scope;
    std::vector<std::string> roles;
    Subroles subroles;  // empty: all absent
    // Passed to both calls; it lets a list-row text field count as a file object instead of
    // editable text, and only under the exact Finder scope.
    bool inactiveListLabel;
    std::optional<R> region;
    std::optional<P> profile;
  } cases[] = {
      {"desktop icon", &kFinder, {"AXImage", "AXGroup", "AXScrollArea", "AXApplication"}, {}, false,
       R::fileBrowserObject, P::finderDesktop},
      {"desktop background", &kFinder, {"AXGroup", "AXScrollArea", "AXApplication"}, {}, false,
       R::fileBrowserBackground, P::finderDesktop},
      {"desktop icon, other version", &kFinderOtherVersion, {"AXImage", "AXGroup", "AXScrollArea", "AXApplication"},
       {}, false, std::nullopt, std::nullopt},
      {"desktop icon, other build", &kFinderOtherBuild, {"AXImage", "AXGroup", "AXScrollArea", "AXApplication"}, {},
       false, std::nullopt, std::nullopt},
      {"browser window without a view", &kFinder, kWindowTail, {}, false, R::fileBrowserBackground, std::nullopt},
      {"list background", &kFinder, inWindow({"AXOutline"}), {}, false, R::fileBrowserBackground, P::finderListView},
      {"icon background", &kFinder, inWindow({"AXList"}), subrolesFor(5, {{0, "AXCollectionList"}}), false,
       R::fileBrowserBackground, P::finderIconView},
      // Not a collection list: no browser row; the leaf is no scroll area or text: unclassified.
      {"plain list", &kFinder, inWindow({"AXList"}), subrolesFor(5, {{0, "AXSectionList"}}), false, std::nullopt,
       std::nullopt},
      // Rows are control roles, but the browser's chains come first.
      {"list cell", &kFinder, inWindow({"AXCell", "AXRow", "AXOutline"}), {}, false, R::fileBrowserObject,
       P::finderListView},
      {"list name", &kFinder, inWindow({"AXStaticText", "AXCell", "AXRow", "AXOutline"}), {}, false,
       R::fileBrowserObject, P::finderListView},
      {"list icon", &kFinder, inWindow({"AXImage", "AXCell", "AXRow", "AXOutline"}), {}, false, R::fileBrowserObject,
       P::finderListView},
      {"list label, inactive", &kFinder, listLabel, {}, true, R::fileBrowserObject, P::finderListView},
      {"list label, being edited", &kFinder, listLabel, {}, false, R::editableText, std::nullopt},
      {"list label, inactive, other version", &kFinderOtherVersion, listLabel, {}, true, R::editableText,
       std::nullopt},
      {"icon group", &kFinder, iconGroup, subrolesFor(7, {{1, "AXSectionList"}, {2, "AXCollectionList"}}), false,
       R::fileBrowserObject, P::finderIconView},
      {"icon image", &kFinder, inWindow({"AXImage", "AXGroup", "AXList", "AXList"}),
       subrolesFor(8, {{2, "AXSectionList"}, {3, "AXCollectionList"}}), false, R::fileBrowserObject,
       P::finderIconView},
      {"icon name", &kFinder, inWindow({"AXStaticText", "AXGroup", "AXList", "AXList"}),
       subrolesFor(8, {{2, "AXSectionList"}, {3, "AXCollectionList"}}), false, R::fileBrowserObject,
       P::finderIconView},
      {"icon group, list subroles swapped", &kFinder, iconGroup,
       subrolesFor(7, {{1, "AXCollectionList"}, {2, "AXSectionList"}}), false, std::nullopt, std::nullopt},
      {"icon name, other build: a static text in a scroll area", &kFinderOtherBuild,
       inWindow({"AXStaticText", "AXGroup", "AXList", "AXList"}),
       subrolesFor(8, {{2, "AXSectionList"}, {3, "AXCollectionList"}}), false, R::scrollableContent,
       P::genericScrollArea},
      {"slider before text field", &kOther, {"AXTextField", "AXSlider", "AXGroup", "AXWindow"}, {}, false, R::slider,
       std::nullopt},
      {"toolbar", &kOther, {"AXButton", "AXToolbar", "AXWindow"}, {}, false, R::windowChrome, std::nullopt},
      {"menu item", &kOther, {"AXMenuItem", "AXMenu", "AXApplication"}, {}, false, R::menu, std::nullopt},
      {"combo box", &kOther, {"AXComboBox", "AXWindow"}, {}, false, R::editableText, std::nullopt},
      {"layout area", &kOther, {"AXLayoutItem", "AXLayoutArea", "AXScrollArea", "AXWindow"}, {}, false, R::canvas,
       std::nullopt},
      {"button in a scroll area", &kOther, {"AXButton", "AXScrollArea", "AXWindow"}, {}, false, R::unknown,
       std::nullopt},
      {"row outside the browser", &kOther, {"AXRow", "AXTable", "AXScrollArea", "AXWindow"}, {}, false, R::unknown,
       std::nullopt},
      {"static text in a scroll area", &kOther, {"AXStaticText", "AXScrollArea", "AXWindow"}, {}, false,
       R::scrollableContent, P::genericScrollArea},
      {"scroll area itself", &kOther, {"AXScrollArea", "AXWindow"}, {}, false, R::scrollableContent,
       P::genericScrollArea},
      {"group in a scroll area", &kOther, {"AXGroup", "AXScrollArea", "AXWindow"}, {}, false, std::nullopt,
       std::nullopt},
      {"group under the application", &kOther, {"AXGroup", "AXScrollArea", "AXApplication"}, {}, false, std::nullopt,
       std::nullopt},
      {"document container alone", &kPreview, kDocumentTail, subrolesFor(4, {{0, "AXSharedDocumentContainer"}}),
       false, R::scrollableContent, P::previewPDFBody},
      {"page body", &kPreview, page, subrolesFor(7, {{1, "AXUnknown"}, {3, "AXSharedDocumentContainer"}}), false,
       R::scrollableContent, P::previewPDFBody},
      {"page group body", &kPreview,
       {"AXGroup", "AXGroup", "AXGroup", "AXPage", "AXGroup", "AXScrollArea", "AXSplitGroup", "AXWindow"},
       subrolesFor(8, {{4, "AXSharedDocumentContainer"}}), false, R::scrollableContent, P::previewPDFBody},
      // Only absent or "AXUnknown" subroles below the container; the leaf is then no text or scroll area.
      {"page group with a text-area subrole", &kPreview,
       {"AXGroup", "AXPage", "AXGroup", "AXScrollArea", "AXSplitGroup", "AXWindow"},
       subrolesFor(6, {{0, "AXTextArea"}, {2, "AXSharedDocumentContainer"}}), false, std::nullopt, std::nullopt},
      {"page text with a text-area subrole", &kPreview, page,
       subrolesFor(7, {{0, "AXTextArea"}, {3, "AXSharedDocumentContainer"}}), false, R::scrollableContent,
       P::genericScrollArea},
      {"two containers", &kPreview,
       {"AXStaticText", "AXGroup", "AXPage", "AXGroup", "AXScrollArea", "AXSplitGroup", "AXWindow"},
       subrolesFor(7, {{1, "AXSharedDocumentContainer"}, {3, "AXSharedDocumentContainer"}}), false,
       R::scrollableContent, P::genericScrollArea},
      {"page body, other build", &kPreviewOtherBuild, page, subrolesFor(7, {{3, "AXSharedDocumentContainer"}}), false,
       R::scrollableContent, P::genericScrollArea},
      {"page body without a scope", nullptr, page, subrolesFor(7, {{3, "AXSharedDocumentContainer"}}), false,
       R::scrollableContent, P::genericScrollArea},
      {"page directly on the container", &kPreview, {"AXPage", "AXGroup", "AXScrollArea", "AXSplitGroup", "AXWindow"},
       subrolesFor(5, {{1, "AXSharedDocumentContainer"}}), false, std::nullopt, std::nullopt},
  };
  // The table cases run one after another, and SCOPED_TRACE names the failing case in gtest
  // output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty subrole list becomes one absent entry per role, so its length always matches the
    // chain; the Finder table rejects a list of the wrong length.
    const Subroles subroles = c.subroles.empty() ? Subroles(c.roles.size()) : c.subroles;
    // The walk root comes from the chain's last role here, whereas the collector gets it from how
    // its parent walk ended.
    const auto region = classifyRegion(c.roles, subroles, c.scope, rootOf(c.roles), c.inactiveListLabel);
    EXPECT_EQ(region, c.region);
    // No profile is asked for without a region, so the profile field of unclassified cases is
    // never checked.
    if (!region) continue;
    // The leaf subrole is a view into the first subrole entry; `subroles` lives until the end of
    // the iteration, so the view stays valid through the profile call.
    std::optional<std::string_view> leafSubrole;
    if (subroles.front()) leafSubrole = *subroles.front();
    // The profile gets the region it is to check as well as the chain, so it can refuse a region
    // the rules would not give.
    EXPECT_EQ(AXTouchSurfaceCollector::profile(*region, c.scope, c.roles, leafSubrole, subroles, c.inactiveListLabel),
              c.profile);
  }
}

// Without a window or application root, even a chain that would give scrollable content under a
// window stays unclassified, and an empty chain is never classified.
TEST(TouchSurfaceClassification, NothingIsClassifiedOffAWindowOrApplication) {
  const std::vector<std::string> roles{"AXStaticText", "AXScrollArea", "AXGroup"};
  EXPECT_EQ(classifyRegion(roles, Subroles(3), &kOther, TouchSurfaceWalkRoot::other, false), std::nullopt);
  EXPECT_EQ(classifyRegion({}, {}, &kOther, TouchSurfaceWalkRoot::window, false), std::nullopt);
  // A walk that lost its parent maps to the other root, and one that reached the application maps
  // to the application root.
  EXPECT_EQ(walkRoot(TouchSurfaceHierarchy::Termination::parentUnavailable), TouchSurfaceWalkRoot::other);
  EXPECT_EQ(walkRoot(TouchSurfaceHierarchy::Termination::applicationReached), TouchSurfaceWalkRoot::application);
  // A browser chain with a subrole list of the wrong length matches no row.
  EXPECT_EQ(TouchSurfaceFinderProfile::match(&kFinder, inWindow({"AXOutline"}), Subroles(4), false), std::nullopt);
}

// Each call hands the profile a region together with a chain; a nullopt result means the profile
// will not give a surface for that pairing.
TEST(TouchSurfaceClassification, ProfileRefusesARegionTheRulesDisagreeWith) {
  const std::vector<std::string> text{"AXTextField", "AXScrollArea", "AXWindow"};
  // A text field in a scroll area gets no profile as scrollable content. As editable text it gets
  // none either, since that region has no profile.
  EXPECT_EQ(AXTouchSurfaceCollector::profile(R::scrollableContent, &kOther, text, std::nullopt, std::nullopt, false),
            std::nullopt);
  EXPECT_EQ(AXTouchSurfaceCollector::profile(R::editableText, &kOther, text, std::nullopt, std::nullopt, false),
            std::nullopt);
  // The chain must end at a window or the application.
  const std::vector<std::string> cut{"AXStaticText", "AXScrollArea"};
  // The same region the rules give under a window is refused here because the chain has no window
  // or application root.
  EXPECT_EQ(AXTouchSurfaceCollector::profile(R::scrollableContent, &kOther, cut, std::nullopt, std::nullopt, false),
            std::nullopt);
  // A browser region the chain table gives differently.
  EXPECT_EQ(AXTouchSurfaceCollector::profile(R::fileBrowserObject, &kFinder, inWindow({"AXOutline"}), std::nullopt,
                                             std::nullopt, false),
            std::nullopt);
  // Without read subroles the leaf's own subrole still decides the document body.
  EXPECT_EQ(AXTouchSurfaceCollector::profile(R::scrollableContent, &kPreview, kDocumentTail,
                                             "AXSharedDocumentContainer", std::nullopt, false),
            P::previewPDFBody);
}

// A small tree for the file-object climb: element numbers with an owner, a role, a parent and a
// focus; a role read of `failing` raises.
struct FileObjectTree {
  // Owner defaults to 7, which is collect's default expected process, so only the entries that
  // change it test owner checks.
  struct Element {
    std::int32_t owner = 7;
    // Each field is optional: an absent parent ends the climb, and focused has three states, where
    // only false lets a label count.
    std::optional<std::string> role;
    std::optional<int> parent;
    std::optional<bool> focused;
  };
  // The owner reader returns nullopt for an unknown id, but the role, parent and focus readers use
  // at(), which throws for ids missing from the map.
  std::map<int, Element> elements;
  // Holds the id whose role read reports an error, so that errors can be shown to propagate.
  std::optional<int> failing;

  // The four lambdas capture the tree by reference, so any change made to elements or failing
  // between calls takes effect on the next collect.
  std::expected<std::optional<int>, std::string> collect(int from, std::optional<P> profile, std::int32_t pid = 7) {
    return TouchSurfaceFileObject::collect(
        from, profile, pid,
        [&](int e) -> std::optional<std::int32_t> {
          if (!elements.contains(e)) return std::nullopt;
          return elements.at(e).owner;
        },
        [&](int e) -> std::expected<std::optional<std::string>, std::string> {
          // An optional compared with an int is true only when it holds that int, so a failing
          // value that is unset never matches.
          if (failing == e) return std::unexpected("role of " + std::to_string(e));
          return elements.at(e).role;
        },
        [&](int e) -> std::expected<std::optional<int>, std::string> { return elements.at(e).parent; },
        [&](int e) -> std::expected<std::optional<bool>, std::string> { return elements.at(e).focused; });
  }
};

// Checks that list-view profiles climb to the row, that icon and desktop profiles climb to the
// AXGroup, and that other profiles find nothing.
TEST(TouchSurfaceFileObjectClimb, FindsTheIconGroupOrTheRow) {
  // 1 row ← 2 cell ← 3 text / 4 image / 5 label / 6 group ← 8 image
  FileObjectTree tree;
  // Fields go in the order owner, role, parent and focused. Element 0 is the outline root, and it
  // has no parent.
  tree.elements = {
      {1, {7, "AXRow", 0, {}}},          {2, {7, "AXCell", 1, {}}},        {3, {7, "AXStaticText", 2, {}}},
      {4, {7, "AXImage", 2, {}}},        {5, {7, "AXTextField", 2, false}}, {6, {7, "AXGroup", 0, {}}},
      {8, {7, "AXImage", 6, {}}},        {9, {7, "AXTextField", 2, true}},  {10, {7, "AXTextField", 2, std::nullopt}},
      {0, {7, "AXOutline", std::nullopt, {}}},
  };
  // Labels 5, 9 and 10 differ only in focus: false gives the row 1, while true or unknown gives
  // nothing.
  const struct {
    const char* name;
    int from;
    std::optional<P> profile;
    std::optional<int> expected;
  } cases[] = {
      {"list name", 3, P::finderListView, 1},
      {"list icon", 4, P::finderListView, 1},
      {"list cell", 2, P::finderListView, 1},
      {"unfocused label", 5, P::finderListView, 1},
      {"focused label", 9, P::finderListView, std::nullopt},
      {"label of unknown focus", 10, P::finderListView, std::nullopt},
      {"icon image", 8, P::finderIconView, 6},
      {"desktop icon image", 8, P::finderDesktop, 6},
      {"icon group itself", 6, P::finderIconView, 6},
      {"the row is not climbed from", 1, P::finderListView, std::nullopt},
      {"icon view climb meets a cell", 3, P::finderIconView, std::nullopt},
      {"a scroll-area profile", 3, P::genericScrollArea, std::nullopt},
      {"no profile", 3, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No role read fails in this tree, so every case must produce a value, even when that value is
    // an empty result.
    const auto found = tree.collect(c.from, c.profile);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, c.expected);
  }
}

// The start element is climbed from 3 through cell 2 to row 1; each assertion after the first
// breaks one link and expects nothing found.
TEST(TouchSurfaceFileObjectClimb, ChecksOwnerAndRoleOfEveryParentAndPassesFailuresOn) {
  FileObjectTree tree;
  tree.elements = {{1, {7, "AXRow", std::nullopt, {}}}, {2, {7, "AXCell", 1, {}}}, {3, {7, "AXStaticText", 2, {}}}};
  ASSERT_EQ(tree.collect(3, P::finderListView).value(), 1);

  // An expected process of 0 finds nothing, and so does 8, because element 3 is owned by 7.
  EXPECT_EQ(tree.collect(3, P::finderListView, 0).value(), std::nullopt);  // no expected process
  EXPECT_EQ(tree.collect(3, P::finderListView, 8).value(), std::nullopt);  // the element is another's
  // Here only the row's owner changes, so the climb checks the owner of each parent and not just
  // the start.
  tree.elements[1].owner = 8;
  EXPECT_EQ(tree.collect(3, P::finderListView).value(), std::nullopt);  // the row is another's
  // The row becomes an outline, so the climb passes the cell and then meets a role it does not
  // accept.
  tree.elements[1] = {7, "AXOutline", std::nullopt, {}};
  EXPECT_EQ(tree.collect(3, P::finderListView).value(), std::nullopt);  // a wrong role on the way
  // With no parent on the cell, the climb ends before it reaches any row.
  tree.elements[2].parent = std::nullopt;
  EXPECT_EQ(tree.collect(3, P::finderListView).value(), std::nullopt);  // no parent

  // The chain is restored so that only the failing role read differs; its error text is returned
  // as the error rather than turned into an empty result.
  tree.elements[2].parent = 1;
  tree.elements[1] = {7, "AXRow", std::nullopt, {}};
  tree.failing = 2;
  EXPECT_EQ(tree.collect(3, P::finderListView).error(), "role of 2");
}

}  // namespace
}  // namespace orvelo
