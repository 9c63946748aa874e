/*
 * Turns the role and subrole texts read on a touched element's parent chain into fixed codes,
 * summarises those codes as text, and writes the shape and the collection evidence as JSON. make
 * caps the chain at kMaxRoles and keeps one subrole slot per kept role, so summary and to_json see
 * parallel vectors. lostFinderRowParent reads the stored shape to decide whether a file-browser
 * row walk ended at a missing parent.
 */
#include "interaction/TouchSurfaceCollectionEvidence.h"

#include <algorithm>

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using Shape = TouchSurfaceCollectionEvidence::HierarchyShape;

// Role texts missing from the table fall back to other; e.g. "AXTable" becomes other and
// summarises as "other".
Shape::Role roleFor(std::string_view text) { return enumFromString<Shape::Role>(text).value_or(Shape::Role::other); }

// Only the two list subroles are told apart; any other subrole text becomes other, while an absent
// subrole stays absent in make.
Shape::Subrole subroleFor(std::string_view text) {
  if (text == "AXSectionList") return Shape::Subrole::sectionList;
  if (text == "AXCollectionList") return Shape::Subrole::collectionList;
  return Shape::Subrole::other;
}

}  // namespace

Shape Shape::make(std::span<const std::string> roles, std::span<const std::optional<std::string>> subroles,
                  TouchSurfaceHierarchy::Termination termination, std::optional<bool> listLabelFocused) {
  Shape shape;
  // Roles past kMaxRoles are dropped: a chain of 20 roles keeps the first 16, leaf first.
  const std::size_t count = std::min(roles.size(), kMaxRoles);
  shape.roles.reserve(count);
  shape.subroles.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    shape.roles.push_back(roleFor(roles[i]));
    // A shorter subroles span or an absent entry gives nullopt, so subroles ends with exactly one
    // entry per kept role.
    if (i < subroles.size() && subroles[i]) {
      shape.subroles.emplace_back(subroleFor(*subroles[i]));
    } else {
      shape.subroles.emplace_back(std::nullopt);
    }
  }
  shape.termination = termination;
  shape.listLabelFocused = listLabelFocused;
  return shape;
}

std::string Shape::summary() const {
  std::string out;
  // Stops at the shorter vector, so a hand-built shape with unequal vectors cannot index past
  // either one.
  const std::size_t count = std::min(roles.size(), subroles.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '>';
    out += toString(roles[i]);
    if (subroles[i]) {
      out += '[';
      out += toString(*subroles[i]);
      out += ']';
    }
  }
  return out;
}

// True only for hierarchyIncomplete with a parentUnavailable walk whose leaf is a cell, or a text
// field, static text or image directly under a cell; e.g. AXStaticText>AXCell gives true,
// AXStaticText>AXRow gives false.
bool TouchSurfaceCollectionEvidence::lostFinderRowParent() const {
  if (outcome != Outcome::hierarchyIncomplete || !hierarchy) return false;
  if (hierarchy->termination != TouchSurfaceHierarchy::Termination::parentUnavailable) return false;
  const auto& roles = hierarchy->roles;
  if (roles.empty()) return false;
  if (roles[0] == Shape::Role::cell) return true;
  const bool labelOrImage =
      roles[0] == Shape::Role::textField || roles[0] == Shape::Role::staticText || roles[0] == Shape::Role::image;
  return labelOrImage && roles.size() >= 2 && roles[1] == Shape::Role::cell;
}

void to_json(nlohmann::json& json, const Shape& shape) {
  nlohmann::json subroles = nlohmann::json::array();
  for (const auto& subrole : shape.subroles) {
    // Absent subroles are written as null so each subrole stays at its role's index.
    subroles.push_back(subrole ? nlohmann::json(std::string(toString(*subrole))) : nlohmann::json(nullptr));
  }
  json = nlohmann::json{{"roles", shape.roles}, {"subroles", std::move(subroles)}, {"termination", shape.termination}};
  json::putOptional(json, "listLabelFocused", shape.listLabelFocused);
}

void to_json(nlohmann::json& json, const TouchSurfaceCollectionEvidence& evidence) {
  json = nlohmann::json{{"step", evidence.step}, {"outcome", evidence.outcome}};
  json::putOptional(json, "retriedFinderRowHit", evidence.retriedFinderRowHit);
  json::putOptional(json, "windowAssociation", evidence.windowAssociation);
  json::putOptional(json, "hierarchy", evidence.hierarchy);
}

}  // namespace orvelo
