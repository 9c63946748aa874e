/*
 * Checks the evidence kept about one surface collection: the step it reached, its outcome and an
 * optional hierarchy shape. Shape::make maps accessibility role and subrole texts to enums, keeps
 * at most sixteen roles and sizes the subrole list to match them. summary() renders the shape as
 * text. lostFinderRowParent() reads the outcome, termination and shape together. The JSON form
 * omits absent fields but writes absent subroles as null.
 */
#include "interaction/TouchSurfaceCollectionEvidence.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

using Evidence = TouchSurfaceCollectionEvidence;
using Shape = Evidence::HierarchyShape;
using Role = Shape::Role;
using Subrole = Shape::Subrole;
using Termination = TouchSurfaceHierarchy::Termination;

// An evidence value with only a step and an outcome. The hierarchy and the other optional fields
// stay absent.
Evidence evidence(Evidence::Step step, Evidence::Outcome outcome) {
  Evidence out;
  out.step = step;
  out.outcome = outcome;
  return out;
}

// A shape built with no label-focus value, ending at a window unless told otherwise.
Shape shape(std::vector<std::string> roles, std::vector<std::optional<std::string>> subroles = {},
            Termination termination = Termination::windowReached) {
  return Shape::make(roles, subroles, termination, std::nullopt);
}

TEST(TouchSurfaceCollectionEvidence, ShapeKeepsTheFirstSixteenRolesWithASubroleEach) {
  std::vector<std::string> twenty;
  // Alternating cells and groups, with a list at index 15 and a window at index 16, just past the
  // limit.
  for (int i = 0; i < 20; ++i) twenty.push_back(i % 2 ? "AXGroup" : "AXCell");
  twenty[15] = "AXList";
  twenty[16] = "AXWindow";

  // Twenty subroles are cut to sixteen along with the roles.
  const auto longSubroles = std::vector<std::optional<std::string>>(20, std::string("AXSectionList"));
  const auto cut = Shape::make(twenty, longSubroles, Termination::depthLimit, true);
  ASSERT_EQ(cut.roles.size(), 16u);
  EXPECT_EQ(cut.roles.back(), Role::list);  // the seventeenth role, a window, is gone
  EXPECT_EQ(cut.subroles, std::vector<std::optional<Subrole>>(16, Subrole::sectionList));
  EXPECT_EQ(cut.termination, Termination::depthLimit);
  EXPECT_EQ(cut.listLabelFocused, true);

  // Two subroles for twenty roles: the list is padded with absent entries up to the sixteen kept
  // roles.
  const auto padded = Shape::make(twenty, std::vector<std::optional<std::string>>{std::nullopt, "AXCollectionList"},
                                    Termination::depthLimit, {});
  ASSERT_EQ(padded.subroles.size(), 16u);
  EXPECT_EQ(padded.subroles[0], std::nullopt);
  EXPECT_EQ(padded.subroles[1], Subrole::collectionList);
  for (std::size_t i = 2; i < 16; ++i) EXPECT_EQ(padded.subroles[i], std::nullopt) << i;
}

TEST(TouchSurfaceCollectionEvidence, SummariesShowRolesAndPresentSubroles) {
  struct Case {
    Shape shape;
    std::string summary;
  };
  // Roles are joined with '>', and a present subrole follows its role in brackets. An absent
  // subrole prints nothing.
  const Case cases[] = {
      {shape({"AXImage", "AXGroup", "AXList", "AXList"},
             {std::nullopt, std::nullopt, std::string("AXSectionList"), std::string("AXCollectionList")}),
       "AXImage>AXGroup>AXList[AXSectionList]>AXList[AXCollectionList]"},
      {shape({"AXTextField", "AXCell", "AXRow", "AXOutline"}), "AXTextField>AXCell>AXRow>AXOutline"},
      // Texts outside the tables, and a role that is spelled like a case name, become "other".
      {shape({"AXWebArea", "textField", "AXGroup"}, {std::nullopt, std::nullopt, std::string("AXOutlineList")}),
       "other>other>AXGroup[other]"},
      {shape({}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shape.summary(), c.summary);

  // Lists of different lengths (only a hand-built shape can have them) show their common length.
  Shape uneven = shape({"AXCell", "AXRow"});
  // Dropping one subrole leaves two roles and one subrole, so only the first role is printed.
  uneven.subroles.pop_back();
  EXPECT_EQ(uneven.summary(), "AXCell");
}

TEST(TouchSurfaceCollectionEvidence, LostFinderRowParentOnlyForARowPartWhoseParentWentMissing) {
  struct Case {
    std::vector<std::string> roles;
    Termination termination;
    Evidence::Outcome outcome;
    bool lost;
  };
  const auto incomplete = Evidence::Outcome::hierarchyIncomplete;
  // True only when the walk ended at a missing parent with a hierarchyIncomplete outcome, and the
  // shape starts either at a cell or at a text field, static text or image directly under a cell.
  // A row or button at the start, a lone text field, an empty shape, a depth limit or another
  // outcome all give false.
  const Case cases[] = {
      {{"AXTextField", "AXCell"}, Termination::parentUnavailable, incomplete, true},
      {{"AXStaticText", "AXCell", "AXRow"}, Termination::parentUnavailable, incomplete, true},
      {{"AXImage", "AXCell"}, Termination::parentUnavailable, incomplete, true},
      {{"AXCell"}, Termination::parentUnavailable, incomplete, true},
      {{"AXCell"}, Termination::depthLimit, incomplete, false},
      {{"AXRow", "AXCell"}, Termination::parentUnavailable, incomplete, false},
      {{"AXButton", "AXCell"}, Termination::parentUnavailable, incomplete, false},
      {{"AXTextField"}, Termination::parentUnavailable, incomplete, false},
      {{}, Termination::parentUnavailable, incomplete, false},
      {{"AXCell"}, Termination::parentUnavailable, Evidence::Outcome::surfaceUnrecognized, false},
  };
  for (const auto& c : cases) {
    auto walked = evidence(Evidence::Step::hierarchy, c.outcome);
    walked.hierarchy = shape(c.roles, {}, c.termination);
    EXPECT_EQ(walked.lostFinderRowParent(), c.lost) << walked.hierarchy->summary() << " " << toString(c.termination);
  }
  // Evidence with no hierarchy at all gives false.
  EXPECT_FALSE(evidence(Evidence::Step::hierarchy, incomplete).lostFinderRowParent());
}

TEST(TouchSurfaceCollectionEvidence, JsonLeavesOutAbsentFieldsButWritesAbsentSubrolesAsNull) {
  const auto bare = evidence(Evidence::Step::windowLookup, Evidence::Outcome::windowUnavailable);
  // Only step and outcome are written when nothing else is set.
  EXPECT_EQ(nlohmann::json(bare), nlohmann::json::parse(R"({"step": "windowLookup", "outcome": "windowUnavailable"})"));

  auto full = evidence(Evidence::Step::completed, Evidence::Outcome::collected);
  // A false flag is still written; only absent optionals are left out.
  full.retriedFinderRowHit = false;
  full.windowAssociation = Evidence::WindowAssociation::uniqueCGFrame;
  full.hierarchy = Shape::make(std::vector<std::string>{"AXTextField", "AXList"},
                               std::vector<std::optional<std::string>>{std::nullopt, std::string("AXSectionList")},
                               Termination::windowReached, false);
  EXPECT_EQ(nlohmann::json(full), nlohmann::json::parse(R"({
    "step": "completed", "retriedFinderRowHit": false, "outcome": "collected",
    "windowAssociation": "uniqueCGFrame",
    "hierarchy": {"roles": ["AXTextField", "AXList"], "subroles": [null, "AXSectionList"],
                  "termination": "windowReached", "listLabelFocused": false}})"));

  full.hierarchy->listLabelFocused.reset();
  EXPECT_FALSE(nlohmann::json(full)["hierarchy"].contains("listLabelFocused"));
}

}  // namespace
}  // namespace orvelo
